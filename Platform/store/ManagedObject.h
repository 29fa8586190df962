// One row of an entity, as an object of a context.
//
// Values are read and written by attribute name; a value is kept in its attribute's kind (a
// boolean stays a boolean, an integer an integer, a date a date). Changes stay in memory until
// the context is saved. Within one context a row is one object, however often it is fetched.
#pragma once

#include "Platform/store/EntityDescription.h"

#include <cstdint>
#include <string>
#include <vector>

class ManagedObjectContext;

class ManagedObject : public Object {
public:
  const Ref<EntityDescription> &entity() const { return entity_; }
  const std::string &entityName() const { return entity_->name(); }

  // The attribute's value; nil for an unset attribute or a key the entity does not have.
  Value valueForKey(const std::string &key) const;
  // Sets the attribute (nil clears it). False, and no change, for a key the entity does not
  // have or a value its attribute cannot hold (see AttributeDescription::coerce).
  bool setValueForKey(const std::string &key, const Value &value);
  // Every attribute with a value, by name.
  Value dictionaryWithValues() const;

  // Changed since the last save.
  bool isUpdated() const { return state_ == State::Updated; }
  // Marked for deletion by deleteObject and not yet saved.
  bool isDeleted() const { return state_ == State::Deleted; }
  bool hasChanges() const {
    return state_ == State::Inserted || state_ == State::Updated || state_ == State::Deleted;
  }
  // The context the object belongs to; null once its deletion is saved.
  Ref<ManagedObjectContext> managedObjectContext() const { return context_.lock(); }

  // The entity's name, as a class of its own would be named.
  std::string className() const override { return entity_ ? entity_->name() : Object::className(); }
  // "<Alarm: 0x...> (entity: Alarm; id: 3; data: {...})"
  std::string description() const override;

  // Built by a context only.
  void initWithEntity(const Ref<EntityDescription> &entity, const Weak<ManagedObjectContext> &context);

private:
  friend class ManagedObjectContext;
  enum class State { Clean, Inserted, Updated, Deleted, Detached };

  Ref<EntityDescription> entity_;
  Weak<ManagedObjectContext> context_;
  std::vector<Value> values_;
  int64_t rowid_ = 0;
  State state_ = State::Clean;
};
