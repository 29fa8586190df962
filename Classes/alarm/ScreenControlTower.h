// Keeps the screen from locking by the screen-lock settings.
#pragma once

#include "Platform/base/Object.h"

#include <string>

class ScreenControlTower : public Object {
public:
  static Ref<ScreenControlTower> defaultScreenControlTower();
  void screenLockUseState_withAlwayUseState(bool screenLock, bool alwaysUse);

private:
  bool screenLock_ = false;
  bool alwaysUse_ = false;
};
