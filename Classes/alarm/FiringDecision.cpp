#include "Classes/alarm/FiringDecision.h"

#include "Classes/alarm/AlarmLocalNotification.h"
#include "Classes/alarm/AlarmManager.h"
#include "Classes/alarm/MissedFiring.h"
#include "Classes/alarm/NSDateModule.h"
#include "Classes/core/CoreDataManager.h"
#include "Platform/base/DateFormatter.h"
#include "Platform/base/Log.h"
#include "Platform/base/RunLoop.h"
#include "Platform/base/StringUtil.h"
#include "Platform/device/FiringLedger.h"
#include "Platform/device/LocalNotification.h"
#include "Platform/device/LocalNotificationCenter.h"
#include "Platform/store/ManagedObject.h"

#include <algorithm>
#include <cmath>

namespace {

// A notification of the home's lists carries its alarm's key; one made up from a bare key (no list
// held it) carries none.
bool namedByNotification(const LocalNotification *n) { return n && !n->userInfoText("AlarmKey").empty(); }

std::string uidOf(const std::string &uidOrKey) {
  std::string uid = AlarmLocalNotification::uidPartOfKey(uidOrKey);
  return uid.empty() ? uidOrKey : uid;
}

// The last moment at or before `until` that the alarm row's clock time came on the key's weekday
// (any day for a one-shot's key).
std::optional<double> lastFiringOfRow(const ManagedObject &row, const std::string &key, double until) {
  Value hour = row.valueForKey("timeHour"), minute = row.valueForKey("timeMin");
  if (hour.isNil() || minute.isNil())
    return std::nullopt;
  long weekday = AlarmLocalNotification::weekdayOfKey(key);
  DateComponents today = NSDateModule::currentDateComponentWithDate(until);
  for (int back = 0; back < 8; ++back) {
    double t = NSDateModule::wallClockMoment(int(today.year), int(today.month), int(today.day) - back,
                                             int(hour.intValue()), int(minute.intValue()), 0);
    if (t > until)
      continue;
    if (weekday > 0 && NSDateModule::currentDateComponentWithDate(t).weekday != weekday)
      continue;
    return t;
  }
  return std::nullopt;
}

// The same, on the clock of the offset the row was saved with (its timer's zone, where the zone
// changed since).
std::optional<double> lastFiringOfRowAsSaved(const ManagedObject &row, const std::string &key, double until) {
  Value hour = row.valueForKey("timeHour"), minute = row.valueForKey("timeMin"),
        offset = row.valueForKey("secondsFromGMT");
  if (hour.isNil() || minute.isNil() || offset.isNil())
    return std::nullopt;
  constexpr double kDay = 86400;
  double off = double(offset.intValue());
  long weekday = AlarmLocalNotification::weekdayOfKey(key);
  double day = std::floor((until + off) / kDay) * kDay;
  for (int back = 0; back < 8; ++back, day -= kDay) {
    double t = day + double(hour.intValue()) * 3600 + double(minute.intValue()) * 60 - off;
    // The clock counts from 2001-01-01, a Monday; 1 = Sunday.
    long dayOfWeek = ((long(day / kDay) % 7 + 7) % 7 + 1) % 7 + 1;
    if (t <= until && (weekday <= 0 || dayOfWeek == weekday))
      return t;
  }
  return std::nullopt;
}

// The last firing of a repeating notification at or before `until` as its moment was kept,
// whatever the zone now (a timer set before a change of zone fires on it).
std::optional<double> lastFixedFiring(const LocalNotification &n, double until) {
  if (!n.fireDate || *n.fireDate > until)
    return std::nullopt;
  double step = n.repeatInterval == RepeatInterval::Week  ? 7 * 86400.0
                : n.repeatInterval == RepeatInterval::Day ? 86400.0
                                                          : 0;
  return step > 0 ? *n.fireDate + std::floor((until - *n.fireDate) / step) * step : *n.fireDate;
}

std::optional<double> later(std::optional<double> a, std::optional<double> b) {
  if (!a)
    return b;
  if (!b)
    return a;
  return std::max(*a, *b);
}

// Whether a scheduled notification of the home belongs to the alarm or snooze.
bool scheduledNotificationNames(const std::string &uid) {
  bool found = false;
  LocalNotificationCenter::shared().visitScheduledIdentifiers(
      uid + ":", [&](const std::string &, int) { found = true; });
  return found;
}

std::string describe(double moment) { return DateFormatter::iso8601Local(moment); }

} // namespace

FiringDecision::Decision FiringDecision::decide(const Firing &f) {
  double now = Clock::now();
  double until = now + FiringLedger::kSameFiring;
  const std::string &key = f.uidOrKey;
  std::string uid = uidOf(key);
  bool snooze = strContains(uid, "snooze");
  auto nothing = [&](const std::string &why) {
    Log::line("firings: " + key + " (" + f.by + ") is not rung: " + why);
    return Decision{Outcome::Nothing, 0, why};
  };

  // Named by the home, and its moment.
  std::optional<double> due = f.due;
  auto rows = CoreDataManager::sharedCoreDataManager()->retrieveAttributeData_attributeName_withValue(
      snooze ? "Snooze" : "Alarm", "uid", Value(uid));
  Ref<ManagedObject> row = rows && !rows->empty() ? rows->back() : nullptr;
  // An alarm switched off is not rung by a notification or a timer left behind.
  if (row && !snooze && !row->valueForKey("alarmState").boolValue())
    return nothing("its alarm is switched off");
  if (namedByNotification(f.notification)) {
    // One without a moment fires as it is handed in.
    if (!due)
      due = !f.notification->fireDate ? std::optional<double>(now)
            : f.notification->repeatInterval == RepeatInterval::None
                ? MissedFiring::lastFiring(*f.notification, until)
                : later(MissedFiring::lastFiring(*f.notification, until), lastFixedFiring(*f.notification, until));
  } else if (row) {
    if (!due && !snooze)
      due = later(lastFiringOfRow(*row, key, until), lastFiringOfRowAsSaved(*row, key, until));
    if (!due)
      due = now;
  } else if (scheduledNotificationNames(uid)) {
    // Its row is gone (a store set aside, or one read without it) but its notifications stand:
    // it rings from what they carry.
    if (!due)
      due = now;
  } else if (!rows || LocalNotificationCenter::shared().keptListsWereUnreadable()) {
    // The store or the kept notifications could not be read: nothing says the firing is not one.
    due = now;
  } else {
    return nothing("no alarm and no notification of this home names it");
  }
  if (!due || *due > until)
    return nothing("it is not due");

  // Rung once.
  if (std::string where = AlarmManager::whereRung(key, *due); !where.empty()) {
    Decision d = nothing("its firing due " + describe(*due) + " rang " + where + " already");
    d.rungAlready = true;
    return d;
  }

  // Half an hour late: told, not rung; told once, by whichever start gets to it.
  if (FiringLedger::isTooLate(*due, now)) {
    MissedFiring::announce(key, *due, now);
    AlarmManager::noteRinging(key, *due);
    return Decision{Outcome::Missed, *due, ""};
  }
  Log::line("firings: " + key + " (" + f.by + ") due " + describe(*due) + " rings");
  AlarmManager::noteRinging(key, *due);
  return Decision{Outcome::Ring, *due, ""};
}
