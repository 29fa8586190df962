/*
 * Works out when a local notification fires, and turns it into a property-list value and back. All
 * dates are seconds as doubles; a zoned fire date is split into wall-clock fields plus a fraction,
 * changed or moved as fields, and joined into a moment again. The first firing comes from the fire
 * date and the device's zone, and the next firing builds on it, so both follow the default zone at
 * the time of the call. Nothing here keeps state between calls or changes the notification it is
 * asked about.
 */
#include "Platform/device/LocalNotification.h"

#include "Platform/base/Calendar.h"
#include "Platform/base/TimeZone.h"

#include <cmath>

namespace {
struct RepeatName {
  RepeatInterval r;
  const char *name;
};
// Read in both directions, and the names go into the property-list form: renaming one makes values
// written earlier read back as None.
constexpr RepeatName kRepeatNames[] = {
    {RepeatInterval::None, "none"}, {RepeatInterval::Minute, "minute"}, {RepeatInterval::Hour, "hour"},
    {RepeatInterval::Day, "day"},   {RepeatInterval::Week, "week"},     {RepeatInterval::Month, "month"},
    {RepeatInterval::Year, "year"},
};

// The wall-clock fields of a moment (year ... second) in a zone, with the fraction kept apart.
struct WallClock {
  DateComponents c;
  double fraction = 0;
};

WallClock wallClock(double date, const TimeZone &zone) {
  WallClock w;
  double whole = std::floor(date);
  // Flooring keeps the fraction at or above zero even before 2001: -0.25 gives the whole second -1
  // and the fraction 0.75.
  w.fraction = date - whole;
  DateComponents all = Calendar(zone).components(whole);
  w.c.era = all.era;
  w.c.year = all.year;
  w.c.month = all.month;
  w.c.day = all.day;
  w.c.hour = all.hour;
  w.c.minute = all.minute;
  w.c.second = all.second;
  return w;
}

// The moment of the wall-clock time; one the clock skips is the first moment after the skipped
// span (plus its second), where the alarm's other clocks ring it too.
std::optional<double> moment(const WallClock &w, const TimeZone &zone) {
  auto d = Calendar(zone).dateFromWallClock(w.c);
  if (!d)
    return std::nullopt;
  return *d + w.fraction;
}

// Days in a month (lenient arithmetic: day 0 of the next month is this month's last day).
int daysInMonth(int year, int month, const TimeZone &zone) {
  DateComponents c;
  c.year = year;
  c.month = month + 1;
  c.day = 0;
  // Noon keeps the day clear of clock changes around midnight. For February 2023 this asks for day
  // 0 of March and reads back 28; December asks for month 13.
  c.hour = 12;
  auto d = Calendar(zone).dateFromComponents(c);
  if (!d)
    return 28;
  return Calendar(zone).components(*d).day;
}
} // namespace

const char *repeatIntervalName(RepeatInterval r) {
  for (const auto &n : kRepeatNames)
    if (n.r == r)
      return n.name;
  return "none";
}

// The match is exact, so "Day" gives None, and a notification read with such a name fires once.
RepeatInterval repeatIntervalFromName(const std::string &name) {
  for (const auto &n : kRepeatNames)
    if (name == n.name)
      return n.r;
  return RepeatInterval::None;
}

Ref<LocalNotification> LocalNotification::copy() const {
  auto n = make<LocalNotification>();
  n->identifier = identifier;
  n->fireDate = fireDate;
  n->timeZone = timeZone;
  n->repeatInterval = repeatInterval;
  n->alertBody = alertBody;
  n->alertAction = alertAction;
  n->hasAction = hasAction;
  n->soundName = soundName;
  n->applicationIconBadgeNumber = applicationIconBadgeNumber;
  n->userInfo = userInfo.copy();
  return n;
}

bool LocalNotification::isEqual(const LocalNotification &o) const {
  return identifier == o.identifier && fireDate == o.fireDate && timeZone == o.timeZone &&
         repeatInterval == o.repeatInterval && alertBody == o.alertBody && soundName == o.soundName &&
         applicationIconBadgeNumber == o.applicationIconBadgeNumber && userInfo == o.userInfo;
}

std::optional<double> LocalNotification::firstFireDate() const {
  return firstFireDate(TimeZone::defaultTimeZone());
}

std::optional<double> LocalNotification::firstFireDate(const TimeZone &current) const {
  if (!fireDate)
    return std::nullopt;
  if (timeZone.empty())
    return *fireDate;
  // Besides saving work, this keeps the exact moment when the time falls in an hour the clock
  // repeats, which wall-clock fields alone can't tell apart.
  if (current.name() == timeZone)
    return *fireDate;
  // The wall-clock time the fire date shows in the notification's zone, on today's clock.
  TimeZone own = TimeZone::named(timeZone).value_or(current);
  // In winter, 07:00 in Paris is 06:00 UTC; on a device in New York it becomes 07:00 there, 12:00
  // UTC.
  auto d = moment(wallClock(*fireDate, own), current);
  return d ? d : fireDate;
}

std::optional<double> LocalNotification::nextFireDate(double after) const {
  auto first = firstFireDate();
  if (!first)
    return std::nullopt;
  if (*first > after)
    return first;
  if (repeatInterval == RepeatInterval::None)
    return std::nullopt;

  // Minutes and hours are elapsed time; days and longer keep the wall-clock time of the zone
  // (UTC for an absolute notification).
  if (repeatInterval == RepeatInterval::Minute || repeatInterval == RepeatInterval::Hour) {
    double unit = repeatInterval == RepeatInterval::Minute ? 60.0 : 3600.0;
    // With a first firing at 0, a unit of 60 and after = 120, k is 3 and the result 180: a firing
    // exactly at after doesn't count. The loop below covers rounding in the division.
    double k = std::floor((after - *first) / unit) + 1;
    double d = *first + k * unit;
    while (d <= after)
      d += unit;
    return d;
  }

  // A zoned first firing is already on the default zone's clock, so the steps use that zone and
  // not the notification's own.
  TimeZone zone = timeZone.empty() ? TimeZone::gmt() : TimeZone::defaultTimeZone();
  WallClock base = wallClock(*first, zone);
  // A lower bound on the number of steps, so that a far past fire date does not walk every one.
  double minUnit = 86400.0;
  switch (repeatInterval) {
  case RepeatInterval::Week:
    minUnit = 7 * 86400.0;
    break;
  case RepeatInterval::Month:
    // The longest month, so that the division can't count more months than have passed; 366 days
    // does the same for years.
    minUnit = 31 * 86400.0;
    break;
  case RepeatInterval::Year:
    minUnit = 366 * 86400.0;
    break;
  default:
    break;
  }
  // One step fewer leaves room for clock changes. Monthly from 1 January with after 100 days
  // later: floor(100 / 31) - 1 = 2, so the loop tries March, April, then May.
  long k = std::max(0L, long(std::floor((after - *first) / minUnit)) - 1);
  for (int guard = 0; guard < 100000; ++guard, ++k) {
    // Each try starts from the first firing, not the previous try, so a monthly 31 January gives
    // 28 February and then 31 March again.
    WallClock w = base;
    switch (repeatInterval) {
    case RepeatInterval::Day:
      w.c.day += int(k);
      break;
    case RepeatInterval::Week:
      w.c.day += int(7 * k);
      break;
    case RepeatInterval::Month:
    case RepeatInterval::Year: {
      // The same day of a later month, pinned to that month's last day.
      long months = repeatInterval == RepeatInterval::Month ? k : 12 * k;
      // Months are counted from zero so that division splits them: November 2023 plus 3 is 24289,
      // which is year 2024, remainder 1, February.
      long total = long(base.c.year) * 12 + (base.c.month - 1) + months;
      w.c.year = int(total / 12);
      w.c.month = int(total % 12) + 1;
      w.c.day = std::min(base.c.day, daysInMonth(w.c.year, w.c.month, zone));
      break;
    }
    default:
      break;
    }
    auto d = moment(w, zone);
    if (!d)
      return std::nullopt;
    if (*d > after)
      return d;
  }
  return std::nullopt;
}

std::string LocalNotification::userInfoText(const std::string &key) const {
  Value v = userInfo.get(key);
  return v.isString() ? v.stringValue() : std::string();
}

// An empty identifier, fire date or zone is left out, and fromValue reads its absence as unset.
Value LocalNotification::toValue() const {
  Value d = Value::dictionary();
  if (!identifier.empty())
    d.set("identifier", identifier);
  if (fireDate)
    d.set("fireDate", Value::date(*fireDate));
  if (!timeZone.empty())
    d.set("timeZone", timeZone);
  d.set("repeatInterval", repeatIntervalName(repeatInterval));
  d.set("alertBody", alertBody);
  d.set("alertAction", alertAction);
  d.set("hasAction", hasAction);
  d.set("soundName", soundName);
  d.set("applicationIconBadgeNumber", Value(long(applicationIconBadgeNumber)));
  if (userInfo.isDictionary())
    d.set("userInfo", userInfo.copy());
  return d;
}

Ref<LocalNotification> LocalNotification::fromValue(const Value &v) {
  if (!v.isDictionary())
    return nullptr;
  auto n = make<LocalNotification>();
  Value f = v.get("fireDate");
  if (f.isDate())
    n->fireDate = f.dateValue();
  else if (f.isNumber())
    n->fireDate = f.doubleValue();
  n->identifier = v.get("identifier").stringValue();
  n->timeZone = v.get("timeZone").stringValue();
  n->repeatInterval = repeatIntervalFromName(v.get("repeatInterval").stringValue());
  n->alertBody = v.get("alertBody").stringValue();
  n->alertAction = v.get("alertAction").stringValue();
  // A missing key takes the member's default, true; only a stored value can turn it off.
  n->hasAction = v.has("hasAction") ? v.get("hasAction").boolValue() : true;
  n->soundName = v.get("soundName").stringValue();
  n->applicationIconBadgeNumber = long(v.get("applicationIconBadgeNumber").intValue());
  Value info = v.get("userInfo");
  if (info.isDictionary())
    n->userInfo = info.copy();
  return n;
}

std::string LocalNotification::description() const {
  std::string s = Object::description();
  s += "{identifier = " + (identifier.empty() ? std::string("(null)") : identifier);
  s += ", fire date = ";
  s += fireDate ? Value::date(*fireDate).description() : "(null)";
  s += ", time zone = " + (timeZone.empty() ? std::string("(null)") : timeZone);
  s += ", repeat interval = ";
  s += repeatIntervalName(repeatInterval);
  s += ", user info = " + userInfo.description() + "}";
  return s;
}
