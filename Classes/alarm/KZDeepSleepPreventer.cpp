#include "Classes/alarm/KZDeepSleepPreventer.h"

#include "Platform/base/Settings.h"
#include "Platform/device/Application.h"
#include "Platform/device/Log.h"

void KZDeepSleepPreventer::init() {
  Log::line("KZDeepSleepPreventer start");
  preventing_ = true;
}

void KZDeepSleepPreventer::cancelPreventSleep() {
  if (preventing_) Log::line("KZDeepSleepPreventer cancel");
  preventing_ = false;
}

bool KZDeepSleepPreventer::isPreventingSleep() const {
  return preventing_;
}
