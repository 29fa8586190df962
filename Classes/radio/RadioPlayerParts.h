// What the files of the radio player share: its notices and its questions to the rest of the
// program. No one else includes it.
#pragma once

#include "Classes/alarm/AlarmManager.h"
#include "Classes/alarm/TimerManager.h"
#include "Platform/base/Settings.h"
#include "Platform/device/Application.h"

#include <string>

namespace radio_player {

inline const char *const kRadioPlaystate = "radioPlaystate";
inline const char *const kAlarmSoundPlayNotification = "alarmSoundPlayNotification";
inline const char *const kRadioConnectionError = "radioConnectionError";

inline Value setting(const std::string &key) { return Settings::standard().get(key); }

inline bool applicationIsActive() {
  return Application::shared().applicationState() == ApplicationState::Active;
}

inline bool alarmRings() { return AlarmManager::isAlarmOnState(); }

inline bool sleepTimerRuns() { return TimerManager::sharedTimerManager()->isTimerManagerState(); }

} // namespace radio_player
