#include "Platform/base/TimeZone.h"

#include "Platform/base/FileManager.h"
#include "Platform/base/IcuBridge.h"
#include "Platform/base/NotificationCenter.h"
#include "Platform/base/RunLoop.h"

#include <unicode/basictz.h>
#include <unicode/locid.h>
#include <unicode/strenum.h>
#include <unicode/timezone.h>
#include <unicode/tztrans.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <unistd.h>

struct TimeZone::Impl {
  std::string name;
  std::unique_ptr<icu::TimeZone> zone;
};

namespace {

// Builds the engine zone for a name, or null when the name is not a zone.
std::unique_ptr<icu::TimeZone> makeZone(const std::string &name) {
  if (name.empty())
    return nullptr;
  icu::UnicodeString id = icu::UnicodeString::fromUTF8(name);
  icu::UnicodeString canonical;
  UBool isSystem = false;
  UErrorCode status = U_ZERO_ERROR;
  icu::TimeZone::getCanonicalID(id, canonical, isSystem, status);
  if (U_FAILURE(status) || canonical.isEmpty() || canonical == icu::UnicodeString(u"Etc/Unknown"))
    return nullptr;
  std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(id));
  if (!zone)
    return nullptr;
  icu::UnicodeString got;
  zone->getID(got);
  if (got == icu::UnicodeString(u"Etc/Unknown"))
    return nullptr;
  return zone;
}

// The zone name at the end of a zoneinfo path ("/usr/share/zoneinfo/Asia/Seoul" -> "Asia/Seoul").
std::string zoneFromPath(const std::string &path) {
  static const std::string marker = "zoneinfo/";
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
  if (const char *tz = std::getenv("TZ"); tz && *tz) {
    std::string value = tz;
    if (value[0] == ':')
      value = value.substr(1);
    std::string fromPath = value.find('/') == 0 ? zoneFromPath(value) : value;
    if (makeZone(fromPath))
      return fromPath;
  }
  char buf[4096];
  ssize_t n = readlink("/etc/localtime", buf, sizeof buf - 1);
  if (n > 0) {
    buf[n] = 0;
    std::string name = zoneFromPath(buf);
    if (makeZone(name))
      return name;
  }
  FileManager::FileRead named = FileManager::readFile("/etc/timezone", 4096, FileManager::Links::follow);
  std::istringstream in(std::string(named.data.begin(), named.data.end()));
  std::string line;
  if (std::getline(in, line)) {
    line.erase(
        std::remove_if(line.begin(), line.end(), [](char c) { return c == ' ' || c == '\t' || c == '\r'; }),
        line.end());
    if (makeZone(line))
      return line;
  }
  // Last resort: the engine's own host detection.
  std::unique_ptr<icu::TimeZone> host(icu::TimeZone::detectHostTimeZone());
  if (host) {
    icu::UnicodeString id;
    host->getID(id);
    std::string name;
    id.toUTF8String(name);
    if (makeZone(name))
      return name;
  }
  return "GMT";
}

std::mutex &zoneMutex() {
  static std::mutex m;
  return m;
}
std::optional<TimeZone> &systemZoneSlot() {
  static std::optional<TimeZone> z;
  return z;
}
std::optional<TimeZone> &defaultZoneSlot() {
  static std::optional<TimeZone> z;
  return z;
}

} // namespace

TimeZone::TimeZone() : TimeZone(gmt()) {}

std::optional<TimeZone> TimeZone::named(const std::string &name) {
  auto zone = makeZone(name);
  if (!zone)
    return std::nullopt;
  auto impl = std::make_shared<Impl>();
  impl->name = name;
  impl->zone = std::move(zone);
  return TimeZone(std::shared_ptr<const Impl>(std::move(impl)));
}

TimeZone TimeZone::gmt() {
  static const TimeZone zone = [] {
    auto impl = std::make_shared<Impl>();
    impl->name = "GMT";
    impl->zone.reset(icu::TimeZone::getGMT()->clone());
    return TimeZone(std::shared_ptr<const Impl>(std::move(impl)));
  }();
  return zone;
}

TimeZone TimeZone::forSecondsFromGMT(int seconds) {
  if (seconds == 0)
    return gmt();
  int total = std::abs(seconds) / 60;
  char name[32];
  std::snprintf(name, sizeof name, "GMT%c%02d%02d", seconds < 0 ? '-' : '+', total / 60 % 100, total % 60);
  auto zone = named(name);
  return zone ? *zone : gmt();
}

TimeZone TimeZone::systemTimeZone() {
  std::lock_guard<std::mutex> lock(zoneMutex());
  auto &slot = systemZoneSlot();
  if (!slot)
    slot = named(detectHostZoneName()).value_or(gmt());
  return *slot;
}

void TimeZone::resetSystemTimeZone() {
  std::lock_guard<std::mutex> lock(zoneMutex());
  systemZoneSlot().reset();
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
  TimeZone fallback = systemTimeZone();
  std::string before;
  {
    std::lock_guard<std::mutex> lock(zoneMutex());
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
  int32_t raw = 0, dst = 0;
  UErrorCode status = U_ZERO_ERROR;
  impl_->zone->getOffset(toICUDate(date), false, raw, dst, status);
  if (U_FAILURE(status))
    return 0;
  return (raw + dst) / 1000;
}

int TimeZone::secondsFromGMT() const { return secondsFromGMT(Clock::now()); }

double TimeZone::daylightSavingTimeOffset(double date) const {
  int32_t raw = 0, dst = 0;
  UErrorCode status = U_ZERO_ERROR;
  impl_->zone->getOffset(toICUDate(date), false, raw, dst, status);
  return U_FAILURE(status) ? 0.0 : dst / 1000.0;
}

bool TimeZone::isDaylightSavingTime(double date) const { return daylightSavingTimeOffset(date) != 0.0; }

std::string TimeZone::abbreviation(double date) const {
  icu::UnicodeString text;
  impl_->zone->getDisplayName(isDaylightSavingTime(date), icu::TimeZone::SHORT, icu::Locale("en_US"), text);
  std::string out;
  text.toUTF8String(out);
  return out;
}

std::optional<double> TimeZone::nextDaylightSavingTimeTransition(double after) const {
  auto *basic = dynamic_cast<const icu::BasicTimeZone *>(impl_->zone.get());
  if (!basic)
    return std::nullopt;
  icu::TimeZoneTransition transition;
  if (!basic->getNextTransition(toICUDate(after), false, transition))
    return std::nullopt;
  return fromICUDate(transition.getTime());
}
