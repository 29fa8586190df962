// An output back end: something that plays the output's mix (the desktop's sound server, SDL's
// output, the null device, the capture device). The output chooses one in order of preference,
// falls back when it fails, tries the preferred one again and owns the volume; a device only
// plays what the output renders for it and reports through the one listener its opener gives.
#pragma once

#include "Platform/audio/AudioRoute.h"

#include <atomic>
#include <cstddef>
#include <string>

// What a device tells its opener, on the main thread.
class AudioDeviceListener {
public:
  virtual ~AudioDeviceListener() = default;
  // Opened, playing through `route` (told at once when opened on the main thread).
  virtual void audioDeviceDidOpen(AudioPort route) = 0;
  // It went away, or ended the program's sound.
  virtual void audioDeviceDidFail(const std::string &why) = 0;
  // The sound plays through another port, or another output device (`otherOutput`).
  virtual void audioDeviceRouteDidChange(AudioPort route, AudioRouteChangeReason reason, bool otherOutput) = 0;
  // The device's own volume changed other than by the program (the desktop, or a volume put back).
  virtual void audioDeviceVolumeDidChange(float volume) = 0;
  // An output device came or went.
  virtual void audioDeviceOutputsDidChange() = 0;
};

// The system's volume and route where a device carries them (the sound server's sink): the
// device applies the volume, and the output does not scale its mix.
class SystemOutput {
public:
  virtual ~SystemOutput() = default;
  virtual float volume() const = 0;
  virtual void setVolume(float volume) = 0;
  // The session's speaker override: the device's speaker port where it has one.
  virtual void setSpeakerOverride(bool on) = 0;
  // For the console: a line or more on what it plays to.
  virtual std::string describe() const = 0;
};

class AudioDevice {
public:
  // Fills `frames` interleaved float frames of the format's channels (the output's mix).
  using Render = void (*)(void *data, float *out, size_t frames);
  struct Format {
    int rate;
    int channels;
    Render render;
    void *data;
    // True while something is to be heard; a device that holds a stream on a sound server lets
    // it rest (sends nothing) otherwise. Null: always.
    const std::atomic<bool> *heard = nullptr;
  };

  virtual ~AudioDevice() = default;
  // "server", "sdl", "null", "capture".
  virtual const char *name() const = 0;
  // Starts asking `format.render` for frames; false, with the reason, when it cannot.
  virtual bool open(const Format &format, AudioDeviceListener &listener, std::string &why) = 0;
  // Any thread; no render runs after it returns.
  virtual void close() = 0;
  // The system's volume and route when this device carries them; null when the output scales
  // its mix by the program's own volume.
  virtual SystemOutput *systemOutput() = 0;
};
