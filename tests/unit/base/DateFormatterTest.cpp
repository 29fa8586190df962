// Date formatters and locales: fixed patterns in English and Korean, parsing, AM/PM symbols,
// the 24-hour clock test with and without the device's setting, and locale fields.
#include "Platform/base/DateFormatter.h"
#include "Platform/base/Locale.h"
#include "Platform/base/TimeZone.h"

#include <gtest/gtest.h>

namespace {

// 2026-01-15 23:30:00 UTC, a Thursday (Friday morning in Seoul).
constexpr double kThursdayNightSample = 790212600.0;
// 2000-01-01 00:00:00 UTC.
constexpr double kY2000 = -31622400.0;

// An unknown zone name falls back to GMT instead of ending the run, so a missing zone shows up as
// a wrong text: the first Seoul row would give 2026-01-15 23:30:00 instead of 2026-01-16 08:30:00.
TimeZone zoneOrGMT(const char *name) { return TimeZone::named(name).value_or(TimeZone::gmt()); }

// The device override, the current locale and the preferred languages are static and outlive a
// test. Tests here change them and rely on TearDown to put them back; there is no SetUp, so the
// first test to run meets the values the program starts with.
class TimeFormatter : public ::testing::Test {
protected:
  void TearDown() override {
    DateFormatter::setDevice24HourOverride(std::nullopt);
    Locale::setCurrentLocale("en_US");
    Locale::setPreferredLanguages({"en"});
  }
};

TEST_F(TimeFormatter, FixedPatternsInEnglishAndKorean) {
  // Each row formats the same instant, 23:30 UTC. Seoul is nine hours ahead and reads Friday
  // 08:30; New York is five behind in January and reads Thursday 18:30. hh keeps two digits where
  // h drops the zero, and an empty pattern gives an empty text.
  struct Case {
    const char *pattern, *locale, *zone, *expected;
  } cases[] = {
      {"yyyy-MM-dd HH:mm:ss", "en_US_POSIX", "Asia/Seoul", "2026-01-16 08:30:00"},
      {"yyyy-MM-dd HH:mm:ss", "en_US_POSIX", "America/New_York", "2026-01-15 18:30:00"},
      {"EEEE", "en_US", "Asia/Seoul", "Friday"},
      {"EEEE", "ko_KR", "Asia/Seoul", "금요일"},
      {"EEE", "ko_KR", "Asia/Seoul", "금"},
      {"MMMM", "en_US", "Asia/Seoul", "January"},
      {"MMMM", "ko_KR", "Asia/Seoul", "1월"},
      {"a", "en_US", "America/New_York", "PM"},
      {"a", "ko_KR", "Asia/Seoul", "오전"},
      {"h:mm a", "en_US", "America/New_York", "6:30 PM"},
      {"a h:mm", "ko_KR", "America/New_York", "오후 6:30"},
      {"hh:mm", "en_US", "Asia/Seoul", "08:30"},
      {"HH:mm", "en_US", "GMT", "23:30"},
      {"EEE, d MMM yyyy", "en_US", "Asia/Seoul", "Fri, 16 Jan 2026"},
      {"", "en_US", "GMT", ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.pattern << " " << c.locale << " " << c.zone);
    DateFormatter f(c.pattern, Locale(c.locale), zoneOrGMT(c.zone));
    EXPECT_EQ(f.stringFromDate(kThursdayNightSample), c.expected);
  }
}

TEST_F(TimeFormatter, ParsesWholeTextsOnly) {
  DateFormatter f("yyyy-MM-dd HH:mm:ss", Locale("en_US_POSIX"), zoneOrGMT("Asia/Seoul"));
  // 08:30 in Seoul is 23:30 UTC the day before, so parsing undoes the first row of the table
  // above.
  EXPECT_EQ(f.dateFromString("2026-01-16 08:30:00"), kThursdayNightSample);
  EXPECT_FALSE(f.dateFromString("2026-01-16 08:30:00 trailing"));
  // A day the month lacks is refused, not carried over to 2 March.
  EXPECT_FALSE(f.dateFromString("2026-02-30 08:30:00"));
  EXPECT_FALSE(f.dateFromString("not a date"));
  EXPECT_FALSE(f.dateFromString(""));
  // A wall time skipped by daylight saving reads as the calendar reads it (02:30 -> 03:30).
  DateFormatter ny("yyyy-MM-dd HH:mm:ss", Locale("en_US_POSIX"), zoneOrGMT("America/New_York"));
  // The clock jumps from 02:00 to 03:00 that morning. 02:30 counted at the winter offset of five
  // hours is 07:30 UTC, which the summer offset of four shows as 03:30.
  EXPECT_EQ(ny.dateFromString("2026-03-08 02:30:00"), 794647800.0);
  // 01:30 comes twice that night; the value is 05:30 UTC, the earlier pass, still on summer time.
  // The later one would be 3600 more.
  EXPECT_EQ(ny.dateFromString("2026-11-01 01:30:00"), 815203800.0);
  // The leniency for a skipped hour does not extend to an hour no clock has.
  EXPECT_FALSE(ny.dateFromString("2026-03-08 25:30:00"));

  // Fields the pattern lacks come from 2000-01-01 in the formatter's zone.
  DateFormatter time("HH:mm", Locale("en_US_POSIX"), TimeZone::gmt());
  EXPECT_EQ(time.dateFromString("07:30"), kY2000 + 7.5 * 3600);
  DateFormatter ampm("h:mm a", Locale("en_US_POSIX"), TimeZone::gmt());
  EXPECT_EQ(ampm.dateFromString("7:30 PM"), kY2000 + 19.5 * 3600);
}

TEST_F(TimeFormatter, AmPmSymbolsAndShortTimeStyle) {
  EXPECT_EQ(DateFormatter::amSymbol("en_US"), "AM");
  EXPECT_EQ(DateFormatter::pmSymbol("en_US"), "PM");
  EXPECT_EQ(DateFormatter::amSymbol("ko_KR"), "오전");
  EXPECT_EQ(DateFormatter::pmSymbol("ko_KR"), "오후");
  EXPECT_EQ(DateFormatter::amSymbol(Locale::systemLocale()), "AM");

  // Plain spaces, as the device shows them.
  EXPECT_EQ(DateFormatter::shortTimeStyle("en_US"), "h:mm a");
  EXPECT_EQ(DateFormatter::shortTimeStyle("en_GB"), "HH:mm");
  EXPECT_EQ(DateFormatter::shortTimeStyle("ko_KR"), "a h:mm");

  DateFormatter styled;
  styled.setLocale(Locale("en_US"));
  styled.setTimeZone(zoneOrGMT("America/New_York"));
  // No pattern was given; the style supplies h:mm a from the locale, and 23:30 UTC is 18:30 in New
  // York.
  styled.setTimeStyle(DateFormatter::Style::Short);
  EXPECT_EQ(styled.stringFromDate(kThursdayNightSample), "6:30 PM");
}

TEST_F(TimeFormatter, TwentyFourHourClockByLocaleAndDeviceSetting) {
  struct Case {
    const char *locale;
    bool byLocale;
  } cases[] = {{"en_US", false}, {"en_GB", true}, {"ko_KR", false}, {"de_DE", true}, {"ja_JP", true}};
  for (const auto &c : cases)
    EXPECT_EQ(DateFormatter::uses24HourClock(c.locale), c.byLocale) << c.locale;

  DateFormatter styled("", Locale("en_US"), zoneOrGMT("America/New_York"));
  styled.setTimeStyle(DateFormatter::Style::Short);
  EXPECT_EQ(styled.stringFromDate(kThursdayNightSample), "6:30 PM");

  // The device's setting wins, and the style patterns follow it, even for a formatter made
  // before the setting changed.
  DateFormatter::setDevice24HourOverride(true);
  for (const auto &c : cases)
    EXPECT_TRUE(DateFormatter::uses24HourClock(c.locale)) << c.locale;
  EXPECT_EQ(DateFormatter::shortTimeStyle("en_US"), "HH:mm");
  EXPECT_EQ(DateFormatter::shortTimeStyle("ko_KR"), "HH:mm");
  EXPECT_EQ(styled.stringFromDate(kThursdayNightSample), "18:30");

  // False is a setting of its own, not the lack of one: it forces the 12-hour clock even on en_GB,
  // de_DE and ja_JP, which use 24 hours by locale.
  DateFormatter::setDevice24HourOverride(false);
  for (const auto &c : cases)
    EXPECT_FALSE(DateFormatter::uses24HourClock(c.locale)) << c.locale;
  EXPECT_EQ(DateFormatter::shortTimeStyle("en_GB"), "h:mm a");
  EXPECT_EQ(DateFormatter::shortTimeStyle("ko_KR"), "a h:mm");

  DateFormatter::setDevice24HourOverride(std::nullopt);
  EXPECT_FALSE(DateFormatter::uses24HourClock("en_US"));
  // The current locale decides the no-argument form.
  Locale::setCurrentLocale("en_GB");
  EXPECT_TRUE(DateFormatter::uses24HourClock());
}

TEST_F(TimeFormatter, LocaleFields) {
  EXPECT_EQ(Locale::currentLocale().identifier(), "en_US");
  EXPECT_EQ(Locale::systemLocale().identifier(), "");
  EXPECT_EQ(Locale::preferredLanguages(), std::vector<std::string>{"en"});

  // A missing part reads as empty. In en_US_POSIX the trailing variant is not taken for the
  // country, and in zh_Hans_CN the script in between is passed over, giving CN and not Hans.
  struct Case {
    const char *id, *language, *country;
  } cases[] = {{"en_US", "en", "US"},       {"ko_KR", "ko", "KR"}, {"ko", "ko", ""},
               {"en_US_POSIX", "en", "US"}, {"", "", ""},          {"zh_Hans_CN", "zh", "CN"}};
  for (const auto &c : cases) {
    EXPECT_EQ(Locale(c.id).languageCode(), c.language) << c.id;
    EXPECT_EQ(Locale(c.id).countryCode(), c.country) << c.id;
  }

  EXPECT_EQ(Locale::displayNameForCountry("US", "en"), "United States");
  EXPECT_EQ(Locale::displayNameForCountry("KR", "ko"), "대한민국");
  EXPECT_EQ(Locale::displayNameForCountry("KR", "en_US"), "South Korea");
  EXPECT_EQ(Locale::displayNameForCountry("", "en"), "");
  // Here the object's locale is the language of the answer and the argument is the language named,
  // so en naming ko gives Korean.
  EXPECT_EQ(Locale("en").displayNameForLanguage("ko"), "Korean");

  Locale::setPreferredLanguages({"ko", "en"});
  EXPECT_EQ(Locale::preferredLanguages().front(), "ko");
  // An empty list does not read back empty: en takes its place.
  Locale::setPreferredLanguages({});
  EXPECT_EQ(Locale::preferredLanguages(), std::vector<std::string>{"en"});
}

} // namespace
