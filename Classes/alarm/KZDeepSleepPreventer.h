// The background keep-alive: a silent sound loop that keeps the process running.
#pragma once

#include "Platform/base/Object.h"

#include <string>

class KZDeepSleepPreventer : public Object {
public:
  void init();
  void cancelPreventSleep();
  bool isPreventingSleep() const;

private:
  bool preventing_ = false;
};
