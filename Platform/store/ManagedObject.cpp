/*
 * Keeps the attribute values of one row in a vector parallel to its entity's attribute list, so
 * access by key first turns the name into an index. A write is coerced to the attribute's kind,
 * and the first real change to a clean object is reported to its context, which then queues it for
 * the next save.
 */
#include "Platform/store/ManagedObject.h"

#include "Platform/store/ManagedObjectContext.h"

#include <cstdio>

void ManagedObject::initWithEntity(const Ref<EntityDescription> &entity,
                                   const Weak<ManagedObjectContext> &context) {
  entity_ = entity;
  context_ = context;
  // One nil slot per attribute; the indexes found later rely on the entity's attribute list
  // keeping this size and order.
  values_.assign(entity ? entity->attributes().size() : 0, Value());
}

Value ManagedObject::valueForKey(const std::string &key) const {
  int i = entity_ ? entity_->indexOfAttribute(key) : -1;
  return i < 0 ? Value() : values_[size_t(i)];
}

bool ManagedObject::setValueForKey(const std::string &key, const Value &value) {
  int i = entity_ ? entity_->indexOfAttribute(key) : -1;
  if (i < 0)
    return false;
  const AttributeDescription &attr = entity_->attributes()[size_t(i)];
  std::optional<Value> v = attr.coerce(value);
  if (!v)
    return false;
  Value &slot = values_[size_t(i)];
  // Writing back an equal value of the same kind succeeds without marking the object changed, so a
  // save has nothing to write for it.
  if (slot.isNil() == v->isNil() && attr.compare(slot, *v) == 0 && slot.type() == v->type())
    return true;
  slot = *v;
  if (state_ == State::Clean)
    if (auto ctx = context_.lock())
      ctx->objectDidChange(this);
  return true;
}

Value ManagedObject::dictionaryWithValues() const {
  Value out = Value::dictionary();
  if (!entity_)
    return out;
  const auto &attrs = entity_->attributes();
  for (size_t i = 0; i < attrs.size(); ++i)
    if (!values_[i].isNil())
      out.set(attrs[i].name, values_[i]);
  return out;
}

std::string ManagedObject::description() const {
  std::string id = rowid_ ? "p" + std::to_string(rowid_) : "temporary";
  std::string out = Object::description() + " (entity: " + (entity_ ? entity_->name() : "?") + "; id: " + id;
  if (isDeleted())
    out += "; deleted";
  out += "; data: {\n";
  if (entity_) {
    const auto &attrs = entity_->attributes();
    for (size_t i = 0; i < attrs.size(); ++i) {
      const Value &v = values_[i];
      std::string text = v.isNil() ? "nil" : v.isString() ? "\"" + v.stringValue() + "\"" : v.description();
      out += "    " + attrs[i].name + " = " + text + ";\n";
    }
  }
  return out + "})";
}
