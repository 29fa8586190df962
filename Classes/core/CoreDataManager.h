// Generic fetch, update and delete operations over the application's one context.
//
// The manager holds no rows and no context: each operation asks the application delegate for its
// context at the moment it runs. Operations run on the main thread, like the context.
#pragma once

#include "Platform/base/Object.h"
#include "Platform/base/Value.h"

#include <optional>
#include <string>
#include <vector>

class ManagedObject;
class ManagedObjectContext;

class CoreDataManager : public Object {
public:
  // The one instance, made on first use.
  static Ref<CoreDataManager> sharedCoreDataManager();

  // The application delegate's context at this moment (made on first use); null without a
  // delegate or a store, and then every fetch fails (nothing).
  static Ref<ManagedObjectContext> currentContext();

  // Every row of the entity; sorted by key (direction from "dataSortState") when key is not
  // empty, in the store's order otherwise. Nothing when the fetch fails.
  std::optional<std::vector<Ref<ManagedObject>>>
  retrieveWithDatabase_sortedKeyName(const std::string &entityName, const std::string &key);
  // The rows whose attribute equals value ("%K = %@"), sorted by that attribute. Nothing when
  // the fetch fails (an unknown entity or attribute, a store failure).
  std::optional<std::vector<Ref<ManagedObject>>>
  retrieveAttributeData_attributeName_withValue(const std::string &entityName, const std::string &attribute,
                                                const Value &value);
  // How many rows of the entity there are, or with an attribute how many of them have that
  // value, without reading the rows. Nothing when the count fails.
  std::optional<size_t> countWithDatabase(const std::string &entityName, const std::string &attribute = "",
                                          const Value &value = Value());
  // Some attributes of every row, as values in that order (nil kept), reading those attributes
  // alone; sorted by key (direction from "dataSortState") when key is not empty, in the store's
  // order otherwise. Nothing when the fetch fails.
  std::optional<std::vector<std::vector<Value>>>
  retrieveColumnsWithDatabase(const std::string &entityName, const std::vector<std::string> &attributes,
                              const std::string &key = "");
  // For "Alarm": the last row whose attribute equals value gets alarmState = state. The context
  // is saved in every case (a failed save rolls the change back).
  void updateBoolStateWithDB_withUid_withAttribute_withState(const std::string &entityName,
                                                             const Value &value, const std::string &attribute,
                                                             bool state);
  // Deletes the rows whose "uid" equals uid, or every row of the entity when uid is empty; one
  // save per row (a failed save keeps the row). A "Snooze" row first has its notification removed.
  void deleteItemWithDatabase_withUid(const std::string &entityName, const std::string &uid);

  // Fetches sort ascending when the setting "dataSortState" is YES, descending otherwise.
  static bool sortAscending();

  // Saves the context. A save the store refuses (a full disk, a folder that cannot be written)
  // is logged and rolled back, so what the rows say is what the store holds; false then.
  static bool saveContext(ManagedObjectContext &context);
  // Why the last save failed, as a person reads it ("the disk is full"); empty after a save
  // that went through.
  static std::string lastSaveFailure();
};
