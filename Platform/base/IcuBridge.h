// What the ICU-backed classes share: dates as the engine counts them (milliseconds since 1970)
// against the platform's seconds since the reference date, the engine's text as UTF-8, and the
// engine's view of a zone.
#pragma once

#include "Platform/base/RunLoop.h"

#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <string>

class TimeZone;

inline double toICUDate(double date) { return (date + Clock::kUnixToReference) * 1000.0; }
inline double fromICUDate(double udate) { return udate / 1000.0 - Clock::kUnixToReference; }

inline std::string utf8FromICU(const icu::UnicodeString &s) {
  std::string out;
  s.toUTF8String(out);
  return out;
}

// A new engine zone (the caller owns it) with the zone's offsets as the system's zone data gives
// them, under the zone's name; the engine's own zone data is never read.
icu::TimeZone *createEngineZone(const TimeZone &zone);
