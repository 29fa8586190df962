// The system's time zone data: the compiled zone files (TZif, RFC 8536) the C library and the
// service manager read from /usr/share/zoneinfo, and the POSIX TZ rule ("EST5EDT,M3.2.0,M11.1.0")
// their footer gives for times past the table.
//
// A zone is read into one list of offset changes: the table's, then the footer rule's up to the
// end of kRuleYears; past that the last offset holds. Times are seconds since 1970 (UTC).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct ZoneInfo {
  // The footer rule's changes are written out until the start of this year.
  static constexpr int kRuleYears = 2200;

  struct Offset {
    int32_t utc = 0;       // seconds east of UTC, daylight saving included
    int32_t standard = 0;  // of that, the zone's standard offset
    bool daylight = false; // the zone file marks it as daylight-saving time
    std::string abbreviation;
    bool operator==(const Offset &o) const = default;
  };
  struct Change {
    int64_t at = 0; // the first second of the new offset
    Offset offset;
  };

  Offset initial;              // before the first change
  std::vector<Change> changes; // in time order, each changing something

  // The offset in force at the moment.
  const Offset &offsetAt(int64_t unixTime) const;
  // The first change strictly after the moment whose UTC offset differs from the one before it.
  std::optional<int64_t> nextOffsetChange(int64_t unixTime) const;

  // The zone file's contents; nullopt when they are not a zone file or are damaged.
  static std::optional<ZoneInfo> parse(const std::vector<uint8_t> &bytes);
  // A POSIX TZ rule alone ("<+0330>-3:30", "CET-1CEST,M3.5.0,M10.5.0/3"), its changes from
  // `fromYear` on; nullopt when the text is not one.
  static std::optional<ZoneInfo> fromRule(const std::string &rule, int fromYear = 1970);

  // Days from 1970-01-01 to the Gregorian date (month 1 ... 12).
  static int64_t daysFromCivil(int64_t year, unsigned month, unsigned day);

  // The folder of zone files: $TZDIR when set (as the C library reads it), else
  // /usr/share/zoneinfo.
  static std::string directory();
  // Whether the text can name a zone file under the folder (no "..", no leading '/').
  static bool isZoneName(const std::string &name);
  // The zone file of the name, read and parsed; nullopt when there is none.
  static std::optional<ZoneInfo> load(const std::string &name);
};
