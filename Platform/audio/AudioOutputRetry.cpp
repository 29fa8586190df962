// Back to the sound server after it failed, on a thread of its own.
#include "Platform/audio/AudioOutput.h"

#include "Platform/audio/AudioOutputState.h"
#include "Platform/base/Log.h"
#include "Platform/base/RunLoop.h"

#include <chrono>
#include <cmath>
#include <iostream>
#include <sys/inotify.h>
#include <thread>
#include <unistd.h>

using namespace audio_output;

void AudioOutput::State::deviceDidFail(Device from, const std::string &why) {
  float before;
  bool stalled;
  {
    std::lock_guard<std::mutex> lock(deviceMutex);
    if (device.load() != from)
      return;
    stalled = from == Device::server && server.standsStill();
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
    if (!std::isfinite(nowhereSince.load()))
      nowhereSince = Clock::now();
    unavailable = from == Device::server ? "the desktop's sound server: " + why : name + ": " + why;
    startRetry(stalled);
  }
  if (stalled) {
    Log::line("audio: " + why + "; the null device plays until the next output does, or the sound server "
                                "plays again");
    std::cerr << "larkwave: " << why << ": trying the next output until the sound server plays again\n";
  } else {
    Log::line("audio: " + why + "; the null device plays until the sound server answers again");
    std::cerr << "larkwave: " << why << ": no sound until it answers again\n";
  }
  volumeSourceChanged(before);
  if (stalled)
    openNextOutput();
}

// The server answers but plays nothing of ours: SDL, on PipeWire directly, is the next output,
// opened on a thread of its own (it connects); the server is tried again meanwhile, and taken
// back once it plays again. An opening that does not end leaves the null device playing, and
// another stall meanwhile opens nothing more.
void AudioOutput::State::openNextOutput() {
  uint64_t generation;
  {
    std::lock_guard<std::mutex> lock(retryMutex);
    if (nextOpening)
      return;
    nextOpening = true;
    generation = retryGeneration;
  }
  AudioDevice *standIn;
  {
    std::lock_guard<std::mutex> lock(deviceMutex);
    standIn = nextStandIn;
  }
  Device next = standIn ? Device::given : Device::sdl;
  std::thread([this, generation, standIn, next] {
    std::string why;
    bool ok = standIn ? standIn->open(formatFor(next), reports[int(next)], why)
                      : sdl.openAvoidingSoundServer(formatFor(next), reports[int(next)], why);
    bool taken = false; // both play at the program's own volume: nothing to tell of it
    {
      std::lock_guard<std::mutex> lock(deviceMutex);
      if (ok && device.load() == Device::null && retryWanted(generation)) {
        if (standIn)
          given = standIn;
        std::lock_guard<std::mutex> render(renderMutex);
        device = next;
        taken = true;
        nowhereSince = std::numeric_limits<double>::quiet_NaN();
      }
      if (ok && !taken)
        (standIn ? *standIn : static_cast<AudioDevice &>(sdl)).close();
      std::lock_guard<std::mutex> retryLock(retryMutex);
      nextOpening = false;
    }
    if (!taken) {
      Log::line(ok ? std::string("audio: the next output is not needed any more")
                   : "audio: no next output (" + why + "); the null device plays on");
      return;
    }
    null.close();
    Log::line(std::string("audio: the sound server plays nothing of the program's stream: the next output, ") +
              (standIn ? standIn->name() : "SDL"));
  }).detach();
}

void AudioOutput::State::startRetry(bool stalled) {
  std::lock_guard<std::mutex> lock(retryMutex);
  ++retryGeneration;
  retrying = true;
  // The next output failing in turn leaves the server that stood still to be judged as before.
  retryAfterStall = stalled || (retrying && retryAfterStall);
  if (!retryThread) {
    retryThread = true;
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
  retryWait.wake();
}

void AudioOutput::State::retryAtOnce() {
  std::lock_guard<std::mutex> lock(retryMutex);
  if (!retrying)
    return;
  tryNow = true;
  retryWait.wake();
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
      if (retryWait.wait({watch}, int(left.count())).readable(0))
        appeared = socketAppeared();
    }
    if (!retryWanted(generation))
      break;
    std::string why;
    if (open(Device::server, why)) {
      if (playedAgain(generation)) {
        adoptServer(generation);
        break;
      }
      if (retryWanted(generation)) {
        // It answers but plays nothing: the output stays where it is, and the server goes until
        // the next try.
        std::lock_guard<std::mutex> lock(deviceMutex);
        if (device.load() != Device::server)
          server.close();
        step = std::min(step + 1, std::size(kRetrySeconds) - 1);
        continue;
      }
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

bool AudioOutput::State::playedAgain(uint64_t generation) {
  {
    std::lock_guard<std::mutex> lock(retryMutex);
    if (!retryAfterStall)
      return true;
  }
  // Its stream hears silence while another device plays; the server's timing of it is what counts.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(kPlayedWithinSeconds);
  while (retryWanted(generation) && server.isOpen()) {
    if (server.playsStream())
      return true;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0)
      break;
    retryWait.wait({}, int(std::min<int64_t>(left.count(), 250)));
  }
  return false;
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
  nowhereSince = std::numeric_limits<double>::quiet_NaN();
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

void AudioOutput::useNextOutput(AudioDevice *device) {
  std::lock_guard<std::mutex> lock(s_->deviceMutex);
  s_->nextStandIn = device;
}

AudioOutput::Device AudioOutput::device() const { return s_->device.load(); }
