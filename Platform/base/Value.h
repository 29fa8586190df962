// The property-list value model: nil, boolean, integer, real, string, data, date, array, dictionary.
//
// Arrays and dictionaries are shared, mutable containers (like the platform's mutable
// collections): copying a Value that holds one shares it, so a dictionary handed to a screen
// and changed there is changed for its owner too. copy() makes a deep, independent copy.
// Number kinds stay apart: a boolean stays a boolean, an integer prints as "300", a real in its
// shortest round-trip form ("0.8").
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

class Value;
using Data = std::vector<uint8_t>;
using Array = std::vector<Value>;
using Dictionary = std::map<std::string, Value>;

// A moment as seconds since 2001-01-01 00:00:00 UTC.
struct Date {
  double seconds = 0;
  bool operator==(const Date &o) const { return seconds == o.seconds; }
};

class Value {
public:
  enum class Type { Nil, Bool, Integer, Real, String, Data, Date, Array, Dictionary };

  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b) : v_(b) {}
  Value(int i) : v_(int64_t(i)) {}
  Value(long i) : v_(int64_t(i)) {}
  Value(long long i) : v_(int64_t(i)) {}
  Value(unsigned i) : v_(int64_t(i)) {}
  Value(unsigned long i) : v_(int64_t(i)) {}
  Value(double d) : v_(d) {}
  Value(float f) : v_(double(f)) {}
  Value(const char *s) : v_(std::string(s ? s : "")) {}
  Value(std::string s) : v_(std::move(s)) {}
  Value(Data d) : v_(std::make_shared<Data>(std::move(d))) {}
  Value(Date d) : v_(d) {}
  Value(Array a) : v_(std::make_shared<Array>(std::move(a))) {}
  Value(Dictionary d) : v_(std::make_shared<Dictionary>(std::move(d))) {}

  static Value array(std::initializer_list<Value> items = {}) { return Value(Array(items)); }
  static Value dictionary() { return Value(Dictionary()); }
  static Value dictionary(std::initializer_list<std::pair<const std::string, Value>> items) {
    return Value(Dictionary(items));
  }
  static Value date(double secondsSince2001) { return Value(Date{secondsSince2001}); }

  Type type() const;
  bool isNil() const { return type() == Type::Nil; }
  bool isBool() const { return type() == Type::Bool; }
  bool isInteger() const { return type() == Type::Integer; }
  bool isReal() const { return type() == Type::Real; }
  bool isNumber() const { return isBool() || isInteger() || isReal(); }
  bool isString() const { return type() == Type::String; }
  bool isData() const { return type() == Type::Data; }
  bool isDate() const { return type() == Type::Date; }
  bool isArray() const { return type() == Type::Array; }
  bool isDictionary() const { return type() == Type::Dictionary; }
  explicit operator bool() const { return !isNil(); }

  // Conversions with the platform's forgiving semantics: nil reads as NO, 0 or "";
  // a string's boolValue/intValue/doubleValue read its leading number ("YES"/"true" are YES).
  bool boolValue() const;
  int64_t intValue() const;
  double doubleValue() const;
  float floatValue() const { return float(doubleValue()); }
  // The text of a string value; "" for anything else (use description() for printing).
  const std::string &stringValue() const;
  // The date's seconds since 2001; 0 when not a date.
  double dateValue() const;
  const Data &dataValue() const;

  // Containers. Accessors on a non-container return empty results; mutators on nil do nothing
  // (a message to nothing does nothing).
  size_t count() const;
  Value at(size_t i) const; // nil when out of range
  Value operator[](size_t i) const { return at(i); }
  Value get(const std::string &key) const; // nil when missing
  Value operator[](const std::string &key) const { return get(key); }
  Value operator[](const char *key) const { return get(key); }
  bool has(const std::string &key) const;
  void set(const std::string &key, Value v); // nil removes the key
  void remove(const std::string &key);
  void append(Value v);
  void insert(size_t i, Value v);
  void removeAt(size_t i);
  void removeAll();
  bool containsObject(const Value &v) const;
  long indexOf(const Value &v) const; // -1 when absent
  std::vector<std::string> keys() const;

  // Direct access to the shared containers (nullptr when not that type).
  Array *arrayPtr() const;
  Dictionary *dictPtr() const;
  const Array &arrayRef() const;           // an empty array when not an array
  const Dictionary &dictRef() const;       // an empty dictionary when not a dictionary

  // A deep copy with containers of its own.
  Value copy() const;
  // Same object (containers) or equal scalars.
  bool identical(const Value &o) const;

  // Deep equality with the platform's isEqual: numbers compare by value across kinds.
  bool operator==(const Value &o) const;
  bool operator!=(const Value &o) const { return !(*this == o); }

  // "%@" text: strings as they are, nil as "(null)", integers "300", reals shortest ("0.8"),
  // booleans "1"/"0", dates "2026-12-15 07:00:00 +0000", containers in the platform's
  // old-style description.
  std::string description() const;
  // JSON text (dates ISO 8601, data base64) for the console.
  std::string toJSON() const;

private:
  std::variant<std::monostate, bool, int64_t, double, std::string, std::shared_ptr<Data>, Date,
               std::shared_ptr<Array>, std::shared_ptr<Dictionary>>
      v_;
};

// The shortest round-trip form of a double ("0.8", "300", "1e-07").
std::string formatReal(double d);
