#include "Classes/alarm/AlarmManager.h"

#include "Classes/core/BaseCommon.h"
#include "Platform/device/Log.h"

Ref<AlarmManager> AlarmManager::sharedAlarmManager() {
  static Ref<AlarmManager> instance = make<AlarmManager>();
  return instance;
}

void AlarmManager::setAlarmUid(const std::string &uid) { alarmUid_ = uid; }
void AlarmManager::setCurrentAlarmUID(const std::string &uid) { currentAlarmUID_ = uid; }

void AlarmManager::beforeRingAlarmSetting() { Log::line("AlarmManager beforeRingAlarmSetting " + alarmUid_); }
void AlarmManager::doMoveToRootNavController() { Log::line("AlarmManager doMoveToRootNavController"); }
void AlarmManager::doShowAlarmOnView() { Log::line("AlarmManager doShowAlarmOnView " + currentAlarmUID_); }

void AlarmManager::alarmReSetWhenNoRepeatState() { Log::line("AlarmManager alarmReSetWhenNoRepeatState"); }

void AlarmManager::startAlarmManager() {
  watching_ = true;
  Log::line("AlarmManager startAlarmManager");
}

void AlarmManager::stopAlarmManager() {
  watching_ = false;
  Log::line("AlarmManager stopAlarmManager");
}

void AlarmManager::beforeEnterNotificationMode() { Log::line("AlarmManager beforeEnterNotificationMode"); }

bool AlarmManager::checkGlobalAlarmState() const { return BaseCommon::loadedUserDefault("globelAlarmState").boolValue(); }
