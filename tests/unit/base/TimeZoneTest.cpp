// Time zones from the system's zone files: every zone the system knows, at every offset change of
// the coming years and past the files' tables, read as the C library reads it; the moments of a
// wall-clock time the clock skips.
#include "Platform/base/TimeZone.h"
#include "Platform/base/Calendar.h"
#include "Platform/base/DateFormatter.h"
#include "Platform/base/RunLoop.h"
#include "Platform/base/ZoneInfo.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr double kRef = Clock::kUnixToReference;

// The zones and links the system's data names.
std::vector<std::string> systemZoneNames() {
  std::vector<std::string> names;
  std::ifstream in(ZoneInfo::directory() + "/tzdata.zi");
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string kind, a, b;
    words >> kind >> a >> b;
    if (kind == "Z")
      names.push_back(a);
    else if (kind == "L")
      names.push_back(b);
  }
  if (names.empty()) {
    std::ifstream tab(ZoneInfo::directory() + "/zone1970.tab");
    for (std::string line; std::getline(tab, line);) {
      if (line.empty() || line[0] == '#')
        continue;
      std::istringstream fields(line);
      std::string codes, coordinates, name;
      std::getline(fields, codes, '\t');
      std::getline(fields, coordinates, '\t');
      std::getline(fields, name, '\t');
      names.push_back(name);
    }
  }
  return names;
}

// The C library's local time under TZ, restored when it goes.
class CLibraryZone {
public:
  CLibraryZone() {
    if (const char *tz = std::getenv("TZ"))
      saved_ = tz;
  }
  ~CLibraryZone() {
    if (saved_)
      setenv("TZ", saved_->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  void use(const std::string &zone) {
    setenv("TZ", zone.c_str(), 1);
    tzset();
  }
  static std::tm local(int64_t unixTime) {
    std::time_t t = std::time_t(unixTime);
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm;
  }

private:
  std::optional<std::string> saved_;
};

std::string clockText(const std::tm &tm) {
  char buf[64];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  long off = tm.tm_gmtoff;
  long a = off < 0 ? -off : off;
  char zone[48];
  std::snprintf(zone, sizeof zone, " %c%02ld:%02ld", off < 0 ? '-' : '+', a / 3600, a / 60 % 60);
  return std::string(buf) + zone;
}

std::string run(const std::string &command) {
  std::string out;
  if (FILE *p = popen(command.c_str(), "r")) {
    char buf[256];
    while (std::fgets(buf, sizeof buf, p))
      out += buf;
    pclose(p);
  }
  while (!out.empty() && out.back() == '\n')
    out.pop_back();
  return out;
}

int64_t unixOf(int y, int mo, int d) {
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  return int64_t(timegm(&tm));
}

// Every zone of the system, over the coming years and two stretches past the tables (the footer
// rule): the offset twice a day (daily far ahead) and on both sides of each change, and at each change the
// calendar's fields and the formatter's text, each as the C library has them.
TEST(SystemZones, EveryZoneAgreesWithTheCLibraryAtEveryChange) {
  auto names = systemZoneNames();
  ASSERT_GT(names.size(), 300u) << "the system's zone list";
  int64_t now = int64_t(std::time(nullptr));
  // Past the tables the C library reads the rule again at each call: those years are sampled daily.
  struct Span {
    int64_t from, until, step;
  } spans[] = {{now - 366 * 86400, now + 7 * 366 * 86400, 12 * 3600},
               {unixOf(2045, 1, 1), unixOf(2046, 1, 1), 86400},
               {unixOf(2099, 1, 1), unixOf(2100, 1, 1), 86400}};
  CLibraryZone c;
  size_t changes = 0, failures = 0;
  for (const auto &name : names) {
    auto zone = TimeZone::named(name);
    ASSERT_TRUE(zone) << name << " is refused";
    c.use(name);
    Calendar calendar(*zone);
    DateFormatter formatter("yyyy-MM-dd HH:mm:ss xxx", Locale("en_US_POSIX"), *zone);
    auto check = [&](int64_t t, bool fields) {
      std::tm tm = CLibraryZone::local(t);
      double date = double(t) - kRef;
      if (zone->secondsFromGMT(date) != tm.tm_gmtoff) {
        ADD_FAILURE() << name << " at " << t << ": " << zone->secondsFromGMT(date) << " against "
                      << tm.tm_gmtoff;
        return false;
      }
      if (!fields)
        return true;
      DateComponents f = calendar.components(date);
      std::string want = clockText(tm);
      std::string text = formatter.stringFromDate(date);
      EXPECT_EQ(text, want) << name;
      EXPECT_EQ(
          (std::vector<int>{f.year, f.month, f.day, f.hour, f.minute, f.second}),
          (std::vector<int>{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec}))
          << name << " " << want;
      return text == want;
    };
    for (auto [from, until, step] : spans) {
      for (int64_t t = from; t < until && failures < 20; t += step)
        failures += !check(t, false);
      for (auto next = zone->nextDaylightSavingTimeTransition(double(from) - kRef);
           next && *next + kRef < double(until) && failures < 20;
           next = zone->nextDaylightSavingTimeTransition(*next)) {
        int64_t t = int64_t(*next + kRef);
        ++changes;
        failures += !check(t - 1, true);
        failures += !check(t, true);
        EXPECT_NE(zone->secondsFromGMT(*next - 1), zone->secondsFromGMT(*next)) << name;
      }
    }
    if (failures >= 20)
      FAIL() << "stopped after 20 differences";
  }
  EXPECT_GT(changes, 1000u) << "offset changes compared";
}

// Zones whose rules changed after the engine's own data was made, as the program shows them and
// as `date` does on this system.
TEST(SystemZones, ZonesWhoseRulesChangedShowTheSystemsOffsets) {
  const double july2027 = double(unixOf(2027, 7, 1)) + 12 * 3600 - kRef;
  const double january2027 = double(unixOf(2027, 1, 15)) + 12 * 3600 - kRef;
  struct Case {
    const char *zone;
    double at;
    const char *offset;
  } cases[] = {
      {"America/Nuuk", january2027, "-02:00"},          {"America/Nuuk", july2027, "-01:00"},
      {"America/Mexico_City", july2027, "-06:00"},      {"Africa/Cairo", july2027, "+03:00"},
      {"America/Asuncion", july2027, "-03:00"},         {"America/Ciudad_Juarez", july2027, "-06:00"},
      {"America/Ciudad_Juarez", january2027, "-07:00"},
  };
  for (const auto &c : cases) {
    auto zone = TimeZone::named(c.zone);
    ASSERT_TRUE(zone) << c.zone << " is refused";
    DateFormatter f("xxx", Locale("en_US_POSIX"), *zone);
    EXPECT_EQ(f.stringFromDate(c.at), c.offset) << c.zone;
    std::string date = run("TZ=" + std::string(c.zone) + " date -d @" + std::to_string(int64_t(c.at + kRef)) +
                           " +%:z 2>/dev/null");
    if (!date.empty()) {
      EXPECT_EQ(f.stringFromDate(c.at), date) << c.zone << " beside `date`";
    }
  }
}

TEST(SystemZones, NamesTheSystemHasNotAreRefusedAndOffsetsAreZones) {
  for (const char *name : {"Nowhere/City", "", "../etc/passwd", "/usr/share/zoneinfo/UTC", "Europe/../UTC",
                           "zone1970.tab", "tzdata.zi", "GMT+25", "GMT+9:5"})
    EXPECT_FALSE(TimeZone::named(name)) << name;
  struct Case {
    const char *name;
    int seconds;
  } offsets[] = {{"GMT", 0},           {"GMT+9", 9 * 3600}, {"GMT+09:00", 9 * 3600},  {"GMT-0330", -12600},
                 {"GMT+05:45", 20700}, {"UTC", 0},          {"Etc/GMT-14", 14 * 3600}};
  for (const auto &o : offsets) {
    auto zone = TimeZone::named(o.name);
    ASSERT_TRUE(zone) << o.name;
    EXPECT_EQ(zone->secondsFromGMT(800000000.0), o.seconds) << o.name;
    EXPECT_EQ(zone->name(), o.name);
    EXPECT_FALSE(zone->nextDaylightSavingTimeTransition(800000000.0)) << o.name;
  }
}

// The footer rule alone, as zone files give it, against the C library reading the same text.
TEST(SystemZones, RulesPastTheTableReadAsTheCLibraryReadsThem) {
  const char *rules[] = {
      "EST5EDT,M3.2.0,M11.1.0",
      "<-04>4<-03>,M9.1.6/24,M4.1.6/24",
      "<+1030>-10:30<+11>-11,M10.1.0,M4.1.0",
      "<+1245>-12:45<+1345>,M9.5.0/2:45,M4.1.0/3:45",
      "IST-2IDT,M3.4.4/26,M10.5.0",
      "<-02>2<-01>,M3.5.0/-1,M10.5.0/0",
      "IST-1GMT0,M10.5.0,M3.5.0/1",
      "CET-1CEST,M3.5.0,M10.5.0/3",
      "<+0330>-3:30",
      "XXX3YYY,J60/2,300/3",
  };
  CLibraryZone c;
  for (const char *rule : rules) {
    auto zone = ZoneInfo::fromRule(rule, 2020);
    ASSERT_TRUE(zone) << rule;
    c.use(rule);
    for (int64_t t = unixOf(2024, 1, 1); t < unixOf(2032, 1, 1); t += 3 * 3600) {
      auto tm = CLibraryZone::local(t);
      if (zone->offsetAt(t).utc != tm.tm_gmtoff) {
        ADD_FAILURE() << rule << " at " << t << ": " << zone->offsetAt(t).utc << " against " << tm.tm_gmtoff;
        break;
      }
    }
  }
  // Daylight saving all year: the C library leaves a few hours of each new year in standard
  // time; the rule's own reading is daylight saving throughout.
  auto allYear = ZoneInfo::fromRule("EST5EDT,0/0,J365/25", 2020);
  ASSERT_TRUE(allYear);
  for (int64_t t : {unixOf(2027, 1, 1), unixOf(2027, 7, 1), unixOf(2027, 12, 31) + 23 * 3600})
    EXPECT_EQ(allYear->offsetAt(t).utc, -4 * 3600) << t;
  for (const char *bad : {"", "E5", "EST", "EST5EDT,M13.1.0,M11.1.0", "EST5EDT,M3.2.0", "<EST5"})
    EXPECT_FALSE(ZoneInfo::fromRule(bad)) << bad;
}

TEST(SystemZones, DamagedZoneFilesAreNoZones) {
  auto read = [](const std::string &name) {
    std::ifstream in(ZoneInfo::directory() + "/" + name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  };
  std::vector<uint8_t> good = read("Europe/Berlin");
  ASSERT_GT(good.size(), 100u);
  ASSERT_TRUE(ZoneInfo::parse(good));
  for (size_t cut : {size_t(0), size_t(10), size_t(44), good.size() / 2})
    EXPECT_FALSE(ZoneInfo::parse(std::vector<uint8_t>(good.begin(), good.begin() + long(cut)))) << cut;
  std::vector<uint8_t> wrongMagic = good;
  wrongMagic[0] = 'X';
  EXPECT_FALSE(ZoneInfo::parse(wrongMagic));
  std::vector<uint8_t> hugeCount = good;
  hugeCount[32] = 0x7f; // the table's length
  EXPECT_FALSE(ZoneInfo::parse(hugeCount));
}

// A wall-clock time the clock skips rings at the first moment after the skipped span (with its
// second); a repeated one at its first occurrence. The days a time of day is skipped are found in
// every kind of change: an hour, 30 minutes, at midnight and at 02:45.
TEST(SystemZones, SkippedWallClockTimesTakeTheFirstMomentAfterTheSpan) {
  struct Case {
    const char *zone;
    DateComponents time; // skipped
    const char *rings;   // on the zone's clock
    int weekday;         // of the day
  } cases[] = {
      {"America/New_York", DateComponents::dateTime(2027, 3, 14, 2, 30, 2), "2027-03-14 03:00:02 -04:00", 1},
      {"Europe/Berlin", DateComponents::dateTime(2027, 3, 28, 2, 30, 2), "2027-03-28 03:00:02 +02:00", 1},
      {"Europe/London", DateComponents::dateTime(2027, 3, 28, 1, 30, 2), "2027-03-28 02:00:02 +01:00", 1},
      {"America/St_Johns", DateComponents::dateTime(2027, 3, 14, 2, 30, 2), "2027-03-14 03:00:02 -02:30", 1},
      {"America/Havana", DateComponents::dateTime(2027, 3, 14, 0, 30, 2), "2027-03-14 01:00:02 -04:00", 1},
      {"Asia/Beirut", DateComponents::dateTime(2027, 3, 28, 0, 30, 2), "2027-03-28 01:00:02 +03:00", 1},
      {"America/Santiago", DateComponents::dateTime(2027, 9, 5, 0, 30, 2), "2027-09-05 01:00:02 -03:00", 1},
      {"Australia/Sydney", DateComponents::dateTime(2027, 10, 3, 2, 30, 2), "2027-10-03 03:00:02 +11:00", 1},
      {"Pacific/Auckland", DateComponents::dateTime(2027, 9, 26, 2, 30, 2), "2027-09-26 03:00:02 +13:00", 1},
      {"Pacific/Chatham", DateComponents::dateTime(2027, 9, 26, 3, 0, 2), "2027-09-26 03:45:02 +13:45", 1},
      {"Australia/Lord_Howe", DateComponents::dateTime(2027, 10, 3, 2, 15, 2), "2027-10-03 02:30:02 +11:00",
       1},
  };
  CLibraryZone c;
  for (const auto &k : cases) {
    auto zone = TimeZone::named(k.zone);
    ASSERT_TRUE(zone) << k.zone;
    Calendar calendar(*zone);
    DateFormatter f("yyyy-MM-dd HH:mm:ss xxx", Locale("en_US_POSIX"), *zone);
    auto at = calendar.dateFromWallClock(k.time);
    ASSERT_TRUE(at) << k.zone;
    EXPECT_EQ(f.stringFromDate(*at), k.rings) << k.zone;
    c.use(k.zone);
    EXPECT_EQ(clockText(CLibraryZone::local(int64_t(*at + kRef))), k.rings) << k.zone << " by the C library";
    // The second before the change shows a time before the alarm's.
    auto jump = zone->nextDaylightSavingTimeTransition(*at - 60);
    ASSERT_TRUE(jump);
    EXPECT_EQ(*at - *jump, 2.0) << k.zone;
    // That day is the one day of the year whose time is skipped.
    auto days = calendar.skippedTimesOfDay(k.time.hour, k.time.minute, k.time.second, *at - 183 * 86400.0,
                                           *at + 182 * 86400.0);
    ASSERT_EQ(days.size(), 1u) << k.zone;
    EXPECT_EQ((std::vector<int>{days[0].day.year, days[0].day.month, days[0].day.day, days[0].day.weekday}),
              (std::vector<int>{k.time.year, k.time.month, k.time.day, k.weekday}))
        << k.zone;
    EXPECT_EQ(days[0].moment, *at) << k.zone;
    // A time that exists is its own moment, and the repeated hour of the autumn is the first.
    DateComponents before = k.time, after = k.time;
    before.day -= 7;
    after.minute += 60; // past the span, the same day
    EXPECT_EQ(calendar.dateFromWallClock(before), calendar.dateFromComponents(before)) << k.zone;
    EXPECT_EQ(calendar.dateFromWallClock(after), calendar.dateFromComponents(after)) << k.zone;
    DateComponents shown = calendar.components(*calendar.dateFromWallClock(after));
    EXPECT_EQ(shown.hour * 60 + shown.minute, (k.time.hour + 1) * 60 + k.time.minute) << k.zone;
  }
  Calendar ny(*TimeZone::named("America/New_York"));
  auto repeated = ny.dateFromWallClock(DateComponents::dateTime(2027, 11, 7, 1, 30, 2));
  ASSERT_TRUE(repeated);
  EXPECT_EQ(DateFormatter("HH:mm:ss xxx", Locale("en_US_POSIX"), ny.timeZone()).stringFromDate(*repeated),
            "01:30:02 -04:00");
  EXPECT_TRUE(ny.skippedTimesOfDay(1, 30, 2, *repeated - 86400 * 30, *repeated + 86400 * 30).empty());
}

} // namespace
