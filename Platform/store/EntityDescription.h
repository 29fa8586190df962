// An entity of the object model: a name and typed attributes.
//
// Names are checked when they are added (letters, digits and '_', not starting with a digit,
// not reserved for the store's own columns), so the store can use them as table and column
// names without ever putting outside text into SQL.
#pragma once

#include "Platform/base/Object.h"
#include "Platform/base/Value.h"

#include <optional>
#include <string>
#include <vector>

enum class AttributeType { String, Integer16, Integer32, Integer64, Double, Float, Boolean, Date };

struct AttributeDescription {
  std::string name;
  AttributeType type = AttributeType::String;

  bool isInteger() const {
    return type == AttributeType::Integer16 || type == AttributeType::Integer32 ||
           type == AttributeType::Integer64;
  }
  bool isReal() const { return type == AttributeType::Double || type == AttributeType::Float; }

  // The value in this attribute's kind, or nothing when it cannot be one. nil stays nil.
  // Strings take strings and numbers (as their text); integers take integral numbers in range
  // and texts that are a whole number; reals take numbers and numeric texts; booleans take
  // booleans, 0 and 1, and "YES"/"NO"/"true"/"false"; dates take dates only.
  // Float attributes keep the double they are given, so 0.8 reads back as 0.8.
  std::optional<Value> coerce(const Value &v) const;
  // Orders two values of this attribute (already coerced): nil first, then by kind.
  int compare(const Value &a, const Value &b) const;
};

const char *attributeTypeName(AttributeType t);

class EntityDescription : public Object {
public:
  // False (and no change) when the name is not a valid identifier.
  bool initWithName(const std::string &name);
  // False when the name is invalid, reserved or already used (names compare without case,
  // as the store's do).
  bool addAttribute(const std::string &name, AttributeType type);

  const std::string &name() const { return name_; }
  const std::vector<AttributeDescription> &attributes() const { return attributes_; }
  // Index of the attribute with exactly that name, or -1.
  int indexOfAttribute(const std::string &name) const;
  const AttributeDescription *attributeNamed(const std::string &name) const;

  std::string description() const override;

  // Whether a text may name an entity or attribute.
  static bool isValidName(const std::string &name);

private:
  std::string name_;
  std::vector<AttributeDescription> attributes_;
};
