// The alarm delivery settings: where a ringing alarm is heard, how alarms reach the user in
// the background (multitasking or notification mode) and the notification-mode sound. Values
// are read from and written to the settings store as they are.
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
  // Moves every scheduled notification to the default sound, once per installation; callable
  // from any thread. The move runs on the main thread, in one step, so it never interleaves
  // with the main thread's scheduling. Notifications with the same key and repeat become one.
  static void changeLocalNotificationDefaultSound();
  static void didChangeUILocalNotificationSound();
};
