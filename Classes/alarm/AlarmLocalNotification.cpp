#include "Classes/alarm/AlarmLocalNotification.h"

#include "Classes/alarm/NSDateModule.h"
#include "Classes/core/BaseCommon.h"
#include "Classes/core/Converter.h"
#include "Classes/core/CoreDataManager.h"
#include "Platform/base/FileManager.h"
#include "Platform/base/KeyedArchive.h"
#include "Platform/base/Log.h"
#include "Platform/base/RunLoop.h"
#include "Platform/base/Sandbox.h"
#include "Platform/base/StringUtil.h"
#include "Platform/base/TimeZone.h"
#include "Platform/device/Application.h"
#include "Platform/device/LocalNotification.h"
#include "Platform/store/ManagedObject.h"

#include <algorithm>
#include <functional>
#include <map>
#include <set>

namespace {

constexpr const char *kKey = "AlarmKey";

Application &app() { return Application::shared(); }

std::string keyOf(const LocalNotification &n) { return n.userInfoText(kKey); }

// Cancels every scheduled notification the test picks (one walk of the list). An alarm's
// notification carries its key as identifier too: that is compared where it is set, so the walk
// reads no notification's user info.
void cancelWhere(const std::function<bool(const std::string &key)> &pick) {
  app().cancelLocalNotificationsWhere(
      [&](const LocalNotification &n) { return n.identifier.empty() ? pick(keyOf(n)) : pick(n.identifier); });
}

Ref<LocalNotification> newNotification(const std::string &body, double fireDate, const Value &keyDic) {
  auto n = make<LocalNotification>();
  n->timeZone = TimeZone::defaultTimeZone().name();
  n->alertBody = body;
  n->fireDate = fireDate;
  n->soundName = kLocalNotificationDefaultSoundName;
  n->applicationIconBadgeNumber = 1;
  n->userInfo = keyDic.copy();
  n->identifier = keyOf(*n);
  return n;
}

// An alarm notification's user info: its key, and the alarm's name and sound (from its row, when
// there is one).
Value alarmUserInfo(const std::string &uid, long weekday, const std::string &name, const ManagedObject *row) {
  Value info = Value::dictionary(
      {{kKey, strFormat("%@%@%d", uid, ":", weekday)}, {AlarmLocalNotification::kNameKey, name}});
  if (row)
    for (const auto &[entry, attribute] : {std::pair{AlarmLocalNotification::kSoundModeKey, "soundMode"},
                                           std::pair{AlarmLocalNotification::kSoundNameKey, "soundName"}}) {
      Value v = row->valueForKey(attribute);
      if (v.isString())
        info.set(entry, v);
    }
  return info;
}

} // namespace

std::string AlarmLocalNotification::keyOfNotification(const LocalNotification &n) {
  std::string key = keyOf(n);
  return key.empty() ? n.identifier : key;
}

void AlarmLocalNotification::giveKeptNotificationsTheirIdentifiers() {
  // Looked through in place: a start finds them named but for a file of an earlier build, and
  // only the ones without an identifier are copied.
  std::vector<Ref<LocalNotification>> unnamed;
  app().visitScheduledLocalNotifications([&](const LocalNotification &n) {
    if (n.identifier.empty() && !keyOf(n).empty())
      unnamed.push_back(n.copy());
  });
  if (unnamed.empty())
    return;
  app().performLocalNotificationChanges([&] {
    for (const auto &n : unnamed) {
      auto named = n->copy();
      named->identifier = keyOf(*n);
      app().cancelLocalNotification(n);
      app().scheduleLocalNotification(named);
    }
  });
}

// Both run for every scheduled notification on a cancel: no list of parts is made.
std::string AlarmLocalNotification::uidPartOfKey(const std::string &key) {
  return key.substr(0, key.find(':'));
}

long AlarmLocalNotification::weekdayOfKey(const std::string &key) {
  size_t colon = key.rfind(':');
  return long(strIntValue(colon == std::string::npos ? key : key.substr(colon + 1)));
}

std::string AlarmLocalNotification::getTimeFormat() {
  return NSDateModule::timeIs24HourFormat() ? "HH:mm" : "hh:mm a";
}

void AlarmLocalNotification::makeUpLocalNotificationWithName_withUID_time_withRepeat(const std::string &name,
                                                                                     const std::string &uid,
                                                                                     double time,
                                                                                     const Value &repeat) {
  if (repeat.isNil())
    return;
  // The old set goes and the new one comes as one change of the kept notifications.
  app().performLocalNotificationChanges([&] { makeUpSet(name, uid, time, repeat); });
}

void AlarmLocalNotification::makeUpSet(const std::string &name, const std::string &uid, double time,
                                       const Value &repeat) {
  removeOwnLocalNotificationsWithUID(uid);
  std::string body =
      strFormat("%@ %@", name, Converter::convertDateToString_withFormat(time, getTimeFormat()));
  std::string text = repeat.isString() ? repeat.stringValue() : repeat.description();
  auto rows = CoreDataManager::sharedCoreDataManager()->retrieveAttributeData_attributeName_withValue(
      "Alarm", "uid", Value(uid));
  const ManagedObject *row = rows && !rows->empty() ? rows->back().get() : nullptr;
  for (const std::string &part : strSplit(text, ",")) {
    long weekday = long(strIntValue(part));
    Value keyDic = alarmUserInfo(uid, weekday, name, row);
    createAlarmLocalNotification_withDate_withRepeat_withKeyDic(body, time, weekday, keyDic);
  }
}

void AlarmLocalNotification::makeUpSnoozeLocalNotificationWithName_withUID_time_alarmTime(
    const std::string &name, const std::string &snoozeUid, double time, double alarmTime) {
  std::string body =
      strFormat("%@ %@", name, Converter::convertDateToString_withFormat(alarmTime, getTimeFormat()));
  createSnoozeLocalNotification_fireDate_keyDic(body, time + 1.0,
                                                Value::dictionary({{kKey, strFormat("%@:0", snoozeUid)}}));
}

void AlarmLocalNotification::createAlarmLocalNotification_withDate_withRepeat_withKeyDic(
    const std::string &body, double alarmTime, long weekday, const Value &keyDic) {
  double now = Clock::now();
  DateComponents a = NSDateModule::getAlarmFireDate(alarmTime);
  if (weekday == 0) {
    double fire = NSDateModule::getNoneRepeatWithDate(alarmTime);
    // A fire date already over means the alarm's minute is the current one and its second 2 is
    // past: firing at once would ring an alarm that has had its moment (or has just rung), so
    // it fires at its next occurrence, where the watcher also rings it.
    if (fire < now) {
      DateComponents day = NSDateModule::currentDateComponentWithDate(fire);
      fire = NSDateModule::wallClockMoment(day.year, day.month, day.day + 1, a.hour, a.minute, 2);
    }
    app().scheduleLocalNotification(newNotification(body, fire, keyDic));
    return;
  }
  double fire = NSDateModule::getAddSpecificRepeat_withDate(weekday, alarmTime);
  DateComponents day = NSDateModule::currentDateComponentWithDate(fire);
  int dayOfMonth = day.day;
  if (fire < now) {
    dayOfMonth += 7;
    fire = NSDateModule::wallClockMoment(day.year, day.month, dayOfMonth, a.hour, a.minute, 2);
  }
  if (!NSDateModule::showsWallClock(fire, a.hour, a.minute)) {
    // The clock jumps over the time on that day: one firing at the jump, and the weekly
    // notification from the next week, whose wall-clock time is then the alarm's own.
    app().scheduleLocalNotification(newNotification(body, fire, keyDic));
    fire = NSDateModule::wallClockMoment(day.year, day.month, dayOfMonth + 7, a.hour, a.minute, 2);
  }
  auto n = newNotification(body, fire, keyDic);
  n->repeatInterval = RepeatInterval::Week;
  app().scheduleLocalNotification(n);
}

void AlarmLocalNotification::createSnoozeLocalNotification_fireDate_keyDic(const std::string &body,
                                                                           double fireDate,
                                                                           const Value &keyDic) {
  app().scheduleLocalNotification(newNotification(body, fireDate, keyDic));
}

void AlarmLocalNotification::removeRepeatLocalNotificationWithUID(const std::string &uid) {
  cancelWhere([&](const std::string &key) { return strContains(uidPartOfKey(key), uid); });
}

void AlarmLocalNotification::removeEachLocalNotificationWithUID_withRepeat(const std::string &uid,
                                                                           const std::string &repeat) {
  std::string wanted = strFormat("%@%@%@", uid, ":", repeat);
  cancelWhere([&](const std::string &key) { return key == wanted; });
}

void AlarmLocalNotification::removeOwnLocalNotificationsWithUID(const std::string &uid) {
  if (uid.empty())
    return;
  cancelWhere([&](const std::string &key) { return !key.empty() && uidPartOfKey(key) == uid; });
}

void AlarmLocalNotification::removeAllLocalNotification() {
  if (BaseCommon::checkCurrentiOSis4Version())
    app().cancelAllLocalNotifications();
}

bool AlarmLocalNotification::isNotificationOn(const std::string &uid) {
  if (uid.empty())
    return false;
  bool on = false;
  app().visitScheduledLocalNotifications([&](const LocalNotification &n) {
    std::string key = on ? std::string() : keyOf(n);
    on = on || (!key.empty() && uidPartOfKey(key) == uid);
  });
  return on;
}

void AlarmLocalNotification::changeLocalNotificationMessageAsTimeZone() {
  // One walk of the scheduled list: the snoozes move, and each alarm's weekdays are gathered in
  // the order they come; then every alarm is made again from its row, all rows read at once.
  std::vector<std::string> uids;
  std::map<std::string, std::vector<long>> weekdaysOf;
  for (const auto &n : app().scheduledLocalNotifications()) {
    std::string key = keyOf(*n);
    if (key.empty())
      continue; // not an alarm's
    std::string uid = uidPartOfKey(key);
    if (strContains(uid, "snooze")) {
      // A snooze keeps the wall-clock time it was set for, now on the new zone's clock.
      auto again = n->copy();
      again->fireDate = n->firstFireDate();
      again->timeZone = TimeZone::defaultTimeZone().name();
      app().cancelLocalNotification(n);
      app().scheduleLocalNotification(again);
      continue;
    }
    auto [it, fresh] = weekdaysOf.try_emplace(uid);
    if (fresh)
      uids.push_back(uid);
    long weekday = weekdayOfKey(key);
    if (std::find(it->second.begin(), it->second.end(), weekday) == it->second.end())
      it->second.push_back(weekday);
  }
  if (uids.empty())
    return;
  auto rows = CoreDataManager::sharedCoreDataManager()->retrieveWithDatabase_sortedKeyName("Alarm", "");
  if (!rows)
    return; // the store cannot be read: the notifications stay as they are
  std::map<std::string, Ref<ManagedObject>> rowOf;
  for (const auto &row : *rows)
    rowOf[row->valueForKey("uid").stringValue()] = row; // the last of equal uids
  app().cancelLocalNotificationsWhere([&](const LocalNotification &n) {
    std::string key = keyOf(n);
    return !key.empty() && weekdaysOf.count(uidPartOfKey(key));
  });
  for (const auto &uid : uids) {
    auto found = rowOf.find(uid);
    if (found == rowOf.end()) {
      // The alarm is gone: its notifications would ring for nothing.
      Log::line("alarm notifications: dropping " + uid + " (no such alarm)");
      continue;
    }
    const ManagedObject &row = *found->second;
    // The alarm's hour and minute on the new zone's clock, keeping which weekdays it had.
    double time = notificationTimeOfAlarm(row);
    std::string name = row.valueForKey("name").stringValue();
    std::string body = strFormat("%@ %@", row.valueForKey("name"),
                                 Converter::convertDateToString_withFormat(time, getTimeFormat()));
    for (long weekday : weekdaysOf[uid])
      createAlarmLocalNotification_withDate_withRepeat_withKeyDic(body, time, weekday,
                                                                  alarmUserInfo(uid, weekday, name, &row));
  }
}

void AlarmLocalNotification::saveScheduledLocalNotification() {
  Value list = Value::array();
  for (const auto &n : app().scheduledLocalNotifications())
    list.append(n->toValue());
  std::string folder = Sandbox::cachesDirectory() + "/LocalNotification";
  FileManager::createDirectory(folder, true);
  Data archive = keyedArchive(list);
  if (archive.empty() || !FileManager::writeDataAtomically(folder + "/scheduledLocalNotification", archive))
    Log::line("alarm notifications: could not write the archive of scheduled notifications");
}

double AlarmLocalNotification::notificationTimeOfAlarm(const ManagedObject &row) {
  Value hour = row.valueForKey("timeHour"), minute = row.valueForKey("timeMin");
  if (hour.isNil() || minute.isNil())
    return row.valueForKey("time").dateValue();
  DateComponents n = NSDateModule::currentDateComponentWithDate(Clock::now());
  int h = int(hour.intValue()), m = int(minute.intValue());
  // On a day whose clock jumps over the time (spring forward), the moment would read as the
  // time after the jump: the next day shows the alarm's own time.
  double t = NSDateModule::wallClockMoment(n.year, n.month, n.day, h, m, 0);
  if (!NSDateModule::showsWallClock(t, h, m))
    t = NSDateModule::wallClockMoment(n.year, n.month, n.day + 1, h, m, 0);
  return t;
}
