// Where the sound goes: the ports a device plays through, and why the route changed.
#pragma once

// What is plugged in: the built-in speaker alone, headphones, a headset (headphones with a
// microphone) or a dock's line out.
enum class AudioPort { speaker, headphones, headset, lineOut };
enum class AudioRouteChangeReason {
  unknown = 0,
  newDeviceAvailable = 1,
  oldDeviceUnavailable = 2,
  categoryChange = 3,
  override_ = 4,
};

// "speaker", "headphones", "headset", "lineout".
const char *audioPortName(AudioPort port);
