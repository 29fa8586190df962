/*
 * Checks NSDateModule's date arithmetic and time texts against literal wall-clock results, in
 * Berlin so that both daylight-saving changes of 2026 can be crossed. The functions under test
 * take a moment or plain fields and read the rest from shared state: clock, zone, locale,
 * languages and 24-hour override. The fixture pins that state before a test, and a test sets the
 * clock with at() before asking for anything relative to now. Moments are built with wall() and
 * compared as text or, where two moments read alike, as numbers.
 */
#include "SandboxFixture.h"

#include "Platform/base/DateFormatter.h"
#include "Platform/base/RunLoop.h"
#include "Platform/base/Settings.h"

#include "Classes/alarm/NSDateModule.h"

namespace {

// Dates alone: the zone, the clock, the languages and the 24-hour setting are the device's.
class DateModuleTest : public ::testing::Test {
protected:
  // The clock is not pinned here, so a test whose result depends on now must call at() itself.
  void SetUp() override {
    TimeZone::setDefaultTimeZone(*TimeZone::named("Europe/Berlin"));
    Settings::standard().reset();
    Settings::standard().setRegistrationDefault("AppleLanguages", Value::array({"en"}));
    Locale::setCurrentLocale("en_US");
    DateFormatter::setDevice24HourOverride(std::nullopt);
  }
  // The override, the settings and the virtual clock belong to the whole process and would
  // otherwise carry over into tests of other fixtures.
  void TearDown() override {
    DateFormatter::setDevice24HourOverride(std::nullopt);
    Settings::standard().reset();
    Clock::useSystem();
  }
  void at(double moment) { Clock::useVirtual(moment); }
};

// Weekdays count from Sunday as 1, so Tuesday 15 December gives 3. The fire date keeps the fields
// down to the minute but replaces the second: 07:05:09 becomes 07:05:02.
TEST_F(DateModuleTest, FieldsOfAMomentCarryTheDefaultZone) {
  DateComponents c = NSDateModule::currentDateComponentWithDate(wall(2026, 12, 15, 7, 5, 9));
  EXPECT_EQ((std::vector<int>{c.year, c.month, c.day, c.hour, c.minute, c.second, c.weekday}),
            (std::vector<int>{2026, 12, 15, 7, 5, 9, 3}));
  ASSERT_TRUE(c.timeZone);
  EXPECT_EQ(c.timeZone->name(), "Europe/Berlin");
  DateComponents f = NSDateModule::getAlarmFireDate(wall(2026, 12, 15, 7, 5, 9));
  EXPECT_EQ((std::vector<int>{f.year, f.month, f.day, f.hour, f.minute, f.second}),
            (std::vector<int>{2026, 12, 15, 7, 5, 2}));
  // The hours tested are the two ends of each half of the day, so a boundary shifted by one hour
  // shows.
  for (long h : {0L, 11L})
    EXPECT_EQ(NSDateModule::getAMPMState(h), "AM");
  for (long h : {12L, 23L})
    EXPECT_EQ(NSDateModule::getAMPMState(h), "PM");
}

TEST_F(DateModuleTest, OneShotFireDates) {
  struct Case {
    double now;
    int hour, minute;
    const char *expected;
  } cases[] = {
      {wall(2026, 12, 15, 6, 0, 40), 6, 0, "2026-12-15 06:00:02 Tue"}, // the current minute stays today
      {wall(2026, 12, 15, 6, 1, 0), 6, 0, "2026-12-16 06:00:02 Wed"},
      {wall(2026, 12, 15, 5, 59, 59), 6, 0, "2026-12-15 06:00:02 Tue"},
      {wall(2026, 12, 15, 23, 59, 0), 0, 10, "2026-12-16 00:10:02 Wed"},
      {wall(2026, 11, 30, 23, 59, 0), 0, 10, "2026-12-01 00:10:02 Tue"}, // month end
      {wall(2026, 2, 28, 23, 0, 0), 7, 0, "2026-03-01 07:00:02 Sun"},    // February's end
      {wall(2026, 12, 31, 23, 59, 0), 0, 10, "2027-01-01 00:10:02 Fri"}, // year end
      {wall(2026, 3, 28, 12, 0, 0), 2, 30, "2026-03-29 03:00:02 Sun"},   // skipped: at the jump
      {wall(2026, 3, 28, 12, 0, 0), 3, 30, "2026-03-29 03:30:02 Sun"},   // after the jump
      {wall(2026, 10, 24, 12, 0, 0), 2, 30, "2026-10-25 02:30:02 Sun"},  // repeated: the first
  };
  for (const auto &c : cases) {
    at(c.now);
    // The argument supplies just the hour and minute. Its day, 1 June, and its second, 45, must
    // not reach the result: the day comes from the clock and the second is 2.
    double fire = NSDateModule::getNoneRepeatWithDate(wall(2026, 6, 1, c.hour, c.minute, 45));
    EXPECT_EQ(clockText(fire), c.expected) << clockText(c.now);
  }
  // The first of the two 02:30s is summer time.
  at(wall(2026, 10, 24, 12, 0, 0));
  // The text 02:30:02 fits two moments that night, so this compares the moment itself. Summer time
  // is UTC+2, which puts the first one at 00:30:02 UTC; the second would be 01:30:02 UTC.
  EXPECT_EQ(NSDateModule::getNoneRepeatWithDate(wall(2026, 6, 1, 2, 30, 0)),
            wall(2026, 10, 25, 0, 30, 2, "UTC"));
}

// The weekday runs from 1 for Sunday to 7 for Saturday. The expected distance is (wanted - today +
// 7) % 7 days: from Wednesday, 4, to Monday, 2, that is 5. A distance of 0 stays today even when
// the time has passed, unlike the one-shot date, which moves to tomorrow.
TEST_F(DateModuleTest, WeeklyFireDates) {
  struct Case {
    double now;
    long weekday;
    int hour;
    const char *expected;
  } cases[] = {
      {wall(2026, 12, 16, 12, 0, 0), 2, 7, "2026-12-21 07:30:02 Mon"}, // Wednesday: in 5 days
      {wall(2026, 12, 20, 12, 0, 0), 2, 7, "2026-12-21 07:30:02 Mon"}, // Sunday: the next day
      {wall(2026, 12, 21, 12, 0, 0), 2, 7, "2026-12-21 07:30:02 Mon"}, // Monday: today, though past
      {wall(2026, 12, 29, 12, 0, 0), 7, 7, "2027-01-02 07:30:02 Sat"}, // into the next year
      {wall(2026, 12, 30, 12, 0, 0), 1, 7, "2027-01-03 07:30:02 Sun"},
      {wall(2026, 1, 31, 12, 0, 0), 1, 7, "2026-02-01 07:30:02 Sun"}, // into the next month
      {wall(2026, 3, 25, 12, 0, 0), 1, 2, "2026-03-29 03:00:02 Sun"}, // 02:30 on the spring day
  };
  for (const auto &c : cases) {
    at(c.now);
    double fire = NSDateModule::getAddSpecificRepeat_withDate(c.weekday, wall(2026, 6, 1, c.hour, 30, 0));
    EXPECT_EQ(clockText(fire), c.expected) << clockText(c.now);
  }
}

TEST_F(DateModuleTest, ReTimedDatesAndTheNewAlarmDefault) {
  // Hour and minute are replaced while the day and the second, already 2, are kept.
  double d = wall(2026, 12, 15, 7, 5, 2);
  EXPECT_EQ(clockText(NSDateModule::getTimeNotificationFireDateAsTimerZoneWithDate_forChangeHour_forChangeMin(
                d, 9, 41)),
            "2026-12-15 09:41:02 Tue");
  // Exactly a minute ahead, not rounded to some other second.
  double now = wall(2026, 12, 15, 7, 5, 59) + 0.25;
  at(now);
  EXPECT_EQ(NSDateModule::newAlarmDate(), now + 60);
  DateComponents c = NSDateModule::currentDateComponentWithDate(NSDateModule::newAlarmDate());
  EXPECT_EQ(c.minute, 6);
}

TEST_F(DateModuleTest, TimeTextsOfTwelveAndTwentyFourHourDevices) {
  at(wall(2026, 12, 15, 7, 5, 0));
  // The rows cover the hours that change between the two forms: 0 reads 12 and 13 reads 1. The
  // minute has two digits in both forms, the hour just in the 24-hour one.
  struct Case {
    long hour, minute;
    const char *ampm, *twelve, *twentyFour;
  } cases[] = {
      {0, 5, "AM", "12:05 AM", "00:05"},
      {12, 30, "PM", "12:30 PM", "12:30"},
      {13, 0, "PM", "1:00 PM", "13:00"},
      {7, 5, "AM", "7:05 AM", "07:05"},
  };
  DateFormatter::setDevice24HourOverride(false);
  EXPECT_FALSE(NSDateModule::timeIs24HourFormat());
  for (const auto &c : cases)
    EXPECT_EQ(NSDateModule::getTimeState_withMin_withAMPM(Value(c.hour), Value(c.minute), c.ampm), c.twelve);
  EXPECT_EQ(NSDateModule::getTimeFormatWiteDate(wall(2026, 12, 15, 19, 5, 0)), "7:05 PM");
  // With Korean first among the languages the marker moves in front of the time. It still reads PM
  // because the locale is en_US.
  Settings::standard().setRegistrationDefault("AppleLanguages", Value::array({"ko", "en"}));
  EXPECT_EQ(NSDateModule::getTimeFormatWiteDate(wall(2026, 12, 15, 19, 5, 0)), "PM 7:05");

  // The override wins over the 12-hour en_US locale, and the AM/PM text passed in is dropped.
  DateFormatter::setDevice24HourOverride(true);
  EXPECT_TRUE(NSDateModule::timeIs24HourFormat());
  for (const auto &c : cases)
    EXPECT_EQ(NSDateModule::getTimeState_withMin_withAMPM(Value(c.hour), Value(c.minute), c.ampm),
              c.twentyFour);
  EXPECT_EQ(NSDateModule::getTimeFormatWiteDate(wall(2026, 12, 15, 19, 5, 0)), "19:05");

  // A locale whose clock is 24-hour, with no setting of the device's.
  DateFormatter::setDevice24HourOverride(std::nullopt);
  Locale::setCurrentLocale("en_GB");
  EXPECT_TRUE(NSDateModule::timeIs24HourFormat());
  // The language list still starts with Korean; now the locale is Korean too, so the marker itself
  // is translated.
  Locale::setCurrentLocale("ko_KR");
  EXPECT_FALSE(NSDateModule::timeIs24HourFormat());
  EXPECT_EQ(NSDateModule::getTimeFormatWiteDate(wall(2026, 12, 15, 19, 5, 0)), "오후 7:05");
  Locale::setCurrentLocale("en_GB");
  EXPECT_TRUE(NSDateModule::timeIs24HourFormat());
  // The override also wins in the other direction, over a 24-hour locale. Removing it hands the
  // choice back to the locale.
  DateFormatter::setDevice24HourOverride(false);
  EXPECT_FALSE(NSDateModule::timeIs24HourFormat());
  DateFormatter::setDevice24HourOverride(std::nullopt);
  Locale::setCurrentLocale("en_US");
  EXPECT_FALSE(NSDateModule::timeIs24HourFormat());
}

TEST_F(DateModuleTest, WallClockMomentsAcrossDaylightSaving) {
  // 02:30 does not exist on this day. The result is the jump itself, 01:00 UTC or 03:00 summer
  // time, and not 03:30.
  EXPECT_EQ(NSDateModule::wallClockMoment(2026, 3, 29, 2, 30, 0), wall(2026, 3, 29, 1, 0, 0, "UTC"));
  EXPECT_EQ(NSDateModule::wallClockMoment(2026, 3, 29, 1, 59, 0), wall(2026, 3, 29, 0, 59, 0, "UTC"));
  EXPECT_EQ(NSDateModule::wallClockMoment(2026, 10, 25, 2, 30, 0), wall(2026, 10, 25, 0, 30, 0, "UTC"));
  // A day past the end of the month rolls over, here 32 December into 1 January.
  EXPECT_EQ(NSDateModule::wallClockMoment(2026, 12, 32, 7, 0, 0), wall(2027, 1, 1, 7, 0, 0));
  // Both calls ask about the jump: it shows 03:00, so a 02:30 that was moved there can be told
  // from one that was met.
  EXPECT_FALSE(NSDateModule::showsWallClock(wall(2026, 3, 29, 1, 0, 0, "UTC"), 2, 30));
  EXPECT_TRUE(NSDateModule::showsWallClock(wall(2026, 3, 29, 1, 0, 0, "UTC"), 3, 0));
}

} // namespace
