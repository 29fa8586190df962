/*
 * Turns time-zone data into a time-ordered table of offset changes and answers lookups from it.
 * load checks a name, reads its file and gives the bytes to parse, which decodes the binary table
 * and extends it with changes computed from the POSIX rule at the file's end; fromRule builds a
 * zone from such a rule alone. Both share parseRule, ruleChanges and appendChange, the last of
 * which drops changes that alter nothing. Lookups use binary search, so the table must stay
 * sorted. A malformed header, table or rule gives nullopt instead of a partly filled zone.
 */
#include "Platform/base/ZoneInfo.h"

#include "Platform/base/FileManager.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Zone files are a few kilobytes; the largest of the system's is under 10 KB.
constexpr size_t kMaxZoneFile = 256 * 1024;

int64_t yearOf(int64_t unixTime) {
  // Division that rounds down: one second before 1970 gives day -1, where plain division would
  // give day 0.
  int64_t days = unixTime >= 0 ? unixTime / 86400 : -((-unixTime + 86399) / 86400);
  // civil_from_days, the year alone
  days += 719468;
  // Days are grouped into 400-year cycles of 146097 days, counted from a 1 March so that the leap
  // day comes last in its year. The subtraction makes the division round down for negative days.
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const unsigned doe = unsigned(days - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  // January and February belong to the March-based year before, so they need one added: day 0
  // gives 369 + 1600 + 1 = 1970.
  return int64_t(yoe) + era * 400 + (m <= 2);
}

bool isLeap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int daysInMonth(int64_t y, int m) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && isLeap(y) ? 29 : kDays[m - 1];
}

// A day of the POSIX rule: Jn (1 ... 365, February 29 never counted), n (0 ... 365), Mm.w.d.
struct DayRule {
  // The kind decides which fields count: n for the two julian kinds, and month, week and weekday
  // for the third. The time applies to all of them.
  enum Kind { julianNoLeap, julian, monthWeekDay } kind = monthWeekDay;
  int n = 0, month = 0, week = 0, weekday = 0;
  int32_t time = 7200; // local seconds after midnight, may be negative or past a day

  // The first second of the day in the year, as if the day's wall clock were UTC.
  int64_t dayStart(int64_t year) const {
    switch (kind) {
    case julianNoLeap: {
      int64_t day = ZoneInfo::daysFromCivil(year, 1, 1) + (n - 1);
      // Day 60 must be 1 March in every year. In a leap year 29 February takes that position, so
      // days from 60 on move by one.
      if (isLeap(year) && n >= 60)
        day += 1;
      return day * 86400;
    }
    case julian:
      return (ZoneInfo::daysFromCivil(year, 1, 1) + n) * 86400;
    case monthWeekDay: {
      int64_t first = ZoneInfo::daysFromCivil(year, unsigned(month), 1);
      // Sunday is 0, as in the rule text. The remainder can be as low as -6 for dates before 1970,
      // and adding 11 keeps the sum positive while placing day 0 on Thursday.
      int firstWeekday = int(((first % 7) + 11) % 7); // 1970-01-01 was a Thursday (4)
      // Finds the first such weekday of the month, then adds whole weeks. For M3.2.0 in 2024, 1
      // March is a Friday (5), so the day is 1 + 2 + 7 = 10 March.
      int day = 1 + (weekday - firstWeekday + 7) % 7 + (week - 1) * 7;
      // Week 5 means the last one in the month. For M10.5.0 in 2024 the sum gives 34, and one step
      // back lands on 27 October.
      while (day > daysInMonth(year, month))
        day -= 7;
      return (first + day - 1) * 86400;
    }
    }
    return 0;
  }
};

// A cursor over the rule text. It keeps a reference, so the string must outlive the reader. A
// failed read may already have moved the cursor; parseRule gives up at the first failure and never
// needs to rewind.
class RuleReader {
public:
  explicit RuleReader(const std::string &s) : s_(s) {}
  bool atEnd() const { return i_ == s_.size(); }
  bool take(char c) {
    if (i_ < s_.size() && s_[i_] == c) {
      ++i_;
      return true;
    }
    return false;
  }
  bool peekIs(char c) const { return i_ < s_.size() && s_[i_] == c; }

  std::optional<std::string> name() {
    std::string out;
    // The bracketed form allows digits and signs in a name, as in "<+09>-9". Without brackets the
    // name ends at the first character that is not a letter, where the offset begins.
    if (take('<')) {
      while (i_ < s_.size() && s_[i_] != '>')
        out += s_[i_++];
      if (!take('>'))
        return std::nullopt;
    } else {
      while (i_ < s_.size() && std::isalpha(static_cast<unsigned char>(s_[i_])))
        out += s_[i_++];
    }
    if (out.size() < 3)
      return std::nullopt;
    return out;
  }
  // [+-]hh[:mm[:ss]] in seconds, hours up to maxHours.
  std::optional<int32_t> duration(int maxHours) {
    int sign = 1;
    if (take('-'))
      sign = -1;
    else
      take('+');
    auto h = number(3);
    if (!h || *h > maxHours)
      return std::nullopt;
    int32_t total = *h * 3600;
    if (take(':')) {
      auto m = number(2);
      if (!m || *m > 59)
        return std::nullopt;
      total += *m * 60;
      if (take(':')) {
        auto sec = number(2);
        if (!sec || *sec > 59)
          return std::nullopt;
        total += *sec;
      }
    }
    // The sign covers the whole duration: "-3:30" is -12600 seconds, not minus three hours plus
    // thirty minutes.
    return sign * total;
  }
  std::optional<DayRule> day() {
    DayRule r;
    if (take('J')) {
      auto n = number(3);
      if (!n || *n < 1 || *n > 365)
        return std::nullopt;
      r.kind = DayRule::julianNoLeap;
      r.n = *n;
    } else if (take('M')) {
      auto m = number(2);
      if (!m || *m < 1 || *m > 12 || !take('.'))
        return std::nullopt;
      auto w = number(1);
      if (!w || *w < 1 || *w > 5 || !take('.'))
        return std::nullopt;
      auto d = number(1);
      if (!d || *d > 6)
        return std::nullopt;
      r.kind = DayRule::monthWeekDay;
      r.month = *m;
      r.week = *w;
      r.weekday = *d;
    } else {
      auto n = number(3);
      if (!n || *n > 365)
        return std::nullopt;
      r.kind = DayRule::julian;
      r.n = *n;
    }
    if (take('/')) {
      // The time may be negative or reach beyond its day, up to 167 hours, so a change can fall on
      // a different date from the one named.
      auto t = duration(167);
      if (!t)
        return std::nullopt;
      r.time = *t;
    }
    return r;
  }

private:
  // Stops after maxDigits and leaves further digits unread, where the next check meets them.
  // Callers ask for at most three digits, so the value cannot overflow an int.
  std::optional<int> number(int maxDigits) {
    int v = 0, digits = 0;
    while (i_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[i_])) && digits < maxDigits) {
      v = v * 10 + (s_[i_++] - '0');
      ++digits;
    }
    if (digits == 0)
      return std::nullopt;
    return v;
  }
  const std::string &s_;
  size_t i_ = 0;
};

// start and end have meaning only when daylight is set.
struct Rule {
  ZoneInfo::Offset standard;
  std::optional<ZoneInfo::Offset> daylight;
  DayRule start, end;
};

std::optional<Rule> parseRule(const std::string &text) {
  RuleReader r(text);
  Rule rule;
  auto stdName = r.name();
  if (!stdName)
    return std::nullopt;
  auto stdOffset = r.duration(24);
  if (!stdOffset)
    return std::nullopt;
  // POSIX writes offsets as positive to the west, the reverse of the offsets kept here, so the
  // sign is flipped: "EST5" gives -18000.
  rule.standard = {-*stdOffset, -*stdOffset, false, *stdName};
  if (r.atEnd())
    return rule;
  auto dstName = r.name();
  if (!dstName)
    return std::nullopt;
  // Without an offset of its own, daylight time runs one hour ahead of standard time: "EST5EDT"
  // gives -14400.
  int32_t dstUtc = rule.standard.utc + 3600;
  if (!r.peekIs(',') && !r.atEnd()) {
    auto o = r.duration(24);
    if (!o)
      return std::nullopt;
    dstUtc = -*o;
  }
  // A daylight offset not above the standard one (Dublin's winter) counts no saving.
  rule.daylight = ZoneInfo::Offset{dstUtc, std::min(rule.standard.utc, dstUtc), true, *dstName};
  if (r.atEnd()) {
    // No dates: the United States' rule, as the C library reads it.
    rule.start = {DayRule::monthWeekDay, 0, 3, 2, 0, 7200};
    // The values are kind, n, month, week, weekday and time: the first Sunday of November at
    // 02:00, paired with the second Sunday of March above.
    rule.end = {DayRule::monthWeekDay, 0, 11, 1, 0, 7200};
    return rule;
  }
  if (!r.take(','))
    return std::nullopt;
  auto start = r.day();
  if (!start || !r.take(','))
    return std::nullopt;
  auto end = r.day();
  if (!end || !r.atEnd())
    return std::nullopt;
  rule.start = *start;
  rule.end = *end;
  return rule;
}

// The rule's changes from the year on, up to kRuleYears.
std::vector<ZoneInfo::Change> ruleChanges(const Rule &rule, int64_t fromYear) {
  std::vector<ZoneInfo::Change> out;
  if (!rule.daylight)
    return out;
  const ZoneInfo::Offset &dst = *rule.daylight;
  for (int64_t y = std::max<int64_t>(fromYear, 1800); y < ZoneInfo::kRuleYears; ++y) {
    // Each date's time is on the clock in force before it.
    int64_t on = rule.start.dayStart(y) + rule.start.time - rule.standard.utc;
    // For New York, 02:00 daylight time is 7200 + 14400, so 06:00 UTC, while the spring change at
    // 02:00 standard time is 7200 + 18000, so 07:00 UTC.
    int64_t off = rule.end.dayStart(y) + rule.end.time - dst.utc;
    // South of the equator daylight saving usually ends earlier in the year than it starts, so the
    // pair is pushed the other way round.
    if (on < off) {
      out.push_back({on, dst});
      out.push_back({off, rule.standard});
    } else {
      out.push_back({off, rule.standard});
      out.push_back({on, dst});
    }
  }
  // Times beyond a day's edge can put a change in a neighbouring year, hence the sort over all
  // years. It must be stable: at equal moments the change pushed later stays last and wins the
  // merge, so a new year's start overrides the old year's end.
  std::stable_sort(out.begin(), out.end(), [](const auto &a, const auto &b) { return a.at < b.at; });
  // A change at the moment of another replaces it (daylight saving all year: "J1/0,J365/25").
  std::vector<ZoneInfo::Change> merged;
  for (auto &c : out) {
    if (!merged.empty() && merged.back().at == c.at)
      merged.back() = c;
    else
      merged.push_back(c);
  }
  return merged;
}

// Appends the change unless it leaves everything as it was.
void appendChange(ZoneInfo &z, const ZoneInfo::Change &c) {
  const ZoneInfo::Offset &before = z.changes.empty() ? z.initial : z.changes.back().offset;
  if (!(before == c.offset))
    z.changes.push_back(c);
}

// Each byte is widened before shifting, so a high top byte does not run into the sign bit of an
// int.
uint32_t be32(const uint8_t *p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}
int64_t be64(const uint8_t *p) { return int64_t(uint64_t(be32(p)) << 32 | be32(p + 4)); }

} // namespace

int64_t ZoneInfo::daysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Counts years from March, which puts the leap day at the end. 1970-01-01 becomes day 306 of
  // year 1969 and comes out as 0. The date is not checked, so callers must pass a real month.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = unsigned(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + int64_t(doe) - 719468;
}

const ZoneInfo::Offset &ZoneInfo::offsetAt(int64_t unixTime) const {
  // Finds the first change strictly later than the moment; the entry before it is in force. A
  // change at exactly that moment therefore already applies.
  auto it = std::upper_bound(changes.begin(), changes.end(), unixTime,
                             [](int64_t t, const Change &c) { return t < c.at; });
  return it == changes.begin() ? initial : std::prev(it)->offset;
}

std::optional<int64_t> ZoneInfo::nextOffsetChange(int64_t unixTime) const {
  auto it = std::upper_bound(changes.begin(), changes.end(), unixTime,
                             [](int64_t t, const Change &c) { return t < c.at; });
  int32_t before = it == changes.begin() ? initial.utc : std::prev(it)->offset.utc;
  // Passes over changes that touch only the abbreviation or the daylight flag and leave the offset
  // from UTC alone.
  for (; it != changes.end(); ++it) {
    if (it->offset.utc != before)
      return it->at;
  }
  return std::nullopt;
}

std::optional<ZoneInfo> ZoneInfo::fromRule(const std::string &text, int fromYear) {
  auto rule = parseRule(text);
  if (!rule)
    return std::nullopt;
  ZoneInfo z;
  auto changes = ruleChanges(*rule, fromYear);
  // Before the first change the rule's other offset holds.
  z.initial =
      changes.empty() || !(changes.front().offset == rule->standard) ? rule->standard : *rule->daylight;
  for (const auto &c : changes)
    appendChange(z, c);
  return z;
}

std::optional<ZoneInfo> ZoneInfo::parse(const std::vector<uint8_t> &bytes) {
  constexpr size_t kHeader = 44;
  if (bytes.size() < kHeader || bytes[0] != 'T' || bytes[1] != 'Z' || bytes[2] != 'i' || bytes[3] != 'f')
    return std::nullopt;
  struct Counts {
    uint32_t isut, isstd, leap, time, type, chars;
  };
  auto counts = [&](size_t at) {
    const uint8_t *p = bytes.data() + at + 20;
    return Counts{be32(p), be32(p + 4), be32(p + 8), be32(p + 12), be32(p + 16), be32(p + 20)};
  };
  auto blockSize = [](const Counts &c, size_t timeSize) {
    // Summed in 64 bits, because the 32-bit counts come from the file and their products could
    // wrap before the size is compared with the data.
    return uint64_t(c.time) * timeSize + c.time + uint64_t(c.type) * 6 + c.chars +
           uint64_t(c.leap) * (timeSize + 4) + c.isstd + c.isut;
  };
  uint8_t version = bytes[4];
  size_t at = 0;
  size_t timeSize = 4;
  Counts c = counts(0);
  if (version >= '2') {
    // From version 2 on, a second header and block with 8-byte times follow the first block. The
    // first one is then only measured, to find where the second begins.
    uint64_t second = kHeader + blockSize(c, 4);
    if (second + kHeader > bytes.size())
      return std::nullopt;
    if (bytes[second] != 'T' || bytes[second + 1] != 'Z' || bytes[second + 2] != 'i' ||
        bytes[second + 3] != 'f')
      return std::nullopt;
    at = size_t(second);
    timeSize = 8;
    c = counts(at);
  }
  // A change names its type with one byte, hence at most 256 types. The two indicator lists are
  // either absent or hold one entry per type.
  if (c.type == 0 || c.type > 256 || c.chars == 0 || (c.isstd != 0 && c.isstd != c.type) ||
      (c.isut != 0 && c.isut != c.type))
    return std::nullopt;
  uint64_t data = at + kHeader;
  uint64_t end = data + blockSize(c, timeSize);
  if (end > bytes.size())
    return std::nullopt;
  // The pointers follow the file's order: times, one index byte per time, 6-byte types, then the
  // characters of the names. The size check above must come first.
  const uint8_t *times = bytes.data() + data;
  const uint8_t *indices = times + uint64_t(c.time) * timeSize;
  const uint8_t *types = indices + c.time;
  const uint8_t *chars = types + uint64_t(c.type) * 6;

  std::vector<Offset> offsets(c.type);
  for (uint32_t i = 0; i < c.type; ++i) {
    const uint8_t *t = types + i * 6;
    int32_t utc = int32_t(be32(t));
    if (utc <= -25 * 3600 || utc >= 26 * 3600 || t[4] > 1 || t[5] >= c.chars)
      return std::nullopt;
    Offset o;
    o.utc = utc;
    o.standard = utc;
    o.daylight = t[4] == 1;
    const char *name = reinterpret_cast<const char *>(chars + t[5]);
    size_t room = c.chars - t[5];
    // Names share one pool of characters and start anywhere in it. The length is bounded by what
    // remains of the pool, in case the terminating zero is absent.
    o.abbreviation.assign(name, strnlen(name, room));
    offsets[i] = o;
  }
  ZoneInfo z;
  std::vector<Change> table;
  int64_t last = INT64_MIN;
  for (uint32_t i = 0; i < c.time; ++i) {
    // Going through int32_t keeps the sign of 4-byte times, so moments before 1970 stay negative.
    int64_t when = timeSize == 8 ? be64(times + i * 8) : int64_t(int32_t(be32(times + i * 4)));
    // Times must rise strictly, since the lookups search the table by bisection.
    if (when <= last || indices[i] >= c.type)
      return std::nullopt;
    last = when;
    table.push_back({when, offsets[indices[i]]});
  }
  // The standard offset under a daylight-saving one: the standard time in force before it (or
  // after it, for the first). A daylight offset not above it (negative saving) counts as standard.
  auto standardNear = [&](size_t i) -> std::optional<int32_t> {
    // The test lowers j before the body runs, so the walk goes from i down to 0 without an
    // unsigned index passing below zero.
    for (size_t j = i + 1; j-- > 0;)
      if (!table[j].offset.daylight)
        return table[j].offset.utc;
    for (size_t j = i + 1; j < table.size(); ++j)
      if (!table[j].offset.daylight)
        return table[j].offset.utc;
    return std::nullopt;
  };
  for (size_t i = 0; i < table.size(); ++i) {
    Offset &o = table[i].offset;
    if (!o.daylight)
      continue;
    // With daylight time at -14400 and standard time at -18000 nearby, the standard offset is
    // -18000 and the saving 3600. An hour is assumed only when the whole table holds no standard
    // time.
    int32_t standard = standardNear(i).value_or(o.utc - 3600);
    o.standard = standard < o.utc ? standard : o.utc;
  }
  // The first type in the file holds before the first change.
  z.initial = offsets[0];
  if (z.initial.daylight)
    z.initial.standard = z.initial.utc - 3600;
  for (const auto &change : table)
    appendChange(z, change);

  if (timeSize == 8) {
    // The footer: "\n" rule "\n".
    size_t f = size_t(end);
    if (f < bytes.size() && bytes[f] == '\n') {
      size_t close = f + 1;
      while (close < bytes.size() && bytes[close] != '\n')
        ++close;
      if (close < bytes.size()) {
        std::string text(bytes.begin() + long(f + 1), bytes.begin() + long(close));
        if (!text.empty()) {
          auto rule = parseRule(text);
          if (!rule)
            return std::nullopt;
          // The rule speaks only for moments after the table's last entry; the table decides
          // everything up to it.
          int64_t after = table.empty() ? INT64_MIN : table.back().at;
          if (!rule->daylight) {
            if (table.empty() || !(table.back().offset == rule->standard))
              appendChange(z, {table.empty() ? INT64_MIN / 2 : after + 1, rule->standard});
          } else {
            // Starts a year early, because a rule's local date can fall in a neighbouring UTC
            // year. The comparison with after drops the changes the table already covers.
            int64_t fromYear = table.empty() ? 1970 : yearOf(after) - 1;
            for (const auto &change : ruleChanges(*rule, fromYear))
              if (change.at > after)
                appendChange(z, change);
          }
        }
      }
    }
  }
  return z;
}

std::string ZoneInfo::directory() {
  // A relative or empty TZDIR is ignored in favour of the usual directory.
  if (const char *dir = std::getenv("TZDIR"); dir && *dir == '/')
    return dir;
  return "/usr/share/zoneinfo";
}

// Checks the name part by part, since load joins it to a directory path. "America/New_York"
// passes; "../x", "a//b" and names with a leading or trailing slash do not.
bool ZoneInfo::isZoneName(const std::string &name) {
  if (name.empty() || name.size() > 255 || name.front() == '/' || name.back() == '/')
    return false;
  size_t start = 0;
  while (start <= name.size()) {
    size_t slash = name.find('/', start);
    std::string part = name.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (part.empty() || part == "." || part == ".." || part.front() == '.')
      return false;
    for (unsigned char ch : part)
      if (!std::isalnum(ch) && ch != '_' && ch != '-' && ch != '+' && ch != '.')
        return false;
    if (slash == std::string::npos)
      break;
    start = slash + 1;
  }
  return true;
}

// A refused name, a failed read and malformed contents all look the same to the caller: nullopt.
std::optional<ZoneInfo> ZoneInfo::load(const std::string &name) {
  if (!isZoneName(name))
    return std::nullopt;
  // The zone files of the system are its own: links among them are followed.
  auto read = FileManager::readFile(directory() + "/" + name, kMaxZoneFile, FileManager::Links::follow);
  if (read.outcome != FileManager::ReadOutcome::read)
    return std::nullopt;
  return parse(read.data);
}
