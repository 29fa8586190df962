// Whether a firing of an alarm or a snooze rings. Every way a firing comes asks here: the
// watcher's tick, a ring queued behind another (or behind a frozen main thread), a notification
// delivered to the running program or handed over by a later start, a launch by a notification
// (a timer's start, a stand-in for a holder that does not answer) and the start's catch-up of
// what fell due while no program ran. The answer is recorded in the same step, so that no other
// way rings it again or tells it again:
// - the firing must be one the home names: an alarm or snooze row that is on, or a notification
//   of the home's lists (a key nothing names rings nothing; where the lists or the store could not
//   be read, a firing is taken as named, since an alarm must not stay silent on a guess);
// - it must be due: its moment at or before now (within FiringLedger::kSameFiring, as a timer
//   may come a moment early);
// - it rings once, here or by any other start on the home (the firings' ledger);
// - more than half an hour late (FiringLedger::isTooLate) it is told as missed, once, and never
//   rung.
// Main thread only.
#pragma once

#include <optional>
#include <string>

class LocalNotification;

class FiringDecision {
public:
  enum class Outcome { Ring, Missed, Nothing };
  struct Firing {
    // An alarm's or snooze's uid (the watcher, its queue) or a notification key.
    std::string uidOrKey;
    // The firing's moment, where the caller knows it (the watcher's armed moment); else the last
    // firing at or before now of the notification, or of the row.
    std::optional<double> due;
    // The notification that brought it, if any (one made up from a bare key names nothing).
    const LocalNotification *notification = nullptr;
    // What brought it, for the log: "the watcher", "a notification", "a launch", ...
    std::string by;
  };
  struct Decision {
    Outcome outcome = Outcome::Nothing;
    double due = 0;           // the firing's moment (for Ring and Missed)
    std::string why;          // for Nothing
    bool rungAlready = false; // Nothing: the firing rang (here or by another start)
  };
  static Decision decide(const Firing &firing);
};
