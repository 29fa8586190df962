// The desktop's sound without a sound server: SDL's audio output (SDL picks PipeWire or ALSA),
// whose thread asks for the mix. It carries no volume of its own: the output scales its mix.
#pragma once

#include "Platform/audio/AudioDevice.h"

#include <SDL2/SDL_audio.h>

class SdlDevice : public AudioDevice {
public:
  const char *name() const override { return "sdl"; }
  bool open(const Format &format, AudioDeviceListener &listener, std::string &why) override;
  void close() override;
  SystemOutput *systemOutput() override { return nullptr; }

private:
  static void callback(void *userdata, Uint8 *stream, int len);
  Format format_{};
  SDL_AudioDeviceID device_ = 0;
};
