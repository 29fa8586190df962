// Time zones: a value naming an IANA zone ("Asia/Seoul"), with its offsets, daylight-saving state
// and abbreviation at any moment. Dates are seconds since 2001-01-01 00:00:00 UTC.
//
// The offsets are the system's, from the zone files the C library and the service manager read
// (ZoneInfo): every zone the system knows is known here, with the same offsets at every moment.
//
// Three zones matter to the process: the host's (systemTimeZone), the device's (defaultTimeZone,
// which follows the host until the device layer sets it) and GMT. Calendars and formatters made
// without a zone take the default zone at the time they are made.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

class TimeZone {
public:
  // Posted through NotificationCenter::defaultCenter() (no object) after the default zone
  // changes to a zone of another name.
  static constexpr const char *DidChangeNotification = "NSSystemTimeZoneDidChangeNotification";

  // GMT.
  TimeZone();

  // A zone by IANA name ("America/New_York"), legacy alias ("US/Eastern") or custom GMT offset
  // ("GMT+09:00", "GMT-0330", "GMT+9"); nullopt for a name no zone file of the system answers to.
  // The name is kept as given. Each zone file is read once (again after resetSystemTimeZone()).
  static std::optional<TimeZone> named(const std::string &name);
  static TimeZone gmt();
  // A fixed-offset zone named "GMT+0900" / "GMT-0330" / "GMT".
  static TimeZone forSecondsFromGMT(int seconds);

  // The host's zone: the TZ environment variable, else /etc/localtime, else /etc/timezone,
  // else GMT. Read once and kept until resetSystemTimeZone().
  static TimeZone systemTimeZone();
  static void resetSystemTimeZone();

  // The device's zone (the system zone until set). Setting a zone of another name posts
  // DidChangeNotification on the calling thread.
  static TimeZone defaultTimeZone();
  static void setDefaultTimeZone(const TimeZone &zone);
  // Makes the default zone follow the system zone again (posts as above when the name changes).
  static void resetDefaultTimeZone();
  // The zone calendars and formatters use by default: the default zone.
  static TimeZone localTimeZone() { return defaultTimeZone(); }

  const std::string &name() const;
  // Offset of local time from GMT at that moment, in seconds (daylight saving included).
  int secondsFromGMT(double date) const;
  // ... at the process clock's now.
  int secondsFromGMT() const;
  bool isDaylightSavingTime(double date) const;
  // Seconds added by daylight saving at that moment (0 or typically 3600).
  double daylightSavingTimeOffset(double date) const;
  // Short name in English at that moment: "EST", "EDT", "GMT+9".
  std::string abbreviation(double date) const;
  // The first offset change strictly after the date, if the zone has one.
  std::optional<double> nextDaylightSavingTimeTransition(double after) const;

  struct Impl;
  // The zone's data (the same for every copy of the value).
  const Impl *identity() const { return impl_.get(); }
  const std::shared_ptr<const Impl> &shared() const { return impl_; }

  bool operator==(const TimeZone &o) const { return name() == o.name(); }
  bool operator!=(const TimeZone &o) const { return !(*this == o); }

private:
  explicit TimeZone(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}
  std::shared_ptr<const Impl> impl_;
};
