// The Gregorian calendar in a time zone: the fields of a moment, moments from fields (lenient:
// day 32 is the 1st of the next month), and calendar arithmetic that keeps the wall-clock time
// across daylight-saving changes.
//
// Wall-clock times that a daylight-saving change skips are taken with the offset before the
// change (02:30 on a spring-forward day is 03:30); times it repeats take the first occurrence.
// What rings at a wall-clock time uses dateFromWallClock instead, which takes a skipped time to
// the first moment after the skipped span.
#pragma once

#include "Platform/base/TimeZone.h"

#include <climits>
#include <optional>
#include <vector>

constexpr int DateComponentUndefined = INT_MAX;

// Calendar fields; a field left at DateComponentUndefined is not set.
struct DateComponents {
  static constexpr int Undefined = DateComponentUndefined;

  int era = Undefined; // 1 = AD
  int year = Undefined;
  int month = Undefined; // 1 ... 12
  int day = Undefined;   // day of the month
  int hour = Undefined;  // 0 ... 23
  int minute = Undefined;
  int second = Undefined;
  int weekday = Undefined;        // 1 = Sunday ... 7 = Saturday
  int weekdayOrdinal = Undefined; // 2 with weekday 1: the month's second Sunday
  int weekOfMonth = Undefined;
  int weekOfYear = Undefined;
  int yearForWeekOfYear = Undefined;
  // When set, dateFromComponents reads the fields in this zone instead of the calendar's.
  std::optional<TimeZone> timeZone;

  static bool isSet(int field) { return field != Undefined; }
  // A date and time of day; the other fields stay undefined.
  static DateComponents dateTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    DateComponents c;
    c.year = year;
    c.month = month;
    c.day = day;
    c.hour = hour;
    c.minute = minute;
    c.second = second;
    return c;
  }
  bool operator==(const DateComponents &o) const = default;
};

class Calendar {
public:
  // Gregorian, in the default time zone as it is now; first weekday Sunday.
  Calendar();
  explicit Calendar(const TimeZone &zone);

  const TimeZone &timeZone() const { return zone_; }
  void setTimeZone(const TimeZone &zone) { zone_ = zone; }
  // 1 = Sunday ... 7 = Saturday; weeks begin on this day.
  void setFirstWeekday(int weekday);
  void setMinimumDaysInFirstWeek(int days);

  // Every field of the moment (fractions of a second dropped); timeZone stays unset.
  DateComponents components(double date) const;
  // The moment of the fields. Missing fields read as in 0001-01-01 00:00:00; overflowing
  // fields carry over (month 13, day 0, hour 24). When day is unset, weekday with
  // weekdayOrdinal, weekOfMonth or weekOfYear picks the day. nullopt when out of range.
  std::optional<double> dateFromComponents(const DateComponents &c) const;
  // The date moved by each set field in turn (years first, seconds last). Years, months and
  // days keep the wall-clock time (a month's end pins: Jan 31 + 1 month = Feb 28); hours,
  // minutes and seconds add elapsed time. nullopt when out of range.
  std::optional<double> dateByAddingComponents(const DateComponents &c, double date) const;
  // The first moment of the date's day.
  double startOfDay(double date) const;

  // The moment the clock shows the fields' wall-clock time, as dateFromComponents reads them,
  // except for a time the clock skips (a spring-forward change): that is the moment of the change
  // plus the time's second within its minute (02:30:02 on New York's spring day is 03:00:02), the
  // first moment after the skipped span. A repeated time is its first occurrence.
  std::optional<double> dateFromWallClock(const DateComponents &c) const;

  // A day on which the clock skips a time of day, and the moment dateFromWallClock gives it.
  struct SkippedTime {
    DateComponents day; // year, month, day and weekday of the local date
    double moment = 0;
  };
  // The days whose time of day (hour 0 ... 23, minute, second) the clock skips, with their
  // moments from `from` to `until`, in time order.
  std::vector<SkippedTime> skippedTimesOfDay(int hour, int minute, int second, double from,
                                             double until) const;

private:
  TimeZone zone_;
  int firstWeekday_ = 1;
  int minimumDays_ = 1;
};
