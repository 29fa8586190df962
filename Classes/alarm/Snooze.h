// The "Snooze" rows of the store: a pending snooze of a rung alarm (uid "snooze_" followed by
// the alarm's uid), written when the user snoozes and deleted once it has rung or is stale.
#pragma once

#include "Platform/base/Value.h"

class Snooze {
public:
  // Inserts a row with the eighteen values and saves; false when the save fails.
  static bool
  createDatabase_name_time_timeHour_timeMin_timeSec_timeAMPM_repeat_soundMode_soundName_volumeLevel_volumeMode_volumeCount_shakeCount_vibrationMode_ipodShuffle_snooze_secondsFromGMT(
      const Value &uid, const Value &name, const Value &time, const Value &timeHour, const Value &timeMin,
      const Value &timeSec, const Value &timeAMPM, const Value &repeat, const Value &soundMode,
      const Value &soundName, const Value &volumeLevel, const Value &volumeMode, const Value &volumeCount,
      const Value &shakeCount, const Value &vibrationMode, const Value &ipodShuffle, const Value &snooze,
      const Value &secondsFromGMT);
};
