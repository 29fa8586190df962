/*
 * Turns battery changes and two stored settings into the application's idle-timer flag. The first
 * request for the shared instance starts monitoring, reads the current state and registers the
 * observer; each later battery notification refreshes the charging flag and applies the stored
 * settings again. Making the instance does not touch the idle timer itself, so a caller has to
 * apply the settings once at the start.
 */
#include "Classes/alarm/ScreenControlTower.h"

#include "Classes/core/BaseCommon.h"
#include "Platform/base/NotificationCenter.h"
#include "Platform/device/Application.h"
#include "Platform/device/Device.h"
#include "Platform/base/Log.h"

#include <mutex>

namespace {
std::mutex gTowerMutex;
Ref<ScreenControlTower> &towerSlot() {
  static Ref<ScreenControlTower> tower;
  return tower;
}

// Charging or full: YES; unknown or unplugged: NO; anything else leaves the last answer.
void takeBatteryState(BatteryState state, bool &isCharging) {
  if (state == BatteryState::Charging || state == BatteryState::Full)
    isCharging = true;
  else if (state == BatteryState::Unknown || state == BatteryState::Unplugged)
    isCharging = false;
}
} // namespace

Ref<ScreenControlTower> ScreenControlTower::defaultScreenControlTower() {
  // Held through creation and battery set-up, so two threads cannot make two towers. The mutex is
  // not recursive: startObservingBattery must not call this method.
  std::lock_guard<std::mutex> lock(gTowerMutex);
  auto &tower = towerSlot();
  if (!tower) {
    tower = make<ScreenControlTower>();
    tower->startObservingBattery();
  }
  return tower;
}

void ScreenControlTower::resetForTesting() {
  std::lock_guard<std::mutex> lock(gTowerMutex);
  towerSlot().reset();
}

ScreenControlTower::~ScreenControlTower() { NotificationCenter::defaultCenter().removeObserver(this); }

void ScreenControlTower::startObservingBattery() {
  Device &device = Device::current();
  // Monitoring has to be on before the state is read; the platform reports Unknown while it is
  // off, which would count as not charging.
  device.setBatteryMonitoringEnabled(true);
  // A device that is already on its charger when the application starts counts as charging;
  // waiting for the next change would let the screen lock all night on a charging device.
  takeBatteryState(device.batteryState(), isCharging_);
  // A strong reference in the observer would keep the tower alive, and its destructor, which
  // removes the observer, would not run.
  Weak<ScreenControlTower> weak = self<ScreenControlTower>();
  NotificationCenter::defaultCenter().addObserver(this, kDeviceBatteryStateDidChangeNotification,
                                                  [weak](const Notification &) {
                                                    if (auto me = weak.lock())
                                                      me->notificationBatteryStateChange();
                                                  });
}

void ScreenControlTower::screenLockUseState_withAlwayUseState(bool keepAwake, bool onlyWhileCharging) {
  if (!keepAwake) {
    Application::shared().setIdleTimerDisabled(false);
    return;
  }
  screenLockAlwaysUseStateOn(onlyWhileCharging);
}

void ScreenControlTower::screenLockAlwaysUseStateOn(bool onlyWhileCharging) {
  // Uses the charging flag as it is now; a later plug or unplug takes effect through
  // notificationBatteryStateChange.
  Application::shared().setIdleTimerDisabled(onlyWhileCharging ? isCharging_ : true);
}

void ScreenControlTower::notificationBatteryStateChange() {
  bool was = isCharging_;
  takeBatteryState(Device::current().batteryState(), isCharging_);
  if (was != isCharging_)
    Log::line(std::string("ScreenControlTower ") + (isCharging_ ? "charging" : "not charging"));
  // Runs even when the flag did not change, and after it was updated, so the rule sees the new
  // state.
  screenLockUseState_withAlwayUseState(BaseCommon::loadedUserDefault("screenLock").boolValue(),
                                       BaseCommon::loadedUserDefault("screenLockAlwaysUse").boolValue());
}
