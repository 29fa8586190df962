#include "Platform/audio/SdlDevice.h"

#include "Platform/base/Log.h"

#include <SDL2/SDL.h>
#include <alsa/asoundlib.h>

#include <cstdarg>
#include <cstdio>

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
} // namespace

void SdlDevice::callback(void *userdata, Uint8 *stream, int len) {
  auto *self = static_cast<SdlDevice *>(userdata);
  self->format_.render(self->format_.data, reinterpret_cast<float *>(stream),
                       size_t(len) / (size_t(self->format_.channels) * sizeof(float)));
}

bool SdlDevice::open(const Format &format, AudioDeviceListener &, std::string &why) {
  close();
  format_ = format;
  snd_lib_error_set_handler(alsaToLog);
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    why = SDL_GetError();
    return false;
  }
  SDL_AudioSpec want{}, have{};
  want.freq = format.rate;
  want.format = AUDIO_F32SYS;
  want.channels = Uint8(format.channels);
  want.samples = 1024;
  want.callback = callback;
  want.userdata = this;
  SDL_AudioDeviceID dev = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (!dev) {
    why = SDL_GetError();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  device_ = dev;
  const char *driver = SDL_GetCurrentAudioDriver();
  Log::line(std::string("audio: output through ") + (driver ? driver : "SDL"));
  SDL_PauseAudioDevice(dev, 0);
  return true;
}

void SdlDevice::close() {
  if (device_) {
    SDL_CloseAudioDevice(device_); // waits for a running callback
    device_ = 0;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
}
