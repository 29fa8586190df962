// The alarm delivery settings: where a ringing alarm is heard, how alarms reach the user in
// the background (multitasking or notification mode) and the notification-mode sound.
#pragma once

#include <string>

class DetailSet {
public:
  static void initHwoToPlayAlarm();
  static std::string getSetHowToPlayAlarm();
  static void saveSetHowToPlayAlarm(const std::string &value);
  static bool isEarphoneModeOn();
  static std::string getHowToEmailText();
  static void initBackgroundAlarm();
  static std::string getSetBackgroundAlarm();
  static void saveSetBackgroundAlarm(const std::string &value);
  static bool isMultitaskingMode();
  static std::string getBackgroundEmailText();
  static std::string getSetBackgroundAlarmSound();
  static void saveSetBackgroundAlarmSound(const std::string &value);
  static void didChangeUILocalNotificationSound();
};
