#include "Classes/alarm/MissedFiring.h"

#include "Classes/alarm/NSDateModule.h"
#include "Platform/base/Calendar.h"
#include "Platform/base/Log.h"
#include "Platform/base/TimeZone.h"
#include "Platform/device/Application.h"
#include "Platform/device/LocalNotification.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <utility>

namespace {
std::set<std::pair<std::string, double>> &announced() {
  static std::set<std::pair<std::string, double>> firings;
  return firings;
}

std::string clockText(double moment, bool seconds) {
  DateComponents c = NSDateModule::currentDateComponentWithDate(moment);
  char buf[64];
  if (seconds)
    std::snprintf(buf, sizeof buf, "%02ld:%02ld:%02ld", long(c.hour), long(c.minute), long(c.second));
  else
    std::snprintf(buf, sizeof buf, "%02ld:%02ld", long(c.hour), long(c.minute));
  return buf;
}
} // namespace

std::optional<double> MissedFiring::lastFiring(const LocalNotification &n, double now) {
  if (n.repeatInterval == RepeatInterval::None && n.fireDate) {
    // Once: on a wall clock it has come when its time has come on the clock as it was set and on
    // the clock now, counted from the later. A move of the zone never makes a moment come early:
    // the program sets it again for the next time the new clock shows its time.
    auto onClock = n.firstFireDate();
    if (!onClock)
      return std::nullopt;
    TimeZone current = TimeZone::defaultTimeZone();
    if (!n.timeZone.empty() && n.timeZone != current.name() && *onClock < *n.fireDate) {
      // Moved since it was set, to a clock on which its time comes before it came as set (a
      // move east): where the move took its time past before it came, its timer fires the next
      // day at that time on the new clock, which is then its firing. A move west takes no time
      // past; its firing is its time on the new clock, on its own day.
      Calendar calendar(current);
      DateComponents c = calendar.components(*onClock);
      auto next = calendar.dateFromWallClock(
          DateComponents::dateTime(c.year, c.month, c.day + 1, c.hour, c.minute, c.second));
      if (next && *next <= now)
        return *next;
    }
    if (*onClock > now || *n.fireDate > now)
      return std::nullopt;
    return std::max(*onClock, *n.fireDate);
  }
  std::optional<double> due;
  for (auto t = n.firstFireDate(); t && *t <= now; t = n.nextFireDate(*t))
    due = t;
  return due;
}

std::string MissedFiring::noticeText(double due) {
  return "The alarm of " + clockText(due, false) + " was missed while the machine was asleep.";
}

void MissedFiring::announce(const std::string &key, double due, double now) {
  if (!announced().insert({key, due}).second)
    return;
  long late = long((now - due) / 60);
  Log::line("MissedFiring: the alarm " + key + " of " + clockText(due, true) + " is not rung, " +
            std::to_string(late) + " minutes late: it was missed while the machine was asleep");
  Application::shared().postDesktopNotice(noticeText(due));
}

void MissedFiring::resetForTesting() { announced().clear(); }
