// The sleep timer.
#pragma once

#include "Platform/base/Object.h"

#include <string>

class TimerManager : public Object {
public:
  static Ref<TimerManager> sharedTimerManager();
  bool isTimerManagerState() const;
  // Stops the sleep timer and its sound.
  void stopTimerManager();

private:
  bool running_ = false;
};
