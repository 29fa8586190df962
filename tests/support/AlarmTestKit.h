// A whole application on the virtual clock (AppFixture) with helpers for alarm tests: moments
// on the Berlin clock, alarm and snooze rows, the scheduled notifications, and a record of every
// ring the watcher or a notification starts.
#pragma once

#include "AppFixture.h"

#include "Classes/alarm/AlarmManager.h"
#include "Classes/alarm/DataManager.h"
#include "Classes/alarm/Snooze.h"
#include "Classes/core/CoreDataManager.h"
#include "Classes/mainscreen/MainViewController.h"
#include "Platform/base/Calendar.h"
#include "Platform/base/DateFormatter.h"
#include "Platform/base/RunLoop.h"
#include "Platform/base/Settings.h"
#include "Platform/base/TimeZone.h"
#include "Platform/device/Application.h"
#include "Platform/device/LocalNotification.h"
#include "Platform/device/LocalNotificationCenter.h"
#include "Platform/store/ManagedObject.h"

#include <cmath>
#include <string>
#include <vector>

// A moment on the clock of a zone (Berlin unless named).
inline double wall(int y, int mo, int d, int h, int mi, int s, const char *zone = "Europe/Berlin") {
  DateComponents c;
  c.year = y;
  c.month = mo;
  c.day = d;
  c.hour = h;
  c.minute = mi;
  c.second = s;
  return *Calendar(*TimeZone::named(zone)).dateFromComponents(c);
}

// "2026-12-15 07:00:02 Tue" on the default zone's clock.
inline std::string clockText(double moment) {
  DateFormatter f("yyyy-MM-dd HH:mm:ss EEE", Locale("en_US_POSIX"), TimeZone::defaultTimeZone());
  return f.stringFromDate(moment);
}

class AlarmFixture : public AppFixture {
protected:
  struct Ring {
    std::string uid;
    double at;
  };

  void SetUp() override {
    AppFixture::SetUp();
    AlarmManager::sharedAlarmManager()->resetForTesting();
  }
  void TearDown() override {
    AlarmManager::sharedAlarmManager()->resetForTesting();
    DateFormatter::setDevice24HourOverride(std::nullopt);
    AppFixture::TearDown();
  }

  // Launches at `moment` (the fixture's start when 0) on a device with a 24-hour clock, waits
  // for the main screen (the first screen's data download runs on real threads), and records
  // every ring from then on. The clock then stands at the next whole second.
  void start(double moment = 0) {
    if (moment)
      Clock::useVirtual(moment);
    relaunch();
  }
  void relaunch(const LaunchOptions &options = {}) {
    AlarmManager::sharedAlarmManager()->resetForTesting();
    launch(options);
    DateFormatter::setDevice24HourOverride(true);
    advance(0.1);
    bool shown = RunLoop::main().runUntilCondition(
        [this] {
          auto main = app->mainController();
          return main && main->isViewLoaded();
        },
        30);
    EXPECT_TRUE(shown) << "the main screen did not appear";
    advanceTo(std::floor(Clock::now()) + 1);
    recordRings();
  }
  void recordRings() {
    AlarmManager::ringHooks.makeRingingView = [this](const std::string &uid, bool) -> Ref<View> {
      rings.push_back({uid, Clock::now()});
      return nullptr;
    };
  }

  // Moves the clock to exactly that moment, firing what falls due on the way.
  void advanceTo(double moment) {
    advance(moment - Clock::now());
    Clock::setVirtualNow(moment);
  }

  Ref<AlarmManager> watcher() { return AlarmManager::sharedAlarmManager(); }

  // An alarm saved as a new one, switched on (or not); the global switch goes on.
  std::string addAlarm(int hour, int minute, const std::string &repeat = "0",
                       const std::string &name = "Wake", bool on = true, const std::string &uid = "") {
    Value d = DataManager::getTempAlarmData();
    DateComponents now = Calendar().components(Clock::now());
    DateComponents c;
    c.year = now.year;
    c.month = now.month;
    c.day = now.day;
    c.hour = hour;
    c.minute = minute;
    c.second = 0;
    d.set("alarmTime", Value::date(*Calendar().dateFromComponents(c)));
    d.set("alarmTimeHour", hour);
    d.set("alarmTimeMin", minute);
    d.set("alarmTimeAMPM", hour > 11 ? "PM" : "AM");
    d.set("alarmRepeat", repeat);
    d.set("alarmName", name);
    if (!uid.empty())
      d.set("alarmUID", uid);
    EXPECT_TRUE(DataManager::createAlarmData(d));
    std::string id = d.get("alarmUID").stringValue();
    if (!on)
      CoreDataManager::sharedCoreDataManager()->updateBoolStateWithDB_withUid_withAttribute_withState(
          "Alarm", Value(id), "uid", false);
    AlarmManager::saveToGlobalAlarmState(true);
    return id;
  }

  // A snooze of the alarm made at `snoozedAt`, due `length` seconds later.
  std::string addSnooze(const std::string &alarmUid, double snoozedAt, double length) {
    DateComponents due = Calendar().components(snoozedAt + length);
    std::string uid = "snooze_" + alarmUid;
    EXPECT_TRUE(
        Snooze::
            createDatabase_name_time_timeHour_timeMin_timeSec_timeAMPM_repeat_soundMode_soundName_volumeLevel_volumeMode_volumeCount_shakeCount_vibrationMode_ipodShuffle_snooze_secondsFromGMT(
                Value(uid), Value("Wake"), Value::date(snoozedAt), Value(due.hour), Value(due.minute),
                Value(due.second), Value(due.hour > 11 ? "PM" : "AM"), Value("0"), Value("basicMode"),
                Value("A_13"), Value(0.8), Value(false), Value(30), Value(0), Value(false), Value(true),
                Value(long(length)), Value(3600)));
    return uid;
  }

  Ref<ManagedObject> row(const std::string &entity, const std::string &uid) {
    auto rows = CoreDataManager::sharedCoreDataManager()->retrieveAttributeData_attributeName_withValue(
        entity, "uid", Value(uid));
    return rows && !rows->empty() ? rows->back() : nullptr;
  }
  bool isOn(const std::string &uid) {
    auto r = row("Alarm", uid);
    return r && r->valueForKey("alarmState").boolValue();
  }

  // The "AlarmKey" of every scheduled notification, soonest first.
  std::vector<std::string> keys() {
    std::vector<std::string> out;
    for (const auto &n : Application::shared().scheduledLocalNotifications())
      out.push_back(n->userInfoText("AlarmKey"));
    return out;
  }
  std::vector<Ref<LocalNotification>> scheduledWithKey(const std::string &key) {
    std::vector<Ref<LocalNotification>> out;
    for (const auto &n : Application::shared().scheduledLocalNotifications())
      if (n->userInfoText("AlarmKey") == key)
        out.push_back(n);
    return out;
  }
  // The pending firing of each scheduled notification with that key, as clock texts.
  std::vector<std::string> firings(const std::string &key) {
    std::vector<std::string> out;
    for (const auto &e : LocalNotificationCenter::shared().scheduledEntries())
      if (e.notification->userInfoText("AlarmKey") == key)
        out.push_back(clockText(e.nextFireDate));
    return out;
  }

  std::vector<std::string> rungUids() const {
    std::vector<std::string> out;
    for (auto &r : rings)
      out.push_back(r.uid);
    return out;
  }

  std::vector<Ring> rings;
};
