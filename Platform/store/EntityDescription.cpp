/*
 * Checks names and converts values for a typed entity schema. An EntityDescription gains its name
 * and attributes only through isValidName, and refuses a second attribute whose name differs only
 * in case. Each AttributeDescription then turns loose values into its own type with coerce, which
 * yields an empty optional when that cannot be done, and orders them with compare. compare reads
 * both values as its own type without checking, so they should have passed through coerce first.
 */
#include "Platform/store/EntityDescription.h"
#include "Platform/base/StringUtil.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

std::string trimmed(const std::string &s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b])))
    ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1])))
    --e;
  return s.substr(b, e - b);
}

// A text that is a number as a whole ("300", " -2 ", "0.8", "1e3"); nothing otherwise.
std::optional<double> wholeNumber(const std::string &text) {
  std::string t = trimmed(text);
  if (t.empty())
    return std::nullopt;
  char *end = nullptr;
  double d = std::strtod(t.c_str(), &end);
  // The end pointer must reach the last character, so "12abc" fails here; an overflow such as
  // "1e999" reads as infinity and fails too.
  if (end != t.c_str() + t.size() || !std::isfinite(d))
    return std::nullopt;
  // strtod also reads hexadecimal and "inf"/"nan"; only plain decimal numbers count.
  for (char c : t)
    if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.' || c == 'e' ||
          c == 'E'))
      return std::nullopt;
  return d;
}

bool integerRange(AttributeType t, int64_t &lo, int64_t &hi) {
  switch (t) {
  case AttributeType::Integer16:
    lo = std::numeric_limits<int16_t>::min();
    hi = std::numeric_limits<int16_t>::max();
    return true;
  case AttributeType::Integer32:
    lo = std::numeric_limits<int32_t>::min();
    hi = std::numeric_limits<int32_t>::max();
    return true;
  case AttributeType::Integer64:
    lo = std::numeric_limits<int64_t>::min();
    hi = std::numeric_limits<int64_t>::max();
    return true;
  default:
    return false;
  }
}

// Takes 300.0 as 300 but refuses 2.5, and for Integer16 also 40000.0, which is above 32767. The
// type must be one of the integer kinds, or the range stays 0 to 0.
std::optional<Value> integerFromDouble(double d, AttributeType t) {
  int64_t lo = 0, hi = 0;
  integerRange(t, lo, hi);
  if (!std::isfinite(d) || std::trunc(d) != d)
    return std::nullopt;
  // 2^63 itself is out of range; anything below converts exactly enough for the check.
  if (d < -9223372036854775808.0 || d >= 9223372036854775808.0)
    return std::nullopt;
  // An out-of-range double has no defined conversion to int64_t, so the bounds come before the
  // cast.
  int64_t i = int64_t(d);
  if (i < lo || i > hi)
    return std::nullopt;
  return Value(static_cast<long long>(i));
}

template <class T> int threeWay(const T &a, const T &b) { return a < b ? -1 : (b < a ? 1 : 0); }

} // namespace

const char *attributeTypeName(AttributeType t) {
  switch (t) {
  case AttributeType::String:
    return "string";
  case AttributeType::Integer16:
    return "int16";
  case AttributeType::Integer32:
    return "int32";
  case AttributeType::Integer64:
    return "int64";
  case AttributeType::Double:
    return "double";
  case AttributeType::Float:
    return "float";
  case AttributeType::Boolean:
    return "bool";
  case AttributeType::Date:
    return "date";
  }
  return "?";
}

std::optional<Value> AttributeDescription::coerce(const Value &v) const {
  // An unset value fits any type; a nil Value inside the optional differs from the empty optional,
  // which means refusal.
  if (v.isNil())
    return Value();
  switch (type) {
  case AttributeType::String:
    if (v.isString())
      return v;
    if (v.isNumber())
      return Value(v.description());
    return std::nullopt;
  case AttributeType::Integer16:
  case AttributeType::Integer32:
  case AttributeType::Integer64: {
    if (v.isBool())
      return Value(static_cast<long long>(v.boolValue() ? 1 : 0));
    if (v.isInteger()) {
      int64_t lo = 0, hi = 0;
      integerRange(type, lo, hi);
      int64_t i = v.intValue();
      if (i < lo || i > hi)
        return std::nullopt;
      return Value(static_cast<long long>(i));
    }
    if (v.isReal())
      return integerFromDouble(v.doubleValue(), type);
    if (v.isString()) {
      // Whole numbers written as text; big ones are read exactly.
      std::string t = trimmed(v.stringValue());
      char *end = nullptr;
      // strtoll reports overflow only through errno, which it never clears itself.
      errno = 0;
      // "300" is read here and goes through coerce again for the range check. "1e3" stops strtoll
      // at the e and reaches 1000 through wholeNumber. Reading integers first keeps
      // 9007199254740993 exact, where a double would give 9007199254740992.
      long long i = std::strtoll(t.c_str(), &end, 10);
      if (!t.empty() && end == t.c_str() + t.size() && errno == 0)
        return coerce(Value(i));
      if (auto d = wholeNumber(t))
        return integerFromDouble(*d, type);
    }
    return std::nullopt;
  }
  case AttributeType::Double:
  case AttributeType::Float:
    if (v.isNumber())
      return Value(v.doubleValue());
    if (v.isString())
      if (auto d = wholeNumber(v.stringValue()))
        return Value(*d);
    return std::nullopt;
  case AttributeType::Boolean: {
    if (v.isBool())
      return v;
    if (v.isInteger() || v.isReal()) {
      double d = v.doubleValue();
      if (d == 0 || d == 1)
        return Value(d == 1);
      return std::nullopt;
    }
    if (v.isString()) {
      // Case and outer blanks do not matter, so " Yes " is true; any other text, even "1.0", is
      // refused.
      std::string t = strASCIILower(trimmed(v.stringValue()));
      if (t == "yes" || t == "true" || t == "1")
        return Value(true);
      if (t == "no" || t == "false" || t == "0")
        return Value(false);
    }
    return std::nullopt;
  }
  case AttributeType::Date:
    if (v.isDate())
      return v;
    return std::nullopt;
  }
  return std::nullopt;
}

int AttributeDescription::compare(const Value &a, const Value &b) const {
  // Two nils are equal; nil against 5 compares false with true and gives -1, so nil comes first.
  if (a.isNil() || b.isNil())
    return threeWay(!a.isNil(), !b.isNil());
  switch (type) {
  case AttributeType::String: {
    // Orders by byte value, so "B" comes before "a", and reduces the result to -1, 0 or 1.
    int c = a.stringValue().compare(b.stringValue());
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  case AttributeType::Integer16:
  case AttributeType::Integer32:
  case AttributeType::Integer64:
  case AttributeType::Boolean:
    return threeWay(a.intValue(), b.intValue());
  case AttributeType::Double:
  case AttributeType::Float:
    return threeWay(a.doubleValue(), b.doubleValue());
  case AttributeType::Date:
    return threeWay(a.dateValue(), b.dateValue());
  }
  return 0;
}

bool EntityDescription::isValidName(const std::string &name) {
  if (name.empty() || name.size() > 128)
    return false;
  if (std::isdigit(static_cast<unsigned char>(name[0])))
    return false;
  for (char c : name)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_'))
      return false;
  // SQLite compares names without case, so the reserved ones are matched in lower case; "Z_x" is
  // refused like "z_x".
  std::string low = strASCIILower(name);
  // The store's own names: its key column and metadata tables, and SQLite's.
  if (low.rfind("z_", 0) == 0 || low.rfind("sqlite_", 0) == 0)
    return false;
  // SQLite's built-in names for the row id; a column with one of them would hide it.
  if (low == "rowid" || low == "oid" || low == "_rowid_")
    return false;
  return true;
}

bool EntityDescription::initWithName(const std::string &name) {
  if (!isValidName(name))
    return false;
  name_ = name;
  return true;
}

bool EntityDescription::addAttribute(const std::string &name, AttributeType type) {
  if (!isValidName(name))
    return false;
  std::string low = strASCIILower(name);
  for (const auto &a : attributes_)
    if (strASCIILower(a.name) == low)
      return false;
  attributes_.push_back({name, type});
  return true;
}

int EntityDescription::indexOfAttribute(const std::string &name) const {
  for (size_t i = 0; i < attributes_.size(); ++i)
    if (attributes_[i].name == name)
      return int(i);
  return -1;
}

// Points into the vector, so a later addAttribute may leave it dangling.
const AttributeDescription *EntityDescription::attributeNamed(const std::string &name) const {
  int i = indexOfAttribute(name);
  return i < 0 ? nullptr : &attributes_[size_t(i)];
}

std::string EntityDescription::description() const {
  // Gives, after the Object part, text like "Note {title: string, count: int32}".
  std::string out = Object::description() + " " + name_ + " {";
  for (size_t i = 0; i < attributes_.size(); ++i) {
    out += (i ? ", " : "") + attributes_[i].name + ": " + attributeTypeName(attributes_[i].type);
  }
  return out + "}";
}
