#include "AudioTestKit.h"
#include "SandboxFixture.h"

#include "Classes/alarm/AlarmData.h"
#include "Classes/alarm/AlarmLocalNotification.h"
#include "Classes/alarm/AlarmManager.h"
#include "Classes/alarm/DataManager.h"
#include "Classes/core/CoreDataManager.h"
#include "Classes/core/LarkwaveAppDelegate.h"
#include "Platform/base/RunLoop.h"
#include "Platform/base/Settings.h"
#include "Platform/base/TimeZone.h"
#include "Platform/device/Application.h"

#include "Classes/alarm/AudioSessionControlTower.h"
#include "Classes/alarm/AvSoundPlayer.h"
#include "Classes/alarm/CAlarmOnViewControl_iPhone.h"
#include "Classes/alarm/DetailSet.h"
#include "Classes/core/BaseCommon.h"
#include "Classes/mainscreen/MainViewController.h"
#include "Platform/audio/SystemVolume.h"
#include "Platform/base/NotificationCenter.h"
#include "Platform/ui/Screen.h"
#include "Platform/ui/View.h"

namespace {

class WatcherTest : public AlarmFixture {};

// 2026-12-15 is a Tuesday; 2026-12-19 a Saturday.

TEST_F(WatcherTest, RingsTheNearestAlarmAtItsSecondAndArmsTheNextOneSecondLater) {
  start();
  // Daily, so that stopping its ring leaves it on.
  std::string seven = addAlarm(7, 0, "1,2,3,4,5,6,7");
  std::string half = addAlarm(7, 30);
  advanceTo(wall(2026, 12, 15, 6, 59, 30));
  watcher()->startAlarmManager();
  EXPECT_EQ(watcher()->alarmUid(), seven);
  EXPECT_TRUE(watcher()->isChecking());

  advanceTo(wall(2026, 12, 15, 6, 59, 59) + 0.999);
  EXPECT_TRUE(rings.empty());
  advanceTo(wall(2026, 12, 15, 7, 0, 0));
  ASSERT_EQ(rungUids(), std::vector<std::string>{seven});
  EXPECT_EQ(rings[0].at, wall(2026, 12, 15, 7, 0, 0));
  EXPECT_TRUE(AlarmManager::isAlarmOnState());
  EXPECT_EQ(watcher()->currentAlarmUID(), seven);
  EXPECT_FALSE(watcher()->isChecking()); // stopped while the ring starts
  // The ring asks for the user's attention (the desktop raises the window) with the alarm's
  // name and time, until it is stopped.
  Application::Attention attention = Application::shared().userAttention();
  EXPECT_TRUE(attention.active);
  EXPECT_EQ(attention.text.rfind("Wake ", 0), 0u) << attention.text;
  EXPECT_NE(attention.text.find("7:00"), std::string::npos) << attention.text;

  advanceTo(wall(2026, 12, 15, 7, 0, 1));
  EXPECT_EQ(watcher()->alarmUid(), half);
  EXPECT_EQ(*watcher()->armedMoment(), wall(2026, 12, 15, 7, 30, 0));
  stopRing();
  EXPECT_FALSE(Application::shared().userAttention().active);
  advanceTo(wall(2026, 12, 15, 7, 30, 0));
  EXPECT_EQ(rungUids(), (std::vector<std::string>{seven, half}));
  // After its ring the first alarm waits for tomorrow.
  advanceTo(wall(2026, 12, 15, 7, 30, 1));
  EXPECT_EQ(watcher()->alarmUid(), seven);
  EXPECT_EQ(*watcher()->armedMoment(), wall(2026, 12, 16, 7, 0, 0));
}

TEST_F(WatcherTest, AnAlarmInTheCurrentSecondIsDueAndOneASecondAgoWaitsADay) {
  start();
  std::string seven = addAlarm(7, 0);
  advanceTo(wall(2026, 12, 15, 7, 0, 0));
  watcher()->startAlarmManager();
  EXPECT_EQ(*watcher()->armedMoment(), wall(2026, 12, 15, 7, 0, 0));
  advance(1);
  EXPECT_EQ(rungUids(), std::vector<std::string>{seven});

  rings.clear();
  AlarmManager::sharedAlarmManager()->resetForTesting();
  recordRings();
  Clock::setVirtualNow(wall(2026, 12, 16, 7, 0, 0)); // a day on, at once
  advanceTo(wall(2026, 12, 16, 7, 0, 1));
  watcher()->startAlarmManager();
  EXPECT_EQ(*watcher()->armedMoment(), wall(2026, 12, 17, 7, 0, 0));
}

TEST_F(WatcherTest, AWeekdayAlarmStaysSilentOnSaturdayAndTheOneShotRings) {
  start(wall(2026, 12, 19, 6, 59, 58));
  std::string weekdays = addAlarm(7, 0, "2,3,4,5,6");
  std::string oneShot = addAlarm(9, 0);
  watcher()->startAlarmManager();
  EXPECT_EQ(watcher()->alarmUid(), oneShot);
  advanceTo(wall(2026, 12, 19, 7, 0, 5));
  EXPECT_TRUE(rings.empty());
  advanceTo(wall(2026, 12, 19, 9, 0, 0));
  EXPECT_EQ(rungUids(), std::vector<std::string>{oneShot});
  // Closing the ring switches the one-shot alarm off; Monday it is the weekday alarm's turn.
  stopRing();
  EXPECT_FALSE(isOn(oneShot));
  Clock::setVirtualNow(wall(2026, 12, 21, 6, 59, 50)); // the clock jumps; the watcher goes on
  advanceTo(wall(2026, 12, 21, 7, 0, 0));
  EXPECT_EQ(rungUids(), (std::vector<std::string>{oneShot, weekdays}));
}

TEST_F(WatcherTest, OfTwoAlarmsInOneMinuteTheOneDueTodayRings) {
  start(wall(2026, 12, 15, 6, 59, 0)); // Tuesday
  // The weekly alarm (Monday only) sorts first: uids come in descending order.
  std::string monday = addAlarm(7, 0, "2", "Monday", true, "alarmDB_FFFF");
  std::string today = addAlarm(7, 0, "0", "Today", true, "alarmDB_0000");
  watcher()->startAlarmManager();
  EXPECT_EQ(watcher()->alarmUid(), today);
  advanceTo(wall(2026, 12, 15, 7, 0, 2));
  EXPECT_EQ(rungUids(), std::vector<std::string>{today});
  (void)monday;
}

TEST_F(WatcherTest, EqualMomentsGoToTheFirstInFetchOrder) {
  start();
  addAlarm(7, 0, "0", "A", true, "alarmDB_AAAA");
  addAlarm(7, 0, "0", "B", true, "alarmDB_BBBB");
  watcher()->startAlarmManager();
  EXPECT_EQ(watcher()->alarmUid(), "alarmDB_BBBB");
}

TEST_F(WatcherTest, SnoozeAgainstAlarm) {
  struct Case {
    int snoozeMin, snoozeSec; // due on the 15th at 07:snoozeMin:snoozeSec
    bool snoozeWins;
  } cases[] = {
      {5, 10, false}, // 70 s against the alarm's 60 s
      {5, 0, false},  // a tie goes to the alarm
      {4, 50, true},  // nearer
  };
  start();
  std::string alarm = addAlarm(7, 5);
  advanceTo(wall(2026, 12, 15, 7, 4, 0));
  for (const auto &c : cases) {
    double due = wall(2026, 12, 15, 7, c.snoozeMin, c.snoozeSec);
    std::string snooze = addSnooze("alarmDB_OTHER", due - 300, 300);
    watcher()->startAlarmManager();
    EXPECT_EQ(watcher()->alarmUid(), c.snoozeWins ? snooze : alarm) << c.snoozeMin << ":" << c.snoozeSec;
    EXPECT_EQ(AlarmManager::checkSnoozeModeOn(), c.snoozeWins);
    EXPECT_EQ(watcher()->snoozeAlarmSec(), c.snoozeWins ? (unsigned long)c.snoozeSec : 0ul);
    DataManager::deleteSnoozeDatabase(snooze);
  }
}

TEST_F(WatcherTest, ASnoozeRingsAtItsSecondEvenWithTheGlobalSwitchOff) {
  start();
  double snoozedAt = wall(2026, 12, 15, 6, 59, 0);
  std::string snooze = addSnooze("alarmDB_X", snoozedAt, 1800); // due 07:29:00
  AlarmManager::saveToGlobalAlarmState(false);
  watcher()->startAlarmManager();
  EXPECT_TRUE(watcher()->isChecking());
  EXPECT_EQ(watcher()->alarmRepeat(), "0");
  EXPECT_EQ(*watcher()->armedMoment(), snoozedAt + 1800);
  // A start just before it (the main screen reappearing) keeps it.
  advanceTo(snoozedAt + 1799);
  watcher()->startAlarmManager();
  advanceTo(snoozedAt + 1800);
  EXPECT_EQ(rungUids(), std::vector<std::string>{snooze});
  // Its notification fires a second later and may be opened after a start: the row is still
  // there for the ringing screen, and it is not armed again.
  advanceTo(snoozedAt + 1801.5);
  watcher()->startAlarmManager();
  EXPECT_TRUE(row("Snooze", snooze));
  EXPECT_FALSE(watcher()->isChecking());
}

TEST_F(WatcherTest, AStaleSnoozeIsDeletedWithItsNotificationAndNotRung) {
  start();
  double snoozedAt = wall(2026, 12, 15, 6, 20, 0);
  std::string snooze = addSnooze("alarmDB_X", snoozedAt, 300); // was due at 06:25:00
  // Its moment passed while nobody watched; 30 minutes after it, it is stale.
  advanceTo(wall(2026, 12, 15, 6, 54, 59));
  watcher()->startAlarmManager();
  EXPECT_TRUE(row("Snooze", snooze));
  EXPECT_FALSE(watcher()->isAlarmManagerOn()); // over, and not armed for tomorrow
  advanceTo(wall(2026, 12, 15, 6, 55, 1));
  watcher()->startAlarmManager();
  EXPECT_FALSE(row("Snooze", snooze));
  advanceTo(wall(2026, 12, 16, 7, 0, 0));
  EXPECT_TRUE(rings.empty());
}

// A busy or frozen main thread holds the watcher's tick back (the clock moves on while no timer
// fires): the ring comes late up to half an hour after its moment, an alarm's as a snooze's, and
// the notification that follows does not ring it a second time; later than that it is not rung.
TEST_F(WatcherTest, ATickHeldBackRingsLateWhileItsAlarmIsStillDueAndOnlyOnce) {
  struct Case {
    const char *name;
    bool snooze;
    double blockedUntil;
    bool rings;
  } cases[] = {
      {"80 s late", false, wall(2026, 12, 15, 7, 1, 20), true},
      {"29 minutes late", false, wall(2026, 12, 15, 7, 29, 0), true},
      {"35 minutes late (the program stopped)", false, wall(2026, 12, 15, 7, 35, 0), false},
      {"late in the evening", false, wall(2026, 12, 15, 23, 59, 0), false},
      {"the next day", false, wall(2026, 12, 16, 0, 0, 30), false},
      {"a snooze 20 minutes late", true, wall(2026, 12, 15, 7, 20, 0), true},
      {"a stale snooze", true, wall(2026, 12, 15, 7, 31, 0), false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    start(wall(2026, 12, 15, 6, 59, 0));
    std::string uid = c.snooze ? addSnooze("alarmDB_L", wall(2026, 12, 15, 6, 55, 0), 300) : addAlarm(7, 0);
    if (c.snooze)
      AlarmLocalNotification::makeUpSnoozeLocalNotificationWithName_withUID_time_alarmTime(
          "Wake", uid, wall(2026, 12, 15, 7, 0, 0), wall(2026, 12, 15, 7, 0, 0));
    else
      AlarmManager::doRenewalLocalNotificationWithIndex(3);
    watcher()->startAlarmManager();
    advanceTo(wall(2026, 12, 15, 6, 59, 59));
    Clock::setVirtualNow(c.blockedUntil);
    advance(5); // the tick, then the notification
    EXPECT_EQ(rungUids(), c.rings ? std::vector<std::string>{uid} : std::vector<std::string>{});
    if (c.rings) {
      stopRing();
      advance(3);
      EXPECT_EQ(rungUids().size(), 1u) << "rung once";
    }
    CoreDataManager::sharedCoreDataManager()->deleteItemWithDatabase_withUid("Alarm", "");
    CoreDataManager::sharedCoreDataManager()->deleteItemWithDatabase_withUid("Snooze", "");
    Application::shared().cancelAllLocalNotifications();
    rings.clear();
    Application::shared().terminate();
  }
}

// A notification whose alarm the watcher did not ring (it was not watching) rings it; one the
// watcher rang does not ring again after that ring was stopped.
TEST_F(WatcherTest, ANotificationRingsTheAlarmTheWatcherDidNotRing) {
  start(wall(2026, 12, 15, 6, 59, 0));
  std::string uid = addAlarm(7, 0);
  AlarmManager::doRenewalLocalNotificationWithIndex(3);
  watcher()->stopAlarmManager();
  advanceTo(wall(2026, 12, 15, 7, 0, 5));
  EXPECT_EQ(rungUids(), std::vector<std::string>{uid + ":0"}) << "by its notification at 07:00:02";
  stopRing();
  // Weekly from tomorrow, watched: the watcher rings it and the stop comes before its notification.
  std::string daily = addAlarm(7, 30, "1,2,3,4,5,6,7", "Daily");
  AlarmManager::doRenewalLocalNotificationWithIndex(3);
  watcher()->startAlarmManager();
  advanceTo(wall(2026, 12, 15, 7, 30, 0) + 0.5);
  ASSERT_EQ(rungUids(), (std::vector<std::string>{uid + ":0", daily}));
  auto screen = cast<CAlarmOnViewControl_iPhone>(watcher()->ringingView());
  ASSERT_TRUE(screen);
  AlarmManager::sharedAlarmManager()->removeShowAlarmOnview();
  Settings::standard().set("globelNowAlarmState", false);
  advance(5);
  EXPECT_EQ(rungUids(), (std::vector<std::string>{uid + ":0", daily}))
      << "its notification does not ring it again";
  // A notification left behind by an alarm switched off rings nothing.
  std::string off = addAlarm(8, 0, "0", "Off");
  AlarmManager::doRenewalLocalNotificationWithIndex(3);
  DataManager::updateAlarmStateWithUID_withState(off, false);
  watcher()->stopAlarmManager();
  advanceTo(wall(2026, 12, 15, 8, 0, 5));
  EXPECT_EQ(rungUids(), (std::vector<std::string>{uid + ":0", daily}));
}

TEST_F(WatcherTest, WithTheGlobalSwitchOffAnAlarmIsArmedButNotWatched) {
  start();
  std::string seven = addAlarm(7, 0);
  AlarmManager::saveToGlobalAlarmState(false);
  watcher()->startAlarmManager();
  EXPECT_TRUE(watcher()->isAlarmManagerOn());
  EXPECT_EQ(watcher()->alarmUid(), seven);
  EXPECT_FALSE(watcher()->isChecking());
  advanceTo(wall(2026, 12, 15, 7, 0, 5));
  EXPECT_TRUE(rings.empty());
}

TEST_F(WatcherTest, RemoteControlModeWatchesNothing) {
  start();
  addAlarm(7, 0);
  watcher()->startAlarmManager();
  EXPECT_TRUE(watcher()->isChecking());
  Settings::standard().set("remoteMode", true);
  watcher()->startAlarmManager();
  EXPECT_FALSE(watcher()->isChecking());
  EXPECT_FALSE(watcher()->isAlarmManagerOn());
  advanceTo(wall(2026, 12, 15, 7, 0, 5));
  EXPECT_TRUE(rings.empty());
}

TEST_F(WatcherTest, TicksAsTheClocksSecondsBeginAndSearchesAgainWhenTheClockIsSet) {
  start();
  std::string early = addAlarm(6, 30);
  std::string seven = addAlarm(7, 0);
  // Started in the middle of a second, the watcher still ticks as each second begins.
  advanceTo(wall(2026, 12, 15, 6, 45, 0) + 0.37);
  watcher()->startAlarmManager();
  EXPECT_EQ(watcher()->alarmUid(), seven);
  advanceTo(wall(2026, 12, 15, 7, 0, 0));
  ASSERT_EQ(rungUids(), std::vector<std::string>{seven});
  EXPECT_EQ(rings[0].at, wall(2026, 12, 15, 7, 0, 0));
  stopRing();

  // The clock is set back to 06:29:50.6 (tomorrow's 07:00 armed): the tick would wait for its
  // old second; told of the change, the watcher arms 06:30 and rings it as its second begins.
  advanceTo(wall(2026, 12, 15, 7, 0, 2));
  Clock::setVirtualNow(wall(2026, 12, 15, 6, 29, 50) + 0.6);
  NotificationCenter::defaultCenter().post(Clock::DidChangeNotification);
  EXPECT_EQ(watcher()->alarmUid(), early);
  advanceTo(wall(2026, 12, 15, 6, 30, 0));
  ASSERT_EQ(rungUids(), (std::vector<std::string>{seven, early}));
  EXPECT_EQ(rings[1].at, wall(2026, 12, 15, 6, 30, 0));
}

// Headless and on its own, no one sees the screen: from the watcher's arming to its alarm's
// second nothing on the main loop ticks each second (the clock faces rest, the watcher ticks on
// the armed second), and the alarm rings on that second.
TEST_F(WatcherTest, HeadlessNothingTicksEachSecondUntilTheArmedSecondAndTheAlarmRingsOnIt) {
  start();
  struct ShownAtTheEnd {
    ~ShownAtTheEnd() { Screen::mainScreen()->setShown(true); }
  } shownAtTheEnd;
  Screen::mainScreen()->setShown(false);
  std::string seven = addAlarm(7, 0);
  advanceTo(wall(2026, 12, 15, 6, 40, 0) + 0.4);
  watcher()->startAlarmManager();
  EXPECT_EQ(*watcher()->armedMoment(), wall(2026, 12, 15, 7, 0, 0));
  advance(10); // what ticked once finds no one looking
  uint64_t before = RunLoop::main().workCount();
  advanceTo(wall(2026, 12, 15, 6, 59, 59) + 0.5);
  EXPECT_LT(RunLoop::main().workCount() - before, 60u) << "over 1189 seconds";
  EXPECT_TRUE(rings.empty());
  advanceTo(wall(2026, 12, 15, 7, 0, 0));
  ASSERT_EQ(rungUids(), std::vector<std::string>{seven});
  EXPECT_EQ(rings[0].at, wall(2026, 12, 15, 7, 0, 0));
}

TEST_F(WatcherTest, ATickHeldUpBySecondsStillRings) {
  start();
  std::string seven = addAlarm(7, 0);
  // Ticks at whole seconds: the last one before the alarm at 06:59:59.
  advanceTo(wall(2026, 12, 15, 6, 59, 58) + 0.5);
  watcher()->startAlarmManager();
  advanceTo(wall(2026, 12, 15, 6, 59, 59));
  // The main thread is busy: the clock moves on two seconds before the loop turns again.
  Clock::setVirtualNow(wall(2026, 12, 15, 7, 0, 2));
  RunLoop::main().runPending();
  EXPECT_EQ(rungUids(), std::vector<std::string>{seven});
  EXPECT_EQ(rings[0].at, wall(2026, 12, 15, 7, 0, 2));

  // A tick held up far beyond the ring window leaves the moment to the notification and arms the
  // next one instead of ringing long after.
  Clock::setVirtualNow(wall(2026, 12, 16, 6, 59, 58)); // the clock jumps; the watcher goes on
  advanceTo(wall(2026, 12, 16, 6, 59, 59));
  Clock::setVirtualNow(wall(2026, 12, 16, 7, 10, 0));
  RunLoop::main().runPending();
  EXPECT_EQ(rings.size(), 1u);
  EXPECT_EQ(*watcher()->armedMoment(), wall(2026, 12, 17, 7, 0, 0));
}

TEST_F(WatcherTest, DaylightSavingDaysRingOnceEach) {
  struct Case {
    int month, day, hour, minute;
    double expectedRing; // one ring, at this moment
  } cases[] = {
      // Spring forward: 02:00 CET becomes 03:00 CEST; 02:30 never shows, the ring comes at the jump.
      {3, 29, 2, 30, wall(2026, 3, 29, 3, 0, 0)},
      // Fall back: 03:00 CEST becomes 02:00 CET; 02:30 shows twice, the ring comes at the first.
      {10, 25, 2, 30, wall(2026, 10, 25, 2, 30, 0)},
  };
  for (const auto &c : cases) {
    start(wall(2026, c.month, c.day, 0, 30, 0));
    rings.clear();
    std::string uid = addAlarm(c.hour, c.minute, "1,2,3,4,5,6,7");
    watcher()->startAlarmManager();
    advanceTo(wall(2026, c.month, c.day, 5, 0, 0));
    ASSERT_EQ(rungUids(), std::vector<std::string>{uid}) << c.month;
    EXPECT_EQ(rings[0].at, c.expectedRing) << c.month;
    stopRing();
    // The next day rings at its own time again.
    Clock::setVirtualNow(wall(2026, c.month, c.day + 1, 2, 29, 50));
    advanceTo(wall(2026, c.month, c.day + 1, 2, 31, 0));
    ASSERT_EQ(rings.size(), 2u);
    EXPECT_EQ(clockText(rings[1].at).substr(11, 8), "02:30:00");
    stopRing();
    // The alarm goes with its notifications (a start makes an alarm again from those that stand).
    Application::shared().cancelAllLocalNotifications();
    Application::shared().terminate();
    CoreDataManager::sharedCoreDataManager()->deleteItemWithDatabase_withUid("Alarm", uid);
  }
}

// Armed two weeks before spring forward the clock's days are counted from midnight; armed in
// the week of the change they are asked of the calendar: a Sunday alarm at 02:30 rings at 02:30 a
// week before, and at the jump on the day itself.
TEST_F(WatcherTest, AWeeklyAlarmArmedBeforeAndInTheWeekOfAChangeRingsAtItsMoments) {
  start(wall(2026, 3, 15, 3, 0, 0));
  rings.clear();
  std::string uid = addAlarm(2, 30, "1");
  watcher()->startAlarmManager();
  Clock::setVirtualNow(wall(2026, 3, 22, 2, 29, 50));
  advanceTo(wall(2026, 3, 22, 2, 31, 0));
  ASSERT_EQ(rungUids(), std::vector<std::string>{uid});
  EXPECT_EQ(rings[0].at, wall(2026, 3, 22, 2, 30, 0));
  stopRing();
  Clock::setVirtualNow(wall(2026, 3, 29, 1, 59, 50));
  advanceTo(wall(2026, 3, 29, 5, 0, 0));
  ASSERT_EQ(rings.size(), 2u);
  EXPECT_EQ(rings[1].at, wall(2026, 3, 29, 3, 0, 0));
  stopRing();
}

TEST_F(WatcherTest, AZoneChangeReArmsOnTheNewClock) {
  start();
  std::string seven = addAlarm(7, 0);
  watcher()->startAlarmManager();
  EXPECT_EQ(*watcher()->armedMoment(), wall(2026, 12, 15, 7, 0, 0));
  TimeZone::setDefaultTimeZone(*TimeZone::named("Europe/London"));
  advance(1);
  EXPECT_EQ(*watcher()->armedMoment(), wall(2026, 12, 15, 7, 0, 0, "Europe/London"));
  advanceTo(wall(2026, 12, 15, 7, 0, 0, "Europe/London"));
  EXPECT_EQ(rungUids(), std::vector<std::string>{seven});
}

TEST_F(WatcherTest, RingStepsSaveTheVolumeOnceAndShowTheViewOverTheMainScreen) {
  start();
  SystemVolume::setVolume(0.6f);
  watcher()->setCurrentAlarmUID("alarmDB_ONE:2");
  watcher()->beforeRingAlarmSetting();
  watcher()->doMoveToRootNavController();
  watcher()->doShowAlarmOnView();
  EXPECT_EQ(SystemVolume::volume(), 0.0f);
  EXPECT_FLOAT_EQ(float(Settings::standard().get("alarmDefaultVolume").doubleValue()), 0.6f);
  EXPECT_EQ(Settings::standard().get("lastForgroundDate").dateValue(), Clock::now());
  EXPECT_TRUE(Application::shared().isStatusBarHidden());
  auto first = cast<CAlarmOnViewControl_iPhone>(watcher()->ringingView());
  ASSERT_TRUE(first);
  EXPECT_EQ(first->alarmMode(), 0);
  EXPECT_EQ(first->superview(), app->mainController()->view());

  // A second ring while the first rings: the volume saved first stays, the first view goes and
  // the second comes a second later.
  SystemVolume::setVolume(0.2f);
  watcher()->setCurrentAlarmUID("snooze_alarmDB_ONE:0");
  watcher()->beforeRingAlarmSetting();
  watcher()->doShowAlarmOnView();
  EXPECT_FLOAT_EQ(float(Settings::standard().get("alarmDefaultVolume").doubleValue()), 0.6f);
  EXPECT_FALSE(first->superview());
  EXPECT_FALSE(watcher()->ringingView());
  advance(1.0);
  auto second = cast<CAlarmOnViewControl_iPhone>(watcher()->ringingView());
  ASSERT_TRUE(second);
  EXPECT_EQ(second->alarmMode(), 1);
  EXPECT_EQ(rungUids(), (std::vector<std::string>{"alarmDB_ONE:2", "snooze_alarmDB_ONE:0"}));

  watcher()->removeShowAlarmOnview();
  EXPECT_FALSE(second->superview());
  EXPECT_FALSE(watcher()->ringingView());
}

TEST_F(WatcherTest, HeadphonesSaveTheirOwnVolumeAndGoToTheSpeakerUnlessEarphoneMode) {
  start();
  AudioSession &session = AudioSession::shared();
  session.simulateRouteChange(AudioPort::headphones);
  SystemVolume::setVolume(0.4f);
  watcher()->beforeRingAlarmSetting();
  EXPECT_FLOAT_EQ(float(Settings::standard().get("alarmDefaultVolumeEar").doubleValue()), 0.4f);
  EXPECT_EQ(session.outputPort(), AudioPort::speaker);
  EXPECT_EQ(SystemVolume::volume(), 0.0f);
  AudioSessionControlTower::sharedAudioSessionControlTower()->baseAudioSession();
  DetailSet::saveSetHowToPlayAlarm("howToAlarm_0");
  watcher()->beforeRingAlarmSetting();
  EXPECT_EQ(session.outputPort(), AudioPort::headphones);
}

TEST_F(WatcherTest, FallbackSoundAfterAFailedSound) {
  start();
  auto sound = AvSoundPlayer::sharedAvSoundPlayer();
  watcher()->doBasicAlarmOnWhenError();
  EXPECT_EQ(sound->folderName() + "/" + sound->fileName(), "data/alarmbasic/A_08");
  EXPECT_EQ(sound->strSoundMode(), "basicMode");
  sound->stopAvPlayer();
}

// A snooze is a length of real time: pressed across a change of the clocks, it rings that long
// after the press, not at the clock time that minutes added to the clock would give.
class SnoozeAcrossClockChangeTest : public RingTest {};

TEST_F(SnoozeAcrossClockChangeTest, ItRingsItsLengthAfterThePress) {
  struct Case {
    const char *zone;
    double alarm; // the alarm's moment, its hour and minute on the zone's clock
    int hour, minute;
  } cases[] = {
      // Lord Howe's clocks skip 02:00-02:30: 01:55:20 plus 10 min is 02:35:20.
      {"Australia/Lord_Howe", wall(2026, 10, 4, 1, 55, 0, "Australia/Lord_Howe"), 1, 55},
      // Berlin's go back from 03:00 to 02:00: 02:55:20 summer time plus 10 min is 02:05:20.
      {"Europe/Berlin", wall(2027, 10, 31, 0, 55, 0, "GMT"), 2, 55},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.zone);
    TimeZone::setDefaultTimeZone(*TimeZone::named(c.zone));
    start(c.alarm - 5);
    std::string uid = addAlarm(c.hour, c.minute, {{"alarmSnooze", Value(600.0)}});
    advanceTo(c.alarm + 1.5);
    auto ringing = screen();
    ASSERT_TRUE(ringing && ringing->alarmOnView());
    advanceTo(c.alarm + 20);
    press(ringing->alarmOnView()->snoozeBtn());
    advanceTo(c.alarm + 20 + 599);
    EXPECT_FALSE(screen()) << "rang before its length was over";
    advanceTo(c.alarm + 20 + 601.5);
    auto snoozeRing = screen();
    ASSERT_TRUE(snoozeRing) << "no ring 10 minutes after the press";
    EXPECT_EQ(snoozeRing->alarmData()->uid.stringValue(), "snooze_" + uid);
    press(snoozeRing->alarmOnView()->closeBtn());
    advance(0.5);
    TearDown();
    SetUp();
  }
}

} // namespace
