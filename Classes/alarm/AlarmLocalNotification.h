// Scheduling and keeping the local notifications of alarms.
#pragma once

#include "Platform/base/Object.h"

#include <string>

class AlarmLocalNotification : public Object {
public:
  static void removeAllLocalNotification();
  static void saveScheduledLocalNotification();
};
