// The main screen in remote-control mode, and what a phone call does to the radio.
#include "Classes/mainscreen/MainViewController.h"

#include "Classes/alarm/AlarmManager.h"
#include "Classes/alarm/EffectSoundPlayer.h"
#include "Classes/alarm/RemoteControlTower.h"
#include "Classes/alarm/TimerManager.h"
#include "Classes/alarm/TimerViewController.h"
#include "Classes/core/BaseCommon.h"
#include "Classes/core/Connection.h"
#include "Classes/core/LarkwaveAppDelegate.h"
#include "Classes/more/MoreViewController.h"
#include "Classes/radio/RadioPlayer.h"
#include "Classes/settings/AlarmViewController.h"
#include "Classes/settings/SettingsAppearance.h"
#include "Platform/base/Log.h"
#include "Platform/base/NotificationCenter.h"
#include "Platform/base/RunLoop.h"
#include "Platform/base/Settings.h"
#include "Platform/base/StringUtil.h"
#include "Platform/device/Application.h"
#include "Platform/device/CallCenter.h"
#include "Platform/device/UserServiceManager.h"
#include "Platform/ui/NavigationBar.h"
#include "Platform/ui/TabBarController.h"
#include "Platform/ui/View.h"

void MainViewController::accessAirPlayRemoteControlWithState(bool state) {
  if (state)
    doTurnOnAirPlayRemoteControl();
  else
    doTurnOffAirPlayRemoteControl();
}

void MainViewController::doTurnOnAirPlayRemoteControl() {
  if (!RemoteControlTower::isRemoteControlOn())
    return;
  RemoteControlTower::doChangeRemoteControlWithState(true);
  if (alarmBtn_->isSelected() || AlarmManager::doCheckGlobalAlarmState()) {
    // Only alarms that are really on are remembered to come back on: the button's look alone
    // (the global switch on while every alarm is off, as at launch) would switch every alarm
    // on when the mode ends.
    if (AlarmManager::doCheckGlobalAlarmState())
      Settings::standard().set("alarmOffAsRemoteControl", true);
    RemoteControlTower::doChangeAlarmWithState(false);
  }
  RemoteControlTower::doChangeNoSoundWithState(false);
}

void MainViewController::doTurnOffAirPlayRemoteControl() { turnOffRemoteControlAndRestoreAlarms(); }

bool MainViewController::turnOffRemoteControlAndRestoreAlarms() {
  RemoteControlTower::doChangeRemoteControlWithState(false);
  bool restored = Settings::standard().get("alarmOffAsRemoteControl").boolValue();
  if (restored) {
    RemoteControlTower::doChangeAlarmWithState(true);
    Settings::standard().set("alarmOffAsRemoteControl", false);
  }
  RemoteControlTower::doChangeNoSoundWithState(true);
  return restored;
}

void MainViewController::doTurnOffAirPlayRemoteControlFromAlertView() {
  RemoteControlTower::doChangeRemoteControlModeWithState(false);
  turnOffRemoteControlAndRestoreAlarms();
  // Making notifications never cancels first: the enabled alarms lose theirs before they are
  // made once more, so each keeps exactly one set.
  AlarmManager::doRenewalLocalNotificationWithIndex(4);
  if (RemoteControlTower::doChangeAlarmBtnAsRemteControlWithAlarmBtnState(true) == 0)
    return;
  setButtonSelected(alarmBtn_, alarmOnImgView_, true);
  auto alarms = AlarmManager::sharedAlarmManager();
  performOnMainThread([alarms] { alarms->startAlarmManager(); }, true);
}

// ---- phone calls ----

void MainViewController::callCenterValueChange(const Notification &n) {
  // On the call-event thread: what the radio does is decided and done on the main thread.
  std::string state = n.userInfo.get("callState").stringValue();
  Weak<MainViewController> weak = self<MainViewController>();
  if (state == kCallStateIncoming) {
    performOnMainThread(
        [weak] {
          auto me = weak.lock();
          auto radio = RadioPlayer::sharedRadioPlayer();
          if (!me || !radio->checkRadioPlayingState())
            return;
          me->isCallIncoming_ = true;
          radio->stopRadioPlayStreamer();
        },
        true);
  } else if (state == kCallStateDisconnected) {
    performOnMainThread(
        [weak] {
          auto me = weak.lock();
          if (me && me->isCallIncoming_.exchange(false))
            me->callCenterTurnOnRadio();
        },
        true);
  }
}

void MainViewController::callCenterTurnOnRadio() {
  auto radio = RadioPlayer::sharedRadioPlayer();
  std::string url = strTrim(radio->strRadioURL());
  // The resume is a play like any other: it needs an address, the network, and Wi-Fi when the
  // radio may only play over Wi-Fi.
  if (url.empty()) {
    Log::line("MainViewController nothing to resume after the call");
  } else if (!Connection::checkConnectInternet()) {
    Log::line("MainViewController no network to resume the radio after the call");
  } else if (Settings::standard().get("wifiOnly").boolValue() && !Connection::canConnectViaWifi()) {
    showWifiOnlyAlert();
  } else if (strContains(url, "mms://")) {
    radio->doMMSPlayStreamer(url);
  } else {
    radio->playStreamer(url);
  }
  if (Application::shared().applicationState() != ApplicationState::Active) {
    auto alarms = AlarmManager::sharedAlarmManager();
    performOnMainThread([alarms] { alarms->startAlarmManager(); }, true);
  }
}
