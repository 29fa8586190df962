/*
 * Fills an in-memory copy from a stored row. Both initialisers run one shared copy of seventeen
 * attributes, then add the one that only their kind of row supplies.
 */
#include "Classes/alarm/AlarmData.h"

#include "Platform/store/ManagedObject.h"

void AlarmData::copyShared(const ManagedObject &row) {
  uid = row.valueForKey("uid");
  name = row.valueForKey("name");
  time = row.valueForKey("time");
  timeHour = row.valueForKey("timeHour");
  timeMin = row.valueForKey("timeMin");
  timeAMPM = row.valueForKey("timeAMPM");
  secondsFromGMT = row.valueForKey("secondsFromGMT");
  repeat = row.valueForKey("repeat");
  soundMode = row.valueForKey("soundMode");
  soundName = row.valueForKey("soundName");
  snooze = row.valueForKey("snooze");
  volumeLevel = row.valueForKey("volumeLevel");
  volumeMode = row.valueForKey("volumeMode");
  volumeCount = row.valueForKey("volumeCount");
  shakeCount = row.valueForKey("shakeCount");
  vibrationMode = row.valueForKey("vibrationMode");
  ipodShuffle = row.valueForKey("ipodShuffle");
}

void AlarmData::initWithAlarm(const Ref<ManagedObject> &alarm) {
  // A null row leaves the fields as they were.
  if (!alarm)
    return;
  copyShared(*alarm);
  alarmState = alarm->valueForKey("alarmState");
}

void AlarmData::initWithSnooze(const Ref<ManagedObject> &snooze) {
  if (!snooze)
    return;
  copyShared(*snooze);
  // alarmState is not touched here, so an object filled from an alarm before would keep that
  // alarm's state.
  timeSec = snooze->valueForKey("timeSec");
}
