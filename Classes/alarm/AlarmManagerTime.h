// The wall-clock arithmetic of the alarm manager: the days a repeat rings on and the next moment
// the clock shows an alarm's time. Private to the alarm manager: no one else includes it.
#pragma once

#include "Classes/alarm/NSDateModule.h"
#include "Platform/base/Calendar.h"

#include <optional>
#include <string>
#include <utility>

namespace alarm_manager {

// The days a repeat text rings on: any day for a one-shot alarm (its last element is 0),
// else the weekdays 1-7 it names.
struct RepeatDays {
  bool anyDay = false;
  unsigned weekdays = 0; // bit d for weekday d
  bool never() const { return !anyDay && weekdays == 0; }
  bool includes(int weekday) const {
    return anyDay || (weekday >= 1 && weekday <= 7 && (weekdays >> weekday) & 1);
  }
};

RepeatDays repeatDays(const std::string &repeat);

// The days from a moment on, as the default zone's clock shows them. Where the zone's offset
// does not change over the days searched, a time of day is counted from the first day's
// midnight; elsewhere each is asked of the calendar.
class WallClockDays {
public:
  static constexpr int kDays = 9; // a week and a day ahead, and the first day
  explicit WallClockDays(double from);
  // The moment the clock shows h:m:s on the day `offset` days after the first, and its weekday.
  std::pair<double, int> at(int offset, long hour, long minute, long second) const {
    if (midnight_ && hour >= 0 && hour < 24 && minute >= 0 && minute < 60 && second >= 0 && second < 60)
      return {*midnight_ + offset * 86400.0 + double(hour * 3600 + minute * 60 + second),
              int((start_.weekday - 1 + offset) % 7) + 1};
    double t = NSDateModule::wallClockMoment(start_.year, start_.month, start_.day + offset, int(hour),
                                             int(minute), int(second));
    return {t, int(NSDateModule::currentDateComponentWithDate(t).weekday)};
  }

private:
  DateComponents start_;
  std::optional<double> midnight_;
};

// The first moment at or after `from` at which the default zone's clock shows h:m:s on one of
// the days (searching a week and a day ahead); `clock` is the days from `from` on.
template <class Accept>
std::optional<double> nextWallClock(long hour, long minute, long second, double from, const RepeatDays &days,
                                    Accept accept, const WallClockDays &clock) {
  for (int offset = 0; offset < WallClockDays::kDays; ++offset) {
    auto [t, weekday] = clock.at(offset, hour, minute, second);
    if (t < from)
      continue;
    if (!days.includes(weekday))
      continue;
    if (!accept(t))
      continue;
    return t;
  }
  return std::nullopt;
}

template <class Accept>
std::optional<double> nextWallClock(long hour, long minute, long second, double from, const RepeatDays &days,
                                    Accept accept) {
  return nextWallClock(hour, minute, second, from, days, accept, WallClockDays(from));
}

} // namespace alarm_manager
