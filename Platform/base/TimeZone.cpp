/*
 * Turns zone names into shared, immutable offset data and answers questions about it for the app
 * and for ICU. A name is first tried as a fixed "GMT" offset and otherwise loaded through
 * ZoneInfo, and the result is cached by name so that equal names share one Impl. The system zone
 * is detected on first use and remembered; the default zone follows it until one is set. Two
 * mutexes guard this state, one for the cache and one for the two slots, and where both are held
 * the slot mutex is taken first. Dates count seconds from the reference date and become Unix
 * seconds before a lookup.
 */
#include "Platform/base/TimeZone.h"

#include "Platform/base/FileManager.h"
#include "Platform/base/IcuBridge.h"
#include "Platform/base/NotificationCenter.h"
#include "Platform/base/RunLoop.h"
#include "Platform/base/ZoneInfo.h"

#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <sstream>
#include <tuple>
#include <unistd.h>

// Filled before it is shared and then held through pointers to const, so TimeZone values and
// engine zones can read it from several threads without a lock.
struct TimeZone::Impl {
  std::string name;
  ZoneInfo info;
};

namespace {

int64_t unixSeconds(double date) {
  // Rounds down, not toward zero, so a moment half a second before a change still belongs to the
  // second before it.
  double t = std::floor(date + Clock::kUnixToReference);
  // The bound lies just below the 64-bit limit, because casting a double outside the range is
  // undefined. Halving the limits leaves room to add or subtract offsets later without overflow.
  if (!(t > -9.2e18 && t < 9.2e18))
    return t < 0 ? INT64_MIN / 2 : INT64_MAX / 2;
  return int64_t(t);
}

// A custom offset zone: "GMT", "GMT+9", "GMT+09:00", "GMT-0330", "GMT+09:00:30".
std::optional<int> customOffset(const std::string &name) {
  // The result is in seconds east of GMT. Names such as "GMT0", with no sign after the prefix,
  // give nullopt here, and zoneData then looks them up as ordinary zones.
  if (name.rfind("GMT", 0) != 0)
    return std::nullopt;
  if (name.size() == 3)
    return 0;
  char sign = name[3];
  if (sign != '+' && sign != '-')
    return std::nullopt;
  std::string rest = name.substr(4);
  int h = 0, m = 0, sec = 0;
  // std::stoi throws on text without digits and on numbers too large for an int; this test and the
  // length limits keep both from reaching it.
  auto digitsOnly = [](const std::string &t) {
    return !t.empty() && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  if (rest.find(':') != std::string::npos) {
    std::vector<std::string> parts;
    std::stringstream in(rest);
    for (std::string p; std::getline(in, p, ':');)
      parts.push_back(p);
    // Hours may have one or two digits, but minutes and seconds need exactly two: "9:30" is read,
    // "9:5" is refused.
    if (parts.size() < 2 || parts.size() > 3 || !digitsOnly(parts[0]) || parts[0].size() > 2)
      return std::nullopt;
    for (size_t i = 1; i < parts.size(); ++i)
      if (!digitsOnly(parts[i]) || parts[i].size() != 2)
        return std::nullopt;
    h = std::stoi(parts[0]);
    m = std::stoi(parts[1]);
    sec = parts.size() == 3 ? std::stoi(parts[2]) : 0;
  } else {
    if (!digitsOnly(rest))
      return std::nullopt;
    // Without colons the length decides: up to two digits are hours, three or four end in minutes,
    // five or six end in minutes and seconds. "GMT-0330" gives 3 and 30, so 12600, returned as
    // -12600.
    if (rest.size() <= 2) {
      h = std::stoi(rest);
    } else if (rest.size() == 3 || rest.size() == 4) {
      h = std::stoi(rest.substr(0, rest.size() - 2));
      m = std::stoi(rest.substr(rest.size() - 2));
    } else if (rest.size() == 5 || rest.size() == 6) {
      h = std::stoi(rest.substr(0, rest.size() - 4));
      m = std::stoi(rest.substr(rest.size() - 4, 2));
      sec = std::stoi(rest.substr(rest.size() - 2));
    } else {
      return std::nullopt;
    }
  }
  // Keeps a custom offset below one day, which the two-day search window in fromWallClock relies
  // on.
  if (h > 23 || m > 59 || sec > 59)
    return std::nullopt;
  int total = h * 3600 + m * 60 + sec;
  return sign == '-' ? -total : total;
}

std::optional<ZoneInfo> zoneData(const std::string &name) {
  if (name.empty())
    return std::nullopt;
  // Fixed offsets are answered before any zone data is loaded. Such a zone has no changes, only an
  // initial offset whose standard and UTC parts are equal, so it never has daylight saving.
  if (auto offset = customOffset(name)) {
    ZoneInfo z;
    z.initial = {*offset, *offset, false, name};
    return z;
  }
  return ZoneInfo::load(name);
}

// The zones read so far, by name: each zone file is read once in a process (until the system's
// zone is reset, when the data may have been updated).
std::mutex &dataMutex() {
  static std::mutex m;
  return m;
}
std::map<std::string, std::shared_ptr<const TimeZone::Impl>> &knownZones() {
  static std::map<std::string, std::shared_ptr<const TimeZone::Impl>> zones;
  return zones;
}

std::shared_ptr<const TimeZone::Impl> zoneImpl(const std::string &name) {
  {
    std::lock_guard<std::mutex> lock(dataMutex());
    auto it = knownZones().find(name);
    if (it != knownZones().end())
      return it->second;
  }
  // Loading happens without the lock, so a slow read does not block lookups of other zones. Two
  // threads may therefore load the same name at once. A name that fails is not remembered and is
  // tried again next time.
  auto data = zoneData(name);
  if (!data)
    return nullptr;
  auto impl = std::make_shared<TimeZone::Impl>();
  impl->name = name;
  impl->info = std::move(*data);
  std::lock_guard<std::mutex> lock(dataMutex());
  // If another thread stored this name meanwhile, its Impl is kept and ours dropped, so that
  // callers share one object; hasSameRules compares these pointers.
  auto &slot = knownZones()[name];
  if (!slot)
    slot = std::move(impl);
  return slot;
}

bool isZone(const std::string &name) { return zoneImpl(name) != nullptr; }

// The zone name at the end of a zoneinfo path ("/usr/share/zoneinfo/Asia/Seoul" -> "Asia/Seoul").
std::string zoneFromPath(const std::string &path) {
  static const std::string marker = "zoneinfo/";
  // Searches from the end, so a "zoneinfo/" earlier in the path does not matter. A path without
  // the marker gives "", which isZone rejects.
  size_t at = path.rfind(marker);
  if (at == std::string::npos)
    return "";
  std::string name = path.substr(at + marker.size());
  // zoneinfo/posix/... and zoneinfo/right/... hold the same zones.
  for (const char *prefix : {"posix/", "right/"})
    if (name.rfind(prefix, 0) == 0)
      name = name.substr(std::char_traits<char>::length(prefix));
  return name;
}

std::string detectHostZoneName() {
  // The sources are tried in order: TZ, the target of the /etc/localtime link, the first line of
  // /etc/timezone, then "GMT". A candidate counts only if its zone can be loaded, so a bad TZ
  // falls through to the next source.
  if (const char *tz = std::getenv("TZ"); tz && *tz) {
    std::string value = tz;
    if (value[0] == ':')
      value = value.substr(1);
    std::string fromPath = value.find('/') == 0 ? zoneFromPath(value) : value;
    if (isZone(fromPath))
      return fromPath;
  }
  char buf[4096];
  // readlink does not terminate the text; the byte held back leaves room for the zero written
  // below.
  ssize_t n = readlink("/etc/localtime", buf, sizeof buf - 1);
  if (n > 0) {
    buf[n] = 0;
    std::string name = zoneFromPath(buf);
    if (isZone(name))
      return name;
  }
  FileManager::FileRead named = FileManager::readFile("/etc/timezone", 4096, FileManager::Links::follow);
  std::istringstream in(std::string(named.data.begin(), named.data.end()));
  std::string line;
  if (std::getline(in, line)) {
    line.erase(
        std::remove_if(line.begin(), line.end(), [](char c) { return c == ' ' || c == '\t' || c == '\r'; }),
        line.end());
    if (isZone(line))
      return line;
  }
  return "GMT";
}

std::mutex &zoneMutex() {
  static std::mutex m;
  return m;
}
// Empty until the zone is first asked for, and again after a reset.
std::optional<TimeZone> &systemZoneSlot() {
  static std::optional<TimeZone> z;
  return z;
}
// Empty means that the default follows the system zone.
std::optional<TimeZone> &defaultZoneSlot() {
  static std::optional<TimeZone> z;
  return z;
}

} // namespace

TimeZone::TimeZone() : TimeZone(gmt()) {}

std::optional<TimeZone> TimeZone::named(const std::string &name) {
  auto impl = zoneImpl(name);
  if (!impl)
    return std::nullopt;
  return TimeZone(std::move(impl));
}

TimeZone TimeZone::gmt() {
  // Built directly, without the cache, zone files or either mutex, so it works as the last
  // fallback and can be called while zoneMutex is held.
  static const TimeZone zone = [] {
    auto impl = std::make_shared<Impl>();
    impl->name = "GMT";
    impl->info.initial = {0, 0, false, "GMT"};
    return TimeZone(std::shared_ptr<const Impl>(std::move(impl)));
  }();
  return zone;
}

TimeZone TimeZone::forSecondsFromGMT(int seconds) {
  if (seconds == 0)
    return gmt();
  // Seconds beyond whole minutes are dropped: -12600 is 210 minutes and becomes "GMT-0330". 90000
  // becomes "GMT+2500", which customOffset refuses, so the result is GMT.
  int total = std::abs(seconds) / 60;
  char name[32];
  std::snprintf(name, sizeof name, "GMT%c%02d%02d", seconds < 0 ? '-' : '+', total / 60 % 100, total % 60);
  auto zone = named(name);
  return zone ? *zone : gmt();
}

TimeZone TimeZone::systemTimeZone() {
  // Held during detection so that only one thread detects. The lookup inside takes dataMutex, so
  // code holding dataMutex must not call this.
  std::lock_guard<std::mutex> lock(zoneMutex());
  auto &slot = systemZoneSlot();
  if (!slot)
    slot = named(detectHostZoneName()).value_or(gmt());
  return *slot;
}

void TimeZone::resetSystemTimeZone() {
  {
    // This lock is released before dataMutex is taken. TimeZone values already handed out keep
    // their old data through their shared pointer, and a default that was set stays in place.
    std::lock_guard<std::mutex> lock(zoneMutex());
    systemZoneSlot().reset();
  }
  // Zones read again from here on see the data as it is now.
  std::lock_guard<std::mutex> lock(dataMutex());
  knownZones().clear();
}

TimeZone TimeZone::defaultTimeZone() {
  {
    std::lock_guard<std::mutex> lock(zoneMutex());
    if (defaultZoneSlot())
      return *defaultZoneSlot();
  }
  return systemTimeZone();
}

void TimeZone::setDefaultTimeZone(const TimeZone &zone) {
  // Fetched before locking, because systemTimeZone takes the same mutex, which is not recursive.
  TimeZone fallback = systemTimeZone();
  std::string before;
  {
    std::lock_guard<std::mutex> lock(zoneMutex());
    // With no default set, the zone in effect was the system's, so setting a default of that same
    // name posts nothing.
    before = defaultZoneSlot() ? defaultZoneSlot()->name() : fallback.name();
    defaultZoneSlot() = zone;
  }
  // Observers run without the lock held: they read the new zone back.
  if (before != zone.name())
    NotificationCenter::defaultCenter().post(DidChangeNotification);
}

void TimeZone::resetDefaultTimeZone() {
  TimeZone fallback = systemTimeZone();
  std::string before;
  {
    std::lock_guard<std::mutex> lock(zoneMutex());
    before = defaultZoneSlot() ? defaultZoneSlot()->name() : fallback.name();
    defaultZoneSlot().reset();
  }
  if (before != fallback.name())
    NotificationCenter::defaultCenter().post(DidChangeNotification);
}

const std::string &TimeZone::name() const { return impl_->name; }

int TimeZone::secondsFromGMT(double date) const {
  // An infinite or NaN date has no place in the table and gets the zone's initial offset.
  if (!std::isfinite(date))
    return impl_->info.initial.utc;
  return impl_->info.offsetAt(unixSeconds(date)).utc;
}

int TimeZone::secondsFromGMT() const { return secondsFromGMT(Clock::now()); }

double TimeZone::daylightSavingTimeOffset(double date) const {
  if (!std::isfinite(date))
    return 0.0;
  const ZoneInfo::Offset &o = impl_->info.offsetAt(unixSeconds(date));
  return double(o.utc - o.standard);
}

bool TimeZone::isDaylightSavingTime(double date) const { return daylightSavingTimeOffset(date) != 0.0; }

std::string TimeZone::abbreviation(double date) const {
  icu::UnicodeString text;
  // createEngineZone returns a new object that the caller owns. The names are asked for in en_US,
  // so the text does not vary with the device's locale.
  std::unique_ptr<icu::TimeZone> zone(createEngineZone(*this));
  zone->getDisplayName(isDaylightSavingTime(date), icu::TimeZone::SHORT, icu::Locale("en_US"), text);
  std::string out;
  text.toUTF8String(out);
  return out;
}

std::optional<double> TimeZone::nextDaylightSavingTimeTransition(double after) const {
  if (!std::isfinite(after))
    return std::nullopt;
  // The change takes effect at its whole second: a moment within the second before it is before.
  int64_t t = unixSeconds(after);
  auto next = impl_->info.nextOffsetChange(t);
  if (!next)
    return std::nullopt;
  return double(*next) - Clock::kUnixToReference;
}

namespace {

// The engine's view of a zone: the system's offsets, shared with the TimeZone value (a copy costs
// a reference). The engine asks for the offset of a moment, or of a wall-clock time, where a time
// the clock skips or repeats reads with the later offset (its own default; the calendars then
// pick as they are set).
class SystemZoneEngine : public icu::TimeZone {
public:
  // The base class is initialised before impl_, so the name is read before the pointer is moved
  // away.
  explicit SystemZoneEngine(std::shared_ptr<const ::TimeZone::Impl> impl)
      : icu::TimeZone(icu::UnicodeString::fromUTF8(impl->name)), impl_(std::move(impl)) {}

  int32_t getOffset(uint8_t era, int32_t year, int32_t month, int32_t day, uint8_t, int32_t millis,
                    UErrorCode &status) const override {
    return getOffset(era, year, month, day, 0, millis, 0, status);
  }
  int32_t getOffset(uint8_t era, int32_t year, int32_t month, int32_t day, uint8_t, int32_t millis, int32_t,
                    UErrorCode &status) const override {
    if (U_FAILURE(status))
      return 0;
    if (month < 0 || month > 11) {
      status = U_ILLEGAL_ARGUMENT_ERROR;
      return 0;
    }
    // ICU counts years BC upward from 1, so 1 BC becomes year 0 and 2 BC year -1. ICU's months
    // start at 0 and daysFromCivil's at 1.
    int64_t y = era == 0 ? 1 - int64_t(year) : year; // era 0: BC
    double wall =
        (double(ZoneInfo::daysFromCivil(y, unsigned(month + 1), 1)) + (day - 1)) * 86400000.0 + millis;
    int32_t raw = 0, dst = 0;
    getOffset(wall, true, raw, dst, status);
    return raw + dst;
  }
  void getOffset(UDate date, UBool local, int32_t &rawOffset, int32_t &dstOffset,
                 UErrorCode &ec) const override {
    if (U_FAILURE(ec))
      return;
    // ICU wants milliseconds, split into the standard offset and the daylight part; their sum is
    // the full offset from UTC.
    const ZoneInfo::Offset &o = local ? fromWallClock(date) : at(date);
    rawOffset = o.standard * 1000;
    dstOffset = (o.utc - o.standard) * 1000;
  }
  // Does nothing, since the zone data is shared and must not change.
  void setRawOffset(int32_t) override {}
  int32_t getRawOffset() const override { return at(toICUDate(Clock::now())).standard * 1000; }
  UBool useDaylightTime() const override {
    // Daylight saving now or within the coming year.
    double now = toICUDate(Clock::now());
    if (saving(at(now)))
      return true;
    const auto &changes = impl_->info.changes;
    int64_t from = int64_t(std::floor(now / 1000)), until = from + 366 * 86400;
    // Finds the first change strictly after now; the search needs the changes sorted by time.
    auto it = std::upper_bound(changes.begin(), changes.end(), from,
                               [](int64_t t, const ZoneInfo::Change &c) { return t < c.at; });
    for (; it != changes.end() && it->at < until; ++it)
      if (saving(it->offset))
        return true;
    return false;
  }
  UBool inDaylightTime(UDate date, UErrorCode &status) const override {
    return U_SUCCESS(status) && saving(at(date));
  }
  UBool hasSameRules(const icu::TimeZone &other) const override {
    auto *o = dynamic_cast<const SystemZoneEngine *>(&other);
    // Compares identity, not content: the same zone loaded again after a system reset counts as
    // different.
    return o && o->impl_ == impl_;
  }
  icu::TimeZone *clone() const override { return new SystemZoneEngine(*this); }
  UClassID getDynamicClassID() const override {
    static char id = 0;
    return &id;
  }

private:
  static bool saving(const ZoneInfo::Offset &o) { return o.utc != o.standard; }
  static int64_t seconds(double millis) {
    // Rounding down puts -1 ms in second -1, not 0.
    double s = std::floor(millis / 1000);
    if (!(s > -9.2e18 && s < 9.2e18))
      return s < 0 ? INT64_MIN / 2 : INT64_MAX / 2;
    return int64_t(s);
  }
  const ZoneInfo::Offset &at(double millis) const { return impl_->info.offsetAt(seconds(millis)); }
  // The offset of a wall-clock time (milliseconds as if the wall clock were UTC): the one in force
  // at the moment it shows; for a time shown twice the later, for a skipped one the offset before
  // the change.
  const ZoneInfo::Offset &fromWallClock(double wallMillis) const {
    const ZoneInfo &info = impl_->info;
    int64_t wall = seconds(wallMillis);
    // Offsets are within a day of UTC: the moments that may show the time lie within two days.
    auto first = std::upper_bound(info.changes.begin(), info.changes.end(), wall - 2 * 86400,
                                  [](int64_t t, const ZoneInfo::Change &c) { return t < c.at; });
    auto last = std::upper_bound(first, info.changes.end(), wall + 2 * 86400,
                                 [](int64_t t, const ZoneInfo::Change &c) { return t < c.at; });
    // Example for a clock set back from 7200 to 3600 at T: wall time T+5400 fits the old span at
    // T-1800 and the new one at T+1800, and the later overwrites the earlier.
    const ZoneInfo::Offset *found = nullptr;
    // Example for a clock set forward from 3600 to 7200 at T: wall time T+5400 would be T+1800 by
    // the old offset, after its span ends, and T-1800 by the new one, before its span starts. It
    // lies in the gap, so the old offset, 3600, is used.
    const ZoneInfo::Offset *skippedBefore = nullptr;
    // Each span of one offset in turn: [start, end).
    const ZoneInfo::Offset *current =
        first == info.changes.begin() ? &info.initial : &std::prev(first)->offset;
    int64_t start = INT64_MIN;
    for (auto it = first;; ++it) {
      int64_t end = it == last ? INT64_MAX : it->at;
      // The moment at which this span's offset would show the wall time; it counts only if it
      // falls inside the span.
      int64_t t = wall - current->utc;
      if (t >= start && t < end)
        found = current; // the later of two wins
      // The last span is tested before leaving, and the exit comes before the change is read,
      // since it may be the end of the list.
      if (it == last)
        break;
      // A change forward whose gap holds the wall time.
      if (it->offset.utc > current->utc && wall >= it->at + current->utc && wall < it->at + it->offset.utc)
        skippedBefore = current;
      current = &it->offset;
      start = it->at;
    }
    if (found)
      return *found;
    if (skippedBefore)
      return *skippedBefore;
    return info.offsetAt(wall - info.offsetAt(wall).utc);
  }

  std::shared_ptr<const ::TimeZone::Impl> impl_;
};

} // namespace

// The caller owns the result, which keeps the zone data alive even after the TimeZone value is
// gone.
icu::TimeZone *createEngineZone(const TimeZone &zone) { return new SystemZoneEngine(zone.shared()); }
