/*
 * Keeps the process-wide audio session: category, port, speaker override, flags and listeners, in
 * one State behind one mutex. Category, override and port changes go through changeRoute, which
 * alters the state under the lock, tells AudioOutput, and posts the property listeners to the main
 * run loop when the route's name or device changed. Reports from the output come in through
 * OutputReports and take the same path. An interruption is posted to the client's listener but
 * reaches the interruption clients directly, on the calling thread. The mutex is released before
 * listeners, clients or the output are called, because they may call back into the session.
 */
#include "Platform/audio/AudioSession.h"

#include "Platform/audio/AudioOutput.h"
#include "Platform/base/RunLoop.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

struct AudioSession::State {
  mutable std::mutex mutex;
  bool initialized = false;
  InterruptionListener interruptionListener = nullptr;
  void *interruptionClientData = nullptr;
  AudioSessionCategory category = AudioSessionCategory::soloAmbient;
  AudioRouteOverride routeOverride = AudioRouteOverride::none;
  bool mixWithOthers = false;
  bool active = false;
  bool interrupted = false;
  AudioPort port = AudioPort::speaker;
  // The three fields together identify a listener: one function may be registered several times
  // with different client data, and removal must give the same three.
  struct Listener {
    AudioSessionProperty property;
    PropertyListener fn;
    void *clientData;
  };
  std::vector<Listener> listeners;
  // Not owned, so a client has to outlive its use here. AudioRecorder registers its client once
  // per process through std::call_once; if reset emptied this list, recorders would not hear of
  // interruptions again.
  std::vector<AudioInterruptionClient *> interruptionClients; // kept across reset

  // The caller holds the mutex, which is not recursive. The speaker override is tested first and
  // hides the port: play-and-record with a headset is "HeadsetInOut", but "SpeakerAndMicrophone"
  // once overridden.
  std::string routeLocked() const {
    bool pr = category == AudioSessionCategory::playAndRecord;
    if (pr && routeOverride == AudioRouteOverride::speaker)
      return "SpeakerAndMicrophone";
    // Recording alone is named after the microphone, so moving from speaker to headphones leaves
    // the name "MicrophoneBuiltIn", and changeRoute then has no new name to announce.
    if (category == AudioSessionCategory::record)
      return port == AudioPort::headset ? "MicrophoneWired" : "MicrophoneBuiltIn";
    switch (port) {
    case AudioPort::speaker:
      return pr ? "ReceiverAndMicrophone" : "Speaker";
    case AudioPort::headphones:
      return pr ? "HeadphonesAndMicrophone" : "Headphone";
    case AudioPort::headset:
      return pr ? "HeadsetInOut" : "Headset";
    case AudioPort::lineOut:
      return "LineOut";
    }
    return "Speaker";
  }
};

namespace {
// What the output's devices tell of the route and the volume.
class OutputReports : public AudioOutputObserver {
public:
  void audioOutputDidOpen(AudioPort route) override { AudioSession::shared().simulateRouteChange(route); }
  void audioOutputRouteDidChange(AudioPort route, AudioRouteChangeReason reason, bool otherOutput) override {
    AudioSession::shared().outputRouteDidChange(route, reason, otherOutput);
  }
  void audioOutputVolumeDidChange(float volume) override {
    AudioSession::shared().notifyHardwareVolume(volume);
  }
};
} // namespace

AudioSession &AudioSession::shared() {
  // Allocated and not freed, so code that runs during static destruction can still use the
  // session.
  static AudioSession *instance = new AudioSession();
  // The output reports here from the session's first use; a route it told before is told then.
  static std::atomic<bool> observing{false};
  // The flag is set before the observer is installed: a route told at once comes back through
  // shared(), finds it set and does not install again.
  if (!observing.exchange(true)) {
    static OutputReports reports;
    AudioOutput::setObserver(&reports);
  }
  return *instance;
}

AudioSession::State &AudioSession::state() const {
  // Also not freed: posted listener rounds hold a reference to it and may run much later.
  static State *s = new State();
  return *s;
}

namespace {
// Posts the listeners of `property` with `value`; the list is read when the post runs.
void postListeners(AudioSession::State &s, AudioSessionProperty property, Value value) {
  RunLoop::main().post([&s, property, value] {
    std::vector<AudioSession::State::Listener> ls;
    {
      // Matching listeners are copied out so that they run without the lock and may add or remove
      // listeners themselves. One added during the round waits for the next change.
      std::lock_guard<std::mutex> lock(s.mutex);
      for (auto &l : s.listeners)
        if (l.property == property)
          ls.push_back(l);
    }
    for (auto &l : ls) {
      // A listener removed by an earlier one in this round is skipped.
      bool still = false;
      {
        std::lock_guard<std::mutex> lock(s.mutex);
        for (auto &x : s.listeners)
          if (x.property == property && x.fn == l.fn && x.clientData == l.clientData)
            still = true;
      }
      if (still)
        l.fn(l.clientData, property, value);
    }
  });
}
} // namespace

// Applies a change of session state made under the lock: the output hears where the sound goes;
// when the route's name changed (or the sound went to another output device), the route-change
// listeners hear it and the system volume follows the new route. On a device that carries the
// route (the sound server) the speaker override moves its port.
template <class F>
static void changeRoute(AudioSession::State &s, AudioRouteChangeReason reason, F &&mutate,
                        bool otherDevice = false) {
  std::string oldRoute, newRoute;
  bool speakerOverride;
  AudioPort port;
  {
    // Both names and the change share one hold of the lock, so no other change can slip in between
    // old and new. For the same reason mutate must not lock the mutex or call a method that does.
    std::lock_guard<std::mutex> lock(s.mutex);
    oldRoute = s.routeLocked();
    mutate();
    newRoute = s.routeLocked();
    speakerOverride =
        s.category == AudioSessionCategory::playAndRecord && s.routeOverride == AudioRouteOverride::speaker;
    port = speakerOverride ? AudioPort::speaker : s.port;
  }
  AudioOutput &output = AudioOutput::shared();
  // Told even when the name stays the same, since the port under it may differ: in the record
  // category, headphones and line out are both "MicrophoneBuiltIn".
  output.setRoute(port, newRoute);
  output.setSpeakerOverride(speakerOverride);
  if (oldRoute == newRoute && !otherDevice)
    return;
  // Posts the volume round ahead of the route-change round; with no volume returned, only the
  // route change is posted.
  if (auto volume = output.followRoute())
    AudioSession::shared().notifyHardwareVolume(*volume);
  Value info = Value::dictionary({{AudioSession::kRouteChangeReasonKey, Value(int(reason))},
                                  {AudioSession::kRouteChangeOldRouteKey, Value(oldRoute)},
                                  {AudioSession::kRouteChangeNewRouteKey, Value(newRoute)}});
  postListeners(s, AudioSessionProperty::audioRouteChange, info);
}

AudioStatus AudioSession::initialize(InterruptionListener listener, void *clientData) {
  State &s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  // The first listener stays until reset; a second call changes nothing. A null listener is
  // accepted, and simulateInterruption then skips it.
  if (s.initialized)
    return AudioStatus::alreadyInitialized;
  s.initialized = true;
  s.interruptionListener = listener;
  s.interruptionClientData = clientData;
  return AudioStatus::ok;
}

AudioStatus AudioSession::setCategory(AudioSessionCategory category) {
  State &s = state();
  changeRoute(s, AudioRouteChangeReason::categoryChange, [&] {
    // Choosing the current category again keeps the override. A real change drops it, so leaving
    // play-and-record and coming back does not bring an old speaker override with it.
    if (s.category != category)
      s.routeOverride = AudioRouteOverride::none;
    s.category = category;
  });
  return AudioStatus::ok;
}

AudioSessionCategory AudioSession::category() const {
  std::lock_guard<std::mutex> lock(state().mutex);
  return state().category;
}

AudioStatus AudioSession::overrideAudioRoute(AudioRouteOverride routeOverride) {
  State &s = state();
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    // Only the speaker override depends on the category; none is accepted in any. The lock ends
    // with this block because changeRoute takes it again.
    if (routeOverride == AudioRouteOverride::speaker && s.category != AudioSessionCategory::playAndRecord)
      return AudioStatus::unsupportedProperty;
  }
  changeRoute(s, AudioRouteChangeReason::override_, [&] { s.routeOverride = routeOverride; });
  return AudioStatus::ok;
}

AudioRouteOverride AudioSession::audioRouteOverride() const {
  std::lock_guard<std::mutex> lock(state().mutex);
  return state().routeOverride;
}

AudioStatus AudioSession::setMixWithOthers(bool mix) {
  std::lock_guard<std::mutex> lock(state().mutex);
  state().mixWithOthers = mix;
  return AudioStatus::ok;
}

bool AudioSession::mixWithOthers() const {
  std::lock_guard<std::mutex> lock(state().mutex);
  return state().mixWithOthers;
}

AudioStatus AudioSession::setActive(bool active) {
  std::lock_guard<std::mutex> lock(state().mutex);
  // Just a flag here. The beginning of an interruption clears it and the end does not set it back.
  state().active = active;
  return AudioStatus::ok;
}

bool AudioSession::isActive() const {
  std::lock_guard<std::mutex> lock(state().mutex);
  return state().active;
}

bool AudioSession::canRecord() const {
  auto c = category();
  return c == AudioSessionCategory::record || c == AudioSessionCategory::playAndRecord;
}

std::string AudioSession::currentRoute() const {
  std::lock_guard<std::mutex> lock(state().mutex);
  return state().routeLocked();
}

AudioPort AudioSession::outputPort() const {
  std::lock_guard<std::mutex> lock(state().mutex);
  const State &s = state();
  // The same rule as in changeRoute; the two must agree, or callers would be told another port
  // than the output was given.
  if (s.category == AudioSessionCategory::playAndRecord && s.routeOverride == AudioRouteOverride::speaker)
    return AudioPort::speaker;
  return s.port;
}

float AudioSession::currentHardwareOutputVolume() const { return AudioOutput::shared().volume(); }

bool AudioSession::isInterrupted() const {
  std::lock_guard<std::mutex> lock(state().mutex);
  return state().interrupted;
}

AudioStatus AudioSession::addPropertyListener(AudioSessionProperty property, PropertyListener listener,
                                              void *clientData) {
  // postListeners calls the function without testing it, so null is refused here.
  if (!listener)
    return AudioStatus::invalidParameter;
  State &s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  // Adding the same listener twice succeeds but keeps one entry, so it is called once per change
  // and one removal is enough.
  for (auto &l : s.listeners)
    if (l.property == property && l.fn == listener && l.clientData == clientData)
      return AudioStatus::ok;
  s.listeners.push_back({property, listener, clientData});
  return AudioStatus::ok;
}

AudioStatus AudioSession::removePropertyListener(AudioSessionProperty property, PropertyListener listener,
                                                 void *clientData) {
  State &s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  // Answers ok even when nothing matches. A round already posted checks the list again before each
  // call, so it passes over a listener removed here.
  s.listeners.erase(std::remove_if(s.listeners.begin(), s.listeners.end(),
                                   [&](const State::Listener &l) {
                                     return l.property == property && l.fn == listener &&
                                            l.clientData == clientData;
                                   }),
                    s.listeners.end());
  return AudioStatus::ok;
}

void AudioSession::simulateRouteChange(AudioPort port) {
  State &s = state();
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    // Reporting the current port again leaves the override standing and tells nobody.
    if (s.port == port)
      return;
  }
  // The reason follows from the new port alone: going to the speaker counts as unplugging,
  // anything else as plugging in, even headphones to headset.
  auto reason = port == AudioPort::speaker ? AudioRouteChangeReason::oldDeviceUnavailable
                                           : AudioRouteChangeReason::newDeviceAvailable;
  changeRoute(s, reason, [&] {
    s.port = port;
    s.routeOverride = AudioRouteOverride::none; // a new port ends the override
  });
}

void AudioSession::outputRouteDidChange(AudioPort port, AudioRouteChangeReason reason, bool otherDevice) {
  State &s = state();
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    // Moving from one device's speaker to another's keeps the port but must still go on: listeners
    // then get a change whose old and new names are both "Speaker".
    if (s.port == port && !otherDevice)
      return;
  }
  changeRoute(
      s, reason,
      [&] {
        s.port = port;
        s.routeOverride = AudioRouteOverride::none; // a new port or device ends the override
      },
      otherDevice);
}

bool AudioSession::simulateRouteChange(const std::string &port) {
  // Same spellings as audioPortName gives, matched exactly; any other string returns false and
  // changes nothing.
  static const std::pair<const char *, AudioPort> names[] = {{"speaker", AudioPort::speaker},
                                                             {"headphones", AudioPort::headphones},
                                                             {"headset", AudioPort::headset},
                                                             {"lineout", AudioPort::lineOut}};
  for (auto &n : names) {
    if (port == n.first) {
      simulateRouteChange(n.second);
      return true;
    }
  }
  return false;
}

void AudioSession::simulateInterruption(bool begin) {
  State &s = state();
  InterruptionListener fn;
  void *data;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    // A repeated begin or end stops here, so clients hear the two strictly in turn. The flag
    // changes before they are called, so AudioRecorder::record already refuses while they handle a
    // begin.
    if (s.interrupted == begin)
      return;
    s.interrupted = begin;
    if (begin)
      s.active = false;
    fn = s.interruptionListener;
    data = s.interruptionClientData;
  }
  if (fn) {
    auto st = begin ? AudioInterruptionState::begin : AudioInterruptionState::end;
    RunLoop::main().post([fn, data, st] { fn(data, st); });
  }
  std::vector<AudioInterruptionClient *> clients;
  {
    // Copied so that the clients run without the lock and can query the session.
    std::lock_guard<std::mutex> lock(s.mutex);
    clients = s.interruptionClients;
  }
  for (AudioInterruptionClient *client : clients)
    client->audioSessionInterruption(begin);
}

void AudioSession::addInterruptionClient(AudioInterruptionClient &client) {
  State &s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (std::find(s.interruptionClients.begin(), s.interruptionClients.end(), &client) ==
      s.interruptionClients.end())
    s.interruptionClients.push_back(&client);
}

void AudioSession::notifyHardwareVolume(float volume) {
  // The volume is a float: pass the shortest decimal that reads back as it ("0.3", not
  // 0.30000001192...).
  double v = volume;
  // Tries more digits until the text reads back as the same float: 0.3f matches at one digit, 0.75
  // at two. Nine digits are enough for any finite float; a NaN equals nothing and keeps the plain
  // conversion above.
  for (int digits = 1; digits <= 9; ++digits) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.*g", digits, double(volume));
    double d = std::strtod(buf, nullptr);
    if (float(d) == volume) {
      v = d;
      break;
    }
  }
  postListeners(state(), AudioSessionProperty::currentHardwareOutputVolume, Value(v));
}

void AudioSession::reset() {
  State &s = state();
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    s.initialized = false;
    s.interruptionListener = nullptr;
    s.interruptionClientData = nullptr;
    s.category = AudioSessionCategory::soloAmbient;
    s.routeOverride = AudioRouteOverride::none;
    s.mixWithOthers = false;
    s.active = false;
    s.interrupted = false;
    s.port = AudioPort::speaker;
    s.listeners.clear();
  }
  AudioOutput &output = AudioOutput::shared();
  // Done directly rather than through changeRoute, so no route change is posted. The literal must
  // match what routeLocked gives for the defaults just set: solo ambient on the speaker.
  output.setRoute(AudioPort::speaker, "Speaker");
  output.setSpeakerOverride(false);
  // The listeners were cleared above and the list is read when the post runs, so this reaches only
  // those added in the meantime.
  if (auto volume = output.followRoute())
    notifyHardwareVolume(*volume);
}

const char *AudioSession::portName(AudioPort port) { return audioPortName(port); }
