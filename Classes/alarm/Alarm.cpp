/*
 * Writes, rewrites and lists alarm rows in the current managed object context. Create and update
 * put the same seventeen attributes through one helper, deal with alarmState on their own, and
 * hand back the result of the save. Listing is more than a read: it also switches off one-shot
 * alarms that are over, judging by the clock and by the notifications still scheduled, and saves
 * those rows before returning them.
 */
#include "Classes/alarm/Alarm.h"

#include "Classes/alarm/AlarmLocalNotification.h"
#include "Classes/alarm/AlarmManager.h"
#include "Classes/alarm/NSDateModule.h"
#include "Classes/core/CoreDataManager.h"
#include "Platform/base/Localization.h"
#include "Platform/base/RunLoop.h"
#include "Platform/base/StringUtil.h"
#include "Platform/device/Application.h"
#include "Platform/device/LocalNotification.h"
#include "Platform/store/ManagedObjectContext.h"

#include <algorithm>
#include <optional>
#include <set>

namespace {

Ref<ManagedObjectContext> alarmContext() { return CoreDataManager::currentContext(); }

// The attributes an alarm shares with its snooze, in the order of the create operation.
void setSharedValues(ManagedObject &row, const Value &uid, const Value &name, const Value &time,
                     const Value &timeHour, const Value &timeMin, const Value &timeAMPM, const Value &repeat,
                     const Value &soundMode, const Value &soundName, const Value &snooze,
                     const Value &volumeLevel, const Value &volumeMode, const Value &volumeCount,
                     const Value &shakeCount, const Value &vibrationMode, const Value &ipodShuffle,
                     const Value &secondsFromGMT) {
  // All the values have the same type, so two swapped arguments still compile and end up in the
  // wrong attribute. A new attribute needs the same position in the signature and in both calls.
  row.setValueForKey("uid", uid);
  row.setValueForKey("name", name);
  row.setValueForKey("time", time);
  row.setValueForKey("timeHour", timeHour);
  row.setValueForKey("timeMin", timeMin);
  row.setValueForKey("timeAMPM", timeAMPM);
  row.setValueForKey("repeat", repeat);
  row.setValueForKey("soundMode", soundMode);
  row.setValueForKey("soundName", soundName);
  row.setValueForKey("snooze", snooze);
  row.setValueForKey("volumeLevel", volumeLevel);
  row.setValueForKey("volumeMode", volumeMode);
  row.setValueForKey("volumeCount", volumeCount);
  row.setValueForKey("shakeCount", shakeCount);
  row.setValueForKey("vibrationMode", vibrationMode);
  row.setValueForKey("ipodShuffle", ipodShuffle);
  row.setValueForKey("secondsFromGMT", secondsFromGMT);
}

} // namespace

bool Alarm::
    createDatabase_name_time_timeHour_timeMin_timeAMPM_repeat_soundMode_soundName_snooze_volumeLevel_volumeMode_volumeCount_shakeCount_vibrationMode_ipodShuffle_alarmState_secondsFromGMT(
        const Value &uid, const Value &name, const Value &time, const Value &timeHour, const Value &timeMin,
        const Value &timeAMPM, const Value &repeat, const Value &soundMode, const Value &soundName,
        const Value &snooze, const Value &volumeLevel, const Value &volumeMode, const Value &volumeCount,
        const Value &shakeCount, const Value &vibrationMode, const Value &ipodShuffle,
        const Value &alarmState, const Value &secondsFromGMT) {
  auto ctx = alarmContext();
  if (!ctx)
    return false;
  // No search for an existing row comes first, so creating twice with one uid leaves two rows; an
  // update then changes only the last one found.
  auto row = ctx->insertNewObjectForEntityForName("Alarm");
  if (!row)
    return false;
  setSharedValues(*row, uid, name, time, timeHour, timeMin, timeAMPM, repeat, soundMode, soundName, snooze,
                  volumeLevel, volumeMode, volumeCount, shakeCount, vibrationMode, ipodShuffle,
                  secondsFromGMT);
  // Kept out of the shared helper so that an update can leave the switch alone.
  row->setValueForKey("alarmState", alarmState);
  return CoreDataManager::saveContext(*ctx);
}

bool Alarm::
    updateDatabase_name_time_timeHour_timeMin_timeAMPM_repeat_soundMode_soundName_snooze_volumeLevel_volumeMode_volumeCount_shakeCount_vibrationMode_ipodShuffle_secondsFromGMT(
        const Value &uid, const Value &name, const Value &time, const Value &timeHour, const Value &timeMin,
        const Value &timeAMPM, const Value &repeat, const Value &soundMode, const Value &soundName,
        const Value &snooze, const Value &volumeLevel, const Value &volumeMode, const Value &volumeCount,
        const Value &shakeCount, const Value &vibrationMode, const Value &ipodShuffle,
        const Value &secondsFromGMT, AlarmStateOnUpdate state) {
  auto rows = CoreDataManager::sharedCoreDataManager()->retrieveAttributeData_attributeName_withValue(
      "Alarm", "uid", uid);
  // True here means that no save failed, not that a row was written: a failed fetch and an unknown
  // uid both end this way.
  if (!rows || rows->empty())
    return true;
  auto row = rows->back();
  // Nil arguments are written too; nil does not mean "keep the old value", so callers pass the
  // full set.
  setSharedValues(*row, uid, name, time, timeHour, timeMin, timeAMPM, repeat, soundMode, soundName, snooze,
                  volumeLevel, volumeMode, volumeCount, shakeCount, vibrationMode, ipodShuffle,
                  secondsFromGMT);
  if (state == AlarmStateOnUpdate::SwitchOn)
    row->setValueForKey("alarmState", true);
  auto ctx = alarmContext();
  return !ctx || CoreDataManager::saveContext(*ctx);
}

std::optional<std::vector<Ref<ManagedObject>>> Alarm::retrieveAlarm(const std::string &entityName) {
  auto ctx = alarmContext();
  if (!ctx)
    return std::nullopt;
  FetchRequest request = FetchRequest::fetchRequestWithEntityName(entityName);
  // Hour first, then minute: 7:05, 7:30, 8:00.
  request.sortDescriptors = {{"timeHour", true}, {"timeMin", true}};
  auto rows = ctx->executeFetchRequest(request);
  if (!rows)
    return std::nullopt;
  // The uids that have notifications, read once and only when a row asks.
  std::optional<std::set<std::string>> notified;
  auto hasNotification = [&](const std::string &uid) {
    if (!notified) {
      // Filled before the walk, so that an empty result also counts as read and the list is not
      // walked again for the next row.
      notified.emplace();
      Application::shared().visitScheduledLocalNotifications([&](const LocalNotification &n) {
        std::string key = n.userInfoText("AlarmKey");
        // A key is the uid, a colon and a weekday, so "A1:0" is stored as "A1" and matches
        // whatever the weekday.
        if (!key.empty())
          notified->insert(AlarmLocalNotification::uidPartOfKey(key));
      });
    }
    return !uid.empty() && notified->count(uid);
  };
  for (const auto &row : *rows) {
    // The row's own values are tested first and the notifications last, so the walk happens only
    // if some alarm passes the rest. A notification still scheduled keeps the alarm on, because a
    // one-shot set after its second has passed is scheduled for the next day.
    if (row->valueForKey("repeat").intValue() == 0 && row->valueForKey("alarmState").boolValue() &&
        AlarmManager::checkGlobalAlarmState() && oneShotMomentHasPassed(*row) &&
        !hasNotification(row->valueForKey("uid").stringValue())) {
      // The list returned holds this same object, so the caller already sees the alarm as off.
      row->setValueForKey("alarmState", false);
      CoreDataManager::saveContext(*ctx);
    }
  }
  return rows;
}

bool Alarm::oneShotMomentHasPassed(const ManagedObject &row) {
  double now = Clock::now();
  Value time = row.valueForKey("time");
  DateComponents from = NSDateModule::currentDateComponentWithDate(time.isDate() ? time.dateValue() : now);
  // Counting from midnight means no hour of the day is earlier, so the moment stays on today's
  // date.
  if (!time.isDate())
    from.hour = from.minute = 0;
  // A missing hour or minute is taken from the stored time.
  long hour = row.valueForKey("timeHour").isNil() ? from.hour : long(row.valueForKey("timeHour").intValue());
  long minute =
      row.valueForKey("timeMin").isNil() ? from.minute : long(row.valueForKey("timeMin").intValue());
  // Stored Monday 22:00 with an alarm at 7:00: 7 is before 22, so the moment is Tuesday 7:00. With
  // equal hour and minute it stays on the same day, as seconds are not compared.
  bool nextDay = hour < from.hour || (hour == from.hour && minute < from.minute);
  // The day may run past the end of the month, such as 32; wallClockMoment is relied on to carry
  // it over.
  double moment = NSDateModule::wallClockMoment(from.year, from.month, from.day + (nextDay ? 1 : 0),
                                                int(hour), int(minute), 0);
  // An alarm for 7:00 counts as over from 7:01:00, so it is not switched off during its own
  // minute.
  return now >= moment + 60.0;
}

std::string Alarm_Common::getStringForAlarmSnoozeButton(const Value &seconds) {
  static const std::pair<long, long> kMinutes[] = {{60, 1},   {180, 3},   {300, 5},
                                                   {600, 10}, {1200, 20}, {1800, 30}};
  // Stays -1 when no length in the table matches, and is then shown in the caption as it is.
  long minutes = -1;
  // The second comparison keeps a fractional length such as 60.5 from passing as 60.
  for (const auto &[length, m] : kMinutes)
    if (seconds.intValue() == length && seconds.doubleValue() == double(length))
      minutes = m;
  // 600 seconds gives 10, so the English text reads "Snooze 10 min".
  return strFormat(LSOr("ALARMING_SNOOBUTTON_TITLE", "Snooze %d min"), minutes);
}
