/*
 * Inserts, finds and rewrites the rows of favourite channels in the shared context. An insert
 * fills a new row and saves it; an update looks up the last matching row, overwrites its values in
 * place and saves. The attributes other than uid pass through one helper, which the insert and
 * both updates share. Without a context an insert gives false and the search gives nullopt.
 */
#include "Classes/radio/Radio.h"

#include "Classes/core/CoreDataManager.h"
#include "Platform/store/ManagedObjectContext.h"

namespace {

Ref<ManagedObjectContext> radioContext() { return CoreDataManager::currentContext(); }

void saveRadioContext() {
  if (auto ctx = radioContext())
    ctx->save();
}

// uid is left out on purpose: an update that finds its row by radioID must keep the row's own uid,
// because the display order refers to favourites by uid.
void setRadioValues(ManagedObject &row, const std::string &radioID, const std::string &url,
                    const std::string &type, const std::string &name, const std::string &genre) {
  row.setValueForKey("radioID", Value(radioID));
  row.setValueForKey("url", Value(url));
  row.setValueForKey("type", Value(type));
  row.setValueForKey("name", Value(name));
  row.setValueForKey("genre", Value(genre));
}

// The last row whose attribute has the value; null when none or the fetch failed.
Ref<ManagedObject> lastRadioRow(const std::string &attribute, const std::string &value) {
  auto rows = CoreDataManager::sharedCoreDataManager()->retrieveAttributeData_attributeName_withValue(
      "Radio", attribute, value);
  return rows && !rows->empty() ? rows->back() : nullptr;
}

} // namespace

bool Radio::createDatabase_radioID_url_type_name_genre(const std::string &uid, const std::string &radioID,
                                                       const std::string &url, const std::string &type,
                                                       const std::string &name, const std::string &genre) {
  auto ctx = radioContext();
  if (!ctx)
    return false;
  auto row = ctx->insertNewObjectForEntityForName("Radio");
  if (!row)
    return false;
  row->setValueForKey("uid", Value(uid));
  setRadioValues(*row, radioID, url, type, name, genre);
  // A refused save is undone: no row stays behind that the store does not hold.
  return CoreDataManager::saveContext(*ctx);
}

std::optional<std::vector<Ref<ManagedObject>>> Radio::retrieveFavoriteData_withURL(const std::string &radioID,
                                                                                   const std::string &url) {
  auto ctx = radioContext();
  if (!ctx)
    return std::nullopt;
  FetchRequest request = FetchRequest::fetchRequestWithEntityName("Radio");
  // Both values must match. Directory stations share the bare tune-in url, so the url alone would
  // not tell two of them apart.
  request.predicate = Predicate::equals("radioID", Value(radioID)).andEquals("url", Value(url));
  return ctx->executeFetchRequest(request);
}

void Radio::updateDatabaseWithRadioId_url_type_name_genre(const std::string &radioID, const std::string &url,
                                                          const std::string &type, const std::string &name,
                                                          const std::string &genre) {
  // An unknown radioID inserts nothing. The save below still runs and writes whatever else is
  // pending in the context.
  if (auto row = lastRadioRow("radioID", radioID))
    setRadioValues(*row, radioID, url, type, name, genre);
  saveRadioContext();
}

void Radio::updateDatabaseWithUID_withRadioID_withUrl_withType_withName_withGenre(
    const std::string &uid, const std::string &radioID, const std::string &url, const std::string &type,
    const std::string &name, const std::string &genre) {
  // Found by uid, a row can change its radioID as well and still keep its place in the display
  // order.
  if (auto row = lastRadioRow("uid", uid)) {
    row->setValueForKey("uid", Value(uid));
    setRadioValues(*row, radioID, url, type, name, genre);
  }
  saveRadioContext();
}
