/*
 * Checks how SettingUpdater carries an older installation's folders over to the cache and how it
 * follows the system's time zone. The folder tests lay out files by hand, call the updater
 * directly and tell copied files from kept ones by their text. The time zone tests run the
 * application on a virtual clock: they add alarms, have AlarmManager schedule them, change the
 * zone, then compare the notifications with the SavedTimeZone setting. Settings outlive a
 * terminate, which is how a relaunch notices what changed while the program was closed.
 */
#include "SandboxFixture.h"
#include "ServiceManagerKit.h"

#include "Platform/base/Sandbox.h"

#include "Classes/alarm/AlarmManager.h"
#include "Classes/core/LarkwaveAppDelegate.h"
#include "Classes/core/SettingUpdater.h"
#include "Platform/base/FileManager.h"
#include "Platform/base/Log.h"
#include "Platform/base/RunLoop.h"
#include "Platform/base/Settings.h"
#include "Platform/base/TimeZone.h"
#include "Platform/device/Device.h"
#include "Platform/device/LocalNotification.h"

#include <chrono>
#include <cstdio>
#include <map>
#include <sys/stat.h>

namespace {

class SettingUpdaterSoundsTest : public SandboxFixture {
protected:
  std::string oldFolder() const { return Sandbox::documentsDirectory() + "/data/alarmbasic"; }
  std::string newFolder() const { return caches() + "/data/alarmbasic"; }
};

TEST_F(SettingUpdaterSoundsTest, OldSoundsAreCopiedOnlyWhileTheCacheHoldsAtMostOne) {
  struct Case {
    const char *what;
    // present is what the cache holds before the call. The count decides, not the names: with A_01
    // and A_02 present, B_01 and B_02 stay uncopied although the cache lacks them.
    std::vector<std::string> old, present;
    std::vector<std::string> expected; // afterwards in the cache
  } cases[] = {
      {"nothing cached yet", {"A_01.m4a", "B_01.m4a"}, {}, {"A_01.m4a", "B_01.m4a"}},
      {"one cached file is kept", {"A_01.m4a", "B_01.m4a"}, {"A_01.m4a"}, {"A_01.m4a", "B_01.m4a"}},
      {"two cached files: no copy",
       {"A_01.m4a", "B_01.m4a", "B_02.m4a"},
       {"A_01.m4a", "A_02.m4a"},
       {"A_01.m4a", "A_02.m4a"}},
      {"no old folder", {}, {}, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(Sandbox::documentsDirectory() + "/data");
    std::filesystem::remove_all(caches() + "/data");
    // Each file's text records which side it came from, so a cached file that was overwritten can
    // be told from one that was kept.
    for (const auto &n : c.old)
      writeFile(oldFolder() + "/" + n, "old " + n);
    for (const auto &n : c.present)
      writeFile(newFolder() + "/" + n, "cached " + n);
    SettingUpdater::isHaveBasicSoundInDocumentFolder();
    auto now = FileManager::contentsOfDirectory(newFolder());
    // A listing without a value counts as empty, so the case without an old folder passes whether
    // or not the cache folder was made.
    EXPECT_EQ(now.value_or(std::vector<std::string>{}), c.expected);
    for (const auto &n : c.present)
      EXPECT_EQ(readFile(newFolder() + "/" + n), "cached " + n);
    for (const auto &n : c.expected) {
      if (std::find(c.present.begin(), c.present.end(), n) == c.present.end()) {
        EXPECT_EQ(readFile(newFolder() + "/" + n), "old " + n);
      }
    }
  }
  // An empty old folder copies nothing.
  std::filesystem::remove_all(caches() + "/data");
  std::filesystem::remove_all(Sandbox::documentsDirectory() + "/data");
  FileManager::createDirectory(oldFolder(), true);
  SettingUpdater::isHaveBasicSoundInDocumentFolder();
  // Stricter than the loop above: not even an empty destination folder may appear.
  EXPECT_FALSE(FileManager::fileExists(newFolder()));
}

class SettingUpdaterMovesTest : public SandboxFixture {
protected:
  std::string documents(const std::string &name) const { return Sandbox::documentsDirectory() + "/" + name; }
  std::string library(const std::string &name) const { return Sandbox::libraryDirectory() + "/" + name; }
  std::string cached(const std::string &name) const { return caches() + "/" + name; }
};

TEST_F(SettingUpdaterMovesTest, OlderFoldersMoveOnceAndOnlyWhatWasCopiedLeavesDocuments) {
  // Moved: no counterpart in Library/Caches.
  writeFile(documents("ipodList/ipodlistData_alarmDB_A"), "songs");
  writeFile(documents("LocalNotification/scheduledLocalNotification"), "old notifications");
  // Met a folder the new version wrote already: the copy fails, and both stay as they were.
  writeFile(documents("timer/timerData"), "old timer");
  writeFile(cached("timer/timerData"), "new timer");
  // Cannot be copied (a pipe is no file): the Documents folder stays whole, nothing half-copied.
  writeFile(documents("recordList/R_1.caf"), "recording");
  // Asserted rather than expected: without the pipe the folder could be copied, and the checks on
  // recordList would test something else.
  ASSERT_EQ(mkfifo(documents("recordList/pipe").c_str(), 0600), 0);
  // Library folders are copied and stay; an existing copy is not overwritten.
  writeFile(library("backupRestore/favorite"), "favourites");
  writeFile(library("theme/list"), "old themes");
  writeFile(cached("theme/list"), "new themes");

  SettingUpdater::doMoveToCacheDirectory();
  EXPECT_EQ(readFile(cached("ipodList/ipodlistData_alarmDB_A")), "songs");
  EXPECT_FALSE(FileManager::fileExists(documents("ipodList")));
  EXPECT_EQ(readFile(cached("LocalNotification/scheduledLocalNotification")), "old notifications");
  EXPECT_FALSE(FileManager::fileExists(documents("LocalNotification")));
  EXPECT_EQ(readFile(documents("timer/timerData")), "old timer");
  EXPECT_EQ(readFile(cached("timer/timerData")), "new timer");
  EXPECT_EQ(readFile(documents("recordList/R_1.caf")), "recording");
  // R_1.caf could have been copied by itself; its folder is still missing from the cache because a
  // failed copy leaves no partial result.
  EXPECT_FALSE(FileManager::fileExists(cached("recordList")));
  EXPECT_EQ(readFile(cached("backupRestore/favorite")), "favourites");
  EXPECT_EQ(readFile(library("backupRestore/favorite")), "favourites");
  EXPECT_EQ(readFile(cached("theme/list")), "new themes");
  // The flag is set although timer and recordList stayed behind, so a folder that failed is not
  // tried again by a later call.
  EXPECT_EQ(Settings::standard().get("UpdateDocumentFolderMoveToLibraryCacheFolder"), Value(true));

  // Once only.
  writeFile(documents("radioOrder/radioFavOrder"), "order");
  // The cache has no radioOrder folder, so no name clash keeps this file in Documents; the flag
  // stored by the first call does.
  SettingUpdater::doMoveToCacheDirectory();
  EXPECT_TRUE(FileManager::fileExists(documents("radioOrder/radioFavOrder")));
  EXPECT_FALSE(FileManager::fileExists(cached("radioOrder")));
}

class TimeZoneWatchTest : public AlarmFixture {
protected:
  Value saved() { return Settings::standard().get("SavedTimeZone"); }
  // Gives one entry per scheduled notification with this key, so comparing with a single-element
  // list also catches duplicates. Keys have the form uid:weekday, with 1 for Sunday and 0 for an
  // alarm that does not repeat.
  std::vector<std::string> zonesOf(const std::string &key) {
    std::vector<std::string> out;
    for (const auto &n : scheduledWithKey(key))
      out.push_back(n->timeZone);
    return out;
  }
};

TEST_F(TimeZoneWatchTest, AZoneChangeRetimesTheNotificationsToTheSameWallClockAndRearmsTheWatcher) {
  TimeZone::setDefaultTimeZone(*TimeZone::named("Asia/Seoul"));
  start(wall(2026, 12, 15, 6, 59, 0, "Asia/Seoul")); // a Tuesday
  EXPECT_EQ(saved(), Value("Asia/Seoul"));
  std::string weekly = addAlarm(7, 30, "2", "Monday");
  std::string once = addAlarm(8, 0, "0", "Once");
  AlarmManager::doRenewalLocalNotificationWithIndex(3);
  watcher()->startAlarmManager();
  // The watcher is armed for the nearer alarm at the full minute, while the notifications fire two
  // seconds later.
  EXPECT_EQ(watcher()->armedMoment(), wall(2026, 12, 15, 8, 0, 0, "Asia/Seoul"));
  EXPECT_EQ(firings(weekly + ":2"), std::vector<std::string>{"2026-12-21 07:30:02 Mon"});

  // Seoul 06:59 on Tuesday is 16:59 on Monday in New York.
  ASSERT_TRUE(Device::current().setTimeZone("America/New_York"));
  EXPECT_EQ(saved(), Value("America/New_York"));
  EXPECT_EQ(firings(weekly + ":2"), std::vector<std::string>{"2026-12-21 07:30:02 Mon"});
  // The same wall clock is a later instant: 08:00 in New York comes 14 hours after 08:00 in Seoul,
  // and from Monday 16:59 the next 08:00 is still on the 15th.
  EXPECT_EQ(firings(once + ":0"), std::vector<std::string>{"2026-12-15 08:00:02 Tue"});
  EXPECT_EQ(zonesOf(weekly + ":2"), std::vector<std::string>{"America/New_York"});
  EXPECT_EQ(watcher()->armedMoment(), wall(2026, 12, 15, 8, 0, 0, "America/New_York"));
  EXPECT_TRUE(watcher()->isChecking());
  EXPECT_EQ(keys().size(), 2u);

  // Toronto keeps New York's offset; the name changed, so it is still a change.
  Log::clear();
  ASSERT_TRUE(Device::current().setTimeZone("America/Toronto"));
  EXPECT_EQ(saved(), Value("America/Toronto"));
  EXPECT_EQ(zonesOf(weekly + ":2"), std::vector<std::string>{"America/Toronto"});
  EXPECT_EQ(zonesOf(once + ":0"), std::vector<std::string>{"America/Toronto"});
  EXPECT_EQ(logLines("SettingUpdater: the time zone changed from America/New_York to America/Toronto").size(),
            1u);
  EXPECT_FALSE(Device::current().setTimeZone("Mars/Olympus"));
  EXPECT_EQ(saved(), Value("America/Toronto"));
}

TEST_F(TimeZoneWatchTest, AZoneChangedWhileTheProgramWasNotRunningIsSeenAtLaunch) {
  start();
  EXPECT_TRUE(logLines("the time zone changed").empty()) << "the first launch only stores the zone";
  EXPECT_EQ(saved(), Value("Europe/Berlin"));
  std::string weekly = addAlarm(7, 30, "2", "Monday");
  AlarmManager::doRenewalLocalNotificationWithIndex(3);
  Application::shared().terminate();

  // Changed only after the terminate, so that no running updater sees it and the saved
  // Europe/Berlin is what reveals it at the relaunch.
  TimeZone::setDefaultTimeZone(*TimeZone::named("Asia/Seoul"));
  relaunch();
  advance(1); // the check comes just after the launch
  EXPECT_EQ(saved(), Value("Asia/Seoul"));
  EXPECT_EQ(zonesOf(weekly + ":2"), std::vector<std::string>{"Asia/Seoul"});
  EXPECT_EQ(firings(weekly + ":2"), std::vector<std::string>{"2026-12-21 07:30:02 Mon"});
}

// Follows a launch made by a notification's timer through two stages: the ring first, with the old
// zone still saved, then the rebuild for the new zone. The advances of 0.8 and 0.5 on the virtual
// clock separate them, so the zone check has to fall between the two.
TEST_F(TimeZoneWatchTest, ATimerStartAfterAZoneChangeRingsFirstThenRetimesEveryUnitInOneSet) {
  ServiceManagerKit manager;
  UserServiceManager::shared().start(home, LARKWAVE_BINARY, {"--home", home});
  TimeZone::setDefaultTimeZone(*TimeZone::named("UTC"));
  start(wall(2026, 12, 15, 5, 0, 0, "UTC")); // a Tuesday
  std::vector<std::string> uids;
  // The alarms run from 06:00 to 06:59 and on to 07:09 (i = 60 gives 07:00). Each repeats on seven
  // days, hence 70 * 7 = 490 notifications, and a distinct time per alarm lets the timers be told
  // apart below.
  for (int i = 0; i < 70; ++i)
    uids.push_back(addAlarm(6 + i / 60, i % 60, "1,2,3,4,5,6,7", "Daily" + std::to_string(i)));
  AlarmManager::doRenewalLocalNotificationWithIndex(3);
  ASSERT_EQ(keys().size(), 490u);
  Application::shared().terminate();
  SettingUpdater::resetForTesting(); // the program is closed: nobody sees the zone change
  ServiceManagerKit::settle();

  // The first alarm's Tuesday timer starts the program with the system in New York.
  TimeZone::setDefaultTimeZone(*TimeZone::named("America/New_York"));
  // The moment the 06:00 alarm's notification is due in UTC; in New York it is 01:00:02.
  Clock::setVirtualNow(wall(2026, 12, 15, 6, 0, 2, "UTC"));
  double launchedAt = Clock::now();
  auto wallStart = std::chrono::steady_clock::now();
  LaunchOptions options;
  options.localNotification = make<LocalNotification>();
  options.localNotification->identifier = uids[0] + ":3";
  AlarmManager::sharedAlarmManager()->resetForTesting();
  Log::clear();
  launch(options);
  recordRings();
  advance(0.8);
  // It rings at once, on the program's clock; the rebuild for the new zone comes after it (the
  // log below). The time a whole start takes to this ring is bench_flat_cost's ("zone change: to
  // the ring"); on the wall clock this bound only catches a ring that waited for good.
  double wallToRing = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
  ASSERT_EQ(rungUids(), std::vector<std::string>{uids[0] + ":3"});
  EXPECT_LE(rings.front().at - launchedAt, 4.0);
  EXPECT_LT(wallToRing, 40.0);
  EXPECT_EQ(saved(), Value("UTC"));
  EXPECT_TRUE(logLines("the time zone changed").empty()) << "the rebuild came before the ring";
  // Empties the recorded calls, so that the count below covers the rebuild alone.
  manager.takeCalls();

  // Then the notifications and their timers follow the new zone, in one set of calls.
  advance(0.5);
  EXPECT_EQ(saved(), Value("America/New_York"));
  EXPECT_EQ(logLines("SettingUpdater: the time zone changed from UTC to America/New_York").size(), 1u);
  EXPECT_EQ(keys().size(), 490u);
  // Counts calls by their first word. A second call with the same verb fails, so the 490 timers
  // cannot be handled one by one.
  std::map<std::string, int> verbs;
  for (const auto &call : manager.takeCalls())
    EXPECT_EQ(++verbs[call.substr(0, call.find(' '))], 1) << call;
  static const char *const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  for (int i = 0; i < 70; ++i)
    for (int weekday = 1; weekday <= 7; ++weekday) {
      auto n = make<LocalNotification>();
      n->identifier = uids[size_t(i)] + ":" + std::to_string(weekday);
      n->fireDate = Clock::now();
      auto u = UserServiceManager::shared().unitFor(*n);
      ASSERT_TRUE(u);
      // For i = 60 and weekday 3 the text is Tue *-*-* 07:00:02 America/New_York: the wall clock
      // stays as set and the zone is spelled out.
      char event[64];
      std::snprintf(event, sizeof event, "%s *-*-* %02d:%02d:02 America/New_York", days[weekday - 1],
                    6 + i / 60, i % 60);
      EXPECT_EQ(manager.field(u->name + ".timer", "OnCalendar"), event) << n->identifier;
    }
}

TEST_F(TimeZoneWatchTest, TheOneTimeStampingKeepsEachAlarmsState) {
  start();
  std::string on = addAlarm(7, 0, "2", "On");
  std::string off = addAlarm(8, 0, "2", "Off", false);
  // Rows of an older version: no offset, and the stamping not done yet.
  for (const auto &uid : {on, off})
    row("Alarm", uid)->setValueForKey("secondsFromGMT", Value());
  app->saveContext();
  // Cleared because a launch that finds this flag set stamps nothing, as the last part of the test
  // shows.
  Settings::standard().set("DatabaseTimeZoneUpdateState", false);
  Application::shared().terminate();

  relaunch();
  EXPECT_EQ(Settings::standard().get("DatabaseTimeZoneUpdateState"), Value(true));
  // 3600 seconds is Berlin's one hour ahead of GMT in winter.
  EXPECT_EQ(row("Alarm", on)->valueForKey("secondsFromGMT"), Value(3600));
  EXPECT_EQ(row("Alarm", off)->valueForKey("secondsFromGMT"), Value(3600));
  EXPECT_TRUE(isOn(on));
  EXPECT_FALSE(isOn(off));

  // Done once: a later launch stamps nothing.
  row("Alarm", off)->setValueForKey("secondsFromGMT", Value());
  app->saveContext();
  Application::shared().terminate();
  relaunch();
  EXPECT_TRUE(row("Alarm", off)->valueForKey("secondsFromGMT").isNil());
}

} // namespace
