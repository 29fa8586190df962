// The stored settings of the sleep timer (the sleep-timer dictionary in Library/Caches
// "timer"/"timerData") and the texts the screens show for them. Class operations only.
//
// The dictionary's keys: "timerUid" ("timer_" and a UUID; names the timer's music list),
// "timerSoundMode", "timerSoundName", "timerIPodShuffle", "timerTimeHour", "timerTimeMin",
// "timerVolume", "timerVolumeDecrease" (fade length in seconds, 0 = no fade).
#pragma once

#include "Platform/base/Value.h"

#include <string>

class TimerDataManager {
public:
  // A new dictionary with the defaults ("B_01" in "basicMode", shuffle on, 0 h 30 min, volume 0.8,
  // fade 60 s) and a new uid; not saved.
  static Value createTimerDataDictionary();
  // The stored dictionary, or the defaults when the file is missing or unreadable. The caller
  // may change it in place.
  static Value doMakeTimerDataDic();
  static void saveToTimerDataDic(const Value &dictionary);

  // The sound row's text: the built-in sound's title, or the category of the source.
  static std::string getSoundNameWithSoundMode_withKey(const std::string &mode, const std::string &name);
  // The duration's text ("30 min", "1 h 30 min").
  static std::string getMainTimerTime_withMin(const Value &hour, const Value &minute);
  // The time-left text ("Time left 00:29:59").
  static std::string getLeftTime_min_sec(long hour, long minute, long second);
};
