// The sound input the recorder takes, as 44.1 kHz stereo float: the desktop's capture device
// (SDL), a synthetic tone (tests), or silence. The default is the desktop's device, or silence
// when LARKWAVE_AUDIO is "null" or "capture"; a device that cannot be opened gives silence.
#pragma once

#include <cstddef>
#include <string>

class AudioInput {
public:
  enum class Source { silence, tone, sdl };

  // A sine of that frequency (Hz) and peak amplitude on both channels.
  static void useSyntheticTone(double frequency, double amplitude = 0.5);
  static void useSilence();
  static void useSDL();
  static Source source();

  // A recording begins or ends; the desktop's device is open only between them.
  static void beginCapture();
  static void endCapture();
  // The next `frames` frames of input (2 floats a frame); what the device has not delivered
  // yet reads as silence. Called on the output's thread.
  static void read(float *out, size_t frames);
};
