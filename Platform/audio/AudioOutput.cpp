#include "Platform/audio/AudioOutput.h"

#include "Platform/audio/AudioCapture.h"
#include "Platform/audio/AudioSession.h"
#include "Platform/audio/SoundServer.h"
#include "Platform/audio/SystemVolume.h"
#include "Platform/base/Log.h"
#include "Platform/base/NotificationCenter.h"
#include "Platform/base/RunLoop.h"

#include <SDL2/SDL.h>
#include <alsa/asoundlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <limits>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <thread>
#include <unistd.h>

namespace {
// The sound library under SDL reports every failed probe of a missing sound card on standard
// error; its lines go to the program's log instead.
void alsaToLog(const char *file, int line, const char *function, int err, const char *fmt, ...) {
  char text[512];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(text, sizeof text, fmt, args);
  va_end(args);
  Log::line(std::string("audio: ALSA ") + (function ? function : "") + ": " + text +
            (err ? std::string(" (") + snd_strerror(err) + ")" : std::string()));
  (void)file;
  (void)line;
}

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
} // namespace

struct AudioOutput::State {
  mutable std::mutex sourcesMutex;
  std::vector<std::pair<const AudioSource *, std::weak_ptr<AudioSource>>> sources;

  std::mutex renderMutex; // one mix at a time
  std::vector<float> scratch;

  std::atomic<Device> device{Device::null};
  AudioCapture capture; // the capture device's record
  AudioCapture meter;   // levels of the last seconds, every device

  // Timeline of the capture device: frame n is at origin + n / rate.
  double origin = 0;
  int64_t frames = 0;
  double lastObserved = 0;

  // The pacing thread of the null device and of the capture device on the system clock.
  std::mutex pacerMutex;
  std::condition_variable pacerCv;
  uint64_t pacerWakes = 0; // under pacerMutex: counts wakePacer()
  void wakePacer() {
    {
      std::lock_guard<std::mutex> lock(pacerMutex);
      ++pacerWakes;
    }
    pacerCv.notify_all();
  }

  SDL_AudioDeviceID sdlDevice = 0;

  // Back to the sound server: after it failed, or when the desktop's output opened without it, a
  // thread of its own connects again (after 1, 2, 5, 10, then every 30 s, and at once when its
  // socket appears) until the server answers or another device is chosen.
  std::mutex retryMutex;
  std::condition_variable retryCv;
  uint64_t retryGeneration = 0; // under retryMutex: each start and stop makes a new one
  bool retrying = false;
  bool retryThread = false;
  int retryWake = -1; // an eventfd that ends the retry's wait
  void startRetry();
  void stopRetry();
  void retry(uint64_t generation);
  bool retryWanted(uint64_t generation) {
    std::lock_guard<std::mutex> lock(retryMutex);
    return retrying && retryGeneration == generation;
  }
  bool adoptServer(uint64_t generation);
  std::string unavailable;             // why the desktop's output could not be opened, when it was tried
  std::atomic<bool> nullInStep{false}; // the null device follows the virtual clock
  std::mutex deviceMutex;              // device switches

  Ref<Object> tickTarget = make<Object>();
  std::mutex tickMutex;
  bool tickArmed = false;
  double tickAt = 0;
  void armTick();

  // When the sources last made a sound, before the volume (see lastSoundTime).
  std::atomic<double> lastSoundAt{-std::numeric_limits<double>::infinity()};

  double timelineEnd() const { return origin + double(frames) / kSampleRate; }
  // Mixes n frames whose output ends at endTime (process clock).
  std::vector<std::shared_ptr<AudioSource>> mixing; // under renderMutex: the sources of one mix
  void mix(float *out, size_t n, double endTime);
  void mixInto(AudioCapture &record, int64_t n, bool keepSamples);
  void renderCaptureBlocks(int64_t n, bool haveSources);
  // The null device on the virtual clock: renders the last (at most kNullStepLimit) seconds of a
  // move of the clock into the meter.
  void renderNullBlocks(int64_t n, bool haveSources);
};

void AudioOutput::State::mix(float *out, size_t n, double endTime) {
  std::vector<std::shared_ptr<AudioSource>> &live = mixing; // kept: no allocation per block
  {
    std::lock_guard<std::mutex> lock(sourcesMutex);
    for (auto it = sources.begin(); it != sources.end();) {
      if (auto p = it->second.lock()) {
        live.push_back(std::move(p));
        ++it;
      } else {
        it = sources.erase(it);
      }
    }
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
  if (std::any_of(out, out + 2 * n, [](float v) { return std::fabs(v) > kSoundFloor; }))
    lastSoundAt = endTime; // blocks come in order of time (a clock set back starts again)
  float gain = SystemVolume::outputGain();
  for (size_t i = 0; i < 2 * n; ++i)
    out[i] = std::clamp(out[i] * gain, -1.0f, 1.0f);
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
  static AudioOutput *instance = [] {
    auto *o = new AudioOutput();
    const char *env = std::getenv("LARKWAVE_AUDIO");
    std::string choice = env ? env : "";
    if (choice == "null")
      o->useNullDevice();
    else if (choice == "capture")
      o->useCaptureDevice();
    else
      o->useDesktopOutput();
    return o;
  }();
  return *instance;
}

AudioOutput::AudioOutput() : s_(std::make_unique<State>()) {
  s_->meter.setRetention(0, 10);
  State *s = s_.get();
  // The capture device follows the virtual clock: render up to each new moment.
  Clock::addVirtualTimeObserver([s](double from, double to) {
    Device d = s->device.load();
    if (d != Device::capture && !(d == Device::null && s->nullInStep.load()))
      return;
    bool haveSources;
    {
      std::lock_guard<std::mutex> lock(s->sourcesMutex);
      haveSources = !s->sources.empty();
    }
    std::lock_guard<std::mutex> lock(s->renderMutex);
    InStep inStep;
    if (from < s->lastObserved - 1e-9 || s->timelineEnd() < from - 0.5 / kSampleRate) {
      // The clock was set back, or jumped without telling: start the timeline again here.
      s->origin = from;
      s->frames = 0;
    }
    s->lastObserved = to;
    int64_t need = int64_t(std::llround((to - s->origin) * kSampleRate)) - s->frames;
    if (need > 0 && d == Device::capture)
      s->renderCaptureBlocks(need, haveSources);
    else if (need > 0)
      s->renderNullBlocks(need, haveSources);
  });
  // The pacing thread: null device, and capture device on the system clock.
  std::thread([s] {
    using steady = std::chrono::steady_clock;
    std::vector<float> block(2 * kBlockFrames);
    bool pacing = false;
    uint64_t wakesSeen = 0;
    steady::time_point next;
    for (;;) {
      Device d = s->device.load();
      bool paced = (d == Device::null && !(s->nullInStep.load() && Clock::isVirtual())) ||
                   (d == Device::capture && !Clock::isVirtual());
      bool have;
      {
        std::lock_guard<std::mutex> lock(s->sourcesMutex);
        have = !s->sources.empty();
      }
      if (!paced || !have) {
        // Asleep until a sound or another device comes (the ones who change them wake it).
        pacing = false;
        std::unique_lock<std::mutex> lock(s->pacerMutex);
        s->pacerCv.wait(lock, [&] { return s->pacerWakes != wakesSeen; });
        wakesSeen = s->pacerWakes;
        continue;
      }
      if (!pacing) {
        pacing = true;
        next = steady::now();
      }
      const int blocks = d == Device::null ? 1 : kPacedBlocks;
      const size_t blockFrames = d == Device::null ? kNullBlockFrames : kBlockFrames;
      const double blockSeconds = double(blockFrames) / kSampleRate;
      if (block.size() < 2 * blockFrames)
        block.resize(2 * blockFrames);
      for (int i = 0; i < blocks; ++i) {
        std::lock_guard<std::mutex> lock(s->renderMutex);
        if (s->device.load() == d) {
          double now = Clock::now();
          if (d == Device::capture && std::fabs(s->timelineEnd() - now) > 0.25) {
            s->origin = now;
            s->frames = 0;
          }
          s->mix(block.data(), blockFrames,
                 d == Device::capture ? s->timelineEnd() + double(blockFrames) / kSampleRate : now);
          if (d == Device::capture) {
            s->capture.append(s->timelineEnd(), block.data(), blockFrames, true);
            s->frames += int64_t(blockFrames);
          } else {
            s->meter.append(Clock::systemNow(), block.data(), blockFrames, false);
          }
        }
      }
      next += std::chrono::microseconds(int64_t(1e6 * blocks * blockSeconds));
      auto now = steady::now();
      if (now - next > std::chrono::milliseconds(200))
        next = now; // fell behind: do not burst
      std::this_thread::sleep_until(next);
    }
  }).detach();
}

namespace {
// The desktop's output asks for n frames (SDL's thread or the sound server's).
void renderForDesktop(void *userdata, float *out, size_t n) {
  auto *s = static_cast<AudioOutput::State *>(userdata);
  std::lock_guard<std::mutex> lock(s->renderMutex);
  s->mix(out, n, Clock::now());
  s->meter.append(Clock::systemNow(), out, n, false);
}

void sdlCallback(void *userdata, Uint8 *stream, int len) {
  renderForDesktop(userdata, reinterpret_cast<float *>(stream), size_t(len) / (2 * sizeof(float)));
}

// The sound server's stream: silence until the output switches to it (a server that came back
// while another device plays), so that no source plays on two devices at once.
void renderForServer(void *userdata, float *out, size_t n) {
  auto *s = static_cast<AudioOutput::State *>(userdata);
  if (s->device.load() != AudioOutput::Device::server) {
    std::fill(out, out + 2 * n, 0.0f);
    return;
  }
  renderForDesktop(userdata, out, n);
}

// What the sound server tells goes to the output (its failure), the session (routes and the
// hardware volume) and the views (its outputs).
class ServerListener : public SoundServerListener {
public:
  void soundServerDidOpen(AudioPort route) override { AudioSession::shared().simulateRouteChange(route); }
  void soundServerDidFail(const std::string &why) override { AudioOutput::shared().soundServerDidFail(why); }
  void soundServerRouteDidChange(AudioPort route, AudioRouteChangeReason reason, bool otherSink) override {
    AudioSession::shared().outputRouteDidChange(route, reason, otherSink);
  }
  void soundServerVolumeDidChange(float volume) override {
    AudioSession::shared().notifyHardwareVolume(volume);
  }
  void soundServerOutputsDidChange() override {
    NotificationCenter::defaultCenter().post(SoundServer::kOutputsDidChange);
  }
};

bool openServer(AudioOutput::State *s, std::string &why) {
  static ServerListener listener;
  return SoundServer::shared().open(
      SoundServer::Format{AudioOutput::kSampleRate, AudioOutput::kChannels, renderForServer, s}, listener,
      why);
}
} // namespace

static void closeSDLDevice(AudioOutput::State *s) {
  if (s->sdlDevice) {
    SDL_CloseAudioDevice(s->sdlDevice); // waits for a running callback
    s->sdlDevice = 0;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
}

// Closes the desktop's output (never with the render lock: its thread may be waiting for it).
static void closeSDL(AudioOutput::State *s) {
  SoundServer::shared().close();
  closeSDLDevice(s);
}

// The system volume is another one when the sound server came or went: its listeners hear it.
static void volumeSourceChanged(float before) {
  float now = SystemVolume::volume();
  if (now != before)
    AudioSession::shared().notifyHardwareVolume(now);
}

// Leaves the desktop's output for a device on the program's own timeline (the null device or the
// capture), which starts at this moment.
static void useOwnTimeline(const AudioOutput &out, AudioOutput::State *s, AudioOutput::Device device) {
  std::lock_guard<std::mutex> lock(s->deviceMutex);
  s->stopRetry();
  float before = SystemVolume::volume();
  closeSDL(s);
  volumeSourceChanged(before);
  {
    std::lock_guard<std::mutex> render(s->renderMutex);
    if (device == AudioOutput::Device::capture) {
      s->capture.clear();
      s->lastSoundAt = -std::numeric_limits<double>::infinity();
    }
    s->origin = Clock::now();
    s->frames = 0;
    s->lastObserved = s->origin;
    s->device = device;
  }
  s->wakePacer();
  if (device == AudioOutput::Device::capture && out.sourceCount() > 0)
    s->armTick(); // sources already playing keep the perform going
}

void AudioOutput::useNullDevice() { useOwnTimeline(*this, s_.get(), Device::null); }

void AudioOutput::useCaptureDevice() { useOwnTimeline(*this, s_.get(), Device::capture); }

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

bool AudioOutput::useSoundServer() {
  std::lock_guard<std::mutex> lock(s_->deviceMutex);
  s_->stopRetry();
  float before = SystemVolume::volume();
  closeSDL(s_.get());
  std::string why;
  if (!openServer(s_.get(), why)) {
    Log::line("audio: no sound server (" + why + ")");
    s_->unavailable = "the desktop's sound server: " + why;
    s_->device = Device::null;
    s_->pacerCv.notify_all();
    volumeSourceChanged(before);
    return false;
  }
  s_->unavailable.clear();
  s_->device = Device::server;
  s_->pacerCv.notify_all();
  volumeSourceChanged(before);
  return true;
}

void AudioOutput::soundServerDidFail(const std::string &why) {
  float before;
  {
    std::lock_guard<std::mutex> lock(s_->deviceMutex);
    if (device() != Device::server)
      return;
    // Nothing here waits for a server: the null device plays on (a ring goes on in time), and
    // the server is tried again off the main thread until it answers.
    SoundServer::shared().close();
    before = SoundServer::shared().volume();
    {
      std::lock_guard<std::mutex> render(s_->renderMutex);
      s_->device = Device::null;
    }
    s_->unavailable = "the desktop's sound server: " + why;
    s_->wakePacer();
    s_->startRetry();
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

void AudioOutput::State::retry(uint64_t generation) {
  // The server's socket appearing (a server that starts again makes it anew) is the moment to
  // try; the waits are for a server that comes another way (over the network) or not at once.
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
    bool appeared = false;
    while (!appeared && retryWanted(generation)) {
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
    if (openServer(this, why)) {
      adoptServer(generation);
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
        SoundServer::shared().close();
      return false;
    }
    retrying = false;
  }
  closeSDLDevice(this);
  unavailable.clear();
  {
    std::lock_guard<std::mutex> render(renderMutex);
    device = Device::server;
  }
  wakePacer();
  RunLoop::main().post([] { AudioSession::shared().notifyHardwareVolume(SystemVolume::volume()); });
  return true;
}

bool AudioOutput::useSDL() {
  std::lock_guard<std::mutex> lock(s_->deviceMutex);
  s_->stopRetry();
  float before = SystemVolume::volume();
  closeSDL(s_.get());
  volumeSourceChanged(before);
  auto fallBack = [&](const std::string &why) {
    Log::line("audio: no desktop output (" + why + "), using the null device");
    s_->unavailable = "the desktop's sound through SDL: " + why;
    s_->device = Device::null;
    s_->wakePacer();
    return false;
  };
  snd_lib_error_set_handler(alsaToLog);
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
    return fallBack(SDL_GetError());
  SDL_AudioSpec want{}, have{};
  want.freq = kSampleRate;
  want.format = AUDIO_F32SYS;
  want.channels = kChannels;
  want.samples = 1024;
  want.callback = sdlCallback;
  want.userdata = s_.get();
  SDL_AudioDeviceID dev = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (!dev) {
    std::string why = SDL_GetError();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return fallBack(why);
  }
  s_->sdlDevice = dev;
  s_->unavailable.clear();
  s_->device = Device::sdl;
  const char *driver = SDL_GetCurrentAudioDriver();
  Log::line(std::string("audio: output through ") + (driver ? driver : "SDL"));
  SDL_PauseAudioDevice(dev, 0);
  return true;
}

AudioOutput::Device AudioOutput::device() const { return s_->device.load(); }

void AudioOutput::setNullDeviceFollowsVirtualClock(bool on) {
  std::lock_guard<std::mutex> render(s_->renderMutex);
  s_->origin = Clock::now();
  s_->frames = 0;
  s_->lastObserved = s_->origin;
  s_->nullInStep = on;
  s_->wakePacer();
}

std::string AudioOutput::unavailableReason() const {
  std::lock_guard<std::mutex> lock(s_->deviceMutex);
  return s_->device.load() == Device::null ? s_->unavailable : std::string();
}

std::string AudioOutput::deviceName() const {
  switch (device()) {
  case Device::null:
    return "null";
  case Device::capture:
    return "capture";
  case Device::sdl:
    return "sdl";
  case Device::server:
    return "server";
  }
  return "null";
}

void AudioOutput::addSource(const std::shared_ptr<AudioSource> &source) {
  if (source) {
    std::lock_guard<std::mutex> lock(s_->sourcesMutex);
    bool found = false;
    for (auto &e : s_->sources)
      if (e.first == source.get())
        found = true;
    if (!found)
      s_->sources.emplace_back(source.get(), source);
  }
  s_->wakePacer();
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
  std::lock_guard<std::mutex> lock(s_->sourcesMutex);
  for (auto it = s_->sources.begin(); it != s_->sources.end(); ++it) {
    if (it->first == source) {
      s_->sources.erase(it);
      return;
    }
  }
}

bool AudioOutput::containsSource(const AudioSource *source) const {
  std::lock_guard<std::mutex> lock(s_->sourcesMutex);
  for (auto &e : s_->sources)
    if (e.first == source && !e.second.expired())
      return true;
  return false;
}

std::vector<std::string> AudioOutput::sourceNames() const {
  std::vector<std::shared_ptr<AudioSource>> live;
  {
    std::lock_guard<std::mutex> lock(s_->sourcesMutex);
    for (auto &e : s_->sources)
      if (auto p = e.second.lock())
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
    if (!e.second.expired())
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
  std::snprintf(vol, sizeof vol, "%.3g", double(SystemVolume::volume()));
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
  out += "route: " + AudioSession::shared().currentRoute() + "\n";
  out += "device: " + deviceName();
  if (device() == Device::server)
    out += "\n" + SoundServer::shared().describe();
  return out;
}

bool AudioOutput::isRenderingInStep() { return tInStep; }
