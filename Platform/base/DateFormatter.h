// Date formatting and parsing with Unicode date patterns ("yyyy-MM-dd HH:mm:ss", "a h:mm",
// "EEEE", "MMMM") or the locale's date and time styles, in a locale and a time zone.
//
// The device's 24-hour setting (setDevice24HourOverride) changes the hour cycle of the style
// patterns, as the device does; fixed patterns are used as written. A formatter is not safe to
// use from two threads at once.
#pragma once

#include "Platform/base/Locale.h"
#include "Platform/base/TimeZone.h"

#include <memory>
#include <optional>
#include <string>

class DateFormatter {
public:
  enum class Style { None, Short, Medium, Long, Full };

  // No pattern and no styles (formats as ""), the current locale, the default time zone as it
  // is now.
  DateFormatter();
  DateFormatter(const std::string &pattern, const Locale &locale);
  DateFormatter(const std::string &pattern, const Locale &locale, const TimeZone &zone);
  DateFormatter(const DateFormatter &o);
  DateFormatter &operator=(const DateFormatter &o);
  ~DateFormatter();

  // A fixed pattern; setting one replaces the styles, and setting a style replaces it.
  void setDateFormat(const std::string &pattern);
  // The pattern in effect (the style pattern when styles are set).
  std::string dateFormat() const;
  void setDateStyle(Style style);
  void setTimeStyle(Style style);
  void setLocale(const Locale &locale);
  const Locale &locale() const { return locale_; }
  void setTimeZone(const TimeZone &zone);
  const TimeZone &timeZone() const { return zone_; }

  std::string stringFromDate(double date) const;
  // The moment the whole text stands for; fields the pattern lacks come from
  // 2000-01-01 00:00:00 in the formatter's zone. nullopt when the text does not match.
  std::optional<double> dateFromString(const std::string &text) const;

  std::string amSymbol() const { return amSymbol(locale_); }
  std::string pmSymbol() const { return pmSymbol(locale_); }

  // "AM"/"PM" in English, "오전"/"오후" in Korean.
  // "2026-12-15T07:00:00+01:00": the moment (whole seconds) in the default time zone.
  static std::string iso8601Local(double date);

  static std::string amSymbol(const Locale &locale);
  static std::string pmSymbol(const Locale &locale);
  // The locale's short time style pattern, after the device's 24-hour setting: "h:mm a" in
  // en_US, "HH:mm" in en_GB, "a h:mm" in ko_KR; "HH:mm" in en_US on a 24-hour device.
  static std::string shortTimeStyle(const Locale &locale);
  // Whether the device shows a 24-hour clock for the locale: the device's setting when it has
  // one, else whether a time in the short time style carries neither the AM nor the PM symbol.
  static bool uses24HourClock(const Locale &locale);
  static bool uses24HourClock() { return uses24HourClock(Locale::currentLocale()); }
  // Set by the device layer from its profile: true forces 24-hour, false 12-hour, nullopt
  // follows the locale.
  static void setDevice24HourOverride(std::optional<bool> uses24Hour);
  static std::optional<bool> device24HourOverride();
  // The pattern for the styles in the locale, after the device's 24-hour setting.
  static std::string stylePattern(Style dateStyle, Style timeStyle, const Locale &locale);

  struct Engine;

private:
  Engine *engine() const;

  std::string pattern_;
  Style dateStyle_ = Style::None;
  Style timeStyle_ = Style::None;
  Locale locale_;
  TimeZone zone_;
  mutable std::unique_ptr<Engine> engine_;
};
