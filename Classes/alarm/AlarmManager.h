// The in-process alarm watcher and the steps that start a ring.
//
// The watcher arms one target, the nearest enabled alarm (on one of its days) or pending
// snooze, as an absolute moment: the next time the default zone's clock shows its hour, minute
// and second (a time skipped by daylight saving is the moment of the jump; a repeated time
// counts once). A 1 s timer on the main run loop, ticking as each second of the clock begins,
// then rings it at the first tick at or after that moment, late if a busy main thread held the
// tick back (an alarm for the rest of its day, a snooze until it is stale), and restarts the
// watcher 1 s after the ring so the next target is armed.
// A change of zone, or the clock set to another time, restarts a running watcher.
//
// No due alarm is skipped: targets that share a moment (two alarms in one minute, or moved onto
// the jump by daylight saving) are each armed in turn, since the search after a ring starts
// from the moment that rang; one that falls due while a ringing screen is up waits in a queue
// and rings as soon as that screen is stopped or snoozed.
//
// It also keeps the global alarm state (the main screen's alarm switch and the flag that an
// alarm rings now), answers the main button's questions, renews the alarms' notifications,
// switches off at launch the one-shot alarms whose notification is gone and whose moment is
// over, and rings the built-in fallback sound when a chosen sound fails. Main thread only.
#pragma once

#include "Platform/base/Object.h"
#include "Platform/base/Value.h"

#include <deque>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

class ManagedObject;

class View;
class Timer;
class MainViewController;

class AlarmManager : public Object {
public:
  // An alarm as the watcher reads it: only what its search and its weekly check look at.
  struct WatchedAlarm;
  static Ref<AlarmManager> sharedAlarmManager();

  // How long after a ring the search still starts from its moment (targets sharing it).
  static constexpr double kRingWindow = 30.0;
  // A snooze is deleted this long after the moment it was due.
  static constexpr double kSnoozeStaleAfter = 1800.0;

  // ---- watching ----
  void startAlarmManager();
  void stopAlarmManager();
  bool isAlarmManagerOn() const { return isAlarmManagerOn_; }
  // The 1 s tick.
  void checkTimerMethods();
  // Starts the watcher again after 1.0 s.
  void restartAlarmManagerAfterRingAlarm();

  void setAlarmUid(const std::string &uid) { alarmUid_ = uid; }
  const std::string &alarmUid() const { return alarmUid_; }
  void setCurrentAlarmUID(const std::string &uid) { currentAlarmUID_ = uid; }
  const std::string &currentAlarmUID() const { return currentAlarmUID_; }
  // The moment the firing about to be rung was due (the next ring only; now when not set).
  void setCurrentAlarmDue(double due) { currentDue_ = due; }
  // What the notification of the firing about to be rung says (the next ring only).
  void setCurrentAlarmBody(const std::string &body) { currentBody_ = body; }
  long alarmHour() const { return alarmHour_; }
  long alarmMin() const { return alarmMin_; }
  unsigned long snoozeAlarmSec() const { return snoozeAlarmSec_; }
  const std::string &alarmRepeat() const { return alarmRepeat_; }
  const std::string &alarmName() const { return alarmName_; }
  const Value &alarmTime() const { return alarmTime_; }
  // The armed moment; none when nothing is armed.
  std::optional<double> armedMoment() const { return armedAt_; }
  // Whether the check timer runs.
  bool isChecking() const;
  // Targets that fell due while another rang, oldest first (uids as the ringing view takes them).
  std::vector<std::string> queuedUids() const;
  // Whether a snooze is still to ring (not stale, not rung yet), whatever alarms are on.
  bool hasSnoozeToCome();
  // Whether the firing of the alarm or snooze (its uid, or a notification key naming it) due at
  // `due` rang, here or by another start: "" when not, else "here" or "by another start". The
  // watcher, its queue, the notifications and the hand-over all ask here before they ring.
  static std::string whereRung(const std::string &uid, double due);
  // The firing of the alarm or snooze (its uid, or a notification key naming it) due at `due`
  // rings: recorded in the ledger the moment the ring is decided.
  static void noteRinging(const std::string &uid, double due);

  // A firing decided later, as one that fell due while another rang: it waits for the ring that is
  // up or on its way to be stopped or snoozed.
  void queueFiring(const std::string &uid, double due);

  // ---- ringing: the three steps, in this order ----
  void beforeRingAlarmSetting();
  void doMoveToRootNavController();
  void doShowAlarmOnView();
  // Removes the ringing view from its superview and lets it go.
  void removeShowAlarmOnview();
  const Ref<View> &ringingView() const { return ringingView_; }
  // After a failed sound: the ringing view starts its volume handling and "A_08" plays.
  void doBasicAlarmOnWhenError();
  // "globelNowAlarmState": an alarm rings now.
  static bool isAlarmOnState();
  // The visible screen of the root navigation when it is the main screen, else null.
  static Ref<MainViewController> searchMainViewController();
  const std::string &alarmCurrentSoundType() const { return alarmCurrentSoundType_; }
  void setAlarmCurrentSoundType(const std::string &type) { alarmCurrentSoundType_ = type; }

  // ---- global state ----
  static bool checkGlobalAlarmState();
  static void saveToGlobalAlarmState(bool state);
  static bool checkSnoozeModeOn();
  // Writes "globelAlarmState" NO when no alarm is switched on.
  static void checkAlarmState();
  // "globelAlarmState" is on and at least one alarm is.
  static bool doCheckGlobalAlarmState();
  // The renewal code for switching the global state: 0 without alarms; switching on: 1 when no
  // alarm is on, else 3; switching off: 2 when every alarm is on, else 4.
  static long doChangeAlarmStateWithMainButton(bool state);
  // For every alarm: 1 makes its notifications, 2 removes them, 3 makes them when it is on, 4
  // removes them when it is on; other codes do nothing.
  static void doRenewalLocalNotificationWithIndex(long code);
  static void beforeEnterNotificationMode();
  // At a launch no notification caused: cancels one-shot notifications whose time is over; of
  // the one-shot alarms with no notification left, switches off those whose moment is over and
  // makes the notification again of those still to come (while the global switch is on).
  static void alarmReSetWhenNoRepeatState();

  // The console's `alarm add HH:MM [KEY=VALUE ...]`.

  // Tests: back to a stopped watcher with nothing armed or rung.
  void resetForTesting();

private:
  struct Target;
  struct Due {
    std::string uid;
    double at = 0;
  };
  std::optional<Target> search();
  // ... among these alarms (fetched by uid, descending).
  std::optional<Target> search(const std::optional<std::vector<WatchedAlarm>> &alarms);
  void arm(const Target &target);
  void ring();
  bool handled(const std::string &uid, double at) const;
  void ringQueuedLater();
  void ringQueued();
  void showRingingView(const std::string &uid);

  Ref<Timer> checkTimer_;
  std::string alarmUid_;
  long alarmHour_ = 0;
  long alarmMin_ = 0;
  unsigned long snoozeAlarmSec_ = 0;
  std::string alarmRepeat_;
  std::string alarmName_;
  Value alarmTime_;
  bool isAlarmManagerOn_ = false;
  std::string currentAlarmUID_;
  std::string alarmCurrentSoundType_;
  Ref<View> ringingView_;

  std::optional<double> armedAt_;
  std::string armedZone_;
  double lastTick_ = 0;
  // The moment that rang last (the search goes back to it for the targets sharing it), and the
  // targets queued or missed since, never armed again for their moment (what rang, the firings'
  // ledger knows).
  double lastRungAt_ = 0;
  std::set<std::pair<double, std::string>> skipped_;
  std::deque<Due> queued_;
  std::optional<double> currentDue_;
  std::string currentBody_;
};
