/*
 * Drives LarkwaveAppDelegate through launches and delivered notifications and checks what it
 * leaves in the settings, the log, the badge and the schedule. Most tests run in this process with
 * a clock they advance themselves, and read the order of the ring's steps from the log. A
 * notification passed in the launch options rings after a delay, while one received by the running
 * program is judged by its fire time and by whether that firing has rung already. The last test
 * starts the real program several times on one home folder to see alarms restored from their
 * notifications.
 */
#include "ProgramProcess.h"
#include "SandboxFixture.h"
#include "ServiceManagerKit.h"

#include "Classes/core/LarkwaveAppDelegate.h"
#include "Platform/device/Application.h"
#include "Platform/device/FiringLedger.h"

#include <filesystem>
#include <string>

#include "Classes/alarm/AlarmManager.h"
#include "Classes/alarm/DataManager.h"
#include "Classes/alarm/DetailSet.h"
#include "Classes/core/BaseCommon.h"
#include "Classes/mainscreen/MainViewController.h"
#include "Platform/base/FileManager.h"
#include "Platform/base/Log.h"
#include "Platform/base/RunLoop.h"
#include "Platform/base/Sandbox.h"
#include "Platform/base/Settings.h"
#include "Platform/device/LocalNotification.h"
#include "Platform/device/LocalNotificationCenter.h"
#include "Platform/ui/NavigationController.h"

namespace {
Value setting(const char *key) { return Settings::standard().get(key); }

// The AlarmKey is the alarm's uid, a colon and a number, as in "alarmDB_K:3"; the delegate learns
// from it which alarm to ring.
Ref<LocalNotification> notificationWithKey(const std::string &key) {
  auto n = make<LocalNotification>();
  n->alertBody = "Wake";
  n->userInfo = Value::dictionary({{"AlarmKey", key}});
  return n;
}

class LarkwaveAppDelegateTest : public AppFixture {};
} // namespace

TEST_F(LarkwaveAppDelegateTest, FirstLaunchWritesFirstRunAndEveryLaunchSettings) {
  launch();
  // Holds one setting and the value it must have right after the very first launch.
  struct Expect {
    const char *key;
    Value value;
  } expected[] = {
      {"doinitialize", true},
      {"clickSoundLock", true},
      {"wifiOnly", true},
      {"mainBrightValue", 0.0},
      {"updateMainBright", true},
      {"radioFavoriteInitState", false},
      {"updateState", false},
      {"screenLock", false},
      {"GLOBALProximityMonitoringEnabled", false},
      {"globelNowAlarmState", false},
      {"updateRemoteControl", true},
      {"remoteMode", false},
      {"radioCurrentChannelCountry", ""},
      {"alarmOffAsRemoteControl", false},
      {"iCloudUpdate", true},
      {"iCloudState", false},
      {"iCloudFavoriteState", true},
      {"iCloudManualChannelState", true},
      {"backgroundAlarm", "background_0"},
      {"howToPlayAlarm", "howToAlarm_1"},
      {"useCurrentThemeID", "theme_01"},
  };
  for (auto &e : expected)
    EXPECT_EQ(setting(e.key), e.value) << e.key;
  // Equality of values is not enough here: the stored type must be a boolean and a real number
  // too.
  EXPECT_TRUE(setting("doinitialize").isBool());
  EXPECT_TRUE(setting("mainBrightValue").isReal());
  EXPECT_TRUE(setting("localNotificationUID").isNil());
  EXPECT_TRUE(FileManager::fileExists(Sandbox::documentsDirectory() + "/Larkwave.sqlite"));

  // The first screen fetches the first-run pack, then hands over to the main screen.
  ASSERT_TRUE(RunLoop::main().runUntilCondition([&] { return app->mainController() != nullptr; }, 60));
  // The main screen replaces the first one instead of being pushed on top, so there is nothing to
  // go back to.
  EXPECT_EQ(app->rootNavController()->viewControllers().size(), 1u);
  EXPECT_EQ(app->rootNavController()->topViewController(), app->mainController());
  // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(app->mainController()->description().rfind("<MainViewController", 0), 0u);
}

TEST_F(LarkwaveAppDelegateTest, LaterLaunchesKeepTheUsersChoices) {
  launch();
  // The first two values are the opposite of the first-run ones, so a launch that wrote its
  // defaults again would show. The other two belong to the settings that every launch resets.
  Settings::standard().set("wifiOnly", false);
  Settings::standard().set("clickSoundLock", false);
  Settings::standard().set("radioCurrentChannelCountry", "Korea");
  Settings::standard().set("localNotificationUID", "alarmDB_x:2");
  Application::shared().terminate();

  launch();
  EXPECT_EQ(setting("wifiOnly"), Value(false));
  EXPECT_EQ(setting("clickSoundLock"), Value(false));
  // Every-launch values are written again.
  EXPECT_EQ(setting("radioCurrentChannelCountry"), Value(""));
  EXPECT_TRUE(setting("localNotificationUID").isNil());
}

TEST_F(LarkwaveAppDelegateTest, OneTimeResetsRunOnceOnOlderInstallations) {
  launch();
  Settings::standard().set("mainBrightValue", 0.5);
  Settings::standard().set("updateMainBright", Value()); // written before the flag existed
  // The first launch has already set this value's own flag, so its reset must not run again, while
  // the brightness, whose flag was just removed, is reset once more.
  Settings::standard().set("remoteMode", true);
  launch();
  EXPECT_EQ(setting("mainBrightValue"), Value(0.0));
  EXPECT_EQ(setting("remoteMode"), Value(true)); // guarded by "updateRemoteControl"
}

TEST_F(LarkwaveAppDelegateTest, NotificationLaunchRingsThreeStepsLater) {
  auto alarms = AlarmManager::sharedAlarmManager();
  LaunchOptions options;
  // The "snooze_" prefix of the key is what switches snooze mode on; the launch with
  // "alarmDB_ABC:2" further down leaves it off.
  options.localNotification = notificationWithKey("snooze_alarmDB_ABC:0");
  launch(options);
  EXPECT_TRUE(app->isHavingLaunchOptions());
  EXPECT_EQ(setting("snoozeModeOn"), Value(true));
  EXPECT_EQ(alarms->alarmUid(), "snooze_alarmDB_ABC:0");
  EXPECT_EQ(alarms->currentAlarmUID(), "snooze_alarmDB_ABC:0");
  // The launch notes the alarm's uid at once, but the ring itself waits for the run loop.
  EXPECT_TRUE(logLines("AlarmManager doShowAlarmOnView").empty());

  // The two advances close in on the delay from both sides: nothing at 0.79 s, the whole ring at
  // 0.8 s.
  advance(0.79);
  EXPECT_TRUE(logLines("AlarmManager before").empty());
  advance(0.01);
  auto steps = logLines("AlarmManager");
  std::vector<std::string> ringSteps;
  // Collects the three step names in the order in which the log holds them, so a step that is
  // swapped, missing or repeated fails the comparison.
  for (auto &l : steps)
    for (const char *s : {"beforeRingAlarmSetting", "doMoveToRootNavController", "doShowAlarmOnView"})
      if (l.find(s) != std::string::npos)
        ringSteps.push_back(s);
  EXPECT_EQ(ringSteps, (std::vector<std::string>{"beforeRingAlarmSetting", "doMoveToRootNavController",
                                                 "doShowAlarmOnView"}));
  EXPECT_TRUE(app->isHavingLaunchOptions());
  // One second after the launch the flag is cleared, and the clean-up that a plain launch does has
  // still not run.
  advance(0.2);
  EXPECT_FALSE(app->isHavingLaunchOptions());
  EXPECT_TRUE(logLines("alarmReSetWhenNoRepeatState").empty());
}

// A ring is recorded when it is decided: the notification that started the program rings 0.8 s
// later, and its hand-over or its delivery meanwhile is not rung a second time.
TEST_F(LarkwaveAppDelegateTest, AFiringDecidedAMomentBeforeIsNotRungAgainByItsHandOverOrItsNotification) {
  for (bool handOver : {true, false}) {
    SCOPED_TRACE(handOver ? "hand-over" : "notification");
    launch();
    Value alarm = DataManager::getTempAlarmData();
    alarm.set("alarmUID", "alarmDB_K");
    ASSERT_TRUE(DataManager::createAlarmData(alarm));
    Application::shared().terminate();
    auto n = notificationWithKey("alarmDB_K:0");
    // The firing is one second old, so it is due when the program starts.
    n->fireDate = Clock::now() - 1;
    LaunchOptions options;
    options.localNotification = n;
    Log::clear();
    launch(options);
    // At 0.3 s the ring is decided but not yet shown, which is the gap that this test is about.
    advance(0.3);
    if (handOver) {
      // The hand-over is refused, and the text returned gives the reason.
      EXPECT_EQ(LocalNotificationCenter::shared().receiveHandedOver("alarmDB_K:0"),
                "it had rung the notification alarmDB_K:0 already");
    } else {
      app->application_didReceiveLocalNotification(Application::shared(), n);
    }
    // Takes the clock to 1.8 s, well past the delayed ring, so a second ring would have shown in
    // the log by now.
    advance(1.5);
    EXPECT_EQ(logLines("AlarmManager doShowAlarmOnView").size(), 1u);
    EXPECT_TRUE(AlarmManager::sharedAlarmManager()->ringingView());
    Application::shared().terminate();
    AlarmManager::sharedAlarmManager()->resetForTesting();
    // The second round uses the same key, so the clock must pass the span within which two firings
    // count as one; otherwise its ring would be taken for the first round's.
    advance(FiringLedger::kSameFiring + 1);
  }
}

TEST_F(LarkwaveAppDelegateTest, AlarmNotificationLaunchIsNoSnoozeAndPlainLaunchCleansUp) {
  LaunchOptions options;
  options.localNotification = notificationWithKey("alarmDB_ABC:2");
  launch(options);
  EXPECT_EQ(setting("snoozeModeOn"), Value(false));

  // A launch without a notification runs the clean-up of alarms that don't repeat, which the
  // notification launch above skips in its own test.
  launch();
  EXPECT_FALSE(app->isHavingLaunchOptions());
  EXPECT_FALSE(logLines("alarmReSetWhenNoRepeatState").empty());
}

TEST_F(LarkwaveAppDelegateTest, LaunchNotificationWithoutKeyRingsNothing) {
  LaunchOptions options;
  options.localNotification = notificationWithKey("");
  launch(options);
  advance(2);
  EXPECT_TRUE(logLines("doShowAlarmOnView").empty());
  EXPECT_TRUE(app->isHavingLaunchOptions()); // stays set for the life of the process
}

// application:didReceiveLocalNotification: a firing that is due rings when no alarm rings (one
// handed in an hour early does not); a firing rung already is ignored outright.
TEST_F(LarkwaveAppDelegateTest, ReceivedNotificationFollowsModeStateAndKey) {
  // One delivery with its expected outcome. When clearsBadge is set, the badge must go to 0 and
  // the notification must leave the schedule; otherwise both must stay.
  struct Case {
    bool multitasking;
    ApplicationState state;
    const char *rungKey; // the firing rang a moment before
    double fireIn;       // its moment, from now
    bool rings;
    bool clearsBadge;
  } cases[] = {
      {true, ApplicationState::Active, "", 3600, false, true},
      {true, ApplicationState::Inactive, "", 3600, false, true},
      {false, ApplicationState::Active, "", 3600, false, true},
      {false, ApplicationState::Inactive, "", 3600, false, true},
      {false, ApplicationState::Inactive, "alarmDB_K:3", -1, false, false}, // the same firing again
      {false, ApplicationState::Inactive, "", -1, true, true}, // last: it leaves the alarm ringing
  };
  // The short advance lets the application become active, the state from which each case starts.
  launch();
  advance(0.1);
  // The notification's alarm exists (one whose row is gone rings in every mode).
  Value alarm = DataManager::getTempAlarmData();
  alarm.set("alarmUID", "alarmDB_K");
  ASSERT_TRUE(DataManager::createAlarmData(alarm));
  auto &application = Application::shared();
  for (auto &c : cases) {
    // "background_0" stands for multitasking mode and "background_1" for the other one.
    DetailSet::saveSetBackgroundAlarm(c.multitasking ? "background_0" : "background_1");
    // Records the firing at the same moment as the fire date set below, one second ago, so the
    // delivery is recognised as the one already rung.
    if (c.rungKey[0])
      AlarmManager::noteRinging(c.rungKey, Clock::now() - 1);
    auto n = notificationWithKey("alarmDB_K:3");
    n->fireDate = Clock::now() + c.fireIn;
    application.scheduleLocalNotification(n);
    // Starts from a badge of 1, so that both clearing it and leaving it alone can be seen.
    application.setApplicationIconBadgeNumber(1);
    Log::clear();
    // Call the delegate as the platform does, in the state of the case.
    if (c.state == ApplicationState::Inactive)
      application.resignActive();
    app->application_didReceiveLocalNotification(application, n);
    if (c.state == ApplicationState::Inactive)
      application.becomeActive();
    // For the firing already rung, nothing may happen at all: no ring, the badge still 1 and the
    // notification still scheduled.
    EXPECT_EQ(!logLines("doShowAlarmOnView").empty(), c.rings) << c.multitasking << " " << c.rungKey;
    EXPECT_EQ(application.applicationIconBadgeNumber() == 0, c.clearsBadge);
    EXPECT_EQ(application.scheduledLocalNotifications().empty(), c.clearsBadge);
    if (c.rings) {
      EXPECT_TRUE(setting("localNotificationUID").isNil());
    }
    // A case that leaves its notification scheduled must not spoil the count of the next one.
    application.cancelAllLocalNotifications();
    if (c.rungKey[0])
      advance(FiringLedger::kSameFiring + 1); // the next case's firing is another
  }
}

TEST_F(LarkwaveAppDelegateTest, ADeliveredWeeklyNotificationKeepsItsLaterFirings) {
  launch();
  auto &application = Application::shared();
  auto weekly = notificationWithKey("alarmDB_W:2");
  weekly->fireDate = Clock::now() + 3600;
  weekly->timeZone = "Europe/Berlin";
  // The weekly repeat makes the difference: the one-shot notifications in the test above leave the
  // schedule on delivery, but this one has firings to come.
  weekly->repeatInterval = RepeatInterval::Week;
  application.scheduleLocalNotification(weekly);
  app->application_didReceiveLocalNotification(application, weekly);
  EXPECT_EQ(application.scheduledLocalNotifications().size(), 1u);
}

// A sync or restore tool renames an older copy of the store, from before two alarms were made,
// over the live one: the next start makes both again from their notifications, with their own
// names and sounds, and says so in one line.
TEST(LarkwaveAppDelegateProgramTest, AlarmsAnOlderStoreLacksAreMadeAgainFromTheirNotifications) {
  ServiceManagerKit manager;
  std::string dir = makeTempDir("larkwave-older-store");
  std::string home = dir + "/home";
  // Runs the program once on the same home folder: it waits for the update screen to report,
  // carries out the commands, quits and must exit with 0. The virtual clock starts at 06:00 in
  // every run, so the alarms at 07:00 and 08:00 are still ahead each time.
  auto run = [&](const std::string &commands, std::string *out = nullptr, std::string *err = nullptr) {
    ProgramProcess p;
    ASSERT_TRUE(p.start(ProgramProcess::command(
        {"--home", home, "--clock", "virtual=2026-12-15T06:00:00", "--tz", "Europe/Berlin", "--console"})));
    p.write("until \"CUpdateViewController didCheckUpdate\" 120\n" + commands + "quit\n");
    EXPECT_EQ(p.wait(120), 0) << p.err;
    if (out)
      *out = p.out;
    if (err)
      *err = p.err;
  };
  namespace fs = std::filesystem;
  std::string store = home + "/Documents/Larkwave.sqlite";
  // The first run only creates the store. This copy without the two alarms is kept as the older
  // one.
  run("");
  ASSERT_TRUE(fs::exists(store));
  fs::create_directories(dir + "/older");
  // SQLite may keep committed rows in the -wal file, so the store is copied with its companions,
  // as far as they exist.
  for (const char *part : {"", "-wal", "-shm"})
    if (fs::exists(store + part))
      fs::copy_file(store + part, dir + "/older/Larkwave.sqlite" + part);
  std::string listed;
  run("alarm add 07:00 alarmUID=\"alarmDB_OLDER1\" alarmName=\"First\" alarmSoundName=\"A_08\"\n"
      "alarm add 08:00 alarmUID=\"alarmDB_OLDER2\" alarmName=\"Second\"\nnotifications\n",
      &listed);
  // Without the scheduled notification there would be nothing to restore from, so the test stops
  // here if it is missing.
  ASSERT_NE(listed.find("AlarmKey=\"alarmDB_OLDER2:0\""), std::string::npos) << listed;
  // All three live parts go, even where the older copy has no counterpart: a -wal left over from
  // the newer store doesn't belong to the older file.
  for (const char *part : {"", "-wal", "-shm"}) {
    fs::remove(store + part);
    if (fs::exists(dir + "/older/Larkwave.sqlite" + part))
      fs::rename(dir + "/older/Larkwave.sqlite" + part, store + part);
  }
  std::string rows, err;
  run("rows Alarm\n", &rows, &err);
  EXPECT_NE(rows.find("uid=\"alarmDB_OLDER1\" name=\"First\""), std::string::npos) << rows;
  EXPECT_NE(rows.find("uid=\"alarmDB_OLDER2\" name=\"Second\""), std::string::npos) << rows;
  // The sound name shows that the alarm's own details came back, and not just a row with its uid.
  EXPECT_NE(rows.find("soundName=\"A_08\""), std::string::npos) << rows;
  std::string said = "larkwave: 2 alarms missing from the store were made again from their notifications\n";
  size_t at = err.find(said);
  EXPECT_NE(at, std::string::npos) << err;
  // Searching on from just after the first match proves that the line is printed once and not for
  // each alarm.
  EXPECT_EQ(err.find(said, at + 1), std::string::npos) << err;
  std::error_code ec;
  fs::remove_all(dir, ec);
}
