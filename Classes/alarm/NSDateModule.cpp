/*
 * Turns moments into calendar fields and back for alarms, and chooses between 12-hour and 24-hour
 * time texts. The one-shot and weekly fire dates take hour and minute from the alarm and the date
 * from now, shift the day number, and let wallClockMoment resolve the result. The default time
 * zone is looked up at each call, so results follow a change of zone. The only state kept between
 * calls is the 24-hour answer, guarded by a mutex.
 */
#include "Classes/alarm/NSDateModule.h"

#include "Classes/core/BaseCommon.h"
#include "Platform/base/DateFormatter.h"
#include "Platform/base/RunLoop.h"
#include "Platform/base/StringUtil.h"
#include "Platform/base/TimeZone.h"

#include <cmath>
#include <mutex>
#include <optional>

namespace {

constexpr int kFireSecond = 2;

DateComponents fields(int year, int month, int day, int hour, int minute, int second) {
  return DateComponents::dateTime(year, month, day, hour, minute, second);
}

} // namespace

DateComponents NSDateModule::currentDateComponentWithDate(double date) {
  TimeZone zone = TimeZone::defaultTimeZone();
  DateComponents all = Calendar(zone).components(date);
  // The result is rebuilt from the chosen fields; weekday and zone follow separately because
  // fields() does not take them.
  DateComponents c = fields(all.year, all.month, all.day, all.hour, all.minute, all.second);
  c.weekday = all.weekday;
  c.timeZone = zone;
  return c;
}

std::string NSDateModule::getAMPMState(long hour) { return hour > 11 ? "PM" : "AM"; }

double NSDateModule::newAlarmDate() { return Clock::now() + 60.0; }

DateComponents NSDateModule::getAlarmFireDate(double date) {
  DateComponents n = currentDateComponentWithDate(date);
  DateComponents c = fields(n.year, n.month, n.day, n.hour, n.minute, kFireSecond);
  c.timeZone = n.timeZone;
  return c;
}

// Fields out of range are left to the calendar to carry over, which the fire-date functions rely
// on when they add days. The result is 0 when the calendar yields no moment.
double NSDateModule::wallClockMoment(int year, int month, int day, int hour, int minute, int second) {
  // A time the clock skips is the first moment after the skipped span, plus the second.
  return Calendar(TimeZone::defaultTimeZone())
      .dateFromWallClock(fields(year, month, day, hour, minute, second))
      .value_or(0);
}

bool NSDateModule::showsWallClock(double moment, int hour, int minute) {
  DateComponents c = Calendar(TimeZone::defaultTimeZone()).components(std::floor(moment));
  // Fields past their range (minute 60) carry over; compare in carried form.
  long want = (long(hour) * 60 + minute) % (24 * 60);
  // The remainder keeps the sign of its left side: hour 0, minute -5 gives -5, which becomes 1435,
  // or 23:55. Hour 6, minute 60 gives 420, or 07:00, and needs no correction.
  if (want < 0)
    want += 24 * 60;
  return long(c.hour) * 60 + c.minute == want;
}

double NSDateModule::getNoneRepeatWithDate(double alarmTime) {
  DateComponents a = getAlarmFireDate(alarmTime);
  DateComponents n = currentDateComponentWithDate(Clock::now());
  int day = n.day;
  // An alarm of 06:30 set at 07:15 on 31 January gives day 32, which is carried to 1 February.
  // Raising the day number instead of adding 24 hours to the moment keeps 06:30 across a
  // daylight-saving change. Seconds are not compared, so at 06:30:40 the result is still today.
  if (a.hour < n.hour || (a.hour == n.hour && a.minute < n.minute))
    day += 1;
  return wallClockMoment(n.year, n.month, day, a.hour, a.minute, kFireSecond);
}

double NSDateModule::getAddSpecificRepeat_withDate(long weekday, double alarmTime) {
  DateComponents a = getAlarmFireDate(alarmTime);
  DateComponents n = currentDateComponentWithDate(Clock::now());
  long day = n.day;
  if (n.weekday == weekday) {
    // today, also when the time has passed
  } else if (n.weekday <= weekday) {
    day += weekday - n.weekday;
  } else {
    // From Friday (6) to Monday (2) this gives 2 - 6 + 7 = 3 days ahead. With weekdays from 1 to
    // 7, both shifting branches move 1 to 6 days forward.
    day += weekday - n.weekday + 7;
  }
  return wallClockMoment(n.year, n.month, int(day), a.hour, a.minute, kFireSecond);
}

double NSDateModule::getTimeNotificationFireDateAsTimerZoneWithDate_forChangeHour_forChangeMin(double date,
                                                                                               long hour,
                                                                                               long minute) {
  DateComponents n = currentDateComponentWithDate(date);
  return wallClockMoment(n.year, n.month, n.day, int(hour), int(minute), n.second);
}

namespace {

// Probes the formatter with the present time instead of reading a setting: at any hour a 12-hour
// text carries one of the two symbols, so finding neither means a 24-hour clock.
bool formatsWithoutAmPm() {
  DateFormatter formatter;
  formatter.setDateStyle(DateFormatter::Style::None);
  formatter.setTimeStyle(DateFormatter::Style::Short);
  std::string text = formatter.stringFromDate(Clock::now());
  if (text.empty())
    return false;
  return !strContains(text, formatter.amSymbol()) && !strContains(text, formatter.pmSymbol());
}

} // namespace

bool NSDateModule::timeIs24HourFormat() {
  // Asked for every time text a list shows: the answer is kept for the locale and the device's
  // clock setting it was found for, and found again when either changes.
  struct Answer {
    Locale locale;
    std::optional<bool> setting;
    bool uses24Hour = false;
  };
  static std::mutex mutex;
  static std::optional<Answer> kept;
  Locale locale = Locale::currentLocale();
  std::optional<bool> setting = DateFormatter::device24HourOverride();
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (kept && kept->locale == locale && kept->setting == setting)
      return kept->uses24Hour;
  }
  // The formatting runs without the lock, so it holds up no other thread. Two threads that both
  // miss the kept answer each work it out, and the later store stays.
  bool uses24Hour = formatsWithoutAmPm();
  std::lock_guard<std::mutex> lock(mutex);
  kept = Answer{locale, setting, uses24Hour};
  return uses24Hour;
}

std::string NSDateModule::getTimeState_withMin_withAMPM(const Value &hour, const Value &minute,
                                                        const std::string &ampm) {
  long h = long(hour.intValue());
  long m = long(minute.intValue());
  if (timeIs24HourFormat())
    return strFormat("%02d:%02d", h, m);
  // Hour 0 becomes 12 and 13 becomes 1, while 12 reaches the last branch unchanged, so noon is not
  // turned into 0. The AM/PM text is not checked against the hour; the caller has to derive it
  // from the same hour.
  std::string hourText;
  if (h == 0)
    hourText = "12";
  else if (h > 12)
    hourText = strFormat("%d", h - 12);
  else
    hourText = strFormat("%d", h);
  return strFormat("%@:%02d %@", hourText, m, ampm);
}

std::string NSDateModule::getTimeFormatWiteDate(double date) {
  DateFormatter formatter;
  if (timeIs24HourFormat())
    formatter.setDateFormat("HH:mm");
  else if (BaseCommon::getStringCurrentLanguage() == "ko")
    formatter.setDateFormat("a h:mm");
  else
    formatter.setDateFormat("h:mm a");
  return formatter.stringFromDate(date);
}
