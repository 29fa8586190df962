/*
 * Finds scheduled notifications whose alarm row is missing and makes those rows again. A first
 * pass gathers the notifications by alarm uid, keeping the soonest firing, the weekdays and
 * whether only snoozes were seen. A second pass turns each group into the fields of a new alarm
 * and hands them to DataManager.
 */
#include "Classes/alarm/AlarmRebuild.h"

#include "Classes/alarm/AlarmLocalNotification.h"
#include "Classes/alarm/DataManager.h"
#include "Classes/alarm/NSDateModule.h"
#include "Classes/core/Converter.h"
#include "Classes/core/CoreDataManager.h"
#include "Platform/base/Log.h"
#include "Platform/base/StringUtil.h"
#include "Platform/device/Application.h"
#include "Platform/device/LocalNotification.h"

#include <map>
#include <set>

namespace {

bool rowExists(const std::string &entity, const std::string &uid) {
  auto rows = CoreDataManager::sharedCoreDataManager()->retrieveAttributeData_attributeName_withValue(
      entity, "uid", Value(uid));
  return !rows || !rows->empty(); // a failed fetch says nothing of the row
}

// The alarm's name in a notification: what it carries, else its message less the time text
// that follows the name.
std::string nameOf(const LocalNotification &n, double alarmTime) {
  std::string carried = n.userInfoText(AlarmLocalNotification::kNameKey);
  if (!carried.empty())
    return carried;
  std::string time =
      " " + Converter::convertDateToString_withFormat(alarmTime, AlarmLocalNotification::getTimeFormat());
  const std::string &body = n.alertBody;
  // With a time text of " 07:30", the message "Wake up 07:30" gives "Wake up". A message that does
  // not end in the time text, for example one written in another time format, becomes the name
  // whole.
  if (body.size() >= time.size() && body.compare(body.size() - time.size(), time.size(), time) == 0)
    return body.substr(0, body.size() - time.size());
  return body;
}

struct Found {
  Ref<LocalNotification> first; // the soonest of its notifications
  double time = 0;              // its time of day, as the watcher rings it (second 0)
  std::set<long> weekdays;
  bool snoozeOnly = true;
};

} // namespace

std::vector<std::string> AlarmRebuild::rebuildAlarmsFromNotifications() {
  std::map<std::string, Found> missing; // by alarm uid
  for (const auto &n : Application::shared().scheduledLocalNotifications()) {
    std::string key = n->userInfoText("AlarmKey");
    if (key.empty())
      continue;
    std::string uid = AlarmLocalNotification::uidPartOfKey(key);
    bool snooze = strHasPrefix(uid, "snooze_");
    // Dropping the 7 characters of "snooze_" leaves the alarm's own uid, so a snooze and its alarm
    // fall into one group.
    if (snooze)
      uid = uid.substr(7);
    if (uid.empty() || rowExists("Alarm", uid))
      continue;
    auto fire = n->firstFireDate();
    if (!fire)
      continue;
    // The entry is made only after the firing date is known, and both branches below fill an empty
    // one, so the second pass can rely on first being set.
    Found &f = missing[uid];
    // An alarm fires at second 2 of its minute, a snooze 1 s after its moment.
    double time = *fire - (snooze ? 1.0 : 2.0);
    if (snooze) {
      // A snooze fills only an empty group; it never overrides what an alarm's own notification
      // gave.
      if (f.snoozeOnly && !f.first)
        f = Found{n, time, {0}, true};
      continue;
    }
    // The alarm's first own notification replaces a snooze's entry whole. Its weekday 0 must go
    // too, or a weekly alarm would be rebuilt as a one-shot.
    if (f.snoozeOnly)
      f = Found{n, time, {}, false};
    f.weekdays.insert(AlarmLocalNotification::weekdayOfKey(key));
    if (time < f.time) {
      f.first = n;
      f.time = time;
    }
  }

  std::vector<std::string> rebuilt;
  for (const auto &[uid, f] : missing) {
    DateComponents c = NSDateModule::currentDateComponentWithDate(f.time);
    std::string repeat;
    // A single 0 makes the alarm a one-shot whatever else was found; otherwise the ordered set {4,
    // 2} is written as "2,4".
    if (f.weekdays.count(0) || f.weekdays.empty()) {
      repeat = "0";
    } else {
      for (long d : f.weekdays)
        repeat += (repeat.empty() ? "" : ",") + std::to_string(d);
    }
    // Fields not set below keep the new-alarm values of this template.
    Value d = DataManager::getTempAlarmData();
    d.set("alarmUID", uid);
    d.set("alarmName", nameOf(*f.first, f.time));
    d.set("alarmTime", Value::date(f.time));
    d.set("alarmTimeHour", c.hour);
    d.set("alarmTimeMin", c.minute);
    d.set("alarmTimeAMPM", NSDateModule::getAMPMState(c.hour));
    d.set("alarmRepeat", repeat);
    std::string mode = f.first->userInfoText(AlarmLocalNotification::kSoundModeKey);
    std::string sound = f.first->userInfoText(AlarmLocalNotification::kSoundNameKey);
    // Mode and name are taken only as a pair, since a name without its mode would be joined to the
    // template's mode.
    if (!mode.empty() && !sound.empty()) {
      d.set("alarmSoundMode", mode);
      d.set("alarmSoundName", sound);
    }
    if (!DataManager::createAlarmData(d)) {
      Log::line("AlarmRebuild: the alarm " + uid + " could not be made again from its notifications");
      continue;
    }
    if (f.snoozeOnly)
      DataManager::updateAlarmStateWithUID_withState(uid, false);
    Log::line("AlarmRebuild: made the alarm " + uid + " again from its notifications (repeat " + repeat +
              ")");
    rebuilt.push_back(uid);
  }
  return rebuilt;
}
