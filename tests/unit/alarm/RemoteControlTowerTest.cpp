/*
 * Drives RemoteControlTower's switches in a started app and reads the effects where they land:
 * alarm rows, pending notifications, the watcher, the audio session and the now-playing centre.
 * The full alarm switch changes the alarms and then restarts the watcher, while the button variant
 * returns a code and leaves the watcher as it was. In both, alarms must be set up before the
 * switch, since its outcome depends on how many are on. The last test follows the remote-control
 * mode, the silent keep-alive and the now-playing text, which share the app and process-wide
 * singletons.
 */
#include "SandboxFixture.h"

#include "Classes/alarm/AlarmManager.h"
#include "Classes/alarm/KZDeepSleepPreventer.h"
#include "Classes/alarm/RemoteControlTower.h"
#include "Classes/core/CoreDataManager.h"
#include "Classes/core/LarkwaveAppDelegate.h"
#include "Platform/audio/AudioSession.h"
#include "Platform/base/Settings.h"
#include "Platform/device/Device.h"
#include "Platform/base/Log.h"
#include "Platform/media/NowPlayingInfoCenter.h"

namespace {

class RemoteControlTowerTest : public AlarmFixture {
protected:
  // The now-playing centre is shared by the process, so it is emptied before the base fixture
  // takes the app down.
  void TearDown() override {
    NowPlayingInfoCenter::defaultCenter().setNowPlayingInfo(Value());
    AlarmFixture::TearDown();
  }
  // Three weekly alarms with their notifications, all on; the watcher runs.
  std::vector<std::string> threeAlarms(std::vector<bool> on = {true, true, true}) {
    // One alarm is made for each entry of on, at 7:00, 7:10 and 7:20 for three. The repeat "2,4"
    // stands for two weekdays, so an enabled alarm accounts for two notifications.
    std::vector<std::string> uids;
    for (size_t i = 0; i < on.size(); ++i)
      uids.push_back(addAlarm(7, int(10 * i), "2,4", "Wake " + std::to_string(i), on[i]));
    // The rows have to exist before the notifications are renewed, and the watcher starts last so
    // that it finds the finished setup.
    AlarmManager::doRenewalLocalNotificationWithIndex(3);
    watcher()->startAlarmManager();
    return uids;
  }
  std::vector<bool> states(const std::vector<std::string> &uids) {
    std::vector<bool> out;
    for (auto &u : uids)
      out.push_back(isOn(u));
    return out;
  }
};

TEST_F(RemoteControlTowerTest, SwitchingAllAlarmsOffTakesEveryNotificationAndRestartsTheWatcher) {
  start();
  auto uids = threeAlarms();
  // Three enabled alarms on two weekdays each make six notifications.
  ASSERT_EQ(keys().size(), 6u);
  ASSERT_TRUE(watcher()->isChecking());

  RemoteControlTower::doChangeAlarmWithState(false);
  // Code 2 is the case of all alarms on and switched off; the table in the next test covers the
  // other codes.
  EXPECT_EQ(logLines("RemoteControlTower alarms off, code 2").size(), 1u);
  EXPECT_FALSE(AlarmManager::checkGlobalAlarmState());
  EXPECT_EQ(states(uids), (std::vector<bool>{false, false, false}));
  EXPECT_TRUE(keys().empty());
  EXPECT_FALSE(watcher()->isChecking()) << "the restarted watcher finds nothing to watch";

  // And on again: every alarm, its notifications, the watcher.
  RemoteControlTower::doChangeAlarmWithState(true);
  EXPECT_TRUE(AlarmManager::checkGlobalAlarmState());
  EXPECT_EQ(states(uids), (std::vector<bool>{true, true, true}));
  EXPECT_EQ(keys().size(), 6u);
  EXPECT_TRUE(watcher()->isChecking());
}

// The main button's switch without the watcher: the code says what changed.
TEST_F(RemoteControlTowerTest, TheButtonSwitchReturnsItsCodeAndLeavesTheWatcherAlone) {
  start();
  // Codes 1 and 2 change the alarms' own switches. Codes 3 and 4 apply to a mixed set, whose
  // switches are kept so that the user's selection survives: switching off just takes the
  // notifications away, and switching on brings back those of the enabled alarms. One enabled
  // alarm of two therefore gives 2 notifications, and two alarms turned on give 4.
  struct Case {
    const char *what;
    std::vector<bool> on; // the alarms before, all with notifications while on
    bool globalBefore, wanted;
    long code;
    std::vector<bool> after;
    size_t notifications;
  } cases[] = {
      {"no alarm at all", {}, true, false, 0, {}, 0},
      {"none on, switched on", {false, false}, false, true, 1, {true, true}, 4},
      {"some on, switched on", {true, false}, false, true, 3, {true, false}, 2},
      {"some on, switched off", {true, false, true}, true, false, 4, {true, false, true}, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // The cases run in one started app, so what the case before left must go first.
    CoreDataManager::sharedCoreDataManager()->deleteItemWithDatabase_withUid("Alarm", "");
    Application::shared().cancelAllLocalNotifications();
    auto uids = threeAlarms(c.on);
    if (c.code == 3) // switched off by the button before: the enabled alarms lost their notifications
      AlarmManager::doRenewalLocalNotificationWithIndex(4);
    AlarmManager::saveToGlobalAlarmState(c.globalBefore);
    watcher()->startAlarmManager();
    // Taken just before the switch. A restart could leave the watcher checking as before, so the
    // armed moment is compared as well.
    bool checking = watcher()->isChecking();
    auto armed = watcher()->armedMoment();

    EXPECT_EQ(RemoteControlTower::doChangeAlarmBtnAsRemteControlWithAlarmBtnState(c.wanted), c.code);
    // Code 0 means nothing was done: the global state stays on although off was wanted.
    EXPECT_EQ(AlarmManager::checkGlobalAlarmState(), c.code ? c.wanted : c.globalBefore);
    EXPECT_EQ(states(uids), c.after);
    EXPECT_EQ(keys().size(), c.notifications);
    EXPECT_EQ(watcher()->isChecking(), checking);
    EXPECT_EQ(watcher()->armedMoment(), armed);
  }
  // With no alarm the full switch does not restart the watcher either.
  CoreDataManager::sharedCoreDataManager()->deleteItemWithDatabase_withUid("Alarm", "");
  // The log is emptied first so that lines from the earlier cases cannot be taken for a restart.
  Log::clear();
  RemoteControlTower::doChangeAlarmWithState(true);
  EXPECT_TRUE(logLines("AlarmManager").empty());
}

TEST_F(RemoteControlTowerTest, TheModeReachesTheSessionTheWindowTheKeepAliveAndNowPlaying) {
  start();
  EXPECT_FALSE(RemoteControlTower::isTempStopRemoteControl()) << "NO at every launch";
  RemoteControlTower::saveTempStopRemoteControl(true);
  EXPECT_TRUE(RemoteControlTower::isTempStopRemoteControl());
  EXPECT_EQ(Settings::standard().get("tempStopRemoteControl"), Value(true));
  RemoteControlTower::saveTempStopRemoteControl(false);

  // The mode call is checked for the stored setting, the next one for the audio session and the
  // remote-control events. Switching off goes through the same pair.
  RemoteControlTower::doChangeRemoteControlModeWithState(true);
  EXPECT_EQ(Settings::standard().get("remoteMode"), Value(true));
  EXPECT_TRUE(RemoteControlTower::isRemoteControlOn());
  RemoteControlTower::doChangeRemoteControlWithState(true);
  EXPECT_FALSE(AudioSession::shared().mixWithOthers()) << "remote-control mode takes the sound for itself";
  EXPECT_TRUE(Application::shared().isReceivingRemoteControlEvents());
  RemoteControlTower::doChangeRemoteControlModeWithState(false);
  RemoteControlTower::doChangeRemoteControlWithState(false);
  EXPECT_TRUE(AudioSession::shared().mixWithOthers());
  EXPECT_FALSE(Application::shared().isReceivingRemoteControlEvents());

  RemoteControlTower::doChangeNoSoundWithState(true);
  // Kept for later: the second call must replace this object, not reuse it, and the old one must
  // have given up its timer.
  auto first = app->deepSleepPreventer();
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->checkIsPlaying());
  RemoteControlTower::doChangeNoSoundWithState(true);
  ASSERT_TRUE(app->deepSleepPreventer());
  EXPECT_NE(app->deepSleepPreventer(), first) << "made anew";
  EXPECT_FALSE(first->preventSleepTimer()) << "the old one was cancelled";
  RemoteControlTower::doChangeNoSoundWithState(false);
  EXPECT_FALSE(app->deepSleepPreventer());

  Value info = Value::dictionary({{"title", "Morning FM"}, {"artist", "Morning FM"}});
  RemoteControlTower::doShowNowPlayingInfoWithDictionary(info);
  EXPECT_EQ(NowPlayingInfoCenter::defaultCenter().nowPlayingInfo(), info);
  // A system before 5.0 has no now-playing centre.
  NowPlayingInfoCenter::defaultCenter().setNowPlayingInfo(Value());
  // The centre was emptied just above, so nil at the end shows that this call wrote nothing.
  DeviceProfile older = Device::current().profile();
  older.systemVersion = "4.3";
  Device::current().setProfile(older);
  RemoteControlTower::doShowNowPlayingInfoWithDictionary(info);
  EXPECT_TRUE(NowPlayingInfoCenter::defaultCenter().nowPlayingInfo().isNil());
}

} // namespace
