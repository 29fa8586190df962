// A firing of an alarm's notification that comes more than half an hour after its moment (the
// machine was off or asleep across it, and its timer makes the firing up on waking) does not wake
// anyone hours late: it is not rung, and the user is told once, in a desktop notification, that
// the alarm was missed. Up to half an hour late it rings. Main thread only.
#pragma once

#include "Platform/device/FiringLedger.h"

#include <optional>
#include <string>

class LocalNotification;

class MissedFiring {
public:
  static constexpr double kLateAfter = FiringLedger::kLateAfter;

  // The moment of the notification's last firing at or before now; none before its first. One
  // that comes once on a wall clock has come when it has on the clock it was set on and on the
  // clock now (the later of the two), so that a move of the zone never makes it come early.
  static std::optional<double> lastFiring(const LocalNotification &n, double now);
  // Whether a firing due at `due` comes too late to ring at `now`.
  static bool isTooLate(double due, double now) { return FiringLedger::isTooLate(due, now); }
  // Tells the user that the firing (the notification key, its moment) was missed: a log line and
  // one desktop notification, once for each firing however often it is handed in.
  static void announce(const std::string &key, double due, double now);
  // The desktop notification's line: "The alarm of 07:00 was missed while the machine was asleep."
  static std::string noticeText(double due);

  // Tests: no firing announced yet.
  static void resetForTesting();
};
