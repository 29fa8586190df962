/*
 * Implements a dynamically typed property-list value on top of a variant: conversions between
 * kinds, container operations, equality, deep copying and two text forms. Conversions look at the
 * stored alternative and fall back to zero, false or a shared empty object. Container reads and
 * changes go through arrayPtr and dictPtr, so a change made through one Value shows in the others
 * that share the container. Printing recurses through describe for plain text and jsonValue for
 * JSON, and both forms print reals with formatReal.
 */
#include "Platform/base/Value.h"
#include "Platform/base/StringUtil.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {
// Accessors that return references hand these out when the kind does not match, since a reference
// to a local empty object would dangle.
const std::string kEmptyString;
const Data kEmptyData;
const Array kEmptyArray;
const Dictionary kEmptyDictionary;

// Leading-number reading with the platform's string semantics: skip white space, optional
// sign, digits; anything after is ignored.
double leadingDouble(const std::string &s) {
  const char *p = s.c_str();
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') ++p;
  char *end = nullptr;
  double d = std::strtod(p, &end);
  // Text without a number leaves end at p. That case, "nan", "inf" and overflowing text such as
  // "1e999" all read as 0.
  if (end == p || !std::isfinite(d)) return 0;
  return d;
}

int64_t leadingInt(const std::string &s) {
  const char *p = s.c_str();
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') ++p;
  char *end = nullptr;
  // Reading stops at the first non-digit, so "12abc" gives 12 and "3.9" gives 3. Numbers out of
  // range are clamped to the nearest 64-bit limit.
  long long v = std::strtoll(p, &end, 10);
  if (end == p) return 0;
  return v;
}

bool leadingBool(const std::string &s) {
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
  // After a sign and leading zeros the next character decides: "007" is true because of the 7,
  // "0.5" is false because of the point, and "-0" is false because nothing is left.
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  while (i < s.size() && s[i] == '0') ++i;
  if (i >= s.size()) return false;
  char c = s[i];
  return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

std::string quoteIfNeeded(const std::string &s) {
  bool plain = !s.empty();
  // Bytes from 0x80 up are parts of multi-byte UTF-8 characters and need no quotes. An empty
  // string is never plain, so it prints as a pair of quotes and stays visible.
  for (unsigned char c : s)
    if (!(std::isalnum(c) || c == '_' || c == '.' || c == '$' || c == '/' || c == ':' || c >= 0x80)) plain = false;
  if (plain) return s;
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\n') { out += "\\n"; continue; }
    out += c;
  }
  return out + "\"";
}

// The caller has already written the indentation before the value, so only inner lines and the
// closing bracket are padded here. A string is quoted only when nested; on its own it prints as it
// is. The last branch calls description() for scalars alone, which is why the two functions
// calling each other cannot loop.
void describe(const Value &v, std::string &out, int indent, bool nested) {
  std::string pad(size_t(indent) * 4, ' ');
  if (v.isArray()) {
    out += "(\n";
    const Array &a = v.arrayRef();
    for (size_t i = 0; i < a.size(); ++i) {
      out += pad + "    ";
      describe(a[i], out, indent + 1, true);
      if (i + 1 < a.size()) out += ",";
      out += "\n";
    }
    out += pad + ")";
  } else if (v.isDictionary()) {
    out += "{\n";
    for (const auto &[k, e] : v.dictRef()) {
      out += pad + "    " + quoteIfNeeded(k) + " = ";
      describe(e, out, indent + 1, true);
      out += ";\n";
    }
    out += pad + "}";
  } else if (nested && v.isString()) {
    out += quoteIfNeeded(v.stringValue());
  } else {
    out += v.description();
  }
}

void jsonString(const std::string &s, std::string &out) { out += strQuoted(s); }

std::string isoDate(double secondsSince2001) {
  double unix = secondsSince2001 + 978307200.0;
  // Rounds down rather than towards zero, so a fraction before 1970 stays in its own second: -0.5
  // becomes -1, which is 23:59:59 of the day before.
  time_t t = time_t(std::floor(unix));
  struct tm tm {};
  gmtime_r(&t, &tm);
  char buf[40];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

const char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

void jsonValue(const Value &v, std::string &out) {
  switch (v.type()) {
  case Value::Type::Nil: out += "null"; break;
  case Value::Type::Bool: out += v.boolValue() ? "true" : "false"; break;
  case Value::Type::Integer: out += std::to_string(v.intValue()); break;
  case Value::Type::Real: {
    double d = v.doubleValue();
    // JSON has no notation for infinity or NaN.
    if (!std::isfinite(d)) out += "null";
    else {
      std::string r = formatReal(d);
      out += r;
    }
    break;
  }
  case Value::Type::String: jsonString(v.stringValue(), out); break;
  case Value::Type::Date: jsonString(isoDate(v.dateValue()), out); break;
  case Value::Type::Data: {
    const Data &d = v.dataValue();
    std::string b;
    for (size_t i = 0; i < d.size(); i += 3) {
      // Three bytes make a 24-bit number that is cut into four 6-bit digits. Missing bytes count
      // as zero and their digits become '=': the single byte 0x4D gives the indexes 19 and 16, so
      // "TQ==".
      uint32_t n = uint32_t(d[i]) << 16;
      if (i + 1 < d.size()) n |= uint32_t(d[i + 1]) << 8;
      if (i + 2 < d.size()) n |= d[i + 2];
      b += kB64[(n >> 18) & 63];
      b += kB64[(n >> 12) & 63];
      b += i + 1 < d.size() ? kB64[(n >> 6) & 63] : '=';
      b += i + 2 < d.size() ? kB64[n & 63] : '=';
    }
    jsonString(b, out);
    break;
  }
  case Value::Type::Array: {
    out += '[';
    bool first = true;
    for (const auto &e : v.arrayRef()) {
      if (!first) out += ',';
      first = false;
      jsonValue(e, out);
    }
    out += ']';
    break;
  }
  case Value::Type::Dictionary: {
    out += '{';
    bool first = true;
    // The map iterates in key order, so equal dictionaries give the same text whatever order they
    // were filled in.
    for (const auto &[k, e] : v.dictRef()) {
      if (!first) out += ',';
      first = false;
      jsonString(k, out);
      out += ':';
      jsonValue(e, out);
    }
    out += '}';
    break;
  }
  }
}
} // namespace

std::string formatReal(double d) {
  if (std::isnan(d)) return "nan";
  if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
  // Whole numbers are handled apart because the search below would print 300 as "3e+02", which
  // already reads back exactly with one digit.
  if (d == std::floor(d) && std::fabs(d) < 1e15) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.0f", d);
    std::string s = buf;
    // Negative zero would otherwise keep its sign.
    if (s == "-0") s = "0";
    return s;
  }
  char buf[40];
  // Takes the fewest digits that read back as the same double: 0.1 stops at one, 0.1 + 0.2 needs
  // all seventeen. Seventeen are enough for every double, so the loop ends with an exact form.
  for (int prec = 1; prec <= 17; ++prec) {
    std::snprintf(buf, sizeof buf, "%.*g", prec, d);
    if (std::strtod(buf, nullptr) == d) break;
  }
  return buf;
}

// The variant's index is cast straight to the enum, so the alternatives of v_ and the names in
// Type must stay in the same order. A kind added to one list must be added at the same place in
// the other.
Value::Type Value::type() const { return Type(v_.index()); }

bool Value::boolValue() const {
  switch (type()) {
  case Type::Bool: return std::get<bool>(v_);
  case Type::Integer: return std::get<int64_t>(v_) != 0;
  case Type::Real: return std::get<double>(v_) != 0;
  case Type::String: return leadingBool(std::get<std::string>(v_));
  default: return false;
  }
}

int64_t Value::intValue() const {
  switch (type()) {
  case Type::Bool: return std::get<bool>(v_) ? 1 : 0;
  case Type::Integer: return std::get<int64_t>(v_);
  case Type::Real: {
    double d = std::get<double>(v_);
    if (!std::isfinite(d)) return 0;
    return int64_t(d);
  }
  case Type::String: return leadingInt(std::get<std::string>(v_));
  default: return 0;
  }
}

double Value::doubleValue() const {
  switch (type()) {
  case Type::Bool: return std::get<bool>(v_) ? 1 : 0;
  case Type::Integer: return double(std::get<int64_t>(v_));
  case Type::Real: return std::get<double>(v_);
  case Type::String: return leadingDouble(std::get<std::string>(v_));
  case Type::Date: return std::get<Date>(v_).seconds;
  default: return 0;
  }
}

const std::string &Value::stringValue() const {
  if (auto p = std::get_if<std::string>(&v_)) return *p;
  return kEmptyString;
}

double Value::dateValue() const {
  if (auto p = std::get_if<Date>(&v_)) return p->seconds;
  return 0;
}

const Data &Value::dataValue() const {
  if (auto p = std::get_if<std::shared_ptr<Data>>(&v_)) return **p;
  return kEmptyData;
}

// The method is const yet returns a mutable pointer: const covers the handle, not the shared
// container. The pointer lasts only as long as some Value still holds that container.
Array *Value::arrayPtr() const {
  if (auto p = std::get_if<std::shared_ptr<Array>>(&v_)) return p->get();
  return nullptr;
}

Dictionary *Value::dictPtr() const {
  if (auto p = std::get_if<std::shared_ptr<Dictionary>>(&v_)) return p->get();
  return nullptr;
}

const Array &Value::arrayRef() const {
  auto a = arrayPtr();
  return a ? *a : kEmptyArray;
}

const Dictionary &Value::dictRef() const {
  auto d = dictPtr();
  return d ? *d : kEmptyDictionary;
}

size_t Value::count() const {
  if (auto a = arrayPtr()) return a->size();
  if (auto d = dictPtr()) return d->size();
  // Strings are counted in bytes, not characters, so "é" in UTF-8 counts as 2.
  if (isString()) return stringValue().size();
  if (isData()) return dataValue().size();
  return 0;
}

Value Value::at(size_t i) const {
  auto a = arrayPtr();
  if (!a || i >= a->size()) return Value();
  // A nested container comes back sharing its contents, so changing the result changes the element
  // inside this array too.
  return (*a)[i];
}

Value Value::get(const std::string &key) const {
  auto d = dictPtr();
  if (!d) return Value();
  auto it = d->find(key);
  return it == d->end() ? Value() : it->second;
}

bool Value::has(const std::string &key) const {
  auto d = dictPtr();
  return d && d->count(key);
}

void Value::set(const std::string &key, Value v) {
  auto d = dictPtr();
  if (!d) return;
  // Storing nil erases the key, which keeps has() and a non-nil get() in agreement for entries
  // made here.
  if (v.isNil()) d->erase(key);
  else (*d)[key] = std::move(v);
}

void Value::remove(const std::string &key) {
  if (auto d = dictPtr()) d->erase(key);
}

void Value::append(Value v) {
  if (auto a = arrayPtr()) a->push_back(std::move(v));
}

void Value::insert(size_t i, Value v) {
  auto a = arrayPtr();
  if (!a) return;
  // An index past the end is pulled back to the end, which turns the insertion into an append.
  if (i > a->size()) i = a->size();
  a->insert(a->begin() + long(i), std::move(v));
}

void Value::removeAt(size_t i) {
  auto a = arrayPtr();
  if (a && i < a->size()) a->erase(a->begin() + long(i));
}

void Value::removeAll() {
  if (auto a = arrayPtr()) a->clear();
  if (auto d = dictPtr()) d->clear();
}

bool Value::containsObject(const Value &v) const { return indexOf(v) >= 0; }

long Value::indexOf(const Value &v) const {
  auto a = arrayPtr();
  if (!a) return -1;
  // Compares with operator==, so an equal but separate container matches, and 1 finds 1.0 or true.
  // The first match wins.
  for (size_t i = 0; i < a->size(); ++i)
    if ((*a)[i] == v) return long(i);
  return -1;
}

std::vector<std::string> Value::keys() const {
  std::vector<std::string> out;
  for (const auto &kv : dictRef()) out.push_back(kv.first);
  return out;
}

// Containers are copied recursively and data gets a buffer of its own. The remaining kinds are
// stored inside the variant, so copying the Value already makes them independent.
Value Value::copy() const {
  if (auto a = arrayPtr()) {
    Array out;
    out.reserve(a->size());
    for (const auto &e : *a) out.push_back(e.copy());
    return Value(std::move(out));
  }
  if (auto d = dictPtr()) {
    Dictionary out;
    for (const auto &[k, e] : *d) out.emplace(k, e.copy());
    return Value(std::move(out));
  }
  if (isData()) return Value(Data(dataValue()));
  return *this;
}

bool Value::identical(const Value &o) const {
  // Two separate arrays with equal contents are not identical. If one side is no container, or one
  // of the other kind, its null pointer makes the comparison fail.
  if (arrayPtr() || dictPtr()) return arrayPtr() == o.arrayPtr() && dictPtr() == o.dictPtr();
  return *this == o;
}

bool Value::operator==(const Value &o) const {
  if (isNumber() && o.isNumber()) {
    // Integers are compared as doubles only when a real is involved; between integers and booleans
    // the comparison stays exact for large values.
    if (isReal() || o.isReal()) return doubleValue() == o.doubleValue();
    return intValue() == o.intValue();
  }
  if (type() != o.type()) return false;
  switch (type()) {
  case Type::Nil: return true;
  case Type::String: return stringValue() == o.stringValue();
  case Type::Data: return dataValue() == o.dataValue();
  case Type::Date: return dateValue() == o.dateValue();
  // The pointer test spares a walk through a shared container, and makes a container equal to
  // itself even when it holds a NaN.
  case Type::Array: return arrayPtr() == o.arrayPtr() || *arrayPtr() == *o.arrayPtr();
  case Type::Dictionary: return dictPtr() == o.dictPtr() || *dictPtr() == *o.dictPtr();
  default: return false;
  }
}

std::string Value::description() const {
  switch (type()) {
  case Type::Nil: return "(null)";
  case Type::Bool: return std::get<bool>(v_) ? "1" : "0";
  case Type::Integer: return std::to_string(std::get<int64_t>(v_));
  case Type::Real: return formatReal(std::get<double>(v_));
  case Type::String: return std::get<std::string>(v_);
  case Type::Date: {
    double unix = dateValue() + 978307200.0;
    time_t t = time_t(std::floor(unix));
    struct tm tm {};
    gmtime_r(&t, &tm);
    char buf[40];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S +0000", &tm);
    return buf;
  }
  case Type::Data: {
    std::string out = "<";
    const Data &d = dataValue();
    for (size_t i = 0; i < d.size(); ++i) {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%02x", d[i]);
      // A space goes before every fourth byte except the first, so five bytes print as "<01020304
      // 05>".
      if (i && i % 4 == 0) out += ' ';
      out += buf;
    }
    return out + ">";
  }
  default: {
    std::string out;
    describe(*this, out, 0, false);
    return out;
  }
  }
}

std::string Value::toJSON() const {
  std::string out;
  jsonValue(*this, out);
  return out;
}
