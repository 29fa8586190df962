#include "Platform/base/Calendar.h"

#include "Platform/base/IcuBridge.h"
#include "Platform/base/RunLoop.h"

#include <unicode/gregocal.h>
#include <unicode/timezone.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

// Counts the engine calendars this thread made: one made may take the place of one let go.
thread_local uint64_t enginesMade = 0;

// An engine calendar for one operation. Making one (zone rules, locale data) costs far more
// than the operation, so each thread keeps the few it used last, by zone name and week rule:
// engine calendars are not safe to share between threads, and this keeps Calendar a plain
// value. The cache holds the zone's data by identity: a zone read again is another entry. Every operation
// starts from setTime() or clear(), so nothing carries over between uses.
icu::GregorianCalendar *engine(const TimeZone &zone, int firstWeekday, int minimumDays) {
  struct Entry {
    TimeZone zone; // held, so its data outlives the entry
    int firstWeekday;
    int minimumDays;
    std::unique_ptr<icu::GregorianCalendar> cal;
  };
  constexpr size_t kKept = 8;
  thread_local std::vector<Entry> cache;
  for (size_t i = 0; i < cache.size(); ++i) {
    Entry &e = cache[i];
    if (e.firstWeekday == firstWeekday && e.minimumDays == minimumDays &&
        e.zone.identity() == zone.identity()) {
      if (i != 0)
        std::rotate(cache.begin(), cache.begin() + i, cache.begin() + i + 1); // most recent first
      return cache.front().cal.get();
    }
  }
  UErrorCode status = U_ZERO_ERROR;
  icu::TimeZone *tz = createEngineZone(zone);
  auto cal = std::make_unique<icu::GregorianCalendar>(tz, icu::Locale("en_US_POSIX"), status);
  if (U_FAILURE(status))
    return nullptr;
  cal->setLenient(true);
  cal->setFirstDayOfWeek(static_cast<UCalendarDaysOfWeek>(firstWeekday));
  cal->setMinimalDaysInFirstWeek(static_cast<uint8_t>(minimumDays));
  // A skipped wall time is read with the offset in force before the change (02:30 -> 03:30);
  // a repeated one takes its first occurrence. Set explicitly: the engine's default for
  // repeated times is the last occurrence.
  cal->setSkippedWallTimeOption(UCAL_WALLTIME_LAST);
  cal->setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
  ++enginesMade;
  if (cache.size() == kKept)
    cache.pop_back();
  cache.insert(cache.begin(), Entry{zone, firstWeekday, minimumDays, std::move(cal)});
  return cache.front().cal.get();
}

bool set(int field) { return DateComponents::isSet(field); }

constexpr double kDay = 86400.0;
constexpr double kYear = 365.2425 * kDay; // mean Gregorian year
constexpr double kMonth = kYear / 12;

// The engine's field arithmetic silently wraps for fields far out of range (year 2e9); a
// result far from the plain estimate of the fields is such a wrap, not a date.
bool plausible(double result, double estimate, double slack) {
  if (!std::isfinite(result))
    return false;
  // Julian dates before 1582 drift from the Gregorian estimate by about 3 days a century.
  double drift = std::fabs(estimate) * 1e-4;
  return std::fabs(result - estimate) <= 40 * kDay + slack + drift;
}

} // namespace

Calendar::Calendar() : zone_(TimeZone::defaultTimeZone()) {}

Calendar::Calendar(const TimeZone &zone) : zone_(zone) {}

void Calendar::setFirstWeekday(int weekday) {
  if (weekday >= 1 && weekday <= 7)
    firstWeekday_ = weekday;
}

void Calendar::setMinimumDaysInFirstWeek(int days) {
  if (days >= 1 && days <= 7)
    minimumDays_ = days;
}

DateComponents Calendar::components(double date) const {
  DateComponents c;
  auto cal = engine(zone_, firstWeekday_, minimumDays_);
  if (!cal || !std::isfinite(date))
    return c;
  // The clocks each ask for the fields of the same second: the last answer is kept, by engine
  // calendar (zone and week rule) and whole second.
  struct Last {
    const icu::GregorianCalendar *cal = nullptr;
    uint64_t made = 0;
    double second = 0;
    DateComponents c;
  };
  thread_local Last last;
  const double second = std::floor(toICUDate(date) / 1000);
  if (last.cal == cal && last.made == enginesMade && last.second == second)
    return last.c;
  UErrorCode status = U_ZERO_ERROR;
  cal->setTime(toICUDate(date), status);
  auto get = [&](UCalendarDateFields f) { return cal->get(f, status); };
  c.era = get(UCAL_ERA);
  c.year = get(UCAL_YEAR);
  c.month = get(UCAL_MONTH) + 1;
  c.day = get(UCAL_DATE);
  c.hour = get(UCAL_HOUR_OF_DAY);
  c.minute = get(UCAL_MINUTE);
  c.second = get(UCAL_SECOND);
  c.weekday = get(UCAL_DAY_OF_WEEK);
  c.weekdayOrdinal = get(UCAL_DAY_OF_WEEK_IN_MONTH);
  c.weekOfMonth = get(UCAL_WEEK_OF_MONTH);
  c.weekOfYear = get(UCAL_WEEK_OF_YEAR);
  c.yearForWeekOfYear = get(UCAL_YEAR_WOY);
  if (U_FAILURE(status))
    return DateComponents();
  last = {cal, enginesMade, second, c};
  return c;
}

std::optional<double> Calendar::dateFromComponents(const DateComponents &c) const {
  auto cal = engine(c.timeZone ? *c.timeZone : zone_, firstWeekday_, minimumDays_);
  if (!cal)
    return std::nullopt;
  cal->clear();
  // Defaults for missing fields: 0001-01-01 00:00:00 AD.
  cal->set(UCAL_ERA, set(c.era) ? c.era : 1);
  cal->set(UCAL_YEAR, set(c.year) ? c.year : 1);
  cal->set(UCAL_MONTH, set(c.month) ? c.month - 1 : 0);
  cal->set(UCAL_DATE, 1);
  cal->set(UCAL_HOUR_OF_DAY, set(c.hour) ? c.hour : 0);
  cal->set(UCAL_MINUTE, set(c.minute) ? c.minute : 0);
  cal->set(UCAL_SECOND, set(c.second) ? c.second : 0);
  cal->set(UCAL_MILLISECOND, 0);
  // The engine resolves the day from the most recently set group of fields.
  if (set(c.day)) {
    cal->set(UCAL_DATE, c.day);
  } else if (set(c.weekday)) {
    if (set(c.weekdayOrdinal)) {
      cal->set(UCAL_DAY_OF_WEEK, c.weekday);
      cal->set(UCAL_DAY_OF_WEEK_IN_MONTH, c.weekdayOrdinal);
    } else if (set(c.weekOfMonth)) {
      cal->set(UCAL_DAY_OF_WEEK, c.weekday);
      cal->set(UCAL_WEEK_OF_MONTH, c.weekOfMonth);
    } else if (set(c.weekOfYear)) {
      if (set(c.yearForWeekOfYear))
        cal->set(UCAL_YEAR_WOY, c.yearForWeekOfYear);
      cal->set(UCAL_DAY_OF_WEEK, c.weekday);
      cal->set(UCAL_WEEK_OF_YEAR, c.weekOfYear);
    }
  }
  UErrorCode status = U_ZERO_ERROR;
  UDate t = cal->getTime(status);
  if (U_FAILURE(status))
    return std::nullopt;
  auto field = [](int v, int fallback) { return double(set(v) ? v : fallback); };
  double estimate = (field(c.year, 1) - 2001) * kYear + (field(c.month, 1) - 1) * kMonth +
                    (field(c.day, 1) - 1) * kDay + field(c.hour, 0) * 3600 + field(c.minute, 0) * 60 +
                    field(c.second, 0);
  // A day picked by week falls within a year of the month's start.
  double slack = set(c.day) ? 0 : 400 * kDay;
  bool beforeChrist = set(c.era) && c.era != 1;
  if (!beforeChrist && !plausible(fromICUDate(t), estimate, slack))
    return std::nullopt;
  return fromICUDate(t);
}

std::optional<double> Calendar::dateByAddingComponents(const DateComponents &c, double date) const {
  auto cal = engine(zone_, firstWeekday_, minimumDays_);
  if (!cal || !std::isfinite(date))
    return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  cal->setTime(toICUDate(date), status);
  auto add = [&](UCalendarDateFields f, int amount) {
    if (set(amount) && amount != 0)
      cal->add(f, amount, status);
  };
  add(UCAL_ERA, c.era);
  add(UCAL_YEAR, c.year);
  add(UCAL_MONTH, c.month);
  add(UCAL_WEEK_OF_YEAR, c.weekOfYear);
  add(UCAL_WEEK_OF_MONTH, c.weekOfMonth);
  add(UCAL_DATE, c.day);
  add(UCAL_DAY_OF_WEEK, c.weekday);
  add(UCAL_DAY_OF_WEEK_IN_MONTH, c.weekdayOrdinal);
  add(UCAL_HOUR_OF_DAY, c.hour);
  add(UCAL_MINUTE, c.minute);
  add(UCAL_SECOND, c.second);
  UDate t = cal->getTime(status);
  if (U_FAILURE(status))
    return std::nullopt;
  auto amount = [](int v) { return double(set(v) ? v : 0); };
  double estimate = date + amount(c.year) * kYear + amount(c.month) * kMonth +
                    (amount(c.weekOfYear) + amount(c.weekOfMonth) + amount(c.weekdayOrdinal)) * 7 * kDay +
                    (amount(c.day) + amount(c.weekday)) * kDay + amount(c.hour) * 3600 +
                    amount(c.minute) * 60 + amount(c.second);
  // Adding eras is left unchecked (it flips the year's direction).
  if (!set(c.era) && !plausible(fromICUDate(t), estimate, 0))
    return std::nullopt;
  // Fractions of a second of the start carry through.
  return fromICUDate(t);
}

double Calendar::startOfDay(double date) const {
  DateComponents c = components(date);
  DateComponents day;
  day.era = c.era;
  day.year = c.year;
  day.month = c.month;
  day.day = c.day;
  return dateFromComponents(day).value_or(date);
}

namespace {

double secondOfMinute(double wall) {
  double s = std::fmod(std::floor(wall), 60.0);
  return s < 0 ? s + 60 : s;
}

// The forward offset change whose skipped span holds the wall-clock time (seconds as if the
// wall clock were UTC), if any: its moment.
std::optional<double> changeSkipping(const TimeZone &zone, double wall) {
  for (auto t = zone.nextDaylightSavingTimeTransition(wall - 2 * kDay); t && *t <= wall + 2 * kDay;
       t = zone.nextDaylightSavingTimeTransition(*t)) {
    int before = zone.secondsFromGMT(*t - 1);
    int after = zone.secondsFromGMT(*t);
    if (after > before && wall >= *t + before && wall < *t + after)
      return t;
  }
  return std::nullopt;
}

} // namespace

std::optional<double> Calendar::dateFromWallClock(const DateComponents &c) const {
  auto d = dateFromComponents(c);
  if (!d)
    return std::nullopt;
  // The fields as a wall-clock reading (carried over as the calendar carries them).
  DateComponents fields = c;
  fields.timeZone = TimeZone::gmt();
  auto wall = dateFromComponents(fields);
  if (!wall)
    return d;
  if (auto change = changeSkipping(c.timeZone ? *c.timeZone : zone_, *wall))
    return *change + secondOfMinute(*wall);
  return d;
}

std::vector<Calendar::SkippedTime> Calendar::skippedTimesOfDay(int hour, int minute, int second, double from,
                                                               double until) const {
  std::vector<SkippedTime> out;
  if (!std::isfinite(from) || !std::isfinite(until))
    return out;
  const double timeOfDay = hour * 3600.0 + minute * 60.0 + second;
  Calendar gmt(TimeZone::gmt());
  for (auto t = zone_.nextDaylightSavingTimeTransition(from - 2 * kDay); t && *t <= until + 2 * kDay;
       t = zone_.nextDaylightSavingTimeTransition(*t)) {
    int before = zone_.secondsFromGMT(*t - 1);
    int after = zone_.secondsFromGMT(*t);
    if (after <= before)
      continue;
    // The wall clock runs from *t + before straight to *t + after; the span may cross midnight.
    double first = *t + before, end = *t + after;
    double firstDay = std::floor(first / kDay), lastDay = std::floor((end - 1) / kDay);
    for (double day = firstDay; day <= lastDay; ++day) {
      double wall = day * kDay + timeOfDay;
      if (wall < first || wall >= end)
        continue;
      double moment = *t + secondOfMinute(wall);
      if (moment < from || moment > until)
        continue;
      DateComponents fields = gmt.components(day * kDay);
      SkippedTime skipped;
      skipped.day.year = fields.year;
      skipped.day.month = fields.month;
      skipped.day.day = fields.day;
      skipped.day.weekday = fields.weekday;
      skipped.moment = moment;
      out.push_back(skipped);
    }
  }
  return out;
}
