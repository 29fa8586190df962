// Remote-control mode switched from the settings and left from the main screen's alarm alert,
// with the alarms in every state; phone calls arriving on the call-event thread while the radio
// plays or is silent, and the resume that follows them.
#include "MainScreenUseKit.h"
#include "UiTestKit.h"

#include "Classes/alarm/AlarmLocalNotification.h"
#include "Classes/alarm/AlarmManager.h"
#include "Classes/alarm/DataManager.h"
#include "Classes/alarm/RemoteControlTower.h"
#include "Classes/core/CoreDataManager.h"
#include "Classes/core/LarkwaveAppDelegate.h"
#include "Platform/base/NotificationCenter.h"
#include "Platform/device/CallCenter.h"
#include "Platform/base/Log.h"

#include <atomic>
#include <functional>

namespace {

class RemoteAndCallsTest : public MainScreenUseTest {
protected:
  // The telephone reports a call state; the main run loop turns until every handler returned.
  void call(const char *state) {
    auto done = CallCenter::reportCallState(state);
    ASSERT_TRUE(RunLoop::main().runUntilCondition([&] { return done->load(); }, 10));
  }
  static void switchMode(bool on) {
    RemoteControlTower::doChangeRemoteControlModeWithState(on);
    NotificationCenter::defaultCenter().post("RemoteControlStateNotification", nullptr, Value(on));
  }
};

TEST_F(RemoteAndCallsTest, TheModeSwitchesTheAlarmsOffAndBackLeavingOneSetOfNotificationsEach) {
  startScreen();
  struct Alarms {
    const char *name;
    bool global, first, second; // the global switch and the two alarms' own
    bool buttonLit;             // how the button looks (stale at launch for the last one)
  };
  const Alarms states[] = {
      {"all on", true, true, true, true},
      {"partly on", true, true, false, true},
      {"all off", false, false, false, false},
      {"switched on, every alarm off", true, false, false, true},
  };
  for (bool byAlert : {false, true}) {
    for (const auto &s : states) {
      SCOPED_TRACE(std::string(s.name) +
                   (byAlert ? ", left from the alarm alert" : ", left in the settings"));
      std::string a = addAlarm(7, 30, {{"alarmRepeat", Value("2,4")}});
      std::string b = addAlarm(8, 15, {{"alarmRepeat", Value("3,5")}});
      DataManager::updateAlarmStateWithUID_withState(a, s.first);
      DataManager::updateAlarmStateWithUID_withState(b, s.second);
      AlarmManager::saveToGlobalAlarmState(s.global);
      if (s.global)
        AlarmManager::doRenewalLocalNotificationWithIndex(3);
      mc->reloadViewWillAppearMethods();
      mc->alarmBtn()->setSelected(s.buttonLit);

      switchMode(true);
      EXPECT_TRUE(Application::shared().isReceivingRemoteControlEvents());
      EXPECT_FALSE(app->deepSleepPreventer()) << "the keep-alive goes";
      EXPECT_FALSE(AlarmManager::checkGlobalAlarmState());
      EXPECT_EQ(notificationsOf(a) + notificationsOf(b), 0u);
      bool remembered = s.global && (s.first || s.second);
      EXPECT_EQ(Settings::standard().get("alarmOffAsRemoteControl").boolValue(), remembered);

      if (byAlert) {
        mc->reloadViewWillAppearMethods();
        ui_test::tap(mc->alarmBtn());
        ASSERT_EQ(alertTag(), MainViewController::kRemoteControlAlertTag);
        AlertView::topAlert()->pressButtonAtIndex(1);
        EXPECT_FALSE(RemoteControlTower::isRemoteControlOn());
      } else {
        switchMode(false);
      }
      EXPECT_FALSE(Application::shared().isReceivingRemoteControlEvents());
      EXPECT_TRUE(app->deepSleepPreventer()) << "the keep-alive is made again";
      EXPECT_FALSE(Settings::standard().get("alarmOffAsRemoteControl").boolValue());
      // Left in the settings the alarms are as they were; the alarm alert switches them on.
      bool globalAfter = byAlert || remembered;
      bool firstAfter = byAlert ? (s.first || !s.second) : s.first;
      bool secondAfter = byAlert ? (s.second || !s.first) : s.second;
      EXPECT_EQ(AlarmManager::checkGlobalAlarmState(), globalAfter);
      EXPECT_EQ(alarmOn(a), firstAfter);
      EXPECT_EQ(alarmOn(b), secondAfter);
      EXPECT_EQ(notificationsOf(a), globalAfter && firstAfter ? 2u : 0u);
      EXPECT_EQ(notificationsOf(b), globalAfter && secondAfter ? 2u : 0u);
      if (byAlert) {
        EXPECT_TRUE(mc->alarmBtn()->isSelected());
        EXPECT_FALSE(mc->alarmOnImgView()->isHidden());
      }

      AlertView::dismissAllForTesting();
      CoreDataManager::sharedCoreDataManager()->deleteItemWithDatabase_withUid("Alarm", "");
      AlarmLocalNotification::removeAllLocalNotification();
    }
  }
}

TEST_F(RemoteAndCallsTest, ACallDuringPlaybackStopsTheRadioAndItsEndResumesIt) {
  startScreen();
  playStation();
  size_t requests = stationRequests();
  std::atomic<bool> offMain{false};
  Object observer;
  NotificationCenter::defaultCenter().addObserver(&observer, "radioPlaystate", [&](const Notification &) {
    if (!RunLoop::isMainThread())
      offMain = true;
  });
  auto radio = RadioPlayer::sharedRadioPlayer();

  call(kCallStateIncoming);
  EXPECT_FALSE(radio->checkRadioPlayingState());
  EXPECT_TRUE(mc->isCallIncoming());
  EXPECT_FALSE(mc->radioBtn()->isSelected());
  call(kCallStateConnected);
  EXPECT_TRUE(mc->isCallIncoming());
  EXPECT_EQ(stationRequests(), requests);

  call(kCallStateDisconnected);
  EXPECT_FALSE(mc->isCallIncoming());
  EXPECT_TRUE(radioPlays()) << "the same station plays again";
  EXPECT_EQ(radio->strRadioURL(), stationURL());
  EXPECT_EQ(stationRequests(), requests + 1);
  EXPECT_TRUE(mc->radioBtn()->isSelected());
  NotificationCenter::defaultCenter().removeObserver(&observer);
  EXPECT_FALSE(offMain) << "the radio is stopped and resumed on the main thread";

  // A call while the radio is silent changes nothing, and its end starts nothing.
  radio->stopRadioPlayStreamer();
  call(kCallStateIncoming);
  EXPECT_FALSE(mc->isCallIncoming());
  call(kCallStateDisconnected);
  EXPECT_FALSE(radio->checkRadioPlayingState());
  EXPECT_EQ(stationRequests(), requests + 1);
}

TEST_F(RemoteAndCallsTest, TheResumeAfterACallIsCheckedLikeAPlay) {
  startScreen();
  addAlarm(7, 30);
  auto radio = RadioPlayer::sharedRadioPlayer();
  struct Case {
    const char *name;
    std::function<void()> during; // while the call lasts
    bool resumes;
    long alert; // -1: none
  };
  const Case cases[] = {
      {"no network", [] { Reachability::setOverride(NotReachable); }, false, 0},
      {"Wi-Fi only over the cellular network",
       [] {
         Settings::standard().set("wifiOnly", true);
         Reachability::setOverride(ReachableViaWWAN);
       },
       false, MainViewController::kWifiOnlyAlertTag},
      {"no address left", [&] { radio->resetForTesting(); }, false, -1},
      {"in the background", [] { Application::shared().enterBackground(); }, true, -1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    playStation();
    size_t requests = stationRequests();
    call(kCallStateIncoming);
    ASSERT_TRUE(mc->isCallIncoming());
    c.during();
    Log::clear();
    call(kCallStateDisconnected);
    EXPECT_FALSE(mc->isCallIncoming());
    // A resume asks the station again from the stream's own thread: wait for the request.
    if (c.resumes)
      EXPECT_TRUE(RunLoop::main().runUntilCondition([&] { return stationRequests() > requests; }, 10));
    else
      EXPECT_EQ(stationRequests(), requests);
    EXPECT_EQ(alertTag(), c.alert);
    // Away from the screen the alarm watcher starts again after the call.
    bool away = Application::shared().applicationState() != ApplicationState::Active;
    EXPECT_EQ(!logLines("AlarmManager watching").empty(), away);

    AlertView::dismissAllForTesting();
    radio->stopRadioPlayStreamer();
    Settings::standard().set("wifiOnly", false);
    Reachability::setOverride(ReachableViaWiFi);
    Application::shared().enterForeground();
  }
}

} // namespace
