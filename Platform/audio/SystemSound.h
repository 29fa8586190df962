// System sounds: short sound files played at once, without control, and the vibration
// (sound 4095), which the device counts since it has no motor here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

using SystemSoundID = uint32_t;

class SystemSound {
public:
  static constexpr SystemSoundID kVibrate = 4095;

  // A sound made from a file ("file://" URL or path); 0 when the file cannot be opened.
  static SystemSoundID createWithURL(const std::string &url);
  static void dispose(SystemSoundID sound);
  // Plays a sound made from a file, or vibrates for kVibrate; other ids do nothing.
  static void play(SystemSoundID sound);

  // Vibrations so far, and when each happened (process clock).
  static int vibrationCount();
  static std::vector<double> vibrationTimes();
  static void resetVibrationCount();
};
