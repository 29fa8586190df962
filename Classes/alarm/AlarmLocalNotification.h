// The local notifications of alarms and snoozes: scheduling, cancelling, re-timing after a
// time-zone change and the archive of the scheduled list. Main thread only.
//
// Every notification carries the user-info entry "AlarmKey": the uid of its "Alarm" or
// "Snooze" row, ":" and a weekday (1 = Sunday ... 7 = Saturday for a weekly alarm, 0 for
// anything that fires once); an alarm's carries its name and sound too. Fire dates are
// wall-clock times of the default zone at second 2 of the alarm minute (a snooze at its moment
// plus 1 s), with the default sound and badge 1.
#pragma once

#include "Platform/base/Object.h"
#include "Platform/base/Value.h"

#include <string>

class ManagedObject;

class LocalNotification;

class AlarmLocalNotification : public Object {
public:
  // Besides its key, an alarm's notification carries the alarm's name and sound, so that the
  // alarm rings as set and can be made again when its row cannot be read.
  static constexpr const char *kNameKey = "AlarmName";
  static constexpr const char *kSoundModeKey = "AlarmSoundMode";
  static constexpr const char *kSoundNameKey = "AlarmSoundName";

  // Schedules the alarm's notifications, one per element of the repeat text ("0" once, "1" to
  // "7" weekly), after cancelling the ones the alarm already has, so an alarm always has exactly
  // one set. Nothing for a nil repeat.
  static void makeUpLocalNotificationWithName_withUID_time_withRepeat(const std::string &name,
                                                                      const std::string &uid, double time,
                                                                      const Value &repeat);
  // Schedules one snooze notification firing at `time` + 1 s, its body showing `alarmTime`.
  static void makeUpSnoozeLocalNotificationWithName_withUID_time_alarmTime(const std::string &name,
                                                                           const std::string &snoozeUid,
                                                                           double time, double alarmTime);
  // Builds and schedules one alarm notification for the weekday (0 = once). A one-shot time
  // already over when it is made fires tomorrow instead of at once; a weekly one already over
  // today starts next week. A weekly time that the clock skips this week (daylight saving)
  // fires once at the jump and weekly from the next week at its own time.
  static void createAlarmLocalNotification_withDate_withRepeat_withKeyDic(const std::string &body,
                                                                          double alarmTime, long weekday,
                                                                          const Value &keyDic);
  static void createSnoozeLocalNotification_fireDate_keyDic(const std::string &body, double fireDate,
                                                            const Value &keyDic);
  // "HH:mm" on a 24-hour device, else "hh:mm a".
  static std::string getTimeFormat();

  // Cancels every notification whose uid part contains the uid (an alarm's uid also finds its
  // snooze, "snooze_" followed by it).
  static void removeRepeatLocalNotificationWithUID(const std::string &uid);
  // Cancels every notification whose key is uid + ":" + weekday text.
  static void removeEachLocalNotificationWithUID_withRepeat(const std::string &uid,
                                                            const std::string &repeat);
  // Cancels every notification whose uid part is exactly the uid (not its snooze's).
  static void removeOwnLocalNotificationsWithUID(const std::string &uid);
  static void removeAllLocalNotification();

  // Whether a notification's uid part is exactly the uid.
  static bool isNotificationOn(const std::string &uid);
  // After a time-zone change: alarm notifications are made again from their rows (the rows'
  // hour and minute on the new zone's clock), snoozes keep their wall-clock time, and
  // notifications whose alarm no longer exists are dropped.
  static void changeLocalNotificationMessageAsTimeZone();
  // Writes the scheduled list as a keyed archive to
  // Library/Caches/LocalNotification/scheduledLocalNotification.
  static void saveScheduledLocalNotification();

  // The time of day an alarm row's notifications are made for: its hour and minute (what the
  // watcher rings) today on the default zone's clock; its stored time when it has none.
  static double notificationTimeOfAlarm(const ManagedObject &row);

  // The uid part of an "AlarmKey" (before the first ":") and its weekday (the last part).
  static std::string uidPartOfKey(const std::string &key);
  // The "AlarmKey" of a notification: its user info's, else its identifier (a notification the
  // system made for a key it was opened by carries only that).
  static std::string keyOfNotification(const LocalNotification &n);
  // Notifications kept by an earlier version carry their key in the user info alone: they get it
  // as their identifier too, which names their timers.
  static void giveKeptNotificationsTheirIdentifiers();
  static long weekdayOfKey(const std::string &key);

private:
  // The body of makeUp...: the alarm's set cancelled and made again.
  static void makeUpSet(const std::string &name, const std::string &uid, double time, const Value &repeat);
};
