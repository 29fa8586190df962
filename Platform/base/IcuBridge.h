// What the ICU-backed classes share: dates as the engine counts them (milliseconds since 1970)
// against the platform's seconds since the reference date, and the engine's text as UTF-8.
#pragma once

#include "Platform/base/RunLoop.h"

#include <unicode/unistr.h>

#include <string>

inline double toICUDate(double date) { return (date + Clock::kUnixToReference) * 1000.0; }
inline double fromICUDate(double udate) { return udate / 1000.0 - Clock::kUnixToReference; }

inline std::string utf8FromICU(const icu::UnicodeString &s) {
  std::string out;
  s.toUTF8String(out);
  return out;
}
