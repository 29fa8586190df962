/*
 * Inserts and updates "ManualRadio" rows in the managed object store, found again by their uid.
 * Both operations fill the row through one shared helper and then save the current context;
 * creation returns the outcome, an update returns nothing.
 */
#include "Classes/radio/ManualRadio.h"

#include "Classes/core/CoreDataManager.h"
#include "Platform/store/ManagedObjectContext.h"

namespace {
Ref<ManagedObjectContext> context() {
  return CoreDataManager::currentContext();
}

// Leaves uid out, so an update overwrites these four values while the row keeps the key it is
// looked up by.
void setValues(ManagedObject &row, const std::string &url, const std::string &type, const std::string &name,
               const std::string &genre) {
  row.setValueForKey("url", Value(url));
  row.setValueForKey("type", Value(type));
  row.setValueForKey("name", Value(name));
  row.setValueForKey("genre", Value(genre));
}
} // namespace

// False means there was no context, no new row or a refused save.
bool ManualRadio::createDatabase_url_type_name_genre(const std::string &uid, const std::string &url,
                                                     const std::string &type, const std::string &name,
                                                     const std::string &genre) {
  auto ctx = context();
  if (!ctx)
    return false;
  auto row = ctx->insertNewObjectForEntityForName("ManualRadio");
  if (!row)
    return false;
  row->setValueForKey("uid", Value(uid));
  setValues(*row, url, type, name, genre);
  // A refused save is undone: no row stays behind that the store does not hold.
  return CoreDataManager::saveContext(*ctx);
}

void ManualRadio::updateManualRadioDatabase_url_type_name_genre(const std::string &uid,
                                                                const std::string &url,
                                                                const std::string &type,
                                                                const std::string &name,
                                                                const std::string &genre) {
  auto rows = CoreDataManager::sharedCoreDataManager()->retrieveAttributeData_attributeName_withValue(
      "ManualRadio", "uid", uid);
  // A null result ends here without a save; an empty one changes no row but still reaches the save
  // below.
  if (!rows)
    return;
  // When several rows share the uid, only the last one returned is changed.
  if (!rows->empty())
    setValues(*rows->back(), url, type, name, genre);
  if (auto ctx = context())
    ctx->save();
}
