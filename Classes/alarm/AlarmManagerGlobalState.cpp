// The alarms' global switch, and their notifications made again when it or the alarms change.
#include "Classes/alarm/AlarmManager.h"

#include "Classes/alarm/Alarm.h"
#include "Classes/alarm/AlarmLocalNotification.h"
#include "Classes/alarm/AlarmManagerParts.h"
#include "Classes/alarm/DataManager.h"
#include "Classes/core/BaseCommon.h"
#include "Classes/core/CoreDataManager.h"
#include "Classes/core/LarkwaveAppDelegate.h"
#include "Classes/mainscreen/MainViewController.h"
#include "Platform/base/Log.h"
#include "Platform/base/NotificationCenter.h"
#include "Platform/base/RunLoop.h"
#include "Platform/base/StringUtil.h"
#include "Platform/base/TimeZone.h"
#include "Platform/device/Application.h"
#include "Platform/device/FiringLedger.h"
#include "Platform/device/LocalNotification.h"
#include "Platform/device/LocalNotificationCenter.h"
#include "Platform/store/ManagedObject.h"
#include "Platform/ui/AlertView.h"
#include "Platform/ui/View.h"

#include <algorithm>
#include <map>
#include <set>
#include <string_view>

using namespace alarm_manager;

// ---- global state ----

bool AlarmManager::checkGlobalAlarmState() { return userDefault("globelAlarmState").boolValue(); }

void AlarmManager::saveToGlobalAlarmState(bool state) { saveUserDefault("globelAlarmState", state); }

bool AlarmManager::checkSnoozeModeOn() { return userDefault("snoozeModeOn").boolValue(); }

namespace {
// Counted by the store: an edit asks these several times, and they need no row's values.
std::optional<std::pair<size_t, size_t>> alarmCounts() {
  auto store = CoreDataManager::sharedCoreDataManager();
  auto all = store->countWithDatabase("Alarm");
  auto on = all ? store->countWithDatabase("Alarm", "alarmState", Value(true)) : std::nullopt;
  if (!on)
    return std::nullopt;
  return std::make_pair(*all, *on);
}
} // namespace

void AlarmManager::checkAlarmState() {
  auto counts = alarmCounts();
  if (!counts || counts->second == 0)
    saveToGlobalAlarmState(false);
}

bool AlarmManager::doCheckGlobalAlarmState() {
  auto counts = alarmCounts();
  return checkGlobalAlarmState() && counts && counts->second > 0;
}

long AlarmManager::doChangeAlarmStateWithMainButton(bool state) {
  auto counts = alarmCounts();
  if (!counts || counts->first == 0)
    return 0;
  if (state)
    return counts->second == 0 ? 1 : 3;
  return counts->second == counts->first ? 2 : 4;
}

void AlarmManager::doRenewalLocalNotificationWithIndex(long code) {
  if (code < 1 || code > 4)
    return;
  // What is renewed is decided by each alarm's switch, uid and repeat: only those are read for
  // every alarm, and a whole row only for an alarm whose set is made again.
  auto store = CoreDataManager::sharedCoreDataManager();
  auto rows = store->retrieveColumnsWithDatabase("Alarm", {"alarmState", "uid", "repeat"});
  if (!rows)
    return;
  // A few alarms' rows are fetched one by one (an edit makes one set again); past that, every
  // row is fetched once (the main switch making them all).
  constexpr size_t kFetchedOneByOne = 16;
  size_t fetched = 0;
  std::optional<std::map<std::string, Ref<ManagedObject>>> all;
  // A row not found by its uid (one without any) is looked for among all of them.
  auto rowOf = [&](const std::string &uid) -> Ref<ManagedObject> {
    if (!all && ++fetched <= kFetchedOneByOne) {
      auto own = store->retrieveAttributeData_attributeName_withValue("Alarm", "uid", Value(uid));
      if (own && !own->empty())
        return own->back();
    }
    if (!all) {
      all.emplace();
      if (auto every = allRows("Alarm"))
        for (const auto &row : *every)
          (*all)[row->valueForKey("uid").stringValue()] = row;
    }
    auto it = all->find(uid);
    return it == all->end() ? nullptr : it->second;
  };
  // The alarm's keys scheduled now, counted (an alarm's notification carries its key as
  // identifier, and the center keeps them counted): an alarm that has exactly the set it would be
  // given keeps it, so a renewal costs what the alarms that changed cost, not what all of them do.
  auto hasItsSet = [&](const std::string &uid, const Value &repeat) {
    if (repeat.isNil())
      return true; // nothing is made for it
    std::string prefix = uid + ":";
    std::vector<std::string> wanted; // the weekdays after the prefix, each once
    for (const auto &part : strSplit(repeat.isString() ? repeat.stringValue() : repeat.description(), ","))
      if (std::string day = std::to_string(strIntValue(part));
          std::find(wanted.begin(), wanted.end(), day) == wanted.end())
        wanted.push_back(std::move(day));
    size_t own = 0;
    bool exact = true;
    Application::shared().visitScheduledLocalNotificationIdentifiers(
        prefix, [&](const std::string &key, int count) {
          std::string_view day = std::string_view(key).substr(prefix.size());
          exact = exact && count == 1 && std::find(wanted.begin(), wanted.end(), day) != wanted.end();
          ++own;
        });
    return exact && own == wanted.size();
  };
  // One change of the kept notifications, however many alarms it touches.
  Application::shared().performLocalNotificationChanges([&] {
    for (const auto &state : *rows) {
      bool on = state[0].boolValue();
      std::string uid = state[1].stringValue();
      bool make = code == 1 || (code == 3 && on);
      bool remove = code == 2 || (code == 4 && on);
      if (make && hasItsSet(uid, state[2]))
        continue;
      if (make) {
        if (Ref<ManagedObject> row = rowOf(uid))
          AlarmLocalNotification::makeUpLocalNotificationWithName_withUID_time_withRepeat(
              row->valueForKey("name").stringValue(), uid,
              AlarmLocalNotification::notificationTimeOfAlarm(*row), row->valueForKey("repeat"));
      } else if (remove)
        AlarmLocalNotification::removeRepeatLocalNotificationWithUID(uid);
    }
  });
}

void AlarmManager::beforeEnterNotificationMode() {
  Log::line("AlarmManager beforeEnterNotificationMode");
  AlarmLocalNotification::saveScheduledLocalNotification();
}

void AlarmManager::alarmReSetWhenNoRepeatState() {
  Log::line("AlarmManager alarmReSetWhenNoRepeatState");
  Application &app = Application::shared();
  app.performLocalNotificationChanges([&] {
    double now = Clock::now();
    std::set<std::string> scheduled;
    // The one-shot alarms' notifications, found in place: only they are copied.
    std::vector<Ref<LocalNotification>> oneShots;
    app.visitScheduledLocalNotifications([&](const LocalNotification &n) {
      std::string key = n.userInfoText("AlarmKey");
      if (!key.empty() && AlarmLocalNotification::weekdayOfKey(key) == 0)
        oneShots.push_back(n.copy());
    });
    for (const auto &n : oneShots) {
      std::string uid = AlarmLocalNotification::uidPartOfKey(n->userInfoText("AlarmKey"));
      if (!uid.empty())
        scheduled.insert(uid);
      // On a wall clock whose zone moved since it was set, it has passed once it has both as it
      // was set and on the clock now: the zone's check sets it again for the new clock.
      auto fire = n->firstFireDate();
      if (fire && n->fireDate)
        fire = std::max(*fire, *n->fireDate);
      if (fire && *fire < now)
        app.cancelLocalNotification(n);
    }
    // Firings that came while the program did not run and that no start rang (its program could
    // not be started): each still stands among the shown notifications.
    std::set<std::string> missed;
    for (const auto &n : LocalNotificationCenter::shared().shown()) {
      std::string key = n->userInfoText("AlarmKey");
      auto fire = n->firstFireDate();
      if (!key.empty() && fire && *fire <= now && whereRung(key, *fire).empty())
        missed.insert(AlarmLocalNotification::uidPartOfKey(key));
    }
    auto rows = CoreDataManager::sharedCoreDataManager()->retrieveAttributeData_attributeName_withValue(
        "Alarm", "repeat", Value("0"));
    if (!rows)
      return;
    for (const auto &row : *rows) {
      std::string uid = row->valueForKey("uid").stringValue();
      if (scheduled.count(uid))
        continue;
      if (missed.count(uid) && row->valueForKey("alarmState").boolValue())
        Log::line(strFormat("AlarmManager: the alarm of %02d:%02d could not ring (%@)",
                            long(row->valueForKey("timeHour").intValue()),
                            long(row->valueForKey("timeMin").intValue()), uid));
      // A missing notification does not mean the alarm rang (a run ended between writing the
      // alarm and its notification, or the notification file was lost): only one whose moment
      // is over goes off; one still to come gets its notification again.
      if (Alarm::oneShotMomentHasPassed(*row)) {
        DataManager::updateAlarmStateWithUID_withState(uid, false);
      } else if (row->valueForKey("alarmState").boolValue() && checkGlobalAlarmState()) {
        Log::line("AlarmManager renewing the notification of " + uid);
        AlarmLocalNotification::makeUpLocalNotificationWithName_withUID_time_withRepeat(
            row->valueForKey("name").stringValue(), uid,
            AlarmLocalNotification::notificationTimeOfAlarm(*row), row->valueForKey("repeat"));
      }
    }
  });
}
