#include "Classes/alarm/AlarmLocalNotification.h"

#include "Platform/base/Settings.h"
#include "Platform/device/Application.h"
#include "Platform/device/Log.h"

void AlarmLocalNotification::removeAllLocalNotification() {
  Application::shared().cancelAllLocalNotifications();
  Log::line("AlarmLocalNotification removeAllLocalNotification");
}

void AlarmLocalNotification::saveScheduledLocalNotification() {
  Log::line("AlarmLocalNotification saveScheduledLocalNotification");
}
