// The object model: the entities a store holds, and a version number.
#pragma once

#include "Platform/store/EntityDescription.h"

#include <string>
#include <vector>

class ManagedObjectModel : public Object {
public:
  void initWithName(const std::string &name, int version);
  // False when the entity is invalid or its name is already used (names compare without case).
  bool addEntity(const Ref<EntityDescription> &entity);

  const std::string &name() const { return name_; }
  int version() const { return version_; }
  const std::vector<Ref<EntityDescription>> &entities() const { return entities_; }
  // The entity with exactly that name, or null.
  Ref<EntityDescription> entityNamed(const std::string &name) const;

  std::string description() const override;

private:
  std::string name_;
  int version_ = 1;
  std::vector<Ref<EntityDescription>> entities_;
};
