#include "Classes/alarm/ScreenControlTower.h"

#include "Platform/base/Settings.h"
#include "Platform/device/Application.h"
#include "Platform/device/Log.h"

Ref<ScreenControlTower> ScreenControlTower::defaultScreenControlTower() {
  static Ref<ScreenControlTower> instance = make<ScreenControlTower>();
  return instance;
}

void ScreenControlTower::screenLockUseState_withAlwayUseState(bool screenLock, bool alwaysUse) {
  screenLock_ = screenLock;
  alwaysUse_ = alwaysUse;
  Log::line(std::string("ScreenControlTower screenLockUseState ") + (screenLock ? "YES" : "NO") + " " + (alwaysUse ? "YES" : "NO"));
}
