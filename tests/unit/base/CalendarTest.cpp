// Time zones and the Gregorian calendar: fields across zones, daylight-saving days, lenient
// composition, and the default-zone change notice.
#include "Platform/base/Calendar.h"
#include "Platform/base/NotificationCenter.h"
#include "Platform/base/TimeZone.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

// 2026-01-15 23:30:00 UTC, a Thursday.
constexpr double kThursdayNight = 790212600.0;
// 2026-07-01 12:00:00 UTC.
constexpr double kMidSummer = 804600000.0;

TimeZone zone(const char *name) {
  auto z = TimeZone::named(name);
  EXPECT_TRUE(z) << name;
  return z.value_or(TimeZone::gmt());
}

DateComponents ymdhm(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  return DateComponents::dateTime(y, mo, d, h, mi, s);
}

// A day picked by weekday and its ordinal: the 8th.
DateComponents secondSundayOfMarch2026() {
  DateComponents c;
  c.year = 2026;
  c.month = 3;
  c.weekday = 1;
  c.weekdayOrdinal = 2;
  return c;
}

class TimeCalendar : public ::testing::Test {
protected:
  void TearDown() override { TimeZone::resetDefaultTimeZone(); }
};

TEST_F(TimeCalendar, ComponentsAndOffsetsAcrossZones) {
  struct Case {
    const char *zone;
    int year, month, day, hour, minute, weekday;
    int winterOffset, summerOffset;
    bool summerDST;
  } cases[] = {
      {"GMT", 2026, 1, 15, 23, 30, 5, 0, 0, false},
      {"Asia/Seoul", 2026, 1, 16, 8, 30, 6, 9 * 3600, 9 * 3600, false},
      {"America/New_York", 2026, 1, 15, 18, 30, 5, -5 * 3600, -4 * 3600, true},
      {"Asia/Kolkata", 2026, 1, 16, 5, 0, 6, 19800, 19800, false},
      {"America/St_Johns", 2026, 1, 15, 20, 0, 5, -12600, -9000, true},
      {"Australia/Sydney", 2026, 1, 16, 10, 30, 6, 11 * 3600, 10 * 3600, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.zone);
    TimeZone tz = zone(c.zone);
    DateComponents got = Calendar(tz).components(kThursdayNight);
    EXPECT_EQ(got.year, c.year);
    EXPECT_EQ(got.month, c.month);
    EXPECT_EQ(got.day, c.day);
    EXPECT_EQ(got.hour, c.hour);
    EXPECT_EQ(got.minute, c.minute);
    EXPECT_EQ(got.second, 0);
    EXPECT_EQ(got.weekday, c.weekday);
    EXPECT_EQ(got.weekdayOrdinal, 3);
    EXPECT_EQ(tz.secondsFromGMT(kThursdayNight), c.winterOffset);
    EXPECT_EQ(tz.secondsFromGMT(kMidSummer), c.summerOffset);
    EXPECT_EQ(tz.isDaylightSavingTime(kMidSummer), c.summerDST);
    // The fields read back to the same moment.
    EXPECT_EQ(Calendar(tz).dateFromComponents(got), kThursdayNight);
  }
}

TEST_F(TimeCalendar, NamesAndAbbreviations) {
  EXPECT_FALSE(TimeZone::named("Nowhere/City"));
  EXPECT_FALSE(TimeZone::named(""));
  EXPECT_FALSE(TimeZone::named("Etc/Unknown"));
  EXPECT_EQ(zone("US/Eastern").name(), "US/Eastern");
  EXPECT_EQ(zone("America/New_York").abbreviation(kThursdayNight), "EST");
  EXPECT_EQ(zone("America/New_York").abbreviation(kMidSummer), "EDT");
  EXPECT_EQ(zone("Asia/Seoul").abbreviation(kThursdayNight), "GMT+9");

  TimeZone fixed = TimeZone::forSecondsFromGMT(-(3 * 3600 + 1800));
  EXPECT_EQ(fixed.name(), "GMT-0330");
  EXPECT_EQ(fixed.secondsFromGMT(kMidSummer), -12600);
  EXPECT_EQ(TimeZone().name(), "GMT");
}

// Adding a calendar day keeps the wall-clock time, so the day is 23 or 25 hours long on the
// change days; adding 24 hours does not keep it.
TEST_F(TimeCalendar, AddingAcrossDaylightSavingChanges) {
  struct Case {
    const char *what;
    DateComponents start;
    DateComponents add;
    int hour, minute;
    double elapsedHours;
  };
  DateComponents oneDay, day24h, oneMonth;
  oneDay.day = 1;
  day24h.hour = 24;
  oneMonth.month = 1;
  Case cases[] = {
      {"spring forward, +1 day", ymdhm(2026, 3, 7, 7), oneDay, 7, 0, 23},
      {"fall back, +1 day", ymdhm(2026, 10, 31, 7), oneDay, 7, 0, 25},
      {"spring forward, +24 h", ymdhm(2026, 3, 7, 7), day24h, 8, 0, 24},
      {"fall back, +24 h", ymdhm(2026, 10, 31, 7), day24h, 6, 0, 24},
      {"into the skipped hour, +1 day", ymdhm(2026, 3, 7, 2, 30), oneDay, 3, 30, 24},
      {"month across spring forward", ymdhm(2026, 2, 15, 7), oneMonth, 7, 0, 28 * 24 - 1},
  };
  Calendar cal(zone("America/New_York"));
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    auto start = cal.dateFromComponents(c.start);
    ASSERT_TRUE(start);
    auto end = cal.dateByAddingComponents(c.add, *start);
    ASSERT_TRUE(end);
    DateComponents got = cal.components(*end);
    EXPECT_EQ(got.hour, c.hour);
    EXPECT_EQ(got.minute, c.minute);
    EXPECT_DOUBLE_EQ((*end - *start) / 3600.0, c.elapsedHours);
  }
}

TEST_F(TimeCalendar, WallTimesSkippedOrRepeatedByDaylightSaving) {
  Calendar ny(zone("America/New_York"));
  // 02:30 does not exist on 2026-03-08: it is read with the standard offset, i.e. 03:30 EDT.
  auto skipped = ny.dateFromComponents(ymdhm(2026, 3, 8, 2, 30));
  ASSERT_TRUE(skipped);
  EXPECT_EQ(*skipped, 794647800.0); // 07:30 UTC
  EXPECT_EQ(ny.components(*skipped).hour, 3);
  EXPECT_EQ(ny.components(*skipped).minute, 30);
  // 01:30 happens twice on 2026-11-01: the first (EDT) one is taken.
  auto repeated = ny.dateFromComponents(ymdhm(2026, 11, 1, 1, 30));
  ASSERT_TRUE(repeated);
  EXPECT_EQ(*repeated, 815203800.0); // 05:30 UTC
  EXPECT_TRUE(ny.timeZone().isDaylightSavingTime(*repeated));

  // Start of the spring-forward day is its midnight; where midnight itself is skipped, the
  // day begins at 01:00.
  EXPECT_EQ(ny.startOfDay(*skipped), 794638800.0); // 2026-03-08 05:00 UTC
  Calendar saoPaulo(zone("America/Sao_Paulo"));
  EXPECT_EQ(saoPaulo.startOfDay(563036400.0), 562993200.0); // 2018-11-04 01:00 -02
  EXPECT_EQ(saoPaulo.components(562993200.0).hour, 1);
}

TEST_F(TimeCalendar, SeoulHasNoDaylightSaving) {
  TimeZone seoul = zone("Asia/Seoul");
  Calendar cal(seoul);
  for (int month = 1; month <= 12; ++month) {
    double t = *cal.dateFromComponents(ymdhm(2026, month, 15, 12));
    EXPECT_FALSE(seoul.isDaylightSavingTime(t)) << month;
    EXPECT_EQ(seoul.secondsFromGMT(t), 32400) << month;
  }
  EXPECT_FALSE(seoul.nextDaylightSavingTimeTransition(kThursdayNight));
  auto ny = zone("America/New_York").nextDaylightSavingTimeTransition(kThursdayNight);
  ASSERT_TRUE(ny);
  EXPECT_EQ(*ny, 794638800.0 + 2 * 3600); // 2026-03-08 07:00 UTC
}

TEST_F(TimeCalendar, LenientCompositionCarriesOverflow) {
  struct Case {
    DateComponents in;
    int year, month, day, hour;
  } cases[] = {
      {ymdhm(2026, 1, 32), 2026, 2, 1, 0},     {ymdhm(2026, 12, 32), 2027, 1, 1, 0},
      {ymdhm(2026, 13, 1), 2027, 1, 1, 0},     {ymdhm(2024, 2, 30), 2024, 3, 1, 0},
      {ymdhm(2026, 2, 29), 2026, 3, 1, 0},     {ymdhm(2026, 3, 0), 2026, 2, 28, 0},
      {ymdhm(2026, 1, 31, 24), 2026, 2, 1, 0}, {ymdhm(2026, 1, 1, -1), 2025, 12, 31, 23},
  };
  Calendar cal(zone("Asia/Seoul"));
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.in.year << "-" << c.in.month << "-" << c.in.day << " " << c.in.hour);
    auto t = cal.dateFromComponents(c.in);
    ASSERT_TRUE(t);
    DateComponents got = cal.components(*t);
    EXPECT_EQ(got.year, c.year);
    EXPECT_EQ(got.month, c.month);
    EXPECT_EQ(got.day, c.day);
    EXPECT_EQ(got.hour, c.hour);
  }

  // Arithmetic at month and year ends.
  DateComponents oneMonth, oneDay;
  oneMonth.month = 1;
  oneDay.day = 1;
  auto jan31 = *cal.dateFromComponents(ymdhm(2026, 1, 31, 7));
  EXPECT_EQ(cal.components(*cal.dateByAddingComponents(oneMonth, jan31)).day, 28);
  auto dec31 = *cal.dateFromComponents(ymdhm(2026, 12, 31, 7));
  DateComponents newYear = cal.components(*cal.dateByAddingComponents(oneDay, dec31));
  EXPECT_EQ(newYear.year, 2027);
  EXPECT_EQ(newYear.month, 1);
  EXPECT_EQ(newYear.day, 1);
  EXPECT_EQ(newYear.hour, 7);
}

TEST_F(TimeCalendar, MissingFieldsAndWeekdayComposition) {
  Calendar cal(TimeZone::gmt());
  DateComponents timeOnly;
  timeOnly.hour = 7;
  DateComponents got = cal.components(*cal.dateFromComponents(timeOnly));
  EXPECT_EQ(got.year, 1);
  EXPECT_EQ(got.month, 1);
  EXPECT_EQ(got.day, 1);
  EXPECT_EQ(got.hour, 7);

  // The second Sunday of March 2026 is the 8th.
  EXPECT_EQ(cal.components(*cal.dateFromComponents(secondSundayOfMarch2026())).day, 8);

  // Components carrying their own zone are read in it.
  DateComponents seoulNoon = ymdhm(2026, 1, 16, 8, 30);
  seoulNoon.timeZone = zone("Asia/Seoul");
  EXPECT_EQ(cal.dateFromComponents(seoulNoon), kThursdayNight);

  // Far out of range: no date rather than a wrapped-around one.
  DateComponents hugeYear, hugeMonth = ymdhm(2026, 2000000000, 1), hugeStep;
  hugeYear.year = 2000000000;
  hugeStep.year = 100000000;
  EXPECT_FALSE(cal.dateFromComponents(hugeYear));
  EXPECT_FALSE(cal.dateFromComponents(hugeMonth));
  EXPECT_FALSE(cal.dateByAddingComponents(hugeStep, kThursdayNight));
  DateComponents manySeconds;
  manySeconds.second = 2000000000;
  EXPECT_EQ(cal.dateByAddingComponents(manySeconds, kThursdayNight), kThursdayNight + 2e9);
}

TEST_F(TimeCalendar, SystemZoneFromTZVariable) {
  const char *saved = std::getenv("TZ");
  std::string savedValue = saved ? saved : "";
  struct Case {
    const char *tz, *expected;
  } cases[] = {
      {"Asia/Seoul", "Asia/Seoul"},
      {":America/New_York", "America/New_York"},
      {":/usr/share/zoneinfo/Europe/Paris", "Europe/Paris"},
      {"/usr/share/zoneinfo/posix/America/Chicago", "America/Chicago"},
  };
  for (const auto &c : cases) {
    setenv("TZ", c.tz, 1);
    TimeZone::resetSystemTimeZone();
    EXPECT_EQ(TimeZone::systemTimeZone().name(), c.expected) << c.tz;
    // The device zone follows the host until it is set.
    EXPECT_EQ(TimeZone::defaultTimeZone().name(), c.expected) << c.tz;
  }
  if (saved)
    setenv("TZ", savedValue.c_str(), 1);
  else
    unsetenv("TZ");
  TimeZone::resetSystemTimeZone();
}

TEST_F(TimeCalendar, DefaultZoneChangePostsNoticeByName) {
  int posts = 0;
  std::string seenInHandler;
  Object observer;
  NotificationCenter::defaultCenter().addObserver(&observer, TimeZone::DidChangeNotification,
                                                  [&](const Notification &) {
                                                    ++posts;
                                                    seenInHandler = TimeZone::defaultTimeZone().name();
                                                  });
  TimeZone::setDefaultTimeZone(zone("Asia/Seoul"));
  EXPECT_EQ(posts, 1);
  EXPECT_EQ(seenInHandler, "Asia/Seoul");
  EXPECT_EQ(Calendar().timeZone().name(), "Asia/Seoul");

  TimeZone::setDefaultTimeZone(zone("Asia/Seoul"));
  EXPECT_EQ(posts, 1) << "same zone again is no change";

  // Same offset, other name: still a change.
  TimeZone::setDefaultTimeZone(zone("Asia/Tokyo"));
  EXPECT_EQ(posts, 2);
  EXPECT_EQ(seenInHandler, "Asia/Tokyo");
  NotificationCenter::defaultCenter().removeObserver(&observer);
}

// Calendars of different zones and week rules, used in turn on one thread and at once on
// several, answer as if each operation had a calendar of its own: nothing one operation set
// shows in the next.
TEST_F(TimeCalendar, FieldsAskedAgainInOneSecondAreThoseOfTheCalendarAsked) {
  Calendar gmt(TimeZone::gmt());
  Calendar seoul(zone("Asia/Seoul"));
  Calendar isoGmt(TimeZone::gmt());
  isoGmt.setFirstWeekday(2);
  isoGmt.setMinimumDaysInFirstWeek(4);
  // 2027-01-01 00:00:00 UTC, a Friday: week 1 of 2027 by the Sunday rule, week 53 of 2026 by
  // ISO's, as is the second before it.
  constexpr double kNewYear = 820454400.0;
  struct Case {
    const Calendar *cal;
    double date;
    int year, hour, second, weekOfYear;
  } cases[] = {
      {&gmt, kNewYear, 2027, 0, 0, 1},
      {&gmt, kNewYear + 0.999, 2027, 0, 0, 1},
      {&isoGmt, kNewYear + 0.5, 2027, 0, 0, 53},
      {&gmt, kNewYear - 0.001, 2026, 23, 59, 1},
      {&seoul, kNewYear - 0.001, 2027, 8, 59, 1},
      {&isoGmt, kNewYear - 0.001, 2026, 23, 59, 53},
      {&gmt, kNewYear - 0.001, 2026, 23, 59, 1},
      {&gmt, kNewYear + 1, 2027, 0, 1, 1},
  };
  for (int round = 0; round < 2; ++round) {
    for (const Case &c : cases) {
      SCOPED_TRACE(std::to_string(c.date - kNewYear) + " s, hour " + std::to_string(c.hour));
      DateComponents got = c.cal->components(c.date);
      EXPECT_EQ(got.year, c.year);
      EXPECT_EQ(got.hour, c.hour);
      EXPECT_EQ(got.second, c.second);
      EXPECT_EQ(got.weekOfYear, c.weekOfYear);
    }
    // Between the rounds more zones than the thread keeps engines for, asked in the same second.
    for (const char *name : {"Europe/Paris", "Europe/Berlin", "Asia/Tokyo", "America/Chicago", "Africa/Cairo",
                             "Asia/Dubai", "Europe/Moscow", "Pacific/Auckland", "America/Denver"})
      Calendar(zone(name)).components(kNewYear);
  }
}

TEST_F(TimeCalendar, OperationsInTurnKeepNothingFromTheLast) {
  Calendar us(zone("America/New_York"));
  Calendar iso(zone("Asia/Seoul"));
  iso.setFirstWeekday(2);
  iso.setMinimumDaysInFirstWeek(4);
  // 2027-01-01 is a Friday: week 1 of 2027 by the Sunday rule, week 53 of 2026 by ISO's.
  DateComponents newYear = ymdhm(2027, 1, 1, 12);
  auto check = [&] {
    DateComponents a = us.components(*us.dateFromComponents(newYear));
    EXPECT_EQ(a.weekOfYear, 1);
    EXPECT_EQ(a.yearForWeekOfYear, 2027);
    EXPECT_EQ(a.hour, 12);
    DateComponents b = iso.components(*iso.dateFromComponents(newYear));
    EXPECT_EQ(b.weekOfYear, 53);
    EXPECT_EQ(b.yearForWeekOfYear, 2026);
    EXPECT_EQ(b.hour, 12);
    // A day picked by weekday after one picked by date: the earlier day does not stay.
    EXPECT_EQ(us.components(*us.dateFromComponents(secondSundayOfMarch2026())).day, 8);
    // A failed operation leaves nothing behind for the next.
    DateComponents hugeYear;
    hugeYear.year = 2000000000;
    EXPECT_FALSE(us.dateFromComponents(hugeYear));
    DateComponents oneDay;
    oneDay.day = 1;
    EXPECT_EQ(us.dateByAddingComponents(oneDay, kThursdayNight), kThursdayNight + 86400);
    EXPECT_EQ(Calendar(TimeZone::gmt()).components(kThursdayNight).hour, 23);
  };
  check();
  check();
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&] {
      for (int round = 0; round < 20; ++round)
        check();
    });
  for (auto &t : threads)
    t.join();
}

} // namespace
