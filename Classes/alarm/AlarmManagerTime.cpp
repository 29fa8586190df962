/*
 * Turns a repeat text into weekdays and decides whether the days ahead can be counted in plain
 * 86400 s steps.
 */
#include "Classes/alarm/AlarmManagerTime.h"

#include "Platform/base/StringUtil.h"
#include "Platform/base/TimeZone.h"

namespace alarm_manager {

RepeatDays repeatDays(const std::string &repeat) {
  RepeatDays days;
  auto parts = strSplit(repeat, ",");
  // Only the last element decides: "0" means any day, while "2,4" sets bits 2 and 4.
  days.anyDay = strIntValue(parts.back()) == 0;
  for (const auto &p : parts) {
    auto d = strIntValue(p);
    if (d >= 1 && d <= 7)
      days.weekdays |= 1u << d;
  }
  return days;
}

WallClockDays::WallClockDays(double from) : start_(NSDateModule::currentDateComponentWithDate(from)) {
  double midnight = NSDateModule::wallClockMoment(start_.year, start_.month, start_.day, 0, 0, 0);
  if (!NSDateModule::showsWallClock(midnight, 0, 0) || midnight > from)
    return;
  // Starting one second early includes a change at midnight itself.
  auto change = TimeZone::defaultTimeZone().nextDaylightSavingTimeTransition(midnight - 1);
  if (!change || *change > midnight + (kDays + 1) * 86400.0)
    midnight_ = midnight;
}

} // namespace alarm_manager
