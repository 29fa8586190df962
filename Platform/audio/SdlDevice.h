// The desktop's sound without a sound server: SDL's audio output (SDL picks PipeWire or ALSA),
// whose thread asks for the mix. It carries no volume of its own: the output scales its mix.
// While the output has nothing to be heard (Format::heard), the device pauses once half a second
// of the mix was nothing heard: SDL asks for no mix then (it plays silence on its own). It plays
// the mix again at once when something is to be heard (resume).
#pragma once

#include "Platform/audio/AudioDevice.h"

#include <SDL2/SDL_audio.h>

#include <atomic>
#include <mutex>

class SdlDevice : public AudioDevice {
public:
  const char *name() const override { return "sdl"; }
  bool open(const Format &format, AudioDeviceListener &listener, std::string &why) override;
  // Openings and closes are one at a time (SDL's audio start and end are not for two threads). A
  // close while an opening is in progress does not wait for it: the opening closes what it opened
  // and fails.
  void close() override;
  SystemOutput *systemOutput() override { return nullptr; }
  // Opens SDL without the drivers that play through the PulseAudio protocol (its pulseaudio
  // driver, ALSA's default device, which desktops route to the same server): PipeWire directly,
  // for when the sound server plays nothing of the program's stream.
  bool openAvoidingSoundServer(const Format &format, AudioDeviceListener &listener, std::string &why);
  // Something is to be heard (any thread, never with the output's render lock): a paused device
  // asks for the mix again.
  void resume();

private:
  static void callback(void *userdata, Uint8 *stream, int len);
  bool toBeHeard() const { return !format_.heard || format_.heard->load(); }
  Format format_{};
  bool openWith(const Format &format, bool avoidServer, std::string &why);
  void closeLocked();
  std::mutex lifeMutex_; // one opening or close at a time
  std::mutex mutex_;     // what follows, and the device's start and resume
  bool opening_ = false;
  bool closeWanted_ = false; // a close came while it opened
  std::atomic<SDL_AudioDeviceID> device_{0};
  std::atomic<bool> paused_{false};
  size_t quietFrames_ = 0; // rendered since nothing was to be heard (the callback's)
};
