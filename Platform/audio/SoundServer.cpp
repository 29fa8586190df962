#include "Platform/audio/SoundServer.h"

#include "Platform/base/FileManager.h"
#include "Platform/base/Log.h"
#include "Platform/base/OperationQueue.h"
#include "Platform/base/RunLoop.h"
#include "Platform/base/Sandbox.h"
#include "Platform/base/Settings.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sstream>
#include <thread>
#include <unistd.h>
#include <utility>

namespace {
constexpr double kConnectTimeout = 5.0;
// What the server holds of the mix ahead of the sink, and how much it asks for at a time. Nothing
// the program plays wants a low latency (a ring, a station, music): the server and the sink wake
// a few times a second, not every few milliseconds. What must act at once acts on the server's
// side: a sound cut off is flushed from what it holds (hush), a sound that begins from silence
// drops the silence it holds (resume), and the volume is the sink's.
constexpr pa_usec_t kTargetLatency = 250000;
constexpr pa_usec_t kRequestSize = 50000;
// How long the mix stays silent, with nothing to be heard, before the stream rests: longer than
// what the server holds, so that a sound's end is heard whole and a resting stream holds silence.
constexpr double kRestAfter = 0.5;
static_assert(double(kTargetLatency) / PA_USEC_PER_SEC < kRestAfter);

SinkPort::Kind kindOf(pa_device_port_type_t type) {
  switch (type) {
  case PA_DEVICE_PORT_TYPE_UNKNOWN:
    return SinkPort::Kind::unknown;
  case PA_DEVICE_PORT_TYPE_SPEAKER:
  case PA_DEVICE_PORT_TYPE_EARPIECE:
  case PA_DEVICE_PORT_TYPE_HANDSET:
    return SinkPort::Kind::speaker;
  case PA_DEVICE_PORT_TYPE_HEADPHONES:
    return SinkPort::Kind::headphones;
  case PA_DEVICE_PORT_TYPE_HEADSET:
  case PA_DEVICE_PORT_TYPE_HANDSFREE:
    return SinkPort::Kind::headset;
  case PA_DEVICE_PORT_TYPE_LINE:
    return SinkPort::Kind::lineOut;
  default:
    return SinkPort::Kind::other;
  }
}

// The desktop's volume scale: 100 % is the sink's normal volume; louder than that reads as 1.
pa_volume_t rawOf(float v) {
  return pa_volume_t(std::lround(double(std::clamp(v, 0.0f, 1.0f)) * PA_VOLUME_NORM));
}
float volumeOf(pa_volume_t raw) { return std::min(1.0f, float(double(raw) / PA_VOLUME_NORM)); }

// An operation whose end no one waits for.
void forget(pa_operation *op) {
  if (op)
    pa_operation_unref(op);
}

// Runs with the main loop's lock, taken unless this is the main loop's own thread.
class LoopLock {
public:
  explicit LoopLock(pa_threaded_mainloop *loop)
      : loop_(loop && !pa_threaded_mainloop_in_thread(loop) ? loop : nullptr) {
    if (loop_)
      pa_threaded_mainloop_lock(loop_);
  }
  ~LoopLock() {
    if (loop_)
      pa_threaded_mainloop_unlock(loop_);
  }
  LoopLock(const LoopLock &) = delete;
  LoopLock &operator=(const LoopLock &) = delete;

private:
  pa_threaded_mainloop *loop_;
};
} // namespace

struct SoundServer::Impl {
  pa_threaded_mainloop *loop = nullptr;
  pa_context *context = nullptr;
  pa_stream *stream = nullptr;
  Render render = nullptr;
  void *renderData = nullptr;
  int channelCount = 2;
  AudioDeviceListener *listener = nullptr; // told on the main thread
  std::atomic<bool> open{false};
  std::atomic<uint64_t> generation{0}; // one per opening: notices of an earlier one are dropped
  // The stream's rest, with the loop's lock: corked while nothing is to be heard.
  const std::atomic<bool> *heard = nullptr;
  bool corked = false;
  size_t quietFrames = 0; // rendered since nothing was to be heard
  // From a start out of silence until the mix first sounds, the server gets a request's worth at
  // a time, so that silence rendered before a sound's first frames (a player still opening) does
  // not hold the whole buffer ahead of it.
  bool awaitingSound = false;
  int rate = 44100;
  bool toBeHeard() const { return !heard || heard->load(); }

  mutable std::mutex mutex; // what follows
  SinkRouter router;        // the sink the stream plays to, and the session's port on it
  pa_cvolume channels{};
  float volume = 1.0f;
  bool muted = false;
  // The program's own changes in flight: a report asked for before the last of them ended says
  // nothing of them.
  uint64_t volumeSerial = 0, muteSerial = 0, portSerial = 0;
  int volumePending = 0, mutePending = 0, portPending = 0;
  // An alert lasts from beginAlert to endAlert, across a server that goes away and comes back.
  bool alert = false;
  bool released = false;    // the alert's volume is the user's (releaseAlertVolume)
  uint64_t alertSerial = 0; // one per alert: changes waiting for the journal of an earlier one go
  bool carry = false;       // a fade: its level goes to a server that comes back, as an alert's
  float level = -1; // the program's last volume while an alert or a fade lasts, given again to a new server
  // What the alert changed, written down (the journal) before it changed it: each sink's own
  // volume (above 100 % too) and mute, the first the sink the alert began on, and the levels the
  // alert may have left there (the last it set and the one before, whose change may not have
  // reached the server). A sink read from a journal without those is put back whatever it shows.
  struct Kept {
    std::string sink;
    pa_cvolume volume;
    bool muted;
    pa_volume_t before = PA_VOLUME_INVALID, last = PA_VOLUME_INVALID;
    bool any = false;
    // What it gets back: its own, on the sink the alert began on a volume of nothing as 0.45.
    pa_cvolume putBackVolume(bool first) const;
  };
  std::vector<Kept> kept;
  // The journal is written here, one version after another, never under the loop's lock or the
  // mutex: the changes it names wait for it (kJournalWait at most).
  Ref<OperationQueue> journalQueue = make<OperationQueue>();
  // The newest journal not yet taken by a write: versions that come while a write waits for the
  // disk are folded into the next one, so that a slow disk is one write behind, not one a change.
  std::mutex journalMutex;
  std::vector<Kept> journalNext;
  bool journalQueued = false;
  bool journalLateSaid = false; // once an alert
  bool streamSaved = false;
  pa_cvolume streamVolume{};
  bool streamMuted = false;

  // A sink report asked for: what the program's own changes stood at then.
  struct Ask {
    Impl *d;
    uint64_t volumeSerial, muteSerial, portSerial;
    std::shared_ptr<bool> oldSinkExists; // for a move: whether the sink left still exists
  };

  // open and close: one at a time; a close cancels an open waiting for the server.
  std::mutex lifeMutex;
  std::atomic<bool> cancel{false};
  std::mutex loopMutex; // the loop, for the close that wakes an open

  void askSink(uint32_t index, std::shared_ptr<bool> oldExists = nullptr);
  void closeLocked();
  // With the loop's lock: the stream goes, the connection stays.
  void dropStream();
  // With the loop's lock: while an opening has no stream (from its subscription until the stream
  // plays, and after an opening that found no sink, until the next opening or close), a sink that
  // comes is told to the listener, so that its opener may try again at once.
  bool awaitingSink = false;
  void sinkCame() {
    uint64_t g = generation.load();
    RunLoop::main().post([this, g] {
      if (generation.load() == g)
        listener->audioDeviceOutputsDidChange();
    });
  }
  // With the loop's lock and the mutex: the alert on the sink played to now, once the journal
  // names it.
  void alertOnSink();
  // Written down unless it is already; true when it was not.
  bool keep(const std::string &sink, const pa_cvolume &volume, bool muted);
  // The alert sets `raw` on the sink: written down as what it left there.
  void noteLevel(const std::string &sink, pa_volume_t raw);
  // With the loop's lock and the mutex: `change` runs, with both again, once the journal as it
  // stands now is written, unless the alert or the connection ended meanwhile.
  void afterJournal(std::function<void()> change);
  void saveJournal(std::vector<Kept> snapshot);
  // The alert's level and no mute on the sink played to, when it is still `index`.
  void ringOnSink(uint32_t index);
  void putBack(const Kept &k, bool first);
  // With the loop's lock: the sinks a ring that did not end left changed, each put back while it
  // still shows what the ring set; answered one by one into `answers`.
  void putBackJournal(const std::vector<Kept> &left, const std::shared_ptr<std::atomic<int>> &answers);
  // With the loop's lock and the mutex; `done` is set once the server has put the sinks back.
  bool endAlertLocked(float volume, bool connected, std::shared_ptr<std::atomic<bool>> done = nullptr);
  void sendVolume(const pa_cvolume &cv);

  // The server's sinks (under the mutex), and the one the user chose ("soundOutputSink").
  std::vector<Output> outputs;
  struct Listing {
    Impl *d;
    std::vector<Output> outputs;
  };
  void listOutputs();
  void outputsListed(std::vector<Output> list);
  void moveTo(const std::string &sink);
  void applySink(const pa_sink_info &info, const Ask &ask);
  void failed(const std::string &why);
  void setPort(const SinkRouter::PortSwitch &to);
  void setMute(bool on, uint32_t sink = PA_INVALID_INDEX);
  void post(std::function<void()> fn) {
    uint64_t g = generation.load();
    RunLoop::main().post([this, g, fn = std::move(fn)] {
      if (generation.load() == g && open.load())
        fn();
    });
  }
};

namespace {
using Kept = SoundServer::Impl::Kept;

// The journal, one line a sink: its mute, its channels' volumes, "set" and the two levels the
// alert may have left there (a line without them is put back whatever the sink shows), and its
// name.
std::string journalText(const std::vector<Kept> &kept) {
  std::string text;
  for (const Kept &k : kept) {
    text += k.muted ? "1 " : "0 ";
    text += std::to_string(k.volume.channels);
    for (unsigned i = 0; i < k.volume.channels; ++i)
      text += " " + std::to_string(k.volume.values[i]);
    if (!k.any)
      text += " set " + std::to_string(k.before) + " " + std::to_string(k.last);
    text += " " + k.sink + "\n";
  }
  return text;
}

// The journal's file, written whole by the home's one writer and made durable before it
// replaces the journal, so that a power cut leaves the old journal or the new one; a link at its
// name is replaced, never written through.
class JournalFile : public SoundServer::JournalDisk {
public:
  bool replace(const std::string &text) override {
    std::string path = SoundServer::journalPath();
    if (path.empty())
      return true;
    if (text.empty())
      return std::remove(path.c_str()) == 0 || errno == ENOENT;
    return FileManager::writeDataAtomically(path, text, nullptr, FileManager::Sync::durable);
  }
};

// How long a change the alert makes waits for the journal that names it: a disk that does not
// answer then (a hung sync) leaves the ring's level unrecorded, never unheard.
constexpr double kJournalWait = 0.3;

JournalFile gJournalFile;
std::atomic<SoundServer::JournalDisk *> gJournalDisk{&gJournalFile};

bool writeJournal(const std::vector<Kept> &kept) { return gJournalDisk.load()->replace(journalText(kept)); }

std::vector<Kept> journalFromText(const std::string &text);

// The sinks a journal names; a line that does not read whole is left out, and a volume above the
// desktop's loudest is held to it. Only a regular file is read, not through a link, and no more
// of it than a journal holds.
std::vector<Kept> readJournal() {
  constexpr size_t kMaxJournal = 64 * 1024;
  std::string path = SoundServer::journalPath();
  if (path.empty())
    return {};
  auto bytes = FileManager::readData(path, kMaxJournal);
  return bytes ? journalFromText(std::string(bytes->begin(), bytes->end())) : std::vector<Kept>{};
}

std::vector<Kept> journalFromText(const std::string &text) {
  std::vector<Kept> kept;
  std::istringstream in(text);
  std::string line;
  auto held = [](unsigned long v) { return pa_volume_t(std::min<unsigned long>(v, PA_VOLUME_UI_MAX)); };
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    int muted = 0;
    unsigned channels = 0;
    if (!(fields >> muted >> channels) || channels == 0 || channels > PA_CHANNELS_MAX)
      continue;
    Kept k{};
    k.muted = muted != 0;
    k.volume.channels = uint8_t(channels);
    bool whole = true;
    for (unsigned i = 0; i < channels && whole; ++i) {
      unsigned long v = 0;
      whole = bool(fields >> v);
      k.volume.values[i] = held(v);
    }
    std::string word;
    fields >> word;
    if (word == "set") {
      unsigned long before = 0, last = 0;
      whole = whole && bool(fields >> before >> last >> k.sink);
      k.before = held(before);
      k.last = held(last);
    } else {
      k.any = true;
      k.sink = word;
    }
    if (whole && !k.sink.empty() && pa_cvolume_valid(&k.volume))
      kept.push_back(std::move(k));
  }
  return kept;
}

void contextState(pa_context *c, void *data) {
  auto *d = static_cast<SoundServer::Impl *>(data);
  pa_context_state_t s = pa_context_get_state(c);
  if (s == PA_CONTEXT_FAILED || s == PA_CONTEXT_TERMINATED)
    d->failed(std::string("the sound server went away: ") + pa_strerror(pa_context_errno(c)));
  pa_threaded_mainloop_signal(d->loop, 0);
}

void streamState(pa_stream *s, void *data) {
  auto *d = static_cast<SoundServer::Impl *>(data);
  switch (pa_stream_get_state(s)) {
  case PA_STREAM_READY:
    d->askSink(pa_stream_get_device_index(s));
    break;
  case PA_STREAM_FAILED:
  case PA_STREAM_TERMINATED:
    d->failed(std::string("the sound server ended the program's stream: ") +
              pa_strerror(pa_context_errno(pa_stream_get_context(s))));
    break;
  default:
    break;
  }
  pa_threaded_mainloop_signal(d->loop, 0);
}

void streamWrite(pa_stream *s, size_t bytes, void *data) {
  auto *d = static_cast<SoundServer::Impl *>(data);
  const size_t kFrameBytes = size_t(d->channelCount) * sizeof(float);
  if (d->awaitingSound)
    bytes = std::min(bytes, size_t(pa_usec_to_bytes(kRequestSize, pa_stream_get_sample_spec(s))));
  while (bytes >= kFrameBytes) {
    void *buffer = nullptr;
    size_t n = bytes;
    if (pa_stream_begin_write(s, &buffer, &n) < 0 || !buffer)
      return;
    size_t frames = n / kFrameBytes;
    if (frames == 0) {
      pa_stream_cancel_write(s);
      return;
    }
    d->render(d->renderData, static_cast<float *>(buffer), frames);
    if (d->awaitingSound) {
      const float *v = static_cast<const float *>(buffer);
      d->awaitingSound =
          std::none_of(v, v + frames * size_t(d->channelCount), [](float x) { return std::fabs(x) > 1e-4f; });
    }
    pa_stream_write(s, buffer, frames * kFrameBytes, nullptr, 0, PA_SEEK_RELATIVE);
    bytes -= frames * kFrameBytes;
    d->quietFrames = d->toBeHeard() ? 0 : d->quietFrames + frames;
  }
  if (!d->corked && d->quietFrames >= size_t(kRestAfter * d->rate)) {
    d->corked = true;
    forget(pa_stream_cork(s, 1, nullptr, nullptr));
  }
}

// A sink report asked for: its record is freed by its last answer, or here when no answer comes
// (the operation could not be sent, or was cancelled with the connection).
void askCancelled(pa_operation *op, void *data) {
  if (pa_operation_get_state(op) == PA_OPERATION_CANCELLED)
    delete static_cast<SoundServer::Impl::Ask *>(data);
}
void askFor(pa_operation *op, SoundServer::Impl::Ask *ask) {
  if (!op) {
    delete ask;
    return;
  }
  pa_operation_set_state_callback(op, askCancelled, ask);
  pa_operation_unref(op);
}

// The old sink is asked for first: the server answers in order, so its answer is in when the new
// sink's comes.
void oldSinkInfo(pa_context *, const pa_sink_info *info, int eol, void *data) {
  auto *ask = static_cast<SoundServer::Impl::Ask *>(data);
  if (!eol && info)
    *ask->oldSinkExists = true;
  if (eol)
    delete ask;
}

void streamMoved(pa_stream *s, void *data) {
  auto *d = static_cast<SoundServer::Impl *>(data);
  uint32_t old;
  {
    std::lock_guard<std::mutex> lock(d->mutex);
    old = d->router.sink().index;
  }
  auto exists = std::make_shared<bool>(false);
  auto *ask = new SoundServer::Impl::Ask{d, 0, 0, 0, exists};
  askFor(pa_context_get_sink_info_by_index(pa_stream_get_context(s), old, oldSinkInfo, ask), ask);
  d->askSink(pa_stream_get_device_index(s), exists);
}

void sinkInfo(pa_context *, const pa_sink_info *info, int eol, void *data) {
  auto *ask = static_cast<SoundServer::Impl::Ask *>(data);
  if (!eol && info)
    ask->d->applySink(*info, *ask);
  if (eol) {
    pa_threaded_mainloop_signal(ask->d->loop, 0);
    delete ask;
  }
}

void subscribed(pa_context *, pa_subscription_event_type_t t, uint32_t index, void *data) {
  auto *d = static_cast<SoundServer::Impl *>(data);
  if ((t & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SINK)
    return;
  if ((t & PA_SUBSCRIPTION_EVENT_TYPE_MASK) == PA_SUBSCRIPTION_EVENT_NEW && d->awaitingSink) {
    d->sinkCame();
    return;
  }
  if ((t & PA_SUBSCRIPTION_EVENT_TYPE_MASK) != PA_SUBSCRIPTION_EVENT_CHANGE) {
    d->listOutputs(); // a sink came or went
    return;
  }
  {
    std::lock_guard<std::mutex> lock(d->mutex);
    if (index != d->router.sink().index)
      return;
  }
  d->askSink(index);
}

// The server's sinks, one answer each, then the end.
void outputListed(pa_context *, const pa_sink_info *info, int eol, void *data) {
  auto *list = static_cast<SoundServer::Impl::Listing *>(data);
  if (!eol && info) {
    SoundServer::Output o{info->name ? info->name : "", info->description ? info->description : ""};
    if (o.description.empty())
      o.description = o.name;
    list->outputs.push_back(std::move(o));
    return;
  }
  if (eol)
    list->d->outputsListed(std::move(list->outputs));
  delete list;
}
void listingCancelled(pa_operation *op, void *data) {
  if (pa_operation_get_state(op) == PA_OPERATION_CANCELLED)
    delete static_cast<SoundServer::Impl::Listing *>(data);
}

// One of the program's own changes ended: the sink is asked again, so that a change made
// elsewhere meanwhile is not lost.
template <int SoundServer::Impl::*Pending> void changeDone(pa_context *, int, void *data) {
  auto *d = static_cast<SoundServer::Impl *>(data);
  uint32_t index;
  {
    std::lock_guard<std::mutex> lock(d->mutex);
    if (--(d->*Pending) > 0)
      return;
    index = d->router.sink().index;
  }
  d->askSink(index);
}

void streamInfoForAlert(pa_context *c, const pa_sink_input_info *info, int eol, void *data) {
  auto *d = static_cast<SoundServer::Impl *>(data);
  if (eol || !info)
    return;
  std::lock_guard<std::mutex> lock(d->mutex);
  if (!d->alert || d->streamSaved)
    return;
  if (!info->mute && pa_cvolume_max(&info->volume) >= PA_VOLUME_NORM)
    return;
  d->streamSaved = true;
  d->streamVolume = info->volume;
  d->streamMuted = info->mute;
  pa_cvolume full;
  pa_cvolume_set(&full, info->volume.channels, PA_VOLUME_NORM);
  forget(pa_context_set_sink_input_volume(c, info->index, &full, nullptr, nullptr));
  forget(pa_context_set_sink_input_mute(c, info->index, 0, nullptr, nullptr));
}
} // namespace

void SoundServer::Impl::askSink(uint32_t index, std::shared_ptr<bool> oldExists) {
  if (index == PA_INVALID_INDEX || !context)
    return;
  Ask *ask;
  {
    std::lock_guard<std::mutex> lock(mutex);
    ask = new Ask{this, volumeSerial, muteSerial, portSerial, std::move(oldExists)};
  }
  askFor(pa_context_get_sink_info_by_index(context, index, sinkInfo, ask), ask);
}

SinkState sinkStateOf(const pa_sink_info &info) {
  SinkState sink;
  sink.index = info.index;
  sink.name = info.name ? info.name : "";
  if (const char *f = info.proplist ? pa_proplist_gets(info.proplist, PA_PROP_DEVICE_FORM_FACTOR) : nullptr)
    sink.formFactor = f;
  for (uint32_t i = 0; i < info.n_ports; ++i) {
    const pa_sink_port_info *p = info.ports[i];
    sink.ports.push_back(SinkPort{p->name ? p->name : "", kindOf(pa_device_port_type_t(p->type)),
                                  p->available == PA_PORT_AVAILABLE_NO});
  }
  if (info.active_port && info.active_port->name)
    sink.activePort = info.active_port->name;
  return sink;
}

void SoundServer::Impl::applySink(const pa_sink_info &info, const Ask &ask) {
  // Only the sink the stream plays to counts (a report of the one it left may come late).
  if (stream && pa_stream_get_state(stream) == PA_STREAM_READY &&
      pa_stream_get_device_index(stream) != info.index)
    return;
  SinkState next = sinkStateOf(info);

  std::lock_guard<std::mutex> lock(mutex);
  bool wholeNew = !router.hasSink() || next.index != router.sink().index;
  float oldVolume = volume;
  channels = info.volume;
  float reported = volumeOf(pa_cvolume_max(&info.volume));
  if (wholeNew || (volumePending == 0 && ask.volumeSerial == volumeSerial))
    if (rawOf(reported) != rawOf(volume))
      volume = reported;
  if (wholeNew || (mutePending == 0 && ask.muteSerial == muteSerial))
    muted = info.mute;
  bool first = !router.hasSink();
  if (alert && !first) {
    // As a phone's alarm sounds through its silent switch, the ring is not muted while it lasts,
    // on whichever sink it plays to, and a sink it moves to plays it at its level; each sink gets
    // its own volume and mute back after. Once the alert's volume is the user's, what they set
    // on this sink stands.
    bool added = keep(next.name, info.volume, info.mute);
    bool lower = wholeNew && level >= 0 && rawOf(level) != pa_cvolume_max(&info.volume);
    bool unmute = muted && (wholeNew || !released);
    if (unmute)
      Log::line("audio: the sink " + next.name + " was muted during an alert: unmuted");
    if (lower) {
      Log::line("audio: the alert moved to the sink " + next.name + ": at its level there");
      volume = level;
      noteLevel(next.name, rawOf(level));
    }
    if (added || unmute || lower) {
      uint32_t index = next.index;
      afterJournal([this, index] { ringOnSink(index); });
    }
  }
  AudioPort oldRoute = router.route();
  bool portsSettled = portPending == 0 && ask.portSerial == portSerial;
  auto change = router.report(std::move(next), portsSettled, ask.oldSinkExists && !*ask.oldSinkExists);
  if (first)
    return; // the opening tells the session
  if (change)
    Log::line(std::string("audio: sound server route ") + audioPortName(oldRoute) + " -> " +
              audioPortName(change->route) + " (sink " + router.sink().name + ", port " +
              (router.pluggedPort().empty() ? "none" : router.pluggedPort()) + ")");
  bool volumeChanged = rawOf(volume) != rawOf(oldVolume);
  float v = volume;
  if (change || volumeChanged)
    post([this, change, volumeChanged, v] {
      if (change)
        listener->audioDeviceRouteDidChange(change->route, change->reason, change->otherSink);
      if (volumeChanged)
        listener->audioDeviceVolumeDidChange(v);
    });
}

void SoundServer::Impl::failed(const std::string &why) {
  if (!open.load())
    return;
  post([this, why] { listener->audioDeviceDidFail(why); });
}

void SoundServer::Impl::setPort(const SinkRouter::PortSwitch &to) {
  Log::line("audio: sink " + std::to_string(to.sink) + " to its port " + to.port);
  ++portPending;
  ++portSerial;
  pa_operation *op = pa_context_set_sink_port_by_index(context, to.sink, to.port.c_str(),
                                                       changeDone<&Impl::portPending>, this);
  if (op)
    pa_operation_unref(op);
  else
    --portPending;
}

void SoundServer::Impl::setMute(bool on, uint32_t sink) {
  muted = on;
  ++mutePending;
  ++muteSerial;
  pa_operation *op =
      pa_context_set_sink_mute_by_index(context, sink == PA_INVALID_INDEX ? router.sink().index : sink,
                                        on ? 1 : 0, changeDone<&Impl::mutePending>, this);
  if (op)
    pa_operation_unref(op);
  else
    --mutePending;
}

SoundServer &SoundServer::shared() {
  static SoundServer *instance = new SoundServer();
  return *instance;
}

SoundServer::SoundServer() : d_(std::make_unique<Impl>()) {}

namespace {
// The deadline of an open: the loop's timer wakes the waiting open.
void openTimedOut(pa_mainloop_api *, pa_time_event *, const struct timeval *, void *data) {
  auto *flag = static_cast<std::pair<pa_threaded_mainloop *, bool> *>(data);
  flag->second = true;
  pa_threaded_mainloop_signal(flag->first, 0);
}
} // namespace

bool SoundServer::open(const Format &format, AudioDeviceListener &listener, std::string &why) {
  Impl &d = *d_;
  std::lock_guard<std::mutex> life(d.lifeMutex);
  d.closeLocked();
  if (d.cancel.load()) {
    why = "closed while it opened";
    return false;
  }
  // What a ring that did not end left changed, read before the server is waited for.
  std::vector<Kept> left = readJournal();
  d.render = format.render;
  d.renderData = format.data;
  d.channelCount = format.channels;
  d.heard = format.heard;
  d.rate = format.rate;
  d.listener = &listener;
  {
    std::lock_guard<std::mutex> lock(d.loopMutex);
    d.loop = pa_threaded_mainloop_new();
  }
  if (!d.loop) {
    why = "no main loop for the sound server";
    return false;
  }
  pa_proplist *props = pa_proplist_new();
  pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Larkwave");
  pa_proplist_sets(props, PA_PROP_APPLICATION_ID, "larkwave");
  d.context = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(d.loop), "Larkwave", props);
  pa_proplist_free(props);
  if (!d.context) {
    why = "no sound server context";
    d.closeLocked();
    return false;
  }
  pa_context_set_state_callback(d.context, contextState, &d);
  if (pa_context_connect(d.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    why = pa_strerror(pa_context_errno(d.context));
    d.closeLocked();
    return false;
  }
  pa_threaded_mainloop_start(d.loop);
  pa_threaded_mainloop_lock(d.loop);

  // Waits on the loop (its callbacks signal it) until `ready`, a failure, the connect deadline or
  // a close.
  std::pair<pa_threaded_mainloop *, bool> timedOut{d.loop, false};
  pa_mainloop_api *api = pa_threaded_mainloop_get_api(d.loop);
  struct timeval at;
  pa_timeval_add(pa_gettimeofday(&at), pa_usec_t(kConnectTimeout * PA_USEC_PER_SEC));
  pa_time_event *deadline = api->time_new(api, &at, openTimedOut, &timedOut);
  auto waitFor = [&](auto ready, auto broken) {
    for (;;) {
      if (ready())
        return true;
      if (broken() || timedOut.second || d.cancel.load())
        return false;
      pa_threaded_mainloop_wait(d.loop);
    }
  };
  auto reason = [&](bool broken, const char *otherwise) {
    return broken            ? std::string(pa_strerror(pa_context_errno(d.context)))
           : d.cancel.load() ? std::string("closed while it opened")
                             : std::string(otherwise);
  };
  bool ok;
  auto contextBroken = [&] { return !PA_CONTEXT_IS_GOOD(pa_context_get_state(d.context)); };
  ok = waitFor([&] { return pa_context_get_state(d.context) == PA_CONTEXT_READY; }, contextBroken);
  if (!ok) {
    why = reason(contextBroken(), "no answer from the sound server");
  } else {
    d.awaitingSink = true;
    pa_context_set_subscribe_callback(d.context, subscribed, &d);
    forget(pa_context_subscribe(d.context, PA_SUBSCRIPTION_MASK_SINK, nullptr, nullptr));
    pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, uint32_t(format.rate), uint8_t(format.channels)};
    d.stream = pa_stream_new(d.context, "Larkwave", &spec, nullptr);
    if (!d.stream) {
      ok = false;
      why = pa_strerror(pa_context_errno(d.context));
    } else {
      pa_stream_set_state_callback(d.stream, streamState, &d);
      pa_stream_set_write_callback(d.stream, streamWrite, &d);
      pa_stream_set_moved_callback(d.stream, streamMoved, &d);
      // The sink's own latency follows from what the stream holds (no latency asked of it);
      // playing starts with the first request's answer, whatever its size.
      pa_buffer_attr attr;
      attr.maxlength = uint32_t(-1);
      attr.tlength = uint32_t(pa_usec_to_bytes(kTargetLatency, &spec));
      attr.prebuf = uint32_t(pa_frame_size(&spec));
      attr.minreq = uint32_t(pa_usec_to_bytes(kRequestSize, &spec));
      attr.fragsize = uint32_t(-1);
      // No device named: the stream plays to the default sink and follows it; it starts at rest
      // when nothing is to be heard.
      d.corked = !d.toBeHeard();
      d.quietFrames = 0;
      auto flags = pa_stream_flags_t(d.corked ? PA_STREAM_START_CORKED : PA_STREAM_NOFLAGS);
      if (pa_stream_connect_playback(d.stream, nullptr, &attr, flags, nullptr, nullptr) < 0) {
        ok = false;
        why = pa_strerror(pa_context_errno(d.context));
      } else {
        auto streamBroken = [&] {
          return !PA_STREAM_IS_GOOD(pa_stream_get_state(d.stream)) || contextBroken();
        };
        ok = waitFor(
            [&] {
              std::lock_guard<std::mutex> lock(d.mutex);
              return d.router.hasSink();
            },
            streamBroken);
        if (!ok)
          why = reason(streamBroken(), "the sound server opened no stream");
      }
    }
  }
  AudioPort route{};
  std::string name;
  if (ok) {
    std::lock_guard<std::mutex> lock(d.mutex);
    route = d.router.route();
    name = d.router.sink().name;
    // A ring in progress goes on here, a fade at its level; what a ring that did not end left
    // changed is put back.
    if (d.alert) {
      d.alertOnSink();
      left.clear();
    } else if (d.carry && d.level >= 0 && rawOf(d.level) != pa_cvolume_max(&d.channels)) {
      pa_cvolume cv = d.channels;
      pa_cvolume_scale(&cv, rawOf(d.level));
      d.volume = d.level;
      d.sendVolume(cv);
    }
  }
  if (ok && !left.empty()) {
    auto answers = std::make_shared<std::atomic<int>>(0);
    d.putBackJournal(left, answers);
    int want = int(left.size());
    waitFor([&] { return answers->load() >= want; }, contextBroken);
    std::lock_guard<std::mutex> lock(d.mutex);
    if (!d.alert)
      d.saveJournal({});
  }
  // A server that answers without a sink to play to (its only sink unloaded) keeps the
  // connection, without a stream, and tells the opener when a sink comes.
  bool awaitSink =
      !ok && !timedOut.second && !d.cancel.load() && pa_context_get_state(d.context) == PA_CONTEXT_READY;
  d.awaitingSink = awaitSink;
  if (awaitSink)
    d.dropStream();
  api->time_free(deadline);
  if (ok)
    d.listOutputs(); // and the user's output, when it is there
  pa_threaded_mainloop_unlock(d.loop);
  if (!ok) {
    if (!awaitSink)
      d.closeLocked();
    return false;
  }
  d.open = true;
  resume(); // a sound that came while it opened
  Log::line("audio: output through the sound server, sink " + name + ", route " + audioPortName(route));
  if (RunLoop::isMainThread())
    listener.audioDeviceDidOpen(route);
  else
    d.post([&d, route] { d.listener->audioDeviceDidOpen(route); });
  return true;
}

void SoundServer::close() {
  Impl &d = *d_;
  d.cancel = true;
  {
    // An open waiting for the server gives up.
    std::lock_guard<std::mutex> lock(d.loopMutex);
    if (d.loop && !pa_threaded_mainloop_in_thread(d.loop)) {
      pa_threaded_mainloop_lock(d.loop);
      pa_threaded_mainloop_signal(d.loop, 0);
      pa_threaded_mainloop_unlock(d.loop);
    }
  }
  std::lock_guard<std::mutex> life(d.lifeMutex);
  d.cancel = false;
  d.closeLocked();
}

void SoundServer::resume() {
  Impl &d = *d_;
  if (!isOpen())
    return;
  std::lock_guard<std::mutex> lock(d.loopMutex); // a close frees the loop only without it
  if (!d.loop)
    return;
  LoopLock loopLock(d.loop);
  bool heldQuiet = d.quietFrames > 0; // what it rendered last had nothing to be heard
  d.quietFrames = 0;
  if (!d.stream || pa_stream_get_state(d.stream) != PA_STREAM_READY || (!d.corked && !heldQuiet))
    return;
  // What it held is silence (or the end of a sound that is over): dropped, so the server asks for
  // the mix at once and the new sound is not heard after it.
  forget(pa_stream_flush(d.stream, nullptr, nullptr));
  d.awaitingSound = true;
  if (d.corked) {
    d.corked = false;
    forget(pa_stream_cork(d.stream, 0, nullptr, nullptr));
  }
}

void SoundServer::hush() {
  Impl &d = *d_;
  if (!isOpen())
    return;
  std::lock_guard<std::mutex> lock(d.loopMutex);
  if (!d.loop)
    return;
  LoopLock loopLock(d.loop);
  if (d.corked || d.toBeHeard() || !d.stream || pa_stream_get_state(d.stream) != PA_STREAM_READY)
    return;
  // The server asks for the mix again at once: silence from now on.
  forget(pa_stream_flush(d.stream, nullptr, nullptr));
  d.quietFrames = std::max<size_t>(d.quietFrames, 1);
}

void SoundServer::Impl::closeLocked() {
  open = false;
  ++generation;
  if (!loop)
    return;
  {
    LoopLock lock(loop);
    dropStream();
    awaitingSink = false;
    if (context) {
      pa_context_set_state_callback(context, nullptr, nullptr);
      pa_context_set_subscribe_callback(context, nullptr, nullptr);
      pa_context_disconnect(context);
      pa_context_unref(context);
      context = nullptr;
    }
  }
  pa_threaded_mainloop_stop(loop);
  {
    std::lock_guard<std::mutex> lock(loopMutex);
    pa_threaded_mainloop_free(loop);
    loop = nullptr;
  }
  std::lock_guard<std::mutex> lock(mutex);
  router.reset();
  outputs.clear();
  volumePending = mutePending = portPending = 0;
  streamSaved = false; // the stream went with the connection
}

void SoundServer::Impl::dropStream() {
  if (!stream)
    return;
  pa_stream_set_state_callback(stream, nullptr, nullptr);
  pa_stream_set_write_callback(stream, nullptr, nullptr);
  pa_stream_set_moved_callback(stream, nullptr, nullptr);
  pa_stream_disconnect(stream);
  pa_stream_unref(stream);
  stream = nullptr;
}

bool SoundServer::isOpen() const { return d_->open.load(); }

SinkState SoundServer::sink() const {
  std::lock_guard<std::mutex> lock(d_->mutex);
  return d_->router.sink();
}

float SoundServer::volume() const {
  std::lock_guard<std::mutex> lock(d_->mutex);
  return d_->volume;
}

bool SoundServer::isMuted() const {
  std::lock_guard<std::mutex> lock(d_->mutex);
  return d_->muted;
}

void SoundServer::Impl::sendVolume(const pa_cvolume &cv) {
  channels = cv;
  ++volumePending;
  ++volumeSerial;
  pa_operation *op = pa_context_set_sink_volume_by_index(context, router.sink().index, &cv,
                                                         changeDone<&Impl::volumePending>, this);
  if (op)
    pa_operation_unref(op);
  else
    --volumePending;
}

void SoundServer::setVolume(float volume) {
  Impl &d = *d_;
  if (!isOpen())
    return;
  LoopLock loopLock(d.loop);
  std::lock_guard<std::mutex> lock(d.mutex);
  d.volume = std::clamp(volume, 0.0f, 1.0f);
  if (d.alert || d.carry)
    d.level = d.volume;
  pa_volume_t raw = rawOf(d.volume);
  pa_cvolume cv = d.channels;
  if (pa_cvolume_valid(&cv) && pa_cvolume_max(&cv) == raw)
    return;
  if (!pa_cvolume_valid(&cv))
    pa_cvolume_set(&cv, uint8_t(d.channelCount), raw);
  pa_cvolume_scale(&cv, raw); // keeps the balance between the channels
  if (d.alert) {
    // Written down before the sink shows it, so that a start after a kill knows it for the ring's.
    const std::string &sink = d.router.sink().name;
    d.keep(sink, d.channels, d.muted);
    d.noteLevel(sink, raw);
    uint32_t index = d.router.sink().index;
    d.afterJournal([&d, index, raw] {
      if (d.router.sink().index != index || pa_cvolume_max(&d.channels) == raw)
        return;
      pa_cvolume now = d.channels;
      pa_cvolume_scale(&now, raw);
      d.sendVolume(now);
    });
    return;
  }
  d.sendVolume(cv);
}

std::string SoundServer::describe() const {
  std::lock_guard<std::mutex> lock(d_->mutex);
  const SinkState &sink = d_->router.sink();
  std::string out = "sink: " + sink.name;
  if (!sink.activePort.empty())
    out += ", port " + sink.activePort;
  if (d_->muted)
    out += ", muted";
  return out;
}

void SoundServer::Impl::listOutputs() {
  if (!context)
    return;
  auto *list = new Listing{this, {}};
  pa_operation *op = pa_context_get_sink_info_list(context, outputListed, list);
  if (!op) {
    delete list;
    return;
  }
  pa_operation_set_state_callback(op, listingCancelled, list);
  pa_operation_unref(op);
}

void SoundServer::Impl::outputsListed(std::vector<Output> list) {
  std::string chosen = Settings::standard().get(kChosenOutputKey).stringValue();
  bool changed;
  std::string playing;
  {
    std::lock_guard<std::mutex> lock(mutex);
    changed = list.size() != outputs.size() ||
              !std::equal(list.begin(), list.end(), outputs.begin(), [](const Output &a, const Output &b) {
                return a.name == b.name && a.description == b.description;
              });
    outputs = list;
    playing = router.sink().name;
  }
  // The user's output while it is there (the server moves the stream to the default sink when
  // it goes, and this brings it back when it comes again).
  if (!chosen.empty() && chosen != playing &&
      std::any_of(list.begin(), list.end(), [&](const Output &o) { return o.name == chosen; }))
    moveTo(chosen);
  if (changed)
    post([this] { listener->audioDeviceOutputsDidChange(); });
}

void SoundServer::Impl::moveTo(const std::string &sink) {
  if (!stream || pa_stream_get_state(stream) != PA_STREAM_READY)
    return;
  Log::line("audio: the program's stream to the sink " + sink);
  forget(pa_context_move_sink_input_by_name(context, pa_stream_get_index(stream), sink.c_str(), nullptr,
                                            nullptr));
}

std::vector<SoundServer::Output> SoundServer::outputs() const {
  std::lock_guard<std::mutex> lock(d_->mutex);
  return d_->outputs;
}

void SoundServer::chooseOutput(const std::string &name) {
  Settings::standard().set(kChosenOutputKey, name.empty() ? Value() : Value(name));
  if (!isOpen())
    return;
  LoopLock loopLock(d_->loop);
  d_->moveTo(name.empty() ? "@DEFAULT_SINK@" : name);
}

// In the home, once the program has one (a process without one, a test of the output alone, keeps
// no journal rather than make the default home).
std::vector<std::string> SoundServer::journalSinks(const std::string &text) {
  std::vector<std::string> sinks;
  for (const Kept &k : journalFromText(text))
    sinks.push_back(k.sink);
  return sinks;
}

std::string SoundServer::journalPath() {
  return Sandbox::hasHome() ? Sandbox::libraryDirectory() + "/SoundServer.journal" : std::string();
}

bool SoundServer::Impl::keep(const std::string &sink, const pa_cvolume &volume, bool wasMuted) {
  if (sink.empty())
    return false;
  for (const Kept &k : kept)
    if (k.sink == sink)
      return false;
  pa_cvolume v = volume;
  if (!pa_cvolume_valid(&v))
    pa_cvolume_set(&v, uint8_t(channelCount), PA_VOLUME_NORM);
  pa_volume_t own = pa_cvolume_max(&v);
  kept.push_back(Kept{sink, v, wasMuted, own, own, false});
  return true;
}

void SoundServer::Impl::noteLevel(const std::string &sink, pa_volume_t raw) {
  for (Kept &k : kept)
    if (k.sink == sink && k.last != raw) {
      k.before = k.last;
      k.last = raw;
    }
}

void SoundServer::Impl::saveJournal(std::vector<Kept> snapshot) {
  {
    std::lock_guard<std::mutex> lock(journalMutex);
    journalNext = std::move(snapshot);
    if (std::exchange(journalQueued, true))
      return; // the write queued already takes this version
  }
  journalQueue->addOperationWithBlock([this] {
    std::vector<Kept> newest;
    {
      std::lock_guard<std::mutex> lock(journalMutex);
      newest = std::move(journalNext);
      journalNext.clear();
      journalQueued = false;
    }
    if (!writeJournal(newest))
      Log::line(std::string("audio: the sinks' volumes could not be written down: ") + std::strerror(errno));
  });
}

namespace {
// A change waiting for the journal: it runs once, when the journal is written or at its deadline,
// whichever comes first.
struct JournalWait {
  SoundServer::Impl *d;
  std::atomic<bool> ran{false};
  std::function<void()> change; // with the loop's lock and the mutex
  void run() {
    if (!ran.exchange(true))
      change();
  }
};
void journalWaitFreed(pa_mainloop_api *, pa_time_event *, void *data) {
  delete static_cast<std::shared_ptr<JournalWait> *>(data);
}
void journalWaitOver(pa_mainloop_api *api, pa_time_event *e, const struct timeval *, void *data) {
  auto &wait = *static_cast<std::shared_ptr<JournalWait> *>(data);
  {
    std::lock_guard<std::mutex> lock(wait->d->mutex);
    if (!wait->ran.load()) {
      if (!std::exchange(wait->d->journalLateSaid, true))
        Log::line(
            "audio: the disk does not answer: the alert goes on before the sinks' volumes are written down");
      wait->run();
    }
  }
  api->time_free(e); // frees data
}
} // namespace

void SoundServer::Impl::afterJournal(std::function<void()> change) {
  saveJournal(kept);
  // Until then a report of the sink says nothing of the change on its way.
  ++volumePending;
  ++volumeSerial;
  uint64_t g = generation.load(), a = alertSerial;
  auto wait = std::make_shared<JournalWait>();
  wait->d = this;
  wait->change = [this, g, a, change = std::move(change)] {
    if (generation.load() != g || !context)
      return; // another connection: its opening set what the alert needs
    --volumePending;
    if (alert && alertSerial == a)
      change();
  };
  // The loop's own thread runs it at the deadline (with the loop's lock); a connection that ends
  // first frees it unrun.
  pa_mainloop_api *api = pa_threaded_mainloop_get_api(loop);
  struct timeval at;
  pa_timeval_add(pa_gettimeofday(&at), pa_usec_t(kJournalWait * PA_USEC_PER_SEC));
  pa_time_event *e = api->time_new(api, &at, journalWaitOver, new std::shared_ptr<JournalWait>(wait));
  api->time_set_destroy(e, journalWaitFreed);
  journalQueue->addOperationWithBlock([this, wait] {
    std::lock_guard<std::mutex> life(loopMutex); // the loop stays while this runs
    if (!loop)
      return;
    LoopLock loopLock(loop);
    std::lock_guard<std::mutex> lock(mutex);
    wait->run();
  });
}

void SoundServer::Impl::ringOnSink(uint32_t index) {
  if (router.sink().index != index)
    return; // the stream moved on: its report does this again there
  if (muted)
    setMute(false);
  if (level >= 0 && rawOf(level) != pa_cvolume_max(&channels)) {
    pa_cvolume cv = channels;
    if (!pa_cvolume_valid(&cv))
      pa_cvolume_set(&cv, uint8_t(channelCount), rawOf(level));
    pa_cvolume_scale(&cv, rawOf(level));
    volume = level;
    sendVolume(cv);
  }
  // The program's own stream too may have been turned down or muted on the desktop.
  if (stream)
    forget(pa_context_get_sink_input_info(context, pa_stream_get_index(stream), streamInfoForAlert, this));
}

void SoundServer::Impl::alertOnSink() {
  const SinkState &sink = router.sink();
  keep(sink.name, channels, muted);
  if (muted)
    Log::line("audio: the sink " + sink.name + " is muted: unmuted while the alert lasts");
  if (level >= 0)
    noteLevel(sink.name, rawOf(level)); // a server come back mid-ring plays it at the ring's volume
  uint32_t index = sink.index;
  afterJournal([this, index] { ringOnSink(index); });
}

// A volume of nothing is not put back as silence on the sink the alert began on (the volume
// ramp's rule for a saved volume); another sink gets exactly its own.
pa_cvolume SoundServer::Impl::Kept::putBackVolume(bool first) const {
  pa_cvolume v = volume;
  if (first && pa_cvolume_max(&v) == PA_VOLUME_MUTED)
    pa_cvolume_scale(&v, rawOf(0.45f));
  return v;
}

void SoundServer::Impl::putBack(const Kept &k, bool first) {
  pa_cvolume v = k.putBackVolume(first);
  if (k.sink == router.sink().name) {
    float before = volume;
    volume = volumeOf(pa_cvolume_max(&v));
    channels = v;
    ++volumePending;
    ++volumeSerial;
    muted = k.muted;
    ++mutePending;
    ++muteSerial;
    pa_operation *op = pa_context_set_sink_volume_by_name(context, k.sink.c_str(), &v,
                                                          changeDone<&Impl::volumePending>, this);
    if (op)
      pa_operation_unref(op);
    else
      --volumePending;
    op = pa_context_set_sink_mute_by_name(context, k.sink.c_str(), k.muted, changeDone<&Impl::mutePending>,
                                          this);
    if (op)
      pa_operation_unref(op);
    else
      --mutePending;
    if (rawOf(before) != rawOf(volume)) {
      float now = volume;
      post([this, now] { listener->audioDeviceVolumeDidChange(now); });
    }
    return;
  }
  forget(pa_context_set_sink_volume_by_name(context, k.sink.c_str(), &v, nullptr, nullptr));
  forget(pa_context_set_sink_mute_by_name(context, k.sink.c_str(), k.muted, nullptr, nullptr));
}

namespace {
// A sink a ring that did not end had changed, as the server shows it now.
struct JournalCheck {
  SoundServer::Impl *d;
  Kept kept;
  bool first;
  std::shared_ptr<std::atomic<int>> answers;
};
void journalCheckCancelled(pa_operation *op, void *data) {
  if (pa_operation_get_state(op) == PA_OPERATION_CANCELLED)
    delete static_cast<JournalCheck *>(data);
}
void journalSinkInfo(pa_context *, const pa_sink_info *info, int eol, void *data) {
  auto *c = static_cast<JournalCheck *>(data);
  if (!eol && info) {
    const Kept &k = c->kept;
    pa_volume_t shown = pa_cvolume_max(&info->volume);
    bool ring = k.any || (!info->mute && (shown == k.before || shown == k.last));
    std::lock_guard<std::mutex> lock(c->d->mutex);
    if (ring) {
      c->d->putBack(k, c->first);
      Log::line("audio: a ring that did not end had changed the sink " + k.sink + ": put back");
    } else {
      Log::line("audio: a ring that did not end had changed the sink " + k.sink +
                ", set since by the user: left as it is");
    }
  }
  if (eol) {
    ++*c->answers;
    pa_threaded_mainloop_signal(c->d->loop, 0);
    delete c;
  }
}
} // namespace

void SoundServer::Impl::putBackJournal(const std::vector<Kept> &left,
                                       const std::shared_ptr<std::atomic<int>> &answers) {
  for (size_t i = 0; i < left.size(); ++i) {
    auto *c = new JournalCheck{this, left[i], i == 0, answers};
    pa_operation *op = pa_context_get_sink_info_by_name(context, left[i].sink.c_str(), journalSinkInfo, c);
    if (!op) {
      delete c;
      ++*answers;
      continue;
    }
    pa_operation_set_state_callback(op, journalCheckCancelled, c);
    pa_operation_unref(op);
  }
}

void SoundServer::beginAlert() {
  Impl &d = *d_;
  std::unique_ptr<LoopLock> loopLock;
  if (isOpen())
    loopLock = std::make_unique<LoopLock>(d.loop);
  std::lock_guard<std::mutex> lock(d.mutex);
  if (d.alert)
    return;
  d.alert = true;
  d.released = false;
  ++d.alertSerial;
  d.journalLateSaid = false;
  d.level = -1;
  d.kept.clear();
  if (isOpen())
    d.alertOnSink(); // else when a server comes
}

void SoundServer::releaseAlertVolume() {
  std::lock_guard<std::mutex> lock(d_->mutex);
  if (d_->alert)
    d_->released = true;
}

namespace {
// The server answers in order: this answer comes after every change sent before it.
void serverAnswered(pa_context *, const pa_server_info *, void *data) {
  auto *done = static_cast<std::shared_ptr<std::atomic<bool>> *>(data);
  **done = true;
  delete done;
}
void askServer(pa_context *context, const std::shared_ptr<std::atomic<bool>> &done) {
  auto *box = new std::shared_ptr<std::atomic<bool>>(done);
  if (pa_operation *op = pa_context_get_server_info(context, serverAnswered, box)) {
    pa_operation_unref(op);
    return;
  }
  delete box;
  *done = true;
}

// The sinks an alert changed, put back once the server has played what it held of it.
struct PutBackLater {
  SoundServer::Impl *d;
  uint64_t generation;
  std::vector<Kept> left;
  std::shared_ptr<std::atomic<bool>> done;
};
void putBackLaterFreed(pa_mainloop_api *, pa_time_event *, void *data) {
  delete static_cast<PutBackLater *>(data); // a connection that ended first: the journal stays
}
void putBackNow(pa_mainloop_api *api, pa_time_event *e, const struct timeval *, void *data) {
  auto *p = static_cast<PutBackLater *>(data);
  SoundServer::Impl &d = *p->d;
  bool askAgain = false;
  uint32_t index = PA_INVALID_INDEX;
  {
    std::lock_guard<std::mutex> lock(d.mutex);
    if (d.generation.load() == p->generation && d.context) {
      // Reports of the sink that came meanwhile were set aside: once nothing of the program's
      // own is pending, the sink is asked again, so that a change made elsewhere is not lost.
      askAgain = --d.volumePending == 0;
      index = d.router.sink().index;
      if (d.alert) {
        // Another alert began meanwhile: it ends with what this one found.
        std::vector<Kept> merged = p->left;
        for (const Kept &k : d.kept) {
          auto same =
              std::find_if(merged.begin(), merged.end(), [&](const Kept &m) { return m.sink == k.sink; });
          if (same == merged.end()) {
            merged.push_back(k);
          } else {
            same->before = k.before;
            same->last = k.last;
          }
        }
        d.kept = std::move(merged);
        d.saveJournal(d.kept);
      } else {
        for (size_t i = 0; i < p->left.size(); ++i)
          d.putBack(p->left[i], i == 0);
        d.saveJournal({});
      }
      if (p->done)
        askServer(d.context, p->done);
    }
  }
  if (askAgain)
    d.askSink(index);
  api->time_free(e); // frees p
}
} // namespace

bool SoundServer::Impl::endAlertLocked(float saved, bool connected, std::shared_ptr<std::atomic<bool>> done) {
  if (!alert)
    return false;
  alert = false;
  std::vector<Kept> left = std::move(kept);
  kept.clear();
  if (left.empty())
    return false;
  // The sink the alert began on gets the volume the program saved before it; that is its own,
  // above 100 % too, unless the program saved another (a fade's before it).
  Kept &first = left.front();
  if (saved >= 0 && rawOf(saved) != rawOf(volumeOf(pa_cvolume_max(&first.volume))))
    pa_cvolume_scale(&first.volume, rawOf(saved));
  if (!connected) {
    // The server is away: the next one that answers gets them back, whatever it shows then.
    for (Kept &k : left)
      k.any = true;
    saveJournal(std::move(left));
    return false;
  }
  // Nothing of the alert is heard after it: what the server holds of it is dropped, the sink is
  // silent, and the volumes go back once the server has played what it still had (twice what it
  // holds ahead).
  if (stream)
    forget(pa_stream_flush(stream, nullptr, nullptr));
  if (pa_cvolume_valid(&channels) && pa_cvolume_max(&channels) != PA_VOLUME_MUTED) {
    noteLevel(router.sink().name, PA_VOLUME_MUTED);
    saveJournal(left);
    pa_cvolume silent = channels;
    pa_cvolume_scale(&silent, PA_VOLUME_MUTED);
    sendVolume(silent);
  }
  if (streamSaved) {
    uint32_t input = pa_stream_get_index(stream);
    forget(pa_context_set_sink_input_volume(context, input, &streamVolume, nullptr, nullptr));
    forget(pa_context_set_sink_input_mute(context, input, streamMuted, nullptr, nullptr));
    streamSaved = false;
  }
  // What the program reads is the volume put back, at once.
  float before = volume;
  for (size_t i = 0; i < left.size(); ++i)
    if (left[i].sink == router.sink().name) {
      pa_cvolume v = left[i].putBackVolume(i == 0);
      volume = volumeOf(pa_cvolume_max(&v));
    }
  if (rawOf(before) != rawOf(volume)) {
    float now = volume;
    post([this, now] { listener->audioDeviceVolumeDidChange(now); });
  }
  ++volumePending; // until then no report of the sink says otherwise
  auto *later = new PutBackLater{this, generation.load(), std::move(left), std::move(done)};
  pa_mainloop_api *api = pa_threaded_mainloop_get_api(loop);
  struct timeval at;
  pa_timeval_add(pa_gettimeofday(&at), 2 * kTargetLatency);
  pa_time_event *e = api->time_new(api, &at, putBackNow, later);
  api->time_set_destroy(e, putBackLaterFreed);
  return true;
}

bool SoundServer::endAlert(float volume) {
  Impl &d = *d_;
  std::unique_ptr<LoopLock> loopLock;
  bool connected = isOpen();
  if (connected)
    loopLock = std::make_unique<LoopLock>(d.loop);
  std::lock_guard<std::mutex> lock(d.mutex);
  return d.endAlertLocked(volume, connected);
}

void SoundServer::endAlertBeforeExit(double seconds) {
  Impl &d = *d_;
  auto done = std::make_shared<std::atomic<bool>>(true);
  if (isOpen()) {
    LoopLock loopLock(d.loop);
    std::lock_guard<std::mutex> lock(d.mutex);
    if (d.alert && d.stream) {
      // The ring still sounds: the stream stops first.
      forget(pa_stream_cork(d.stream, 1, nullptr, nullptr));
      *done = false;
      if (d.endAlertLocked(-1, true, done))
        Log::line("audio: the process ends during an alert: the sinks it changed put back");
      else
        *done = true;
    }
  }
  auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!*done && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The journal as it stands is written, in the same time: a disk that does not answer keeps
  // the end waiting no longer (the next start finds the older journal, and puts back only what
  // still shows the ring's levels).
  while (d.journalQueue->operationCount() > 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (d.journalQueue->operationCount() > 0)
    Log::line("audio: the disk does not answer: the sinks' journal may not say the ring ended");
}

void SoundServer::useJournalDisk(JournalDisk *disk) { gJournalDisk = disk ? disk : &gJournalFile; }

void SoundServer::carryVolume(bool on) {
  std::lock_guard<std::mutex> lock(d_->mutex);
  d_->carry = on;
  if (on)
    d_->level = d_->volume;
}

void SoundServer::forgetAlert() {
  Impl &d = *d_;
  std::lock_guard<std::mutex> lock(d.mutex);
  d.alert = false;
  d.carry = false;
  d.level = -1;
  d.kept.clear();
}

std::vector<std::string> SoundServer::socketPaths() {
  std::vector<std::string> paths;
  if (const char *server = std::getenv("PULSE_SERVER"); server && *server) {
    std::istringstream names(server);
    std::string name;
    while (names >> name) {
      if (name.front() == '{' && name.find('}') != std::string::npos)
        name = name.substr(name.find('}') + 1);
      if (name.rfind("unix:", 0) == 0)
        name = name.substr(5);
      if (!name.empty() && name.front() == '/')
        paths.push_back(name);
    }
    return paths;
  }
  if (const char *runtime = std::getenv("PULSE_RUNTIME_PATH"); runtime && *runtime)
    paths.push_back(std::string(runtime) + "/native");
  else if (const char *xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && *xdg)
    paths.push_back(std::string(xdg) + "/pulse/native");
  return paths;
}

void SoundServer::setSpeakerOverride(bool on) {
  Impl &d = *d_;
  if (!isOpen())
    return;
  LoopLock loopLock(d.loop);
  std::lock_guard<std::mutex> lock(d.mutex);
  auto to = d.router.overrideToSpeaker(on);
  if (!to)
    return;
  // The server's report of the switch tells the session's listeners the new port's volume when
  // it comes; nothing waits for it here.
  d.setPort(*to);
}
