/*
 * Builds fetch requests from entity and attribute names and runs them on the context the
 * application delegate supplies. Without a context the fetches return an empty optional, which
 * callers must tell apart from a result with no rows. The update and the delete first get their
 * rows through the fetch methods here, then hand the context to saveContext, which commits or
 * rolls back. The reason for the latest failure sits in one static string, whichever context was
 * saved.
 */
#include "Classes/core/CoreDataManager.h"

#include "Classes/alarm/AlarmLocalNotification.h"
#include "Classes/core/LarkwaveAppDelegate.h"

#include "Platform/store/ManagedObjectContext.h"

#include "Platform/base/Log.h"
#include "Platform/base/Settings.h"

#include <cstdlib>
#include <mutex>

Ref<ManagedObjectContext> CoreDataManager::currentContext() {
  auto app = LarkwaveAppDelegate::shared();
  return app ? app->managedObjectContext() : nullptr;
}

namespace {

Ref<ManagedObjectContext> currentContext() { return CoreDataManager::currentContext(); }

std::optional<std::vector<Ref<ManagedObject>>> runFetch(const FetchRequest &request) {
  Ref<ManagedObjectContext> context = currentContext();
  if (!context)
    return std::nullopt;
  return context->executeFetchRequest(request);
}

} // namespace

Ref<CoreDataManager> CoreDataManager::sharedCoreDataManager() {
  static std::mutex lock;
  static Ref<CoreDataManager> instance;
  // The lock covers both the test and the creation, so two first callers on different threads get
  // the same instance.
  std::lock_guard<std::mutex> guard(lock);
  if (!instance)
    instance = make<CoreDataManager>();
  return instance;
}

namespace {
// Made on first use and without a lock of its own, so saving and reading the reason must stay on
// one thread.
std::string &saveFailure() {
  static std::string reason;
  return reason;
}

// The store's error ("database or disk is full (13)") in a person's words.
std::string inPlainWords(const std::string &error) {
  int code = -1;
  // The last " (" is taken, so brackets earlier in the message do no harm, and atoi stops at the
  // closing bracket: "database or disk is full (13)" gives 13. The mask keeps the low byte, so an
  // extended code such as 1032 becomes 8. Without a bracket the code stays -1 and the message
  // itself is returned.
  if (size_t open = error.rfind(" ("); open != std::string::npos)
    code = std::atoi(error.c_str() + open + 2) & 0xff; // the primary code of an extended one
  switch (code) {
  case 13: // full
    return "the disk is full";
  case 8: // read-only
    return "the alarms' file cannot be written";
  case 5: // busy
  case 6: // locked
    return "another program holds the alarms' file";
  case 10: // input/output
    return "the disk could not be written";
  default:
    return error.empty() ? "the store refused it" : error;
  }
}
} // namespace

bool CoreDataManager::saveContext(ManagedObjectContext &context) {
  std::string error;
  if (context.save(&error)) {
    saveFailure().clear();
    return true;
  }
  Log::line("store: the change could not be saved and is undone: " + error);
  saveFailure() = inPlainWords(error);
  // This drops every unsaved change in the context, including those made before the caller's own,
  // so unrelated edits should not be left pending when a save is asked for.
  context.rollback();
  return false;
}

std::string CoreDataManager::lastSaveFailure() { return saveFailure(); }

bool CoreDataManager::sortAscending() { return Settings::standard().get("dataSortState").boolValue(); }

std::optional<std::vector<Ref<ManagedObject>>>
CoreDataManager::retrieveWithDatabase_sortedKeyName(const std::string &entityName, const std::string &key) {
  FetchRequest request = FetchRequest::fetchRequestWithEntityName(entityName);
  if (!key.empty())
    request.sortDescriptors.push_back({key, sortAscending()});
  return runFetch(request);
}

std::optional<std::vector<Ref<ManagedObject>>> CoreDataManager::retrieveAttributeData_attributeName_withValue(
    const std::string &entityName, const std::string &attribute, const Value &value) {
  FetchRequest request = FetchRequest::fetchRequestWithEntityName(entityName);
  request.predicate = Predicate::equals(attribute, value);
  request.sortDescriptors.push_back({attribute, sortAscending()});
  return runFetch(request);
}

std::optional<size_t> CoreDataManager::countWithDatabase(const std::string &entityName,
                                                         const std::string &attribute, const Value &value) {
  FetchRequest request = FetchRequest::fetchRequestWithEntityName(entityName);
  // With an empty attribute no predicate is set, so value is ignored and the whole entity is
  // counted.
  if (!attribute.empty())
    request.predicate = Predicate::equals(attribute, value);
  Ref<ManagedObjectContext> context = currentContext();
  if (!context)
    return std::nullopt;
  return context->countForFetchRequest(request);
}

std::optional<std::vector<std::vector<Value>>> CoreDataManager::retrieveColumnsWithDatabase(
    const std::string &entityName, const std::vector<std::string> &attributes, const std::string &key) {
  FetchRequest request = FetchRequest::fetchRequestWithEntityName(entityName);
  request.resultType = FetchRequest::ResultType::Dictionary;
  request.propertiesToFetch = attributes;
  if (!key.empty())
    request.sortDescriptors.push_back({key, sortAscending()});
  Ref<ManagedObjectContext> context = currentContext();
  if (!context)
    return std::nullopt;
  return context->executeColumnsFetchRequest(request);
}

void CoreDataManager::updateBoolStateWithDB_withUid_withAttribute_withState(const std::string &entityName,
                                                                            const Value &value,
                                                                            const std::string &attribute,
                                                                            bool state) {
  auto rows = retrieveAttributeData_attributeName_withValue(entityName, attribute, value);
  // The optional is tested before it is used, and the rows for emptiness before back(), which is
  // undefined on an empty vector. For any other entity no row is changed.
  if (rows && entityName == "Alarm" && !rows->empty())
    rows->back()->setValueForKey("alarmState", Value(state));
  // The save does not depend on a match, so changes already pending in the context are committed
  // here too.
  if (Ref<ManagedObjectContext> context = currentContext())
    saveContext(*context);
}

void CoreDataManager::deleteItemWithDatabase_withUid(const std::string &entityName, const std::string &uid) {
  // An empty uid selects the whole entity, so a caller whose uid may be blank must check it before
  // calling.
  auto rows = uid.empty() ? retrieveWithDatabase_sortedKeyName(entityName, "")
                          : retrieveAttributeData_attributeName_withValue(entityName, "uid", Value(uid));
  if (!rows || rows->empty())
    return;
  Ref<ManagedObjectContext> context = currentContext();
  if (!context)
    return;
  for (const auto &row : *rows) {
    // The uid is read from the row itself, so this step has to come before the row is deleted.
    if (entityName == "Snooze")
      AlarmLocalNotification::removeEachLocalNotificationWithUID_withRepeat(
          row->valueForKey("uid").stringValue(), "0");
    context->deleteObject(row);
    // Saving inside the loop limits what a refused save undoes: if the second of three deletions
    // is refused, the first is already stored and the third is still tried. Afterwards
    // lastSaveFailure tells only of the last row's save.
    saveContext(*context);
  }
}
