#include "Platform/audio/AudioOutput.h"

#include "Platform/audio/AudioOutputState.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>

using namespace audio_output;

namespace {
// Set while the output renders in step with the virtual clock (isRenderingInStep).
thread_local bool tInStep = false;

struct InStep {
  bool old;
  InStep() : old(tInStep) { tInStep = true; }
  ~InStep() { tInStep = old; }
};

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

} // namespace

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

double AudioOutput::levelDBFS(double from, double to, int channel) const {
  return s_->capture.levelDBFS(from, to, channel);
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
  // On the sound server a sound is heard only as far as the server played the stream: what it
  // mixed while the server stood still reached no one. (The server's timing is asked twice a
  // second: within a second it counts as playing.)
  if (device() == Device::server && s_->server.isOpen()) {
    double since = s_->server.sincePlayed();
    if (since > 1.0)
      at = std::min(at, Clock::now() - since);
  }
  // The null device standing in for a failed device: what it mixed reached no one.
  double nowhere = s_->nowhereSince.load();
  if (device() == Device::null && std::isfinite(nowhere))
    at = std::min(at, nowhere);
  return at > Clock::now() + 0.1 ? -std::numeric_limits<double>::infinity() : at;
}

double AudioOutput::playsNowhereSince() const { return s_->nowhereSince.load(); }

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
  // On the sound server what it mixed is heard only while the server plays the stream.
  bool heard = isAudible(1.0) && (device() != Device::server || s_->server.playsStream());
  out += heard ? "playing\n" : "silent\n";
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
