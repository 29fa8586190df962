/*
 * Formats a date as text, asking for the locale and time zone on each call and keeping no
 * formatter between calls.
 */
#include "Classes/core/Converter.h"

#include "Platform/base/DateFormatter.h"
#include "Platform/base/Locale.h"
#include "Platform/base/TimeZone.h"

std::string Converter::convertDateToString_withFormat(double date, const std::string &format) {
  DateFormatter f;
  f.setLocale(Locale::systemLocale());
  f.setTimeZone(TimeZone::defaultTimeZone());
  f.setDateFormat(format);
  return f.stringFromDate(date);
}
