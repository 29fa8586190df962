// An in-memory copy of an "Alarm" or "Snooze" row for the ringing screens, holding the row's
// values and no reference to the row itself.
#pragma once

#include "Platform/base/Object.h"
#include "Platform/base/Value.h"

class ManagedObject;

class AlarmData : public Object {
public:
  // The eighteen attributes of an "Alarm" row (timeSec stays nil).
  void initWithAlarm(const Ref<ManagedObject> &alarm);
  // The eighteen attributes of a "Snooze" row (alarmState stays nil).
  void initWithSnooze(const Ref<ManagedObject> &snooze);

  Value uid;
  Value name;
  Value time;
  Value timeHour;
  Value timeMin;
  Value timeSec;
  Value timeAMPM;
  Value secondsFromGMT;
  Value repeat;
  Value soundMode;
  Value soundName;
  Value snooze;
  Value volumeLevel;
  Value volumeMode;
  Value volumeCount;
  Value shakeCount;
  Value vibrationMode;
  Value ipodShuffle;
  Value alarmState;

private:
  void copyShared(const ManagedObject &row);
};
