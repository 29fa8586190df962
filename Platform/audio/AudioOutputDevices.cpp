// The output's devices: opening and closing them, what each reports, and the choice among them.
#include "Platform/audio/AudioOutput.h"

#include "Platform/audio/AudioOutputState.h"
#include "Platform/base/Log.h"
#include "Platform/base/NotificationCenter.h"

#include <cmath>
#include <optional>

using namespace audio_output;

namespace {
// The observer, and the route a device told before there was one.
std::mutex gObserverMutex;
AudioOutputObserver *gObserver = nullptr;
std::optional<AudioPort> gOpenedUnheard;
} // namespace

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

} // namespace

void audio_output::tellObserver(const std::function<void(AudioOutputObserver &)> &tell) {
  AudioOutputObserver *observer;
  {
    std::lock_guard<std::mutex> lock(gObserverMutex);
    observer = gObserver;
  }
  if (observer)
    tell(*observer);
}

AudioDevice::Format AudioOutput::State::formatFor(Device d) {
  // In the order of Device.
  static constexpr AudioDevice::Render kRenders[] = {
      renderForDevice<Device::null>, renderForDevice<Device::capture>, renderForDevice<Device::sdl>,
      renderForDevice<Device::server>, renderForDevice<Device::given>};
  return AudioDevice::Format{kSampleRate, kChannels, kRenders[int(d)], this, &heard};
}

bool AudioOutput::State::open(Device d, std::string &why) {
  return deviceFor(d).open(formatFor(d), reports[int(d)], why);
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
  nowhereSince = std::numeric_limits<double>::quiet_NaN(); // chosen: no failure stands in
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
    nowhereSince = std::numeric_limits<double>::quiet_NaN();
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
