#include "Platform/audio/SdlDevice.h"

#include "Platform/base/Log.h"

#include <SDL2/SDL.h>
#include <alsa/asoundlib.h>

#include <cstdarg>
#include <cstdio>
#include <utility>

namespace {
// How long the mix is nothing heard before the device pauses: what SDL holds ahead is heard whole.
constexpr double kPauseAfter = 0.5;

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
} // namespace

void SdlDevice::callback(void *userdata, Uint8 *stream, int len) {
  auto *self = static_cast<SdlDevice *>(userdata);
  size_t frames = size_t(len) / (size_t(self->format_.channels) * sizeof(float));
  self->format_.render(self->format_.data, reinterpret_cast<float *>(stream), frames);
  self->quietFrames_ = self->toBeHeard() ? 0 : self->quietFrames_ + frames;
  SDL_AudioDeviceID dev = self->device_.load(); // 0 while it closes
  if (!dev || self->paused_.load() || self->quietFrames_ < size_t(kPauseAfter * self->format_.rate))
    return;
  // SDL's lock is this thread's already (it is recursive); a resume waits for it. A sound that
  // came meanwhile finds the device paused, or is seen here once it is.
  self->paused_ = true;
  SDL_PauseAudioDevice(dev, 1);
  if (self->toBeHeard() && self->paused_.exchange(false))
    SDL_PauseAudioDevice(dev, 0);
}

void SdlDevice::resume() {
  std::lock_guard<std::mutex> lock(mutex_); // a close frees the device only without it
  SDL_AudioDeviceID dev = device_.load();
  if (dev && paused_.exchange(false))
    SDL_PauseAudioDevice(dev, 0);
}

bool SdlDevice::open(const Format &format, AudioDeviceListener &, std::string &why) {
  return openWith(format, false, why);
}

bool SdlDevice::openAvoidingSoundServer(const Format &format, AudioDeviceListener &, std::string &why) {
  return openWith(format, true, why);
}

bool SdlDevice::openWith(const Format &format, bool avoidServer, std::string &why) {
  std::lock_guard<std::mutex> life(lifeMutex_);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    opening_ = true;
    closeWanted_ = false;
  }
  closeLocked();
  format_ = format;
  quietFrames_ = 0;
  snd_lib_error_set_handler(alsaToLog);
  // The drivers' order is SDL's (or the user's SDL_AUDIODRIVER) unless the server is avoided.
  if (avoidServer)
    SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, "pipewire", SDL_HINT_OVERRIDE);
  int init = SDL_InitSubSystem(SDL_INIT_AUDIO);
  if (avoidServer)
    SDL_ResetHint(SDL_HINT_AUDIODRIVER);
  SDL_AudioDeviceID dev = 0;
  if (init != 0) {
    why = SDL_GetError();
  } else {
    SDL_AudioSpec want{}, have{};
    want.freq = format.rate;
    want.format = AUDIO_F32SYS;
    want.channels = Uint8(format.channels);
    want.samples = 1024;
    want.callback = callback;
    want.userdata = this;
    dev = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!dev) {
      why = SDL_GetError();
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
  }
  // It opens paused, and stays so when nothing is to be heard; a resume meanwhile waits.
  bool closed;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    opening_ = false;
    closed = std::exchange(closeWanted_, false);
    if (dev && !closed) {
      paused_ = !toBeHeard();
      device_ = dev;
      if (!paused_.load())
        SDL_PauseAudioDevice(dev, 0);
    }
  }
  if (!dev)
    return false;
  if (closed) {
    SDL_CloseAudioDevice(dev);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    why = "closed while it opened";
    return false;
  }
  const char *driver = SDL_GetCurrentAudioDriver();
  Log::line(std::string("audio: output through ") + (driver ? driver : "SDL"));
  return true;
}

void SdlDevice::close() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (opening_) {
      closeWanted_ = true; // the opening closes it
      return;
    }
  }
  std::lock_guard<std::mutex> life(lifeMutex_);
  closeLocked();
}

void SdlDevice::closeLocked() {
  SDL_AudioDeviceID dev;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    dev = device_.exchange(0);
  }
  if (dev) {
    SDL_CloseAudioDevice(dev); // waits for a running callback
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
}
