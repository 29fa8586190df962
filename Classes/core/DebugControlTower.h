// The ring log: one line per alarm that really sounded ("<set time>/<time it rang>/<sound
// kind>/<application state>"), kept in Library/radioDebug/debug_Larkwave.txt for the feedback
// mail, which carries the last three lines. The ringing screen fills a record when a ring starts;
// the player that makes the alarm audible writes it. Snooze rings are not logged. The log keeps
// its newest kMaxLines lines. Main thread only.
#pragma once

#include "Platform/base/Object.h"
#include "Platform/base/Value.h"

#include <string>

// One ring's record; a field not filled in is nil and is written as "(null)".
class DebugParmeter : public Object {
public:
  Value alarmDate;
  Value alarmCurrentDate;
  Value alarmType;
  Value alarmOnMode;
};

class DebugControlTower : public Object {
public:
  // Lines the log keeps: the oldest go when a ring would make it longer.
  static constexpr size_t kMaxLines = 500;

  static Ref<DebugControlTower> sharedDebugControlTower();
  // Makes a new empty record when none exists.
  Ref<DebugControlTower> init();

  void setIsSnoozeModeOn(bool on) { isSnoozeModeOn_ = on; }
  bool isSnoozeModeOn() const { return isSnoozeModeOn_; }
  bool isWriting() const { return isWriting_; }

  // Makes the record when none exists, then notes the application's state.
  void setParamAlarmOnMode();
  // These fill the record; without one they do nothing.
  void setParamAlarmCurrentDate(double date);
  void setParamAlarmDate(const std::string &text);
  void setParamAlarmType(const std::string &soundMode);
  Ref<DebugParmeter> debugParam() const { return debugParam_; }

  // Adds the record to the log as one line and drops it (not for a snooze ring).
  void writeDebugState();
  // The last three lines joined by "\n"; "" when the log is missing or empty.
  std::string getLastestHistory() const;

  // The user's Library folder, and a folder made inside it (without missing parents).
  static std::string documentFolder();
  static void createFolderInDocuments(const std::string &name);
  static std::string logPath();
  static std::string errorPath();
  // Drops the record and both flags (tests).
  void resetForTesting();

private:
  Ref<DebugParmeter> debugParam_;
  bool isWriting_ = false;
  bool isSnoozeModeOn_ = false;
};
