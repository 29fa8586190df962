// Whether the device may lock its screen by itself (the idle timer), from the user's screen-lock
// settings and whether the device is charging.
#pragma once

#include "Platform/base/Object.h"

class ScreenControlTower : public Object {
public:
  // The one instance; making it starts battery monitoring and its observer.
  static Ref<ScreenControlTower> defaultScreenControlTower();
  ~ScreenControlTower() override;

  // keepAwake NO: the screen locks as the system decides. keepAwake YES: it never locks by
  // itself, or with onlyWhileCharging only while the device charges (or is full).
  void screenLockUseState_withAlwayUseState(bool keepAwake, bool onlyWhileCharging);
  // The second half of that rule.
  void screenLockAlwaysUseStateOn(bool onlyWhileCharging);
  bool isChekingChargeState() const { return isCharging_; }
  bool isCharging() const { return isCharging_; }
  // The battery-state observer: takes the new state and applies the stored settings again.
  void notificationBatteryStateChange();

  // Tests: the next defaultScreenControlTower() is a new instance, as in a new process.
  static void resetForTesting();

private:
  void startObservingBattery();
  bool isCharging_ = false;
};
