// Values as the console writes and reads them: `true`, `false`, integers, reals (always with a
// decimal point or an exponent, so they read back as reals), double-quoted strings with C
// escapes, dates in ISO 8601 (UTC), arrays and dictionaries in JSON, and `nil`. What format()
// writes, parse() reads back to an equal value of the same kind (dates inside containers come
// back as their ISO text; data prints in the platform's <hex> form and does not read back).
#pragma once

#include "Platform/base/Value.h"

#include <optional>
#include <string>

class ConsoleValue {
public:
  static std::string format(const Value &v);
  // A whole token or line: true/false/nil, a number, "a string", [JSON] or {JSON}. nullopt with
  // *error for anything else (a bare word is not a string).
  static std::optional<Value> parse(const std::string &text, std::string *error = nullptr);
  // A double-quoted string with escapes (\" \\ \n \t \r \uXXXX).
  static std::string quote(const std::string &s);
  // The text of a double-quoted token, escapes resolved; the token itself when it is not quoted.
  static std::string unquote(const std::string &token, bool *wasQuoted = nullptr);
  // "2026-12-15T07:00:00+01:00" in the default time zone.
  static std::string isoLocal(double date);
  // "2026-12-15T06:00:00Z".
  static std::string isoUTC(double date);
  // "YYYY-MM-DDTHH:MM:SS" read as local time in the default zone; nullopt when malformed.
  static std::optional<double> parseLocal(const std::string &text);
};
