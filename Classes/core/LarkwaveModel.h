// The application's object model "Larkwave": alarms, pending snoozes, favourite channels and
// channels entered by hand.
#pragma once

#include "Platform/store/ManagedObjectModel.h"

#include <vector>

class LarkwaveModel {
public:
  // Model name and version; a new version adds attributes or entities only, so an older store
  // opens through lightweight migration.
  static constexpr const char *kName = "Larkwave";
  static constexpr int kVersion = 1;
  // The store file, directly in Documents.
  static constexpr const char *kStoreFileName = "Larkwave.sqlite";

  // A new model with the four entities "Alarm", "Snooze", "Radio" and "ManualRadio".
  static Ref<ManagedObjectModel> makeModel();

  // Whose is a row found on a page of a damaged store that no table reaches any more, given its
  // values in column order: an alarm and a snooze have the same columns, and a snooze's uid
  // begins with "snooze_"; null when it fits none of the candidates.
  static Ref<EntityDescription> ownerOfLostRow(const std::vector<Ref<EntityDescription>> &candidates,
                                               const std::vector<Value> &fields);
};
