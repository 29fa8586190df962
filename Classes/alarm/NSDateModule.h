// Date arithmetic for alarms: the calendar fields of a moment, the AM/PM state of an hour, the
// fire dates of alarm notifications (always at second 2 of the alarm minute), the default time
// of a new alarm, the 12/24-hour test and the time texts of lists, pickers and the ring log.
//
// Every operation works in the device's default time zone as it is at the call. Wall-clock
// times that a daylight-saving change skips are read as the moment of the jump (plus the
// requested second), so an alarm in a skipped hour comes due when the clock jumps over it; a
// repeated wall-clock time is its first occurrence, so it comes due once.
#pragma once

#include "Platform/base/Calendar.h"
#include "Platform/base/Value.h"

#include <string>

class NSDateModule {
public:
  // The fields of the moment (year, month, day, hour, minute, second, weekday), Gregorian, with
  // the default time zone set on the result.
  static DateComponents currentDateComponentWithDate(double date);
  // "PM" for hours above 11, else "AM".
  static std::string getAMPMState(long hour);
  // The default time of a new alarm: exactly one minute from now.
  static double newAlarmDate();
  // Year, month, day, hour and minute of the date, second 2, default time zone.
  static DateComponents getAlarmFireDate(double date);
  // The fire date of a one-shot alarm: today at its hour and minute, second 2, or tomorrow when
  // that minute is already over (the current minute stays today).
  static double getNoneRepeatWithDate(double alarmTime);
  // The first fire date of a weekly alarm on the weekday (1 = Sunday ... 7 = Saturday): this
  // week's day at its hour and minute, second 2; on the weekday itself it is today, also when
  // the time has passed.
  static double getAddSpecificRepeat_withDate(long weekday, double alarmTime);
  // The date's year, month, day and second with the given hour and minute, default time zone.
  static double getTimeNotificationFireDateAsTimerZoneWithDate_forChangeHour_forChangeMin(double date,
                                                                                          long hour,
                                                                                          long minute);
  // Whether the device shows a 24-hour clock: a time in the short style carries neither the AM
  // nor the PM symbol (NO when the formatter yields no text).
  static bool timeIs24HourFormat();
  // The time text of an alarm row: "07:05" on a 24-hour device; "12:05 AM", "1:00 PM" on a
  // 12-hour device (the given AM/PM text is appended).
  static std::string getTimeState_withMin_withAMPM(const Value &hour, const Value &minute,
                                                   const std::string &ampm);
  // A clock time: "HH:mm" on a 24-hour device, else "a h:mm" for Korean and "h:mm a" otherwise.
  static std::string getTimeFormatWiteDate(double date);

  // The moment at which the default zone's clock shows that wall-clock time (fields overflow
  // into the next month or year). A skipped time is the moment of the jump plus `second`.
  static double wallClockMoment(int year, int month, int day, int hour, int minute, int second);
  // Whether the default zone's clock shows that hour and minute at the moment (false for a
  // moment made from a skipped time).
  static bool showsWallClock(double moment, int hour, int minute);
};
