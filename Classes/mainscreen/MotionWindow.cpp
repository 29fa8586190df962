/*
 * Turns remote-control events into two actions, replay and stop, that exclude each other: both
 * return while an alarm is on, and otherwise checkOtherSoundPlayer() decides which one may act.
 * registRemoteEvent() has to come first, since it asks for the events and makes the window first
 * responder.
 */
#include "Classes/mainscreen/MotionWindow.h"

#include "Classes/alarm/AlarmManager.h"
#include "Classes/alarm/SoundPlayerManager.h"
#include "Classes/alarm/TimerManager.h"
#include "Classes/radio/RadioPlayer.h"
#include "Platform/device/Application.h"

void MotionWindow::registRemoteEvent() {
  Application::shared().beginReceivingRemoteControlEvents();
  becomeFirstResponder();
}

void MotionWindow::unRegistRemoteEvent() {
  Application::shared().endReceivingRemoteControlEvents();
  resignFirstResponder();
}

void MotionWindow::remoteControlReceivedWithEvent(const Event *event) {
  if (!event || event->type != EventType::RemoteControl)
    return;
  switch (event->subtype) {
  case EventSubtype::RemoteControlPlay:
    remoteControlPlay();
    break;
  case EventSubtype::RemoteControlPause:
  case EventSubtype::RemoteControlStop:
    remoteControlStop();
    break;
  case EventSubtype::RemoteControlTogglePlayPause:
    // The toggle asks the same question as the guards of both actions, so the one it picks is held
    // back only by an alarm.
    if (SoundPlayerManager::checkOtherSoundPlayer())
      remoteControlStop();
    else
      remoteControlPlay();
    break;
  default: // seeking and track skipping
    break;
  }
}

void MotionWindow::remoteControlPlay() {
  if (AlarmManager::isAlarmOnState() || SoundPlayerManager::checkOtherSoundPlayer())
    return;
  RadioPlayer::sharedRadioPlayer()->searchLastPlayedURL(nullptr);
}

void MotionWindow::remoteControlStop() {
  if (AlarmManager::isAlarmOnState() || !SoundPlayerManager::checkOtherSoundPlayer())
    return;
  SoundPlayerManager::stopOtherSoundPlayer();
  auto timer = TimerManager::sharedTimerManager();
  if (timer->isTimerManagerState())
    timer->stopTimerManager();
}
