#include "Classes/alarm/TimerManager.h"

#include "Platform/base/Settings.h"
#include "Platform/device/Application.h"
#include "Platform/device/Log.h"

Ref<TimerManager> TimerManager::sharedTimerManager() {
  static Ref<TimerManager> instance = make<TimerManager>();
  return instance;
}

bool TimerManager::isTimerManagerState() const {
  return running_;
}

void TimerManager::stopTimerManager() {
  Log::line("TimerManager stopTimerManager: the sleep timer is not built");
}
