// The "Alarm" rows of the store: creating, updating and listing alarms, and the caption of the
// snooze button (Alarm_Common). All operations act on the class and run on the main thread.
#pragma once

#include "Platform/base/Object.h"
#include "Platform/base/Value.h"

#include <optional>
#include <string>
#include <vector>

class ManagedObject;

// What an update does with the alarm's on/off state.
enum class AlarmStateOnUpdate {
  Keep,     // the row keeps its own state (library sync, time-zone stamping)
  SwitchOn, // the row ends switched on (the alarm editing screen's save)
};

class Alarm {
public:
  // Inserts a row with the eighteen values and saves; false when the save fails (the row is then
  // rolled back, so it is not listed).
  static bool
  createDatabase_name_time_timeHour_timeMin_timeAMPM_repeat_soundMode_soundName_snooze_volumeLevel_volumeMode_volumeCount_shakeCount_vibrationMode_ipodShuffle_alarmState_secondsFromGMT(
      const Value &uid, const Value &name, const Value &time, const Value &timeHour, const Value &timeMin,
      const Value &timeAMPM, const Value &repeat, const Value &soundMode, const Value &soundName,
      const Value &snooze, const Value &volumeLevel, const Value &volumeMode, const Value &volumeCount,
      const Value &shakeCount, const Value &vibrationMode, const Value &ipodShuffle, const Value &alarmState,
      const Value &secondsFromGMT);

  // Overwrites every attribute of the last row with that uid and saves; the on/off state as
  // asked (kept unless told otherwise). Nothing happens when no row matches or the fetch fails.
  // False when the save fails (the row is then rolled back to what the store holds).
  static bool
  updateDatabase_name_time_timeHour_timeMin_timeAMPM_repeat_soundMode_soundName_snooze_volumeLevel_volumeMode_volumeCount_shakeCount_vibrationMode_ipodShuffle_secondsFromGMT(
      const Value &uid, const Value &name, const Value &time, const Value &timeHour, const Value &timeMin,
      const Value &timeAMPM, const Value &repeat, const Value &soundMode, const Value &soundName,
      const Value &snooze, const Value &volumeLevel, const Value &volumeMode, const Value &volumeCount,
      const Value &shakeCount, const Value &vibrationMode, const Value &ipodShuffle,
      const Value &secondsFromGMT, AlarmStateOnUpdate state = AlarmStateOnUpdate::Keep);

  // Every row of the entity ("Alarm") sorted by timeHour, then timeMin, ascending, after
  // switching off one-shot alarms whose time is over and whose notification is gone (while the
  // global alarm switch is on). Nothing when the fetch fails.
  static std::optional<std::vector<Ref<ManagedObject>>> retrieveAlarm(const std::string &entityName);

  // Whether a one-shot alarm has had its moment: the first time at or after the minute of its
  // stored time (the moment it was set for) at which the clock shows its hour and minute, once
  // that minute is over. An alarm without a stored time counts from today.
  static bool oneShotMomentHasPassed(const ManagedObject &row);
};

class Alarm_Common {
public:
  // The localised "ALARMING_SNOOBUTTON_TITLE" format filled with the snooze minutes (60 -> 1,
  // 180 -> 3, 300 -> 5, 600 -> 10, 1200 -> 20, 1800 -> 30; any other length -> -1).
  static std::string getStringForAlarmSnoozeButton(const Value &seconds);
};
