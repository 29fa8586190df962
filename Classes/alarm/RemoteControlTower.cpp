/*
 * Stores the remote-control switches as user defaults and passes remote requests on to the
 * session, the application and the alarms. The switches are read from the defaults at each call,
 * so no copy here can go stale. Both alarm entries share switchAllAlarms, whose code decides what
 * is saved; one returns that code, the other also starts the alarm manager.
 */
#include "Classes/alarm/RemoteControlTower.h"

#include "Classes/alarm/AlarmManager.h"
#include "Classes/alarm/AudioSessionControlTower.h"
#include "Classes/alarm/DataManager.h"
#include "Classes/core/BaseCommon.h"
#include "Classes/core/LarkwaveAppDelegate.h"
#include "Platform/base/RunLoop.h"
#include "Platform/base/Log.h"
#include "Platform/media/NowPlayingInfoCenter.h"
#include "XRProjectSetting/Components/XRProjectSetting.h"

bool RemoteControlTower::isRemoteControlOn() {
  return BaseCommon::loadedUserDefault("remoteMode").boolValue();
}

void RemoteControlTower::doChangeRemoteControlModeWithState(bool state) {
  BaseCommon::savedUserDefault_withValue("remoteMode", state);
}

bool RemoteControlTower::isTempStopRemoteControl() {
  return BaseCommon::loadedUserDefault("tempStopRemoteControl").boolValue();
}

void RemoteControlTower::saveTempStopRemoteControl(bool state) {
  BaseCommon::savedUserDefault_withValue("tempStopRemoteControl", state);
}

// The base session is requested even when there is no application delegate; only the second step
// depends on one.
void RemoteControlTower::doChangeRemoteControlWithState(bool state) {
  AudioSessionControlTower::sharedAudioSessionControlTower()->baseAudioSession();
  if (auto app = LarkwaveAppDelegate::shared())
    app->accessRemoteControlWithState(state);
}

void RemoteControlTower::doChangeNoSoundWithState(bool state) {
  if (auto app = LarkwaveAppDelegate::shared())
    app->accessNoSoundWithState(state);
}

namespace {
// The switch shared by both entries; the code of the main alarm button.
long switchAllAlarms(bool state) {
  // Code 0 leaves before anything is stored or renewed, and doChangeAlarmWithState then does not
  // start the alarm manager either.
  long code = AlarmManager::doChangeAlarmStateWithMainButton(state);
  if (code == 0)
    return 0;
  // Any other code stores the global state, but only 1 and 2 also update the alarms' own states.
  // The notifications are renewed last, after both have been written.
  AlarmManager::saveToGlobalAlarmState(state);
  if (code == 1 || code == 2)
    DataManager::updateAllAlarmState(state);
  AlarmManager::doRenewalLocalNotificationWithIndex(code);
  Log::line("RemoteControlTower alarms " + std::string(state ? "on" : "off") + ", code " +
            std::to_string(code));
  return code;
}
} // namespace

long RemoteControlTower::doChangeAlarmBtnAsRemteControlWithAlarmBtnState(bool state) {
  return switchAllAlarms(state);
}

void RemoteControlTower::doChangeAlarmWithState(bool state) {
  if (switchAllAlarms(state) == 0)
    return;
  performOnMainThread([] { AlarmManager::sharedAlarmManager()->startAlarmManager(); }, true);
}

void RemoteControlTower::doShowNowPlayingInfoWithDictionary(const Value &info) {
  // The system's now-playing centre exists from iOS 5 on, so on an older version the call does
  // nothing.
  if (XRProjectSetting::xrCommonCurrentiOSVersion() < 5)
    return;
  NowPlayingInfoCenter::defaultCenter().setNowPlayingInfo(info);
}
