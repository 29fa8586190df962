/*
 * Holds a list of entities under a name and a version; addEntity() refuses clashing names on the
 * way in, and entityNamed() then searches the list for an exact match.
 */
#include "Platform/store/ManagedObjectModel.h"
#include "Platform/base/StringUtil.h"

#include <cctype>

void ManagedObjectModel::initWithName(const std::string &name, int version) {
  name_ = name;
  version_ = version;
}

bool ManagedObjectModel::addEntity(const Ref<EntityDescription> &entity) {
  if (!entity || !EntityDescription::isValidName(entity->name()))
    return false;
  // SQLite ignores case in table names, so "Alarm" and "alarm" would both claim one table.
  for (const auto &e : entities_)
    if (strEqualIgnoringASCIICase(e->name(), entity->name()))
      return false;
  entities_.push_back(entity);
  return true;
}

Ref<EntityDescription> ManagedObjectModel::entityNamed(const std::string &name) const {
  for (const auto &e : entities_)
    if (e->name() == name)
      return e;
  return nullptr;
}

std::string ManagedObjectModel::description() const {
  std::string out = Object::description() + " " + name_ + " v" + std::to_string(version_) + " (";
  for (size_t i = 0; i < entities_.size(); ++i)
    out += (i ? ", " : "") + entities_[i]->name();
  return out + ")";
}
