// Alarms made again from their scheduled notifications, for a store that lost their rows (a
// damaged page set aside) or cannot be read at all: no notification keeps ringing as an alarm
// that the list does not show and the user cannot switch off or delete. Main thread only.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

class AlarmRebuild {
public:
  // Every alarm whose notifications are scheduled but whose row is missing is made again from
  // them, switched on: its uid, its time (the notification's time of day), its repeat (the
  // weekdays of its notifications, "0" for a one-shot), and the name and sound the notification
  // carries (the name from the message, the new-alarm sound, when it carries none). A pending
  // snooze whose alarm is missing and has no notification of its own makes that alarm again,
  // switched off, at the snooze's time. The notifications stay as they are. The uids rebuilt.
  static std::vector<std::string> rebuildAlarmsFromNotifications();
};
