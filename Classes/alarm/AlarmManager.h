// The in-process alarm watcher and the steps that start a ring.
#pragma once

#include "Platform/base/Object.h"

#include <string>

class AlarmManager : public Object {
public:
  static Ref<AlarmManager> sharedAlarmManager();

  void setAlarmUid(const std::string &uid);
  const std::string &alarmUid() const { return alarmUid_; }
  void setCurrentAlarmUID(const std::string &uid);
  const std::string &currentAlarmUID() const { return currentAlarmUID_; }

  // The three ring steps, in this order.
  void beforeRingAlarmSetting();
  void doMoveToRootNavController();
  void doShowAlarmOnView();

  void alarmReSetWhenNoRepeatState();
  void startAlarmManager();
  void stopAlarmManager();
  void beforeEnterNotificationMode();

  bool isAlarmOnState() const { return alarmOn_; }
  bool isAlarmManagerOn() const { return watching_; }
  bool checkGlobalAlarmState() const;

private:
  std::string alarmUid_;
  std::string currentAlarmUID_;
  bool alarmOn_ = false;
  bool watching_ = false;
};
