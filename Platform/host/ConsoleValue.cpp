/*
 * Turns Values into console text and reads such text back. Reading goes through one
 * recursive-descent Reader, made fresh for each call, whose methods share a position in the text
 * and the first error met. parse() runs it over a whole text and then insists that nothing but
 * space is left, while unquote() uses only its string step. The date functions stand apart from
 * the Reader and go through Calendar, TimeZone and DateFormatter.
 */
#include "Platform/host/ConsoleValue.h"

#include "Platform/base/DateFormatter.h"
#include "Platform/base/StringUtil.h"

#include "Platform/base/Calendar.h"
#include "Platform/base/TimeZone.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// A whole number gets ".0" when its text has no point or exponent: "3" would read back as an
// integer, "3.0" takes the real branch of number(). Infinities and NaN are left as formatted.
std::string realText(double d) {
  std::string s = formatReal(d);
  if (std::isfinite(d) && s.find_first_of(".eE") == std::string::npos)
    s += ".0";
  return s;
}

// A small JSON-like reader for console values.
struct Reader {
  // Held by reference, so the text must outlive the Reader.
  const std::string &s;
  size_t i = 0;
  std::string error;

  void skip() {
    // The cast matters: a negative char passed to isspace is undefined behaviour.
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i])))
      ++i;
  }
  bool fail(const std::string &why) {
    // The first failure wins, so the innermost reason survives while the callers unwind. Returning
    // false lets them write `return fail(...)`.
    if (error.empty())
      error = why;
    return false;
  }
  bool string(std::string &out) {
    if (i >= s.size() || s[i] != '"')
      return fail("expected a string");
    if (!strReadQuoted(s, i, out))
      return fail("unterminated string");
    return true;
  }
  bool number(Value &out) {
    size_t start = i;
    if (i < s.size() && (s[i] == '-' || s[i] == '+'))
      ++i;
    bool digits = false, real = false;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])))
      ++i, digits = true;
    if (i < s.size() && s[i] == '.') {
      real = true;
      ++i;
      while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])))
        ++i, digits = true;
    }
    // An exponent counts only after a digit, so "1e5" is real, "1e" is a bad number and ".e5" ends
    // as a bad value.
    if (digits && i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
      real = true;
      ++i;
      if (i < s.size() && (s[i] == '-' || s[i] == '+'))
        ++i;
      bool expDigits = false;
      while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])))
        ++i, expDigits = true;
      if (!expDigits)
        return fail("bad number");
    }
    if (!digits)
      return fail("bad value");
    std::string text = s.substr(start, i - start);
    if (real) {
      out = Value(std::strtod(text.c_str(), nullptr));
    } else {
      // strtoll leaves errno alone on success, so a stale ERANGE must be cleared first.
      // 9223372036854775808, one past the largest 64-bit integer, is then refused instead of
      // clamped.
      errno = 0;
      long long v = std::strtoll(text.c_str(), nullptr, 10);
      if (errno == ERANGE)
        return fail("integer out of range");
      out = Value(v);
    }
    return true;
  }
  bool word(const char *w) {
    size_t n = std::char_traits<char>::length(w);
    // compare() clips at the end of the text, so a shorter remainder simply differs. The position
    // moves only on a full match, which lets value() try one word after another.
    if (s.compare(i, n, w) != 0)
      return false;
    size_t j = i + n;
    // The word must end here: "trueish" is not true, and falls through to number(), which refuses
    // it.
    if (j < s.size() && (std::isalnum(static_cast<unsigned char>(s[j])) || s[j] == '_'))
      return false;
    i = j;
    return true;
  }
  bool value(Value &out, int depth) {
    // Bounds the recursion, and so the stack, on deeply nested input; the outermost value is depth
    // 0.
    if (depth > 64)
      return fail("nested too deep");
    skip();
    if (i >= s.size())
      return fail("missing value");
    char c = s[i];
    if (c == '"') {
      std::string t;
      if (!string(t))
        return false;
      out = Value(t);
      return true;
    }
    if (c == '[') {
      ++i;
      Value a = Value::array();
      skip();
      if (i < s.size() && s[i] == ']') {
        ++i;
        out = a;
        return true;
      }
      for (;;) {
        Value e;
        if (!value(e, depth + 1))
          return false;
        // nil is a value only at the top level; containers refuse it.
        if (e.isNil())
          return fail("nil inside an array");
        a.append(e);
        skip();
        // A comma demands another element: in "[1,]" the next value() meets "]" and fails.
        if (i < s.size() && s[i] == ',') {
          ++i;
          continue;
        }
        if (i < s.size() && s[i] == ']') {
          ++i;
          out = a;
          return true;
        }
        return fail("expected , or ]");
      }
    }
    if (c == '{') {
      ++i;
      Value d = Value::dictionary();
      skip();
      if (i < s.size() && s[i] == '}') {
        ++i;
        out = d;
        return true;
      }
      for (;;) {
        skip();
        std::string key;
        if (!string(key))
          return false;
        skip();
        if (i >= s.size() || s[i] != ':')
          return fail("expected :");
        ++i;
        Value e;
        if (!value(e, depth + 1))
          return false;
        if (e.isNil())
          return fail("nil inside a dictionary");
        d.set(key, e);
        skip();
        if (i < s.size() && s[i] == ',') {
          ++i;
          continue;
        }
        if (i < s.size() && s[i] == '}') {
          ++i;
          out = d;
          return true;
        }
        return fail("expected , or }");
      }
    }
    if (word("true")) {
      out = Value(true);
      return true;
    }
    if (word("false")) {
      out = Value(false);
      return true;
    }
    if (word("nil") || word("null")) {
      out = Value();
      return true;
    }
    return number(out);
  }
};

} // namespace

std::string ConsoleValue::quote(const std::string &s) { return strQuoted(s); }

std::string ConsoleValue::unquote(const std::string &token, bool *wasQuoted) {
  if (wasQuoted)
    *wasQuoted = false;
  if (token.size() < 2 || token.front() != '"')
    return token;
  Reader r{token, 0, {}};
  std::string out;
  // The closing quote must be the token's last character; otherwise the whole token comes back
  // unchanged, quotes included.
  if (!r.string(out) || r.i != token.size())
    return token;
  if (wasQuoted)
    *wasQuoted = true;
  return out;
}

std::string ConsoleValue::format(const Value &v) {
  switch (v.type()) {
  case Value::Type::Nil:
    return "nil";
  case Value::Type::Bool:
    return v.boolValue() ? "true" : "false";
  case Value::Type::Integer:
    return std::to_string(v.intValue());
  case Value::Type::Real:
    return realText(v.doubleValue());
  case Value::Type::String:
    return quote(v.stringValue());
  case Value::Type::Date:
    return isoUTC(v.dateValue());
  case Value::Type::Data:
    return v.description();
  case Value::Type::Array:
  case Value::Type::Dictionary:
    return v.toJSON();
  }
  return "nil";
}

std::optional<Value> ConsoleValue::parse(const std::string &text, std::string *error) {
  Reader r{text, 0, {}};
  Value v;
  if (!r.value(v, 0)) {
    if (error)
      *error = r.error + " in " + text;
    return std::nullopt;
  }
  r.skip();
  // For "1 2" the reader stops after 1, skips the space and reports "2" as unexpected.
  if (r.i != text.size()) {
    if (error)
      *error = "unexpected text after the value: " + text.substr(r.i);
    return std::nullopt;
  }
  return v;
}

std::string ConsoleValue::isoUTC(double date) {
  // Fractions go down to the whole second, also below zero: 1.9 becomes 1 and -0.5 becomes -1.
  DateComponents c = Calendar(TimeZone::gmt()).components(std::floor(date));
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02dZ", c.year, c.month, c.day, c.hour, c.minute,
                c.second);
  return buf;
}

std::string ConsoleValue::isoLocal(double date) { return DateFormatter::iso8601Local(date); }

std::optional<double> ConsoleValue::parseLocal(const std::string &text) {
  int y, mo, d, h, mi, s;
  char tail;
  // The extra %c catches trailing text: a seventh conversion, as with a final "Z", is refused just
  // like fewer than six.
  if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &y, &mo, &d, &h, &mi, &s, &tail) != 6)
    return std::nullopt;
  // %2d accepts a sign, so "-1" can arrive here and the lower bounds are needed. Second 60 is let
  // through.
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h < 0 || h > 23 || mi < 0 || mi > 59 || s < 0 || s > 60)
    return std::nullopt;
  return Calendar(TimeZone::defaultTimeZone())
      .dateFromComponents(DateComponents::dateTime(y, mo, d, h, mi, s));
}
