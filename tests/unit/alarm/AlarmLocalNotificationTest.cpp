#include "SandboxFixture.h"
#include "ServiceManagerKit.h"

#include "Classes/alarm/AlarmManager.h"
#include "Classes/core/CoreDataManager.h"
#include "Platform/base/DateFormatter.h"
#include "Platform/base/FileWriter.h"
#include "Platform/base/RunLoop.h"
#include "Platform/base/Settings.h"
#include "Platform/device/FiringLedger.h"
#include "Platform/device/LocalNotification.h"
#include "Platform/device/LocalNotificationCenter.h"

#include "Classes/alarm/AlarmLocalNotification.h"
#include "Classes/alarm/DetailSet.h"
#include "Platform/base/FileManager.h"
#include "Platform/base/KeyedArchive.h"
#include "Platform/base/Log.h"
#include "Platform/base/Sandbox.h"
#include "Platform/base/StringUtil.h"
#include "Platform/device/UserServiceManager.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <set>

namespace {

class NotificationTest : public AlarmFixture {
public:
  std::string soon;
  void makeUp(const std::string &uid, const std::string &name, int hour, int minute,
              const std::string &repeat) {
    AlarmLocalNotification::makeUpLocalNotificationWithName_withUID_time_withRepeat(
        name, uid, wall(2026, 12, 15, hour, minute, 0), Value(repeat));
  }
};

// 2026-12-15 is a Tuesday.

TEST_F(NotificationTest, AWeeklyAlarmGetsOneNotificationPerWeekday) {
  start();
  makeUp("alarmDB_WAKE", "Wake", 7, 30, "2,4,1");
  auto all = Application::shared().scheduledLocalNotifications();
  ASSERT_EQ(all.size(), 3u);
  std::set<std::string> seen;
  for (const auto &n : all) {
    seen.insert(n->userInfoText("AlarmKey"));
    EXPECT_EQ(n->alertBody, "Wake 07:30");
    EXPECT_EQ(n->repeatInterval, RepeatInterval::Week);
    EXPECT_EQ(n->timeZone, "Europe/Berlin");
    EXPECT_EQ(n->soundName, kLocalNotificationDefaultSoundName);
    EXPECT_EQ(n->applicationIconBadgeNumber, 1);
    EXPECT_EQ(n->userInfo.count(), 2u) << "its key and the alarm's name (a stored alarm's sound too)";
    EXPECT_EQ(n->userInfoText(AlarmLocalNotification::kNameKey), "Wake");
  }
  EXPECT_EQ(seen, (std::set<std::string>{"alarmDB_WAKE:2", "alarmDB_WAKE:4", "alarmDB_WAKE:1"}));
  EXPECT_EQ(firings("alarmDB_WAKE:4"), std::vector<std::string>{"2026-12-16 07:30:02 Wed"});
  EXPECT_EQ(firings("alarmDB_WAKE:1"), std::vector<std::string>{"2026-12-20 07:30:02 Sun"});
  EXPECT_EQ(firings("alarmDB_WAKE:2"), std::vector<std::string>{"2026-12-21 07:30:02 Mon"});

  // Each fires at its time (shown: the application is in the background) and stays for the
  // next week.
  Application::shared().enterBackground();
  for (double firing :
       {wall(2026, 12, 16, 7, 30, 2), wall(2026, 12, 20, 7, 30, 2), wall(2026, 12, 21, 7, 30, 2)}) {
    size_t shown = LocalNotificationCenter::shared().shown().size();
    Clock::setVirtualNow(firing - 10);
    advance(9.9);
    EXPECT_EQ(LocalNotificationCenter::shared().shown().size(), shown);
    advance(0.2);
    EXPECT_EQ(LocalNotificationCenter::shared().shown().size(), shown + 1) << clockText(firing);
  }
  EXPECT_EQ(firings("alarmDB_WAKE:4"), std::vector<std::string>{"2026-12-23 07:30:02 Wed"});
  EXPECT_EQ(firings("alarmDB_WAKE:2"), std::vector<std::string>{"2026-12-28 07:30:02 Mon"});
}

TEST_F(NotificationTest, SeventyDailyAlarmsHaveATimerOnEveryWeekdayForTheClosedProgram) {
  if (!ServiceManagerKit::haveTool("systemd-analyze"))
    GTEST_SKIP() << "systemd-analyze is missing (scripts/install-deps installs systemd)";
  ServiceManagerKit manager;
  UserServiceManager::shared().start(home, LARKWAVE_BINARY, {"--home", home});
  start();
  struct Alarm {
    std::string uid;
    std::string time; // "06:07:02", its firing
  };
  std::vector<Alarm> alarms;
  for (int i = 0; i < 70; ++i) {
    int hour = 6 + i / 60, minute = i % 60;
    alarms.push_back({addAlarm(hour, minute, "1,2,3,4,5,6,7", "Daily" + std::to_string(i)),
                      strFormat("%02d:%02d:02", hour, minute)});
  }
  AlarmManager::doRenewalLocalNotificationWithIndex(3);
  EXPECT_EQ(Application::shared().scheduledLocalNotifications().size(), 490u);

  // Every alarm on every weekday: its timer's next elapse (on the device's clock) is that
  // weekday at the alarm's time.
  static const char *const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  std::vector<std::string> events, expected;
  for (const auto &a : alarms)
    for (int weekday = 1; weekday <= 7; ++weekday) {
      auto n = make<LocalNotification>();
      n->identifier = a.uid + ":" + std::to_string(weekday);
      n->fireDate = Clock::now();
      auto u = UserServiceManager::shared().unitFor(*n);
      ASSERT_TRUE(u);
      events.push_back(manager.field(u->name + ".timer", "OnCalendar"));
      ASSERT_FALSE(events.back().empty()) << n->identifier << " has no timer";
      expected.push_back(std::string(days[weekday - 1]) + " " + a.time);
    }
  auto got = ServiceManagerKit::elapses(events, 1, "Europe/Berlin");
  ASSERT_EQ(got.size(), expected.size());
  for (size_t i = 0; i < got.size(); ++i) {
    ASSERT_EQ(got[i].size(), 1u) << events[i];
    // "Mon 2026-12-21 06:07:02 CET": the weekday and the time of day.
    std::string elapse = got[i][0];
    EXPECT_EQ(elapse.substr(0, 4) + elapse.substr(15, 8), expected[i]) << events[i];
  }
}

TEST_F(NotificationTest, AWeeklyNotificationDeliveredInTheFrontKeepsItsLaterFirings) {
  start(wall(2026, 12, 16, 7, 29, 0)); // Wednesday, in the front
  std::string wake = addAlarm(7, 30, "4,5");
  AlarmManager::doRenewalLocalNotificationWithIndex(3);
  advanceTo(wall(2026, 12, 16, 7, 31, 0));
  // Delivered to the running application: the delegate clears only one-shots.
  EXPECT_EQ(firings(wake + ":4"), std::vector<std::string>{"2026-12-23 07:30:02 Wed"});
  // A restart of the watcher makes up the same set, never a second one.
  watcher()->startAlarmManager();
  EXPECT_EQ(firings(wake + ":4"), std::vector<std::string>{"2026-12-23 07:30:02 Wed"});
  EXPECT_EQ(keys().size(), 2u);
  // Not while the global switch is off: its notifications are meant to be gone then.
  AlarmManager::doRenewalLocalNotificationWithIndex(AlarmManager::doChangeAlarmStateWithMainButton(false));
  AlarmManager::saveToGlobalAlarmState(false);
  watcher()->startAlarmManager();
  EXPECT_TRUE(keys().empty());
}

TEST_F(NotificationTest, TimeTextsFollowTheDevicesClock) {
  start();
  DateFormatter::setDevice24HourOverride(false);
  makeUp("alarmDB_A", "Wake", 7, 30, "0");
  EXPECT_EQ(scheduledWithKey("alarmDB_A:0").at(0)->alertBody, "Wake 07:30 AM");
  EXPECT_EQ(AlarmLocalNotification::getTimeFormat(), "hh:mm a");
}

TEST_F(NotificationTest, MakingUpAgainReplacesTheAlarmsSetAndRenewalsNeverDuplicate) {
  start();
  std::string wake = addAlarm(7, 30, "2,4,1");
  std::string nap = addAlarm(13, 0);
  for (int i = 0; i < 3; ++i) {
    makeUp(wake, "Wake", 7, 30, "2,4,1");
    AlarmManager::doRenewalLocalNotificationWithIndex(3);
    AlarmManager::doRenewalLocalNotificationWithIndex(1);
  }
  auto k = keys();
  EXPECT_EQ(std::multiset<std::string>(k.begin(), k.end()),
            (std::multiset<std::string>{wake + ":2", wake + ":4", wake + ":1", nap + ":0"}));
  // An edited repeat leaves no notification of the old days behind.
  makeUp(wake, "Wake", 7, 30, "3");
  EXPECT_EQ(firings(wake + ":3"), std::vector<std::string>{"2026-12-15 07:30:02 Tue"});
  EXPECT_TRUE(scheduledWithKey(wake + ":2").empty());
}

TEST_F(NotificationTest, CancellingByUidTakesTheAlarmsSnoozeAndNothingElse) {
  start();
  makeUp("alarmDB_A", "Wake", 7, 30, "2,4,1");
  makeUp("alarmDB_B", "Gym", 6, 0, "0");
  AlarmLocalNotification::makeUpSnoozeLocalNotificationWithName_withUID_time_alarmTime(
      "Wake", "snooze_alarmDB_A", Clock::now() + 300, Clock::now() + 300);
  AlarmLocalNotification::makeUpSnoozeLocalNotificationWithName_withUID_time_alarmTime(
      "Gym", "snooze_alarmDB_B", Clock::now() + 600, Clock::now() + 600);
  EXPECT_TRUE(AlarmLocalNotification::isNotificationOn("snooze_alarmDB_A"));
  // The exact uid: the alarm's own notifications, not its snooze's.
  AlarmLocalNotification::removeOwnLocalNotificationsWithUID("alarmDB_A");
  EXPECT_FALSE(AlarmLocalNotification::isNotificationOn("alarmDB_A"));
  EXPECT_TRUE(AlarmLocalNotification::isNotificationOn("snooze_alarmDB_A"));
  makeUp("alarmDB_A", "Wake", 7, 30, "2,4,1");

  AlarmLocalNotification::removeRepeatLocalNotificationWithUID("alarmDB_A");
  EXPECT_EQ(keys(), (std::vector<std::string>{"snooze_alarmDB_B:0", "alarmDB_B:0"}));
  // An empty uid is contained in nothing.
  AlarmLocalNotification::removeRepeatLocalNotificationWithUID("");
  EXPECT_EQ(keys().size(), 2u);
  AlarmLocalNotification::removeEachLocalNotificationWithUID_withRepeat("alarmDB_B", "0");
  EXPECT_EQ(keys(), std::vector<std::string>{"snooze_alarmDB_B:0"});
}

TEST_F(NotificationTest, ASnoozeFiresASecondAfterItsMoment) {
  start();
  double due = Clock::now() + 300;
  AlarmLocalNotification::makeUpSnoozeLocalNotificationWithName_withUID_time_alarmTime(
      "Wake", "snooze_alarmDB_A", due, due);
  auto n = scheduledWithKey("snooze_alarmDB_A:0");
  ASSERT_EQ(n.size(), 1u);
  EXPECT_EQ(*n[0]->fireDate, due + 1);
  EXPECT_EQ(n[0]->repeatInterval, RepeatInterval::None);
  EXPECT_EQ(n[0]->alertBody, "Wake 07:04");
}

// Fire dates already over when a notification is made.
TEST_F(NotificationTest, TimesAlreadyOverFireAtTheirNextOccurrenceNotAtOnce) {
  start(wall(2026, 12, 15, 6, 0, 1));          // Tuesday
  makeUp("alarmDB_EARLY", "Early", 6, 0, "0"); // second 2 is still to come
  EXPECT_EQ(firings("alarmDB_EARLY:0"), std::vector<std::string>{"2026-12-15 06:00:02 Tue"});
  advanceTo(wall(2026, 12, 15, 6, 0, 30));
  makeUp("alarmDB_ONE", "One", 6, 0, "0");
  makeUp("alarmDB_WEEK", "Week", 6, 0, "3");
  makeUp("alarmDB_LATER", "Later", 6, 1, "0");
  EXPECT_EQ(firings("alarmDB_ONE:0"), std::vector<std::string>{"2026-12-16 06:00:02 Wed"});
  EXPECT_EQ(firings("alarmDB_WEEK:3"), std::vector<std::string>{"2026-12-22 06:00:02 Tue"});
  EXPECT_EQ(firings("alarmDB_LATER:0"), std::vector<std::string>{"2026-12-15 06:01:02 Tue"});
  // Nothing is shown for the minute that is over.
  Application::shared().enterBackground();
  advance(10);
  EXPECT_TRUE(LocalNotificationCenter::shared().shown().empty());
  EXPECT_EQ(keys().size(), 3u);
  // At the year's end the next day is in the next year.
  start(wall(2026, 12, 31, 23, 59, 30));
  makeUp("alarmDB_NEWYEAR", "New", 23, 59, "0");
  EXPECT_EQ(firings("alarmDB_NEWYEAR:0"), std::vector<std::string>{"2027-01-01 23:59:02 Fri"});
}

TEST_F(NotificationTest, DaylightSavingDaysFireOnceAndTheSkippedHourAtTheJump) {
  struct Case {
    double makeAt;
    int hour, minute;
    const char *repeat;
    std::vector<std::string> expected; // the pending firings, soonest first
  } cases[] = {
      // Spring forward on Sunday 29 March: 02:00 becomes 03:00.
      {wall(2026, 3, 28, 12, 0, 0), 2, 30, "0", {"2026-03-29 03:00:02 Sun"}},
      {wall(2026, 3, 28, 12, 0, 0), 2, 30, "1", {"2026-03-29 03:00:02 Sun", "2026-04-05 02:30:02 Sun"}},
      // Fall back on Sunday 25 October: 03:00 becomes 02:00 and 02:30 shows twice.
      {wall(2026, 10, 24, 12, 0, 0), 2, 30, "0", {"2026-10-25 02:30:02 Sun"}},
      {wall(2026, 10, 24, 12, 0, 0), 2, 30, "1", {"2026-10-25 02:30:02 Sun"}},
  };
  for (const auto &c : cases) {
    start(c.makeAt);
    Application::shared().cancelAllLocalNotifications();
    makeUp("alarmDB_DST", "Night", c.hour, c.minute, c.repeat);
    std::string key = std::string("alarmDB_DST:") + (c.repeat[0] == '0' ? "0" : c.repeat);
    std::vector<std::string> pending;
    for (const auto &e : LocalNotificationCenter::shared().scheduledEntries())
      pending.push_back(clockText(e.nextFireDate));
    EXPECT_EQ(pending, c.expected) << c.repeat << " " << clockText(c.makeAt);
    // Through the night of the change: shown once (the application is in the background).
    Application::shared().enterBackground();
    size_t before = LocalNotificationCenter::shared().shown().size();
    Clock::setVirtualNow(c.makeAt + 12 * 3600);
    advance(5 * 3600);
    EXPECT_EQ(LocalNotificationCenter::shared().shown().size() - before, 1u) << c.repeat;
    Application::shared().terminate();
  }
}

// A weekly 02:30 alarm rings at the jump on the spring-forward Sunday; the notifications made
// again that day (after the ring, or from its row) keep the alarm's own 02:30 for the weeks after.
TEST_F(NotificationTest, NotificationsMadeOnTheSpringForwardDayKeepTheAlarmsOwnTime) {
  start(wall(2026, 3, 29, 1, 59, 0));
  std::string night = addAlarm(2, 30, "1", "Night");
  AlarmManager::doRenewalLocalNotificationWithIndex(3);
  watcher()->startAlarmManager();
  advanceTo(wall(2026, 3, 29, 3, 0, 5));
  EXPECT_EQ(rungUids(), std::vector<std::string>{night}) << "at the jump";
  stopRing();
  advance(2);
  EXPECT_EQ(firings(night + ":1"), std::vector<std::string>{"2026-04-05 02:30:02 Sun"});
  // Made again from the row, that same day.
  AlarmManager::doRenewalLocalNotificationWithIndex(1);
  EXPECT_EQ(firings(night + ":1"), std::vector<std::string>{"2026-04-05 02:30:02 Sun"});
}

// A Sunday alarm whose time the clock skips on the spring day (an hour, half an hour at Lord
// Howe; at 02:00, at midnight, at 02:45; north and south): the week before it rings at its time;
// on the day the watcher rings at the first moment after the skipped span, the notification fires
// at it (second 2, as every alarm notification) and so does the timer the closed program leaves,
// as systemd reads it; the timer holds next year's day too.
TEST_F(NotificationTest, AnAlarmInTheSkippedSpanRingsAtTheFirstMomentAfterItRunningOrClosed) {
  bool analyze = ServiceManagerKit::haveTool("systemd-analyze");
  struct Case {
    const char *zone;
    int year, month, day; // a Sunday
    int hour, minute;     // skipped that day
    int ringHour, ringMinute;
  } cases[] = {
      {"America/New_York", 2027, 3, 14, 2, 30, 3, 0},     {"Europe/Berlin", 2027, 3, 28, 2, 30, 3, 0},
      {"Europe/London", 2027, 3, 28, 1, 30, 2, 0},        {"America/St_Johns", 2027, 3, 14, 2, 30, 3, 0},
      {"America/Havana", 2027, 3, 14, 0, 30, 1, 0},       {"Asia/Beirut", 2027, 3, 28, 0, 30, 1, 0},
      {"America/Santiago", 2027, 9, 5, 0, 30, 1, 0},      {"Australia/Sydney", 2027, 10, 3, 2, 30, 3, 0},
      {"Pacific/Auckland", 2027, 9, 26, 2, 30, 3, 0},     {"Pacific/Chatham", 2027, 9, 26, 3, 0, 3, 45},
      {"Australia/Lord_Howe", 2027, 10, 3, 2, 15, 2, 30},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.zone);
    TimeZone zone = *TimeZone::named(c.zone);
    TimeZone::setDefaultTimeZone(zone);
    double weekBefore = wall(c.year, c.month, c.day - 7, c.hour, c.minute, 2, c.zone);
    double jump = wall(c.year, c.month, c.day, c.ringHour, c.ringMinute, 0, c.zone);
    ASSERT_EQ(zone.nextDaylightSavingTimeTransition(jump - 1), jump) << "the clock jumps to " << c.ringHour;
    start(weekBefore - 14 * 3600);
    rings.clear();
    std::string uid = addAlarm(c.hour, c.minute, "1", "Night");
    AlarmManager::doRenewalLocalNotificationWithIndex(3);
    watcher()->startAlarmManager();
    std::string key = uid + ":1";
    EXPECT_EQ(firings(key), std::vector<std::string>{clockText(weekBefore)});
    Clock::setVirtualNow(weekBefore - 10);
    advanceTo(weekBefore + 5);
    ASSERT_EQ(rungUids(), std::vector<std::string>{uid});
    stopRing();
    advance(2);

    // The notification and the closed program's timer: the first moment after the span.
    EXPECT_EQ(firings(key), std::vector<std::string>{clockText(jump + 2)});
    auto weekly = scheduledWithKey(key);
    ASSERT_EQ(weekly.size(), 1u);
    auto events = UserServiceManager::calendarEvents(*weekly[0], false, zone, Clock::now());
    ASSERT_GE(events.size(), 3u) << "this year's day and next year's";
    if (analyze) {
      std::vector<std::string> moments;
      for (const auto &e : ServiceManagerKit::elapsesAfter(events, Clock::now(), c.zone, 2))
        moments.insert(moments.end(), e.begin(), e.end());
      std::sort(moments.begin(), moments.end(), [](const std::string &a, const std::string &b) {
        return a.substr(4) < b.substr(4); // by the date after the weekday
      });
      ASSERT_FALSE(moments.empty());
      EXPECT_EQ(moments.front(), ServiceManagerKit::utcText(jump + 2));
      // The next firings: the week after, at the alarm's time again.
      EXPECT_NE(std::find(moments.begin(), moments.end(),
                          ServiceManagerKit::utcText(
                              wall(c.year, c.month, c.day + 7, c.hour, c.minute, 2, c.zone))),
                moments.end());
    }

    // The running program's watcher rings at the same moment (its second 0, as on any day).
    Clock::setVirtualNow(jump - 10);
    advanceTo(jump + 5);
    ASSERT_EQ(rings.size(), 2u);
    EXPECT_EQ(rings[1].at, jump);
    stopRing();
    advance(2);
    EXPECT_EQ(firings(key), std::vector<std::string>{
                                clockText(wall(c.year, c.month, c.day + 7, c.hour, c.minute, 2, c.zone))});
    Application::shared().terminate();
    CoreDataManager::sharedCoreDataManager()->deleteItemWithDatabase_withUid("Alarm", uid);
  }
}

TEST_F(NotificationTest, RenewalCodesOfTheMainButton) {
  start();
  EXPECT_EQ(AlarmManager::doChangeAlarmStateWithMainButton(true), 0);
  EXPECT_EQ(AlarmManager::doChangeAlarmStateWithMainButton(false), 0);
  std::string a = addAlarm(7, 0, "0", "A", false);
  std::string b = addAlarm(8, 0, "2,3", "B", false);
  struct Case {
    bool aOn, bOn, state;
    long code;
  } codes[] = {
      {false, false, true, 1}, {true, false, true, 3},  {true, true, true, 3},
      {true, true, false, 2},  {true, false, false, 4}, {false, false, false, 4},
  };
  for (const auto &c : codes) {
    CoreDataManager::sharedCoreDataManager()->updateBoolStateWithDB_withUid_withAttribute_withState(
        "Alarm", Value(a), "uid", c.aOn);
    CoreDataManager::sharedCoreDataManager()->updateBoolStateWithDB_withUid_withAttribute_withState(
        "Alarm", Value(b), "uid", c.bOn);
    EXPECT_EQ(AlarmManager::doChangeAlarmStateWithMainButton(c.state), c.code) << c.aOn << c.bOn << c.state;
  }

  // A on, B off; B has a pending snooze.
  CoreDataManager::sharedCoreDataManager()->updateBoolStateWithDB_withUid_withAttribute_withState(
      "Alarm", Value(a), "uid", true);
  auto renew = [&](long code) {
    Application::shared().cancelAllLocalNotifications();
    AlarmLocalNotification::makeUpSnoozeLocalNotificationWithName_withUID_time_alarmTime(
        "B", "snooze_" + b, Clock::now() + 300, Clock::now() + 300);
    if (code == 2 || code == 4)
      AlarmManager::doRenewalLocalNotificationWithIndex(1);
    AlarmManager::doRenewalLocalNotificationWithIndex(code);
    auto k = keys();
    return std::set<std::string>(k.begin(), k.end());
  };
  std::string snooze = "snooze_" + b + ":0";
  EXPECT_EQ(renew(0), (std::set<std::string>{snooze}));
  EXPECT_EQ(renew(1), (std::set<std::string>{snooze, a + ":0", b + ":2", b + ":3"}));
  EXPECT_EQ(renew(2), (std::set<std::string>{}));
  EXPECT_EQ(renew(3), (std::set<std::string>{snooze, a + ":0"}));
  EXPECT_EQ(renew(4), (std::set<std::string>{snooze, b + ":2", b + ":3"}));
  EXPECT_EQ(renew(7), (std::set<std::string>{snooze}));
}

// A renewal that makes many alarms' sets reads their rows at once, one that makes a few reads
// each by its uid: either way each alarm's set carries its own time.
TEST_F(NotificationTest, ARenewalOfManyAlarmsGivesEachItsOwnTime) {
  start();
  std::vector<std::string> uids;
  for (int i = 0; i < 20; ++i)
    uids.push_back(addAlarm(6 + i / 10, i % 10, "2", "A", false));
  auto timesOn = [&](const std::vector<std::string> &which) {
    std::vector<std::string> out;
    for (const auto &uid : which)
      for (const auto &f : firings(uid + ":2"))
        out.push_back(f.substr(11, 5));
    return out;
  };
  std::vector<std::string> all;
  for (int i = 0; i < 20; ++i)
    all.push_back(strFormat("%02d:%02d", long(6 + i / 10), long(i % 10)));
  EXPECT_EQ(AlarmManager::doChangeAlarmStateWithMainButton(true), 1);
  AlarmManager::doRenewalLocalNotificationWithIndex(1);
  EXPECT_EQ(timesOn(uids), all);
  EXPECT_EQ(keys().size(), 20u);

  // Two of them lose their set: code 3 makes those two again, from their own rows.
  Application::shared().performLocalNotificationChanges([&] {
    AlarmLocalNotification::removeRepeatLocalNotificationWithUID(uids[3]);
    AlarmLocalNotification::removeRepeatLocalNotificationWithUID(uids[17]);
  });
  EXPECT_EQ(keys().size(), 18u);
  CoreDataManager::sharedCoreDataManager()->updateBoolStateWithDB_withUid_withAttribute_withState(
      "Alarm", Value(uids[3]), "uid", true);
  CoreDataManager::sharedCoreDataManager()->updateBoolStateWithDB_withUid_withAttribute_withState(
      "Alarm", Value(uids[17]), "uid", true);
  AlarmManager::doRenewalLocalNotificationWithIndex(3);
  EXPECT_EQ(timesOn({uids[3], uids[17]}), (std::vector<std::string>{"06:03", "07:07"}));
  EXPECT_EQ(keys().size(), 20u);
}

// A run killed during a renewal leaves the kept file as it was before or after it: the whole
// renewal is one write, however many alarms it cancels and makes.
TEST_F(NotificationTest, ARenewalWritesTheKeptFileOnce) {
  start();
  for (int hour : {7, 8, 9})
    addAlarm(hour, 0, "2,4");
  AlarmManager::doRenewalLocalNotificationWithIndex(1);
  ASSERT_EQ(keys().size(), 6u);
  ASSERT_TRUE(FileWriter::shared().waitUntilWritten(30)); // the file is written on the writer's thread
  // Each write of the file makes a temporary file of its own, then renames it into place.
  int watch = inotify_init1(IN_NONBLOCK);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, Sandbox::libraryDirectory().c_str(), IN_CREATE), 0);
  auto writes = [&] {
    int n = 0;
    alignas(inotify_event) char buf[4096];
    for (ssize_t len; (len = read(watch, buf, sizeof buf)) > 0;)
      for (char *p = buf; p < buf + len;
           p += sizeof(inotify_event) + reinterpret_cast<inotify_event *>(p)->len)
        n += strHasPrefix(reinterpret_cast<inotify_event *>(p)->name, ".LocalNotifications.plist.tmp.");
    return n;
  };
  // Code 3 finds every alarm with its set already: nothing changes, nothing is written.
  for (auto [code, expected] : {std::pair{3L, 0}, std::pair{2L, 1}, std::pair{1L, 1}}) {
    AlarmManager::doRenewalLocalNotificationWithIndex(code);
    ASSERT_TRUE(FileWriter::shared().waitUntilWritten(30));
    EXPECT_EQ(writes(), expected) << "code " << code;
  }
  EXPECT_EQ(keys().size(), 6u);
  close(watch);
}

// A one-shot alarm without its notification at launch goes off only once its moment is over;
// one still to come gets its notification again, whatever lost it.
TEST_F(NotificationTest, LaunchResetSwitchesOffOnlyOneShotAlarmsWhoseMomentIsOver) {
  struct Case {
    const char *name;
    std::function<void(NotificationTest &)> lose; // how the 07:00 alarm's notification went
  } cases[] = {
      // A run killed after the alarm's row was written and before its notification was.
      {"killed between the writes", [](NotificationTest &) {}},
      {"damaged notification file",
       [](NotificationTest &t) {
         t.makeUp(t.soon, "Soon", 7, 0, "0");
         Application::shared().terminate();
         std::string file = Sandbox::libraryDirectory() + "/LocalNotifications.plist";
         FileManager::writeDataAtomically(file, std::string("bplist00 damaged"));
       }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    start(wall(2026, 12, 15, 6, 59, 0));
    std::string passed = addAlarm(6, 30);
    soon = addAlarm(7, 0);
    std::string kept = addAlarm(8, 0);
    std::string weekly = addAlarm(10, 0, "2");
    makeUp(kept, "Kept", 8, 0, "0");
    c.lose(*this);
    relaunch();
    EXPECT_FALSE(isOn(passed));
    EXPECT_TRUE(isOn(soon));
    EXPECT_EQ(firings(soon + ":0"), std::vector<std::string>{"2026-12-15 07:00:02 Tue"});
    EXPECT_TRUE(isOn(kept));
    EXPECT_EQ(firings(kept + ":0").size(), 1u);
    EXPECT_TRUE(isOn(weekly));

    // With the global switch off (which removed the notifications) nothing is made again, and
    // alarms still to come stay on; the next launch after their moments switches them off.
    AlarmManager::doRenewalLocalNotificationWithIndex(AlarmManager::doChangeAlarmStateWithMainButton(false));
    AlarmManager::saveToGlobalAlarmState(false);
    relaunch();
    EXPECT_TRUE(keys().empty());
    EXPECT_TRUE(isOn(soon));
    EXPECT_TRUE(isOn(kept));
    Application::shared().terminate();
    start(wall(2026, 12, 15, 8, 1, 0));
    EXPECT_FALSE(isOn(soon));
    EXPECT_FALSE(isOn(kept));
    EXPECT_TRUE(isOn(weekly));
    for (const auto &uid : {passed, soon, kept, weekly})
      CoreDataManager::sharedCoreDataManager()->deleteItemWithDatabase_withUid("Alarm", uid);
    Application::shared().terminate();
  }
}

// A one-shot alarm whose firing came while the program was closed and whose program could not be
// started (nothing rang it): the next start, five minutes late, rings it; one another start rang
// is not rung again, nor one that rang here while the disk kept none of what followed (the kept
// notifications and the alarm's switch-off never written). None is said to have failed to ring.
TEST_F(NotificationTest, TheNextStartRingsAFiringNoStartRangAndNoneThatRang) {
  enum class How { notStarted, rungElsewhere, rungHereUnsaved };
  struct Case {
    const char *name;
    How how;
  } cases[] = {{"its program could not start", How::notStarted},
               {"rung by another start", How::rungElsewhere},
               {"rung here, nothing after it written", How::rungHereUnsaved}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    rings.clear();
    start(wall(2026, 12, 15, 6, 59, 0));
    std::string uid = addAlarm(7, 0);
    makeUp(uid, "Wake", 7, 0, "0");
    ASSERT_EQ(firings(uid + ":0"), std::vector<std::string>{"2026-12-15 07:00:02 Tue"});
    std::string store = LocalNotificationCenter::shared().storePath();
    // The other start reads the holder's kept file, which the holder wrote long before.
    ASSERT_TRUE(FileWriter::shared().waitUntilWritten(30));
    if (c.how == How::rungElsewhere)
      LocalNotificationCenter::noteRungElsewhere(store, uid + ":0");
    std::optional<Data> before = FileManager::readData(store);
    ASSERT_TRUE(before);
    if (c.how == How::rungHereUnsaved) {
      advanceTo(wall(2026, 12, 15, 7, 0, 5));
      ASSERT_EQ(rings.size(), 1u) << "it rang";
      // The ring's own note is on the disk once the ledger's thread has written it.
      std::string note = FiringLedger::notesFolderFor(store) + "/" + strHexEncode(uid + ":0");
      ASSERT_TRUE(waitFor([&] { return FileManager::fileExists(note); }, 60));
    }
    Application::shared().terminate();
    if (c.how == How::rungHereUnsaved) {
      // Nothing written after the ring reached the disk.
      ASSERT_TRUE(FileWriter::shared().waitUntilWritten(30));
      FileManager::writeDataAtomically(store, *before);
    }
    uint64_t from = Log::nextSequence();
    size_t rungBefore = rings.size();
    start(wall(2026, 12, 15, 7, 5, 0));
    advance(2); // the launch's ring steps
    EXPECT_EQ(rings.size() - rungBefore, c.how == How::notStarted ? 1u : 0u);
    EXPECT_EQ(Log::find("could not ring", from), -1);
    CoreDataManager::sharedCoreDataManager()->deleteItemWithDatabase_withUid("Alarm", uid);
    Application::shared().terminate();
  }
}

TEST_F(NotificationTest, NotificationsSurviveARestartAndTheScheduledListIsACopy) {
  start();
  makeUp("alarmDB_A", "Wake", 7, 30, "2,4,1");
  auto list = Application::shared().scheduledLocalNotifications();
  list[0]->alertBody = "changed";
  AlarmLocalNotification::saveScheduledLocalNotification();
  auto bytes =
      FileManager::readData(Sandbox::cachesDirectory() + "/LocalNotification/scheduledLocalNotification");
  ASSERT_TRUE(bytes);
  auto archived = keyedUnarchive(*bytes);
  ASSERT_TRUE(archived);
  EXPECT_EQ(archived->count(), 3u);
  EXPECT_EQ(archived->at(0).get("alertBody"), Value("Wake 07:30"));

  Application::shared().terminate();
  relaunch();
  EXPECT_EQ(keys().size(), 3u);
  EXPECT_TRUE(AlarmLocalNotification::isNotificationOn("alarmDB_A"));
  for (const auto &n : Application::shared().scheduledLocalNotifications())
    EXPECT_EQ(n->alertBody, "Wake 07:30");
}

TEST_F(NotificationTest, EverySnoozeIsKeptSoonestFirst) {
  start();
  for (int i = 0; i < 70; ++i)
    AlarmLocalNotification::makeUpSnoozeLocalNotificationWithName_withUID_time_alarmTime(
        "S", strFormat("snooze_alarmDB_%02d", i), Clock::now() + 100 + i, Clock::now() + 100 + i);
  auto k = keys();
  ASSERT_EQ(k.size(), 70u);
  EXPECT_EQ(k.front(), "snooze_alarmDB_00:0");
  EXPECT_EQ(k.back(), "snooze_alarmDB_69:0");
}

TEST_F(NotificationTest, AZoneChangeKeepsWallClockTimesAndDropsOrphans) {
  start();
  std::string wake = addAlarm(7, 30, "2");
  AlarmManager::doRenewalLocalNotificationWithIndex(3);
  AlarmLocalNotification::makeUpLocalNotificationWithName_withUID_time_withRepeat(
      "Gone", "alarmDB_GONE", wall(2026, 12, 15, 9, 0, 0), Value("0"));
  double snoozeAt = wall(2026, 12, 15, 7, 20, 0);
  AlarmLocalNotification::makeUpSnoozeLocalNotificationWithName_withUID_time_alarmTime(
      "Wake", "snooze_" + wake, snoozeAt, snoozeAt);
  TimeZone::setDefaultTimeZone(*TimeZone::named("America/New_York"));
  AlarmLocalNotification::changeLocalNotificationMessageAsTimeZone();
  EXPECT_TRUE(scheduledWithKey("alarmDB_GONE:0").empty());
  ASSERT_EQ(scheduledWithKey("snooze_" + wake + ":0").size(), 1u);
  EXPECT_EQ(firings("snooze_" + wake + ":0"), std::vector<std::string>{"2026-12-15 07:20:01 Tue"});
  EXPECT_EQ(scheduledWithKey("snooze_" + wake + ":0")[0]->timeZone, "America/New_York");
  EXPECT_EQ(firings(wake + ":2"), std::vector<std::string>{"2026-12-21 07:30:02 Mon"});
  EXPECT_EQ(scheduledWithKey(wake + ":2")[0]->timeZone, "America/New_York");
  EXPECT_EQ(keys().size(), 2u);
}

TEST_F(NotificationTest, TheDefaultSoundMoveRunsOnTheMainThreadAndMergesCopies) {
  start();
  // Two copies of one weekly notification, as older versions made them, with an old sound.
  for (int i = 0; i < 2; ++i) {
    auto n = make<LocalNotification>();
    n->fireDate = wall(2026, 12, 21, 7, 30, 2);
    n->timeZone = "Europe/Berlin";
    n->repeatInterval = RepeatInterval::Week;
    n->alertBody = i ? "Wake 07:30" : "Wake (old)";
    n->soundName = "A_08.caf";
    n->userInfo = Value::dictionary({{"AlarmKey", "alarmDB_A:2"}});
    Application::shared().scheduleLocalNotification(n);
  }
  makeUp("alarmDB_B", "Gym", 6, 0, "2,4");
  std::atomic<bool> done{false};
  detachNewThread([&] {
    DetailSet::changeLocalNotificationDefaultSound();
    done = true;
  });
  // Meanwhile the main thread goes on scheduling; the move waits for the main run loop.
  makeUp("alarmDB_C", "Run", 8, 0, "0");
  EXPECT_TRUE(RunLoop::main().runUntilCondition([&] { return done.load(); }, 10));
  auto a = scheduledWithKey("alarmDB_A:2");
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(a[0]->soundName, kLocalNotificationDefaultSoundName);
  EXPECT_EQ(keys().size(), 4u);
  for (const auto &n : Application::shared().scheduledLocalNotifications())
    EXPECT_EQ(n->soundName, kLocalNotificationDefaultSoundName);
  EXPECT_EQ(Settings::standard().get("globalChangeSound"), Value(true));

  Settings::standard().remove("globalChangeSound");
  Application::shared().cancelAllLocalNotifications();
  DetailSet::changeLocalNotificationDefaultSound();
  EXPECT_EQ(Settings::standard().get("globalChangeSound"), Value(true));
}

} // namespace
