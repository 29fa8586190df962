#include "Platform/audio/AudioOutput.h"

#include "Platform/audio/AudioCapture.h"
#include "Platform/audio/PacedDevice.h"
#include "Platform/audio/SdlDevice.h"
#include "Platform/audio/SoundServer.h"
#include "Platform/base/Log.h"
#include "Platform/base/NotificationCenter.h"
#include "Platform/base/RunLoop.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <limits>
#include <mutex>
#include <optional>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace {
constexpr size_t kBlockFrames = 512; // one mixing block, about 11.6 ms
constexpr int kPacedBlocks = 2;      // blocks per wake of the pacing thread: SDL's period
// The null device, which no one hears, mixes one block of its own a wake, about 186 ms: few wakes
// and one mix for each.
constexpr size_t kNullBlockFrames = 16 * kBlockFrames;
// Back to the sound server after it failed: the waits between tries, the last repeated.
constexpr int kRetrySeconds[] = {1, 2, 5, 10, 30};
constexpr double kTickInterval = 0.02; // the virtual-clock perform while sources play
constexpr double kNullStepLimit = 1.0; // the null device renders at most this much of one move
thread_local bool tInStep = false;

struct InStep {
  bool old;
  InStep() : old(tInStep) { tInStep = true; }
  ~InStep() { tInStep = old; }
};
// Set while a device's thread renders the mix: a source that leaves then has played to its end.
thread_local bool tRendering = false;
} // namespace

namespace {
// The program's own volume: one per route, 0 speaker (and receiver), 1 headphones and headsets,
// 2 line out.
int routeIndex(AudioPort port) {
  switch (port) {
  case AudioPort::speaker:
    return 0;
  case AudioPort::headphones:
  case AudioPort::headset:
    return 1;
  case AudioPort::lineOut:
    return 2;
  }
  return 0;
}

// The observer, and the route a device told before there was one.
std::mutex gObserverMutex;
AudioOutputObserver *gObserver = nullptr;
std::optional<AudioPort> gOpenedUnheard;
} // namespace

struct AudioOutput::State {
  State();

  mutable std::mutex sourcesMutex;
  struct Entry {
    const AudioSource *key;
    std::weak_ptr<AudioSource> source;
    bool heard; // AudioSource::isHeard when it was added
  };
  std::vector<Entry> sources;
  bool haveSources() const {
    std::lock_guard<std::mutex> lock(sourcesMutex);
    return !sources.empty();
  }
  // Whether a source to be heard is among them (the devices read it while they render): with
  // none, no device plays, and the server's stream rests.
  std::atomic<bool> heard{false};
  void sourcesChangedLocked() {
    heard = std::any_of(sources.begin(), sources.end(), [](const Entry &e) { return e.heard; });
  }

  std::mutex renderMutex; // one mix at a time
  std::vector<float> scratch;

  std::atomic<Device> device{Device::null};
  AudioCapture capture; // the capture device's record
  AudioCapture meter;   // levels of the last seconds, every device

  // Timeline of the capture device: frame n is at origin + n / rate.
  double origin = 0;
  int64_t frames = 0;
  double lastObserved = 0;

  // The devices, in order of preference for the desktop, then the ones no one hears. The null
  // device, and the capture device on the system clock, are paced by threads of their own.
  SoundServer &server = SoundServer::shared();
  SdlDevice sdl;
  std::atomic<bool> nullInStep{false}; // the null device follows the virtual clock
  PacedDevice null{"null", kNullBlockFrames, 1,
                   [this] { return !(nullInStep.load() && Clock::isVirtual()) && heard.load(); }};
  PacedDevice capturing{"capture", kBlockFrames, kPacedBlocks,
                        [this] { return !Clock::isVirtual() && haveSources(); }};
  AudioDevice *given = nullptr; // a device of the caller's (useDevice)
  AudioDevice &deviceFor(Device d) {
    switch (d) {
    case Device::given:
      return given ? *given : null;
    case Device::null:
      return null;
    case Device::capture:
      return capturing;
    case Device::sdl:
      return sdl;
    case Device::server:
      return server;
    }
    return null;
  }
  // What each device tells comes here, as from that device.
  struct Reports : AudioDeviceListener {
    State *s;
    Device from;
    Reports(State *s, Device from) : s(s), from(from) {}
    void audioDeviceDidOpen(AudioPort route) override;
    void audioDeviceDidFail(const std::string &why) override;
    void audioDeviceRouteDidChange(AudioPort route, AudioRouteChangeReason reason, bool otherOutput) override;
    void audioDeviceVolumeDidChange(float volume) override;
    void audioDeviceOutputsDidChange() override;
  };
  Reports reports[5] = {{this, Device::null},
                        {this, Device::capture},
                        {this, Device::sdl},
                        {this, Device::server},
                        {this, Device::given}};
  // Opens `d` with its render; the caller makes it the current device.
  bool open(Device d, std::string &why);
  // Closes every device but `keep` (never with the render lock: a device's thread may be waiting
  // for it).
  void closeAllBut(const AudioDevice *keep);
  // Closes every device: nothing plays (the device is null) until the caller opens one.
  void closeAll();
  // Closes the others and plays through `d` (the device lock held); when it cannot be opened,
  // the null device plays instead and `why` says why.
  bool use(Device d, std::string &why);
  // The same with the device lock; when it cannot be opened, a log line says that there is no
  // `logged` (and `fallback`) and unavailableReason what was `tried` and why.
  bool useOrSay(Device d, const std::string &tried, const std::string &logged, const std::string &fallback);
  void deviceDidFail(Device from, const std::string &why);
  void wakePacers() {
    null.wake();
    capturing.wake();
  }

  // The volume: the current device's where it carries the system's, else the program's own.
  SystemOutput *systemOutput() { return deviceFor(device.load()).systemOutput(); }
  mutable std::mutex volumeMutex; // what follows
  float ownVolumes[3] = {1.0f, 1.0f, 1.0f};
  int ownCurrent = 0; // the route whose own volume applies now
  AudioPort port = AudioPort::speaker;
  std::string routeName = "Speaker";
  std::atomic<float> ownGain{1.0f};
  float gain() { return systemOutput() ? 1.0f : ownGain.load(); }
  float volume();
  // The system volume is another one when the device changed: the observer hears it.
  void volumeSourceChanged(float before);

  // Back to the sound server: after it failed, or when the desktop's output opened without it, a
  // thread of its own connects again (after 1, 2, 5, 10, then every 30 s, and at once when its
  // socket appears) until the server answers or another device is chosen.
  std::mutex retryMutex;
  std::condition_variable retryCv;
  uint64_t retryGeneration = 0; // under retryMutex: each start and stop makes a new one
  bool retrying = false;
  bool retryThread = false;
  int retryWake = -1;  // an eventfd that ends the retry's wait
  bool tryNow = false; // under retryMutex: the next try without waiting
  void startRetry();
  void stopRetry();
  // A try in progress or waiting is followed by one at once.
  void retryAtOnce();
  bool takeTryNow() {
    std::lock_guard<std::mutex> lock(retryMutex);
    return std::exchange(tryNow, false);
  }
  void retry(uint64_t generation);
  bool retryWanted(uint64_t generation) {
    std::lock_guard<std::mutex> lock(retryMutex);
    return retrying && retryGeneration == generation;
  }
  bool adoptServer(uint64_t generation);
  std::string unavailable; // why the desktop's output could not be opened, when it was tried
  std::mutex deviceMutex;  // device switches

  Ref<Object> tickTarget = make<Object>();
  std::mutex tickMutex;
  bool tickArmed = false;
  double tickAt = 0;
  void armTick();

  // When the sources last made a sound, before the volume (see lastSoundTime).
  std::atomic<double> lastSoundAt{-std::numeric_limits<double>::infinity()};
  // The start of the first output with a sound since the device was opened.
  std::atomic<double> firstSoundAt{-std::numeric_limits<double>::infinity()};

  double timelineEnd() const { return origin + double(frames) / kSampleRate; }
  // Mixes n frames whose output ends at endTime (process clock).
  std::vector<std::shared_ptr<AudioSource>> mixing; // under renderMutex: the sources of one mix
  void mix(float *out, size_t n, double endTime);
  void mixInto(AudioCapture &record, int64_t n, bool keepSamples);
  void renderCaptureBlocks(int64_t n, bool haveSources);
  // The null device on the virtual clock: renders the last (at most kNullStepLimit) seconds of a
  // move of the clock into the meter.
  void renderNullBlocks(int64_t n, bool haveSources);
  // Leaves the desktop's output for a device on the program's own timeline (the null device or
  // the capture), which starts at this moment.
  void useOwnTimeline(Device d);
};

AudioOutput::State::State() { meter.setRetention(0, 10); }

void AudioOutput::State::mix(float *out, size_t n, double endTime) {
  std::vector<std::shared_ptr<AudioSource>> &live = mixing; // kept: no allocation per block
  {
    std::lock_guard<std::mutex> lock(sourcesMutex);
    size_t before = sources.size();
    for (auto it = sources.begin(); it != sources.end();) {
      if (auto p = it->source.lock()) {
        live.push_back(std::move(p));
        ++it;
      } else {
        it = sources.erase(it);
      }
    }
    if (sources.size() != before)
      sourcesChangedLocked();
  }
  std::fill(out, out + 2 * n, 0.0f);
  if (scratch.size() < 2 * n)
    scratch.resize(2 * n);
  for (auto &src : live) {
    std::fill(scratch.begin(), scratch.begin() + long(2 * n), 0.0f);
    src->renderAudio(scratch.data(), n);
    for (size_t i = 0; i < 2 * n; ++i)
      out[i] += scratch[i];
  }
  constexpr float kSoundFloor = 1e-4f; // -80 dBFS
  if (std::any_of(out, out + 2 * n, [](float v) { return std::fabs(v) > kSoundFloor; })) {
    if (!std::isfinite(lastSoundAt.load()))
      firstSoundAt = endTime - double(n) / kSampleRate;
    lastSoundAt = endTime; // blocks come in order of time (a clock set back starts again)
  }
  float g = gain();
  for (size_t i = 0; i < 2 * n; ++i)
    out[i] = std::clamp(out[i] * g, -1.0f, 1.0f);
  // Sources released by their owners while the mix held them go here, outside the sources lock.
  live.clear();
}

// Mixes n frames block by block on the timeline into the record (render lock held).
void AudioOutput::State::mixInto(AudioCapture &record, int64_t n, bool keepSamples) {
  std::vector<float> block(2 * kBlockFrames);
  while (n > 0) {
    size_t k = size_t(std::min<int64_t>(n, int64_t(kBlockFrames)));
    double t0 = timelineEnd();
    mix(block.data(), k, t0 + double(k) / kSampleRate);
    record.append(t0, block.data(), k, keepSamples);
    frames += int64_t(k);
    n -= int64_t(k);
  }
}

// Renders n frames on the capture timeline (render lock held). Without sources the timeline only
// moves on: uncovered time reads as silence.
void AudioOutput::State::renderCaptureBlocks(int64_t n, bool haveSources) {
  if (!haveSources) {
    frames += n;
    return;
  }
  mixInto(capture, n, true);
}

void AudioOutput::State::renderNullBlocks(int64_t n, bool haveSources) {
  int64_t limit = int64_t(kNullStepLimit * kSampleRate);
  if (!haveSources || n > limit) {
    // Nothing to hear, or more than the meter keeps: the timeline moves on.
    int64_t skip = haveSources ? n - limit : n;
    frames += skip;
    n -= skip;
  }
  mixInto(meter, n, false);
}

AudioOutput &AudioOutput::shared() {
  static AudioOutput *instance = new AudioOutput();
  // The device is chosen once, after the instance exists: what its opening tells may reach back
  // here on this thread; another thread waits for the choice.
  static std::atomic<bool> chosen{false};
  if (!chosen.load(std::memory_order_acquire)) {
    static std::recursive_mutex choosing;
    static bool started = false;
    std::lock_guard<std::recursive_mutex> lock(choosing);
    if (!started) {
      started = true;
      const char *env = std::getenv("LARKWAVE_AUDIO");
      std::string choice = env ? env : "";
      if (choice == "null")
        instance->useNullDevice();
      else if (choice == "capture")
        instance->useCaptureDevice();
      else
        instance->useDesktopOutput();
      chosen.store(true, std::memory_order_release);
    }
  }
  return *instance;
}

AudioOutput::AudioOutput() : s_(std::make_unique<State>()) {
  State *s = s_.get();
  // The capture device follows the virtual clock: render up to each new moment.
  Clock::addVirtualTimeObserver([s](double from, double to) {
    Device d = s->device.load();
    if (d != Device::capture && !(d == Device::null && s->nullInStep.load()))
      return;
    bool haveSources = s->haveSources();
    std::lock_guard<std::mutex> lock(s->renderMutex);
    InStep inStep;
    if (from < s->lastObserved - 1e-9 || s->timelineEnd() < from - 0.5 / kSampleRate) {
      // The clock was set back, or jumped without telling: start the timeline again here, and
      // its record with it.
      s->origin = from;
      s->frames = 0;
      (d == Device::capture ? s->capture : s->meter).dropFrom(from);
    }
    s->lastObserved = to;
    int64_t need = int64_t(std::llround((to - s->origin) * kSampleRate)) - s->frames;
    if (need > 0 && d == Device::capture)
      s->renderCaptureBlocks(need, haveSources);
    else if (need > 0)
      s->renderNullBlocks(need, haveSources);
  });
}

namespace {
// What a device asks for: the mix, for the device `D` only while it is the current one (a server
// that came back while another device plays hears silence until the output switches to it), so
// that no source plays on two devices at once.
template <AudioOutput::Device D> void renderForDevice(void *userdata, float *out, size_t n) {
  auto *s = static_cast<AudioOutput::State *>(userdata);
  std::lock_guard<std::mutex> lock(s->renderMutex);
  bool wasRendering = std::exchange(tRendering, true);
  struct Restore {
    bool was;
    ~Restore() { tRendering = was; }
  } restore{wasRendering};
  if (s->device.load() != D) {
    std::fill(out, out + 2 * n, 0.0f);
    return;
  }
  if constexpr (D == AudioOutput::Device::capture) {
    // The capture device on the system clock: its timeline follows real time.
    double now = Clock::now();
    if (std::fabs(s->timelineEnd() - now) > 0.25) {
      s->origin = now;
      s->frames = 0;
    }
    s->mix(out, n, s->timelineEnd() + double(n) / AudioOutput::kSampleRate);
    s->capture.append(s->timelineEnd(), out, n, true);
    s->frames += int64_t(n);
  } else {
    s->mix(out, n, Clock::now());
    s->meter.append(Clock::systemNow(), out, n, false);
  }
}

void tellObserver(const std::function<void(AudioOutputObserver &)> &tell) {
  AudioOutputObserver *observer;
  {
    std::lock_guard<std::mutex> lock(gObserverMutex);
    observer = gObserver;
  }
  if (observer)
    tell(*observer);
}
} // namespace

bool AudioOutput::State::open(Device d, std::string &why) {
  // In the order of Device.
  static constexpr AudioDevice::Render kRenders[] = {
      renderForDevice<Device::null>, renderForDevice<Device::capture>, renderForDevice<Device::sdl>,
      renderForDevice<Device::server>, renderForDevice<Device::given>};
  return deviceFor(d).open(AudioDevice::Format{kSampleRate, kChannels, kRenders[int(d)], this, &heard},
                           reports[int(d)], why);
}

void AudioOutput::State::closeAllBut(const AudioDevice *keep) {
  for (Device d : {Device::server, Device::sdl, Device::null, Device::capture, Device::given})
    if (&deviceFor(d) != keep)
      deviceFor(d).close();
  if (given != keep)
    given = nullptr; // closed: the caller's again
}

void AudioOutput::State::closeAll() {
  closeAllBut(nullptr);
  std::lock_guard<std::mutex> render(renderMutex);
  device = Device::null;
}

bool AudioOutput::State::use(Device d, std::string &why) {
  stopRetry();
  float before = volume();
  AudioDevice *wanted = d == Device::given ? given : nullptr;
  closeAll();
  given = wanted;
  bool ok = open(d, why);
  {
    std::lock_guard<std::mutex> render(renderMutex);
    device = ok ? d : Device::null;
  }
  if (ok) {
    unavailable.clear();
  } else {
    if (d == Device::given)
      given = nullptr; // not opened: the caller's again
    std::string ignored;
    open(Device::null, ignored);
  }
  volumeSourceChanged(before);
  return ok;
}

void AudioOutput::State::Reports::audioDeviceDidOpen(AudioPort route) {
  {
    std::lock_guard<std::mutex> lock(gObserverMutex);
    if (!gObserver) {
      gOpenedUnheard = route;
      return;
    }
  }
  tellObserver([route](AudioOutputObserver &o) { o.audioOutputDidOpen(route); });
}

void AudioOutput::State::Reports::audioDeviceDidFail(const std::string &why) { s->deviceDidFail(from, why); }

void AudioOutput::State::Reports::audioDeviceRouteDidChange(AudioPort route, AudioRouteChangeReason reason,
                                                            bool otherOutput) {
  {
    std::lock_guard<std::mutex> lock(gObserverMutex);
    if (!gObserver) {
      gOpenedUnheard = route; // the route the observer starts from
      return;
    }
  }
  tellObserver([&](AudioOutputObserver &o) { o.audioOutputRouteDidChange(route, reason, otherOutput); });
}

void AudioOutput::State::Reports::audioDeviceVolumeDidChange(float volume) {
  tellObserver([volume](AudioOutputObserver &o) { o.audioOutputVolumeDidChange(volume); });
}

void AudioOutput::State::Reports::audioDeviceOutputsDidChange() {
  NotificationCenter::defaultCenter().post(SoundServer::kOutputsDidChange);
  if (from == Device::server)
    s->retryAtOnce(); // a sink came to a server that had none
}

void AudioOutput::setObserver(AudioOutputObserver *observer) {
  std::optional<AudioPort> opened;
  {
    std::lock_guard<std::mutex> lock(gObserverMutex);
    gObserver = observer;
    if (observer)
      opened = std::exchange(gOpenedUnheard, std::nullopt);
  }
  if (opened)
    observer->audioOutputDidOpen(*opened);
}

float AudioOutput::State::volume() {
  if (SystemOutput *so = systemOutput())
    return so->volume();
  std::lock_guard<std::mutex> lock(volumeMutex);
  return ownVolumes[routeIndex(port)];
}

void AudioOutput::State::volumeSourceChanged(float before) {
  float now = volume();
  if (now != before)
    tellObserver([now](AudioOutputObserver &o) { o.audioOutputVolumeDidChange(now); });
}

void AudioOutput::State::useOwnTimeline(Device d) {
  std::lock_guard<std::mutex> lock(deviceMutex);
  stopRetry();
  float before = volume();
  closeAll();
  volumeSourceChanged(before);
  {
    std::lock_guard<std::mutex> render(renderMutex);
    if (d == Device::capture) {
      capture.clear();
      lastSoundAt = -std::numeric_limits<double>::infinity();
      firstSoundAt = -std::numeric_limits<double>::infinity();
    }
    origin = Clock::now();
    frames = 0;
    lastObserved = origin;
    device = d;
  }
  std::string why;
  open(d, why); // the pacing starts; it never fails
  if (d == Device::capture && haveSources())
    armTick(); // sources already playing keep the perform going
}

void AudioOutput::useNullDevice() { s_->useOwnTimeline(Device::null); }

void AudioOutput::useCaptureDevice() { s_->useOwnTimeline(Device::capture); }

bool AudioOutput::useDesktopOutput() {
  if (useSoundServer())
    return true;
  std::string server = unavailableReason();
  Log::line("audio: no sound server: the program's own volume and routes");
  bool sdl = useSDL();
  std::lock_guard<std::mutex> lock(s_->deviceMutex);
  if (!sdl)
    s_->unavailable = server + "; " + s_->unavailable;
  // A server that starts later is taken when it answers.
  s_->startRetry();
  return sdl;
}

bool AudioOutput::State::useOrSay(Device d, const std::string &tried, const std::string &logged,
                                  const std::string &fallback) {
  std::lock_guard<std::mutex> lock(deviceMutex);
  std::string why;
  if (use(d, why))
    return true;
  Log::line("audio: no " + logged + " (" + why + ")" + fallback);
  unavailable = tried + ": " + why;
  return false;
}

bool AudioOutput::useSoundServer() {
  return s_->useOrSay(Device::server, "the desktop's sound server", "sound server", "");
}

bool AudioOutput::useSDL() {
  return s_->useOrSay(Device::sdl, "the desktop's sound through SDL", "desktop output",
                      ", using the null device");
}

bool AudioOutput::useDevice(AudioDevice &device) {
  {
    std::lock_guard<std::mutex> lock(s_->deviceMutex);
    s_->closeAll();
    s_->given = &device;
  }
  return s_->useOrSay(Device::given, device.name(), std::string(device.name()) + " device",
                      ", using the null device");
}

// The device `from` failed (the sound server went away or ended the stream; the main thread):
// the null device plays on at once, and the server is tried again until it answers. Nothing here
// waits for a server: a ring goes on in time.
void AudioOutput::State::deviceDidFail(Device from, const std::string &why) {
  float before;
  {
    std::lock_guard<std::mutex> lock(deviceMutex);
    if (device.load() != from)
      return;
    AudioDevice &failed = deviceFor(from);
    failed.close();
    before = failed.systemOutput() ? failed.systemOutput()->volume() : volume();
    std::string name = failed.name();
    {
      std::lock_guard<std::mutex> render(renderMutex);
      device = Device::null;
    }
    if (from == Device::given)
      given = nullptr; // closed: the caller's again
    std::string ignored;
    open(Device::null, ignored);
    unavailable = from == Device::server ? "the desktop's sound server: " + why : name + ": " + why;
    startRetry();
  }
  Log::line("audio: " + why + "; the null device plays until the sound server answers again");
  std::cerr << "larkwave: " << why << ": no sound until it answers again\n";
  volumeSourceChanged(before);
}

void AudioOutput::State::startRetry() {
  std::lock_guard<std::mutex> lock(retryMutex);
  ++retryGeneration;
  retrying = true;
  if (!retryThread) {
    retryThread = true;
    retryWake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    std::thread([this] {
      for (;;) {
        uint64_t generation;
        {
          std::unique_lock<std::mutex> lock(retryMutex);
          retryCv.wait(lock, [&] { return retrying; });
          generation = retryGeneration;
        }
        retry(generation);
      }
    }).detach();
  }
  retryCv.notify_all();
}

void AudioOutput::State::stopRetry() {
  std::lock_guard<std::mutex> lock(retryMutex);
  if (!retrying)
    return;
  ++retryGeneration;
  retrying = false;
  uint64_t one = 1;
  if (retryWake >= 0 && ::write(retryWake, &one, sizeof one) < 0) {
    // Already woken.
  }
}

void AudioOutput::State::retryAtOnce() {
  std::lock_guard<std::mutex> lock(retryMutex);
  if (!retrying)
    return;
  tryNow = true;
  uint64_t one = 1;
  if (retryWake >= 0 && ::write(retryWake, &one, sizeof one) < 0) {
    // Already woken.
  }
}

void AudioOutput::State::retry(uint64_t generation) {
  // The server's socket appearing (a server that starts again makes it anew), or a sink coming to
  // a server that answered without one, is the moment to try; the waits are for a server that
  // comes another way (over the network) or not at once.
  int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  std::vector<std::string> sockets = SoundServer::socketPaths();
  for (const std::string &path : sockets) {
    std::string dir = path.substr(0, path.rfind('/'));
    if (watch >= 0)
      inotify_add_watch(watch, dir.empty() ? "/" : dir.c_str(), IN_CREATE | IN_MOVED_TO | IN_ATTRIB);
  }
  auto socketAppeared = [&] {
    alignas(inotify_event) char buf[4096];
    bool seen = false;
    ssize_t n;
    while ((n = ::read(watch, buf, sizeof buf)) > 0)
      for (char *p = buf; p < buf + n;) {
        auto *e = reinterpret_cast<inotify_event *>(p);
        for (const std::string &path : sockets)
          if (e->len && path.substr(path.rfind('/') + 1) == e->name)
            seen = true;
        p += sizeof(inotify_event) + e->len;
      }
    return seen;
  };
  size_t step = 0;
  while (retryWanted(generation)) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(kRetrySeconds[step]);
    bool appeared = false; // a moment to try: the socket made, or a sink come
    while (!appeared && retryWanted(generation)) {
      if (takeTryNow()) {
        appeared = true;
        break;
      }
      auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (left.count() <= 0)
        break;
      pollfd fds[2] = {{retryWake, POLLIN, 0}, {watch, POLLIN, 0}};
      if (::poll(fds, watch >= 0 ? 2 : 1, int(left.count())) > 0) {
        uint64_t count;
        if (fds[0].revents & POLLIN && ::read(retryWake, &count, sizeof count) < 0) {
          // Read by another wait.
        }
        if (watch >= 0 && fds[1].revents & POLLIN)
          appeared = socketAppeared();
      }
    }
    if (!retryWanted(generation))
      break;
    std::string why;
    if (open(Device::server, why)) {
      adoptServer(generation);
      break;
    }
    if (!retryWanted(generation)) {
      // Another device was chosen meanwhile: a server waiting for a sink waits no more.
      std::lock_guard<std::mutex> lock(deviceMutex);
      if (device.load() != Device::server)
        server.close();
      break;
    }
    // A server that has just made its socket may not answer yet: the shortest wait again.
    step = appeared ? 0 : std::min(step + 1, std::size(kRetrySeconds) - 1);
  }
  if (watch >= 0)
    ::close(watch);
}

// The server answered again: the output switches to it, unless another device was chosen
// meanwhile (then the connection goes, unless the one who chose opened the server itself).
bool AudioOutput::State::adoptServer(uint64_t generation) {
  std::lock_guard<std::mutex> lock(deviceMutex);
  {
    std::lock_guard<std::mutex> retryLock(retryMutex);
    if (!retrying || retryGeneration != generation) {
      if (device.load() != Device::server)
        server.close();
      return false;
    }
    retrying = false;
  }
  closeAllBut(&server);
  unavailable.clear();
  {
    std::lock_guard<std::mutex> render(renderMutex);
    device = Device::server;
  }
  RunLoop::main().post([this] {
    float v = volume();
    tellObserver([v](AudioOutputObserver &o) { o.audioOutputVolumeDidChange(v); });
  });
  return true;
}

AudioOutput::Device AudioOutput::device() const { return s_->device.load(); }

void AudioOutput::setNullDeviceFollowsVirtualClock(bool on) {
  std::lock_guard<std::mutex> render(s_->renderMutex);
  s_->origin = Clock::now();
  s_->frames = 0;
  s_->lastObserved = s_->origin;
  s_->nullInStep = on;
  s_->wakePacers();
}

std::string AudioOutput::unavailableReason() const {
  std::lock_guard<std::mutex> lock(s_->deviceMutex);
  return s_->device.load() == Device::null ? s_->unavailable : std::string();
}

std::string AudioOutput::deviceName() const { return s_->deviceFor(device()).name(); }

float AudioOutput::volume() const { return s_->volume(); }

bool AudioOutput::setVolume(float volume) {
  if (std::isnan(volume))
    return false;
  volume = std::clamp(volume, 0.0f, 1.0f);
  if (SystemOutput *so = s_->systemOutput()) {
    if (so->volume() == volume)
      return false;
    so->setVolume(volume);
    return true;
  }
  std::lock_guard<std::mutex> lock(s_->volumeMutex);
  s_->ownCurrent = routeIndex(s_->port);
  if (s_->ownVolumes[s_->ownCurrent] == volume)
    return false;
  s_->ownVolumes[s_->ownCurrent] = volume;
  s_->ownGain = volume;
  return true;
}

float AudioOutput::ownVolumeForPort(AudioPort port) const {
  std::lock_guard<std::mutex> lock(s_->volumeMutex);
  return s_->ownVolumes[routeIndex(port)];
}

float AudioOutput::gain() const { return s_->gain(); }

void AudioOutput::setRoute(AudioPort port, const std::string &name) {
  std::lock_guard<std::mutex> lock(s_->volumeMutex);
  s_->port = port;
  s_->routeName = name;
}

std::optional<float> AudioOutput::followRoute() {
  if (s_->systemOutput())
    return std::nullopt; // the new sink's volume comes with its report
  std::lock_guard<std::mutex> lock(s_->volumeMutex);
  int r = routeIndex(s_->port);
  if (r == s_->ownCurrent)
    return std::nullopt;
  bool changed = s_->ownVolumes[r] != s_->ownVolumes[s_->ownCurrent];
  s_->ownCurrent = r;
  s_->ownGain = s_->ownVolumes[r];
  if (!changed)
    return std::nullopt;
  return s_->ownVolumes[r];
}

void AudioOutput::resetVolume(float volume) {
  s_->server.forgetAlert();
  volume = std::clamp(volume, 0.0f, 1.0f);
  std::lock_guard<std::mutex> lock(s_->volumeMutex);
  for (float &v : s_->ownVolumes)
    v = volume;
  s_->ownCurrent = routeIndex(s_->port);
  s_->ownGain = volume;
}

void AudioOutput::setSpeakerOverride(bool on) {
  if (SystemOutput *so = s_->systemOutput())
    so->setSpeakerOverride(on);
}

void AudioOutput::beginAlert() { s_->server.beginAlert(); }

bool AudioOutput::endAlert(float volume) { return s_->server.endAlert(volume); }

void AudioOutput::releaseAlertVolume() { s_->server.releaseAlertVolume(); }

void AudioOutput::carryVolume(bool on) { s_->server.carryVolume(on); }

void AudioOutput::addSource(const std::shared_ptr<AudioSource> &source) {
  if (source) {
    bool heard = source->isHeard();
    std::lock_guard<std::mutex> lock(s_->sourcesMutex);
    bool found = false;
    for (auto &e : s_->sources)
      if (e.key == source.get())
        found = true;
    if (!found)
      s_->sources.push_back({source.get(), source, heard});
    s_->sourcesChangedLocked();
  }
  // A resting stream or device plays again at once (never with the render lock: the server's and
  // SDL's threads render with their own locks held).
  if (s_->heard.load()) {
    s_->server.resume();
    s_->sdl.resume();
  }
  s_->wakePacers();
  s_->armTick();
}

// Keeps a perform on the main run loop while sources play on the virtual clock, so that long
// advances move in steps. A perform left far ahead by a clock that was set back is replaced.
void AudioOutput::State::armTick() {
  if (device.load() != Device::capture || !Clock::isVirtual())
    return;
  std::lock_guard<std::mutex> lock(tickMutex);
  double now = Clock::now();
  if (tickArmed && tickAt <= now + kTickInterval + 1e-9)
    return;
  if (tickArmed)
    RunLoop::main().cancelPreviousPerformRequests(tickTarget.get());
  tickArmed = true;
  tickAt = now + kTickInterval;
  RunLoop::main().performAfter(kTickInterval, tickTarget, "audioOutputTick", [this] {
    {
      std::lock_guard<std::mutex> lock(tickMutex);
      tickArmed = false;
    }
    bool have;
    {
      std::lock_guard<std::mutex> lock(sourcesMutex);
      have = !sources.empty();
    }
    if (have)
      armTick();
  });
}

void AudioOutput::removeSource(const AudioSource *source) {
  bool cutOff = false;
  {
    std::lock_guard<std::mutex> lock(s_->sourcesMutex);
    for (auto it = s_->sources.begin(); it != s_->sources.end(); ++it) {
      if (it->key == source) {
        bool wasHeard = s_->heard.load();
        s_->sources.erase(it);
        s_->sourcesChangedLocked();
        cutOff = wasHeard && !s_->heard.load() && !tRendering;
        break;
      }
    }
  }
  // Stopped, not played out: what the sound server still holds of it goes too (never with the
  // render lock).
  if (cutOff)
    s_->server.hush();
}

bool AudioOutput::containsSource(const AudioSource *source) const {
  std::lock_guard<std::mutex> lock(s_->sourcesMutex);
  for (auto &e : s_->sources)
    if (e.key == source && !e.source.expired())
      return true;
  return false;
}

std::vector<std::string> AudioOutput::sourceNames() const {
  std::vector<std::shared_ptr<AudioSource>> live;
  {
    std::lock_guard<std::mutex> lock(s_->sourcesMutex);
    for (auto &e : s_->sources)
      if (auto p = e.source.lock())
        live.push_back(p);
  }
  std::vector<std::string> names;
  for (auto &p : live)
    names.push_back(p->audioSourceName());
  return names;
}

size_t AudioOutput::sourceCount() const {
  std::lock_guard<std::mutex> lock(s_->sourcesMutex);
  size_t n = 0;
  for (auto &e : s_->sources)
    if (!e.source.expired())
      ++n;
  return n;
}

void AudioOutput::renderFor(double seconds) {
  if (device() != Device::capture || seconds <= 0)
    return;
  bool have = sourceCount() > 0;
  std::lock_guard<std::mutex> lock(s_->renderMutex);
  InStep inStep;
  double now = Clock::now();
  if (s_->timelineEnd() < now - 0.5 / kSampleRate) {
    s_->origin = now;
    s_->frames = 0;
  }
  s_->renderCaptureBlocks(int64_t(std::llround(seconds * kSampleRate)), have);
}

double AudioOutput::levelDBFS(double from, double to, int channel) const {
  return s_->capture.levelDBFS(from, to, channel);
}

double AudioOutput::peakDBFS(double from, double to, int channel) const {
  return s_->capture.peakDBFS(from, to, channel);
}

double AudioOutput::dominantFrequency(double from, double to, int channel) const {
  return s_->capture.dominantFrequency(from, to, channel);
}

std::vector<float> AudioOutput::capturedSamples(double from, double to, int channel) const {
  return s_->capture.samples(from, to, channel);
}

double AudioOutput::capturedUntil() const {
  std::lock_guard<std::mutex> lock(s_->renderMutex);
  return s_->timelineEnd();
}

void AudioOutput::clearCapture() { s_->capture.clear(); }

void AudioOutput::setCaptureRetention(double seconds) { s_->capture.setRetention(seconds, 3600); }

double AudioOutput::recentLevelDBFS(double seconds) const {
  if (device() == Device::capture) {
    double end = Clock::now();
    return s_->capture.levelDBFS(end - seconds, end);
  }
  // The null device follows the virtual clock as the capture device does; otherwise real time.
  bool inStep = device() == Device::null && s_->nullInStep.load() && Clock::isVirtual();
  double end = inStep ? Clock::now() : Clock::systemNow();
  return s_->meter.levelDBFS(end - seconds, end);
}

bool AudioOutput::isAudible(double seconds) const { return recentLevelDBFS(seconds) > -100.0; }

double AudioOutput::lastSoundTime() const {
  // A sound after now was heard before the clock was set back: it says nothing of now.
  double at = s_->lastSoundAt.load();
  return at > Clock::now() + 0.1 ? -std::numeric_limits<double>::infinity() : at;
}

std::string AudioOutput::describe() const {
  char level[32];
  double l = recentLevelDBFS(1.0);
  if (std::isfinite(l))
    std::snprintf(level, sizeof level, "%.1f dBFS", l);
  else
    std::snprintf(level, sizeof level, "-inf dBFS");
  char vol[32];
  std::snprintf(vol, sizeof vol, "%.3g", double(volume()));
  std::string sources;
  for (auto &n : sourceNames())
    sources += (sources.empty() ? "" : ", ") + n;
  if (sources.empty())
    sources = "none";
  std::string out;
  out += isAudible(1.0) ? "playing\n" : "silent\n";
  out += "sources: " + sources + "\n";
  out += std::string("level: ") + level + "\n";
  out += std::string("volume: ") + vol + "\n";
  std::string route;
  {
    std::lock_guard<std::mutex> lock(s_->volumeMutex);
    route = s_->routeName;
  }
  out += "route: " + route + "\n";
  out += "device: " + deviceName();
  // The capture device's timeline is the process clock's: when its first sound came.
  if (device() == Device::capture && std::isfinite(s_->firstSoundAt.load())) {
    char first[64];
    std::snprintf(first, sizeof first, "\nfirst sound: %.3f", s_->firstSoundAt.load());
    out += first;
  }
  if (SystemOutput *so = s_->systemOutput())
    out += "\n" + so->describe();
  return out;
}

bool AudioOutput::isRenderingInStep() { return tInStep; }
