// What the files of the alarm manager share: the user's defaults and the store's rows. No one
// else includes it.
#pragma once

#include "Classes/core/BaseCommon.h"
#include "Classes/core/CoreDataManager.h"
#include "Platform/store/ManagedObject.h"

#include <optional>
#include <string>
#include <vector>

namespace alarm_manager {

inline Value userDefault(const std::string &key) { return BaseCommon::loadedUserDefault(key); }
inline void saveUserDefault(const std::string &key, const Value &value) {
  BaseCommon::savedUserDefault_withValue(key, value);
}

inline std::optional<std::vector<Ref<ManagedObject>>> allRows(const std::string &entity,
                                                              const std::string &sortKey = "") {
  return CoreDataManager::sharedCoreDataManager()->retrieveWithDatabase_sortedKeyName(entity, sortKey);
}

} // namespace alarm_manager
