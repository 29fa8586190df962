/*
 * Keeps the user's favourite channels and their display order, and loads directory and country
 * lists for a delegate. Favourites live in two places, the Radio rows and the order list of their
 * uids: listing joins the two, and removing has to update both. On first use a directory search
 * seeds the list, with a cut-off timer to bound the wait and retries after empty replies. Each
 * request records its mode in strDownMode_, and a reply is read by the mode held at that moment,
 * so an instance should have one request under way at a time.
 */
#include "Classes/radio/RadioDataManager.h"

#include "Classes/core/BaseCommon.h"
#include "Classes/core/CoreDataManager.h"
#include "Classes/radio/FavoriteOrder.h"
#include "Classes/radio/Radio.h"
#include "Classes/radio/iCloudControlTower.h"
#include "Platform/base/Log.h"
#include "Platform/base/RunLoop.h"
#include "Platform/base/StringUtil.h"
#include "Platform/net/URLConnection.h"
#include "Platform/store/ManagedObjectContext.h"
#include "Platform/ui/ActivityOverlay.h"

#include <map>
#include <set>

namespace {

// Scheduling and cancelling the seeding cut-off must use the same string, since the pending call
// is found again by target and selector.
const char *const kCutOffSelector = "forceTerminateRadioFavoriteData";

Value orderList() { return FavoriteOrder::read(); }

bool writeOrderList(const Value &uids) { return FavoriteOrder::write(uids); }

// New uids end in a random UUID, so this sort is repeatable but says nothing about when a
// favourite was added; that is what the order list is for.
std::optional<std::vector<Ref<ManagedObject>>> favoriteRows() {
  return CoreDataManager::sharedCoreDataManager()->retrieveWithDatabase_sortedKeyName("Radio", "uid");
}

std::string deviceLanguage() { return BaseCommon::loadedUserDefault("AppleLanguages").at(0).stringValue(); }

// The lines of a maker text list: line feeds removed, then split at the carriage returns that
// end its lines. Text that is no UTF-8 has no lines of use.
std::vector<std::string> textListLines(const Data &data, bool untilFileEnd) {
  std::string text(data.begin(), data.end());
  if (!strIsValidUTF8(text))
    text.clear();
  // The cut comes before the split, so that neither the marker nor anything behind it can become a
  // line.
  if (untilFileEnd)
    if (size_t end = text.find("FILEEND"); end != std::string::npos)
      text.resize(end);
  // With the line feeds gone first, "A\r\nB\r\n" gives the lines "A" and "B"; otherwise "B" would
  // start with a line feed.
  return strSplit(strReplace(text, "\n", ""), "\r");
}

// A name is the part of a line before its first dot, or the whole line when it has none. Of five
// lines, indexes 1 and 2 are kept, because i + 3 <= 5 stops before the last two. Fewer than four
// lines give an empty array, not nil.
Value countryNames(const Data &data) {
  std::vector<std::string> lines = textListLines(data, false);
  Value names = Value::array();
  // The first line and the last two are no countries.
  for (size_t i = 1; lines.size() >= 4 && i + 3 <= lines.size(); i++)
    names.append(lines[i].substr(0, lines[i].find('.')));
  return names;
}

Value countryChannels(const Data &data) {
  std::vector<std::string> lines = textListLines(data, true);
  Value channels = Value::array();
  // The first and the last line are no channels; fields are separated by tabs.
  for (size_t i = 1; i + 2 <= lines.size(); i++) {
    // The tab guarantees the second field that fields[1] relies on. The url is the last field,
    // however many lie between it and the name.
    if (!strContains(lines[i], "\t"))
      continue;
    std::vector<std::string> fields = strSplit(lines[i], "\t");
    // The id is made anew at each load, so the same channel comes with another id next time, and
    // an id kept from an earlier list will not match.
    channels.append(Value::dictionary({{"id", "Country_" + BaseCommon::getUUID()},
                                       {"name", fields[1]},
                                       {"url", fields.back()},
                                       {"genre", "RadioCountry"}}));
  }
  return channels;
}

} // namespace

// No reply may reach a manager that is going away, so the downloader loses its delegate and the
// text request is cancelled.
RadioDataManager::~RadioDataManager() {
  if (xmlDownloader_)
    xmlDownloader_->setDataDelegate({});
  if (textConnection_)
    textConnection_->cancel();
}

// The callable runs before this returns, so callers can capture their local lists by reference.
template <class F> void RadioDataManager::tellDelegate(const char *selector, F &&send) {
  if (auto d = delegateAnswering(dataDelegate_, selector))
    send(*d);
}

void RadioDataManager::removeOverlay() {
  if (auto overlay = ActivityOverlay::overlayInView(onView_.lock()))
    overlay->removeAnimated();
}

// ---- favourites and their order ---------------------------------------------------------------------

std::string RadioDataManager::getRadioAddressTypeWithURL(const std::string &url) {
  // These are plain suffix tests: "list.pls" gives "pls", while "list.pls?x=1" ends in none of the
  // three and gives "none".
  for (const char *type : {"pls", "m3u", "asx"})
    if (strHasSuffix(url, type))
      return type;
  return "none";
}

std::string RadioDataManager::getUIDAddFavoriteRadio(const Value &channel) {
  std::string uid = "Radio_" + BaseCommon::getUUID();
  std::string url = channel.get("url").stringValue();
  std::string tuneIn = XMLDataDownloader::tuneInAddress();
  // The shared tune-in address says nothing about a station's format, so a directory station takes
  // its type from "mt"; other urls are judged by their ending. The test for an empty address keeps
  // a channel without a url from passing as a directory station when there is no tune-in address.
  std::string type =
      !tuneIn.empty() && url == tuneIn ? channel.get("mt").stringValue() : getRadioAddressTypeWithURL(url);
  if (!Radio::createDatabase_radioID_url_type_name_genre(uid, channel.get("id").stringValue(), url, type,
                                                         channel.get("name").stringValue(),
                                                         channel.get("genre").stringValue()))
    return ""; // not stored (a full disk): no favourite to name
  return uid;
}

bool RadioDataManager::addFavoriteRadioOnSortList(const std::string &uid) {
  // An append that does not read or rewrite the order, so that an add costs the same however
  // many favourites there are.
  return FavoriteOrder::append(uid);
}

std::optional<std::vector<Ref<ManagedObject>>> RadioDataManager::favoritesInDisplayOrder() {
  auto rows = favoriteRows();
  if (!rows)
    return std::nullopt;
  Value order = orderList();
  if (!order.isArray())
    return rows;
  std::map<std::string, Ref<ManagedObject>> byUid;
  for (const auto &row : *rows)
    byUid.emplace(row->valueForKey("uid").stringValue(), row); // the first row of a uid
  // For example, rows A, B, C with the order B, X, A, B give B, A, B from the order, X having no
  // row, and then C from the last loop.
  std::vector<Ref<ManagedObject>> list;
  std::set<std::string> listed;
  for (const Value &uid : order.arrayRef())
    if (auto it = byUid.find(uid.stringValue()); it != byUid.end()) {
      list.push_back(it->second);
      listed.insert(it->first);
    }
  // A stored favourite the order file lacks (its write failed) is listed after the others.
  for (const auto &row : *rows)
    if (listed.insert(row->valueForKey("uid").stringValue()).second)
      list.push_back(row);
  return list;
}

// Rewrites the whole order without this uid, so a uid entered twice loses both entries. The Radio
// row is not touched; the caller deletes that itself.
void RadioDataManager::removeFavoriteRadioOnSortList(const std::string &uid) {
  Value kept = Value::array();
  Value uids = orderList();
  for (const Value &entry : uids.arrayRef())
    if (entry.stringValue() != uid)
      kept.append(entry);
  writeOrderList(kept);
}

// Only a missing radioID means a match by url alone; an empty one is still compared as a value.
// The uid is read before anything is deleted, because both the order entry and the row are removed
// by it.
void RadioDataManager::removeFavoriteRadio_withURL(const std::optional<std::string> &radioID,
                                                   const std::string &url) {
  auto rows = radioID
                  ? Radio::retrieveFavoriteData_withURL(*radioID, url)
                  : CoreDataManager::sharedCoreDataManager()->retrieveAttributeData_attributeName_withValue(
                        "Radio", "url", Value(url));
  if (!rows || rows->empty())
    return;
  Ref<ManagedObject> last = rows->back();
  std::string uid = last->valueForKey("uid").stringValue();
  removeFavoriteRadioOnSortList(uid);
  if (!uid.empty()) {
    CoreDataManager::sharedCoreDataManager()->deleteItemWithDatabase_withUid("Radio", uid);
    return;
  }
  // A row without a uid goes alone: deleting by an empty uid would delete every favourite.
  if (auto ctx = last->managedObjectContext()) {
    ctx->deleteObject(last);
    ctx->save();
  }
}

// Unlike in removal, an empty radioID counts as none here, and the url alone decides.
bool RadioDataManager::checkFavoriteRadioState_withURL(const std::optional<std::string> &radioID,
                                                       const std::string &url) {
  auto rows = radioID && !radioID->empty()
                  ? Radio::retrieveFavoriteData_withURL(*radioID, url)
                  : CoreDataManager::sharedCoreDataManager()->retrieveAttributeData_attributeName_withValue(
                        "Radio", "url", Value(url));
  return rows && !rows->empty();
}

Value RadioDataManager::compressDataBaseForiCloudWithDBName(const std::string &entityName) {
  Ref<ManagedObjectContext> ctx = CoreDataManager::currentContext();
  if (!ctx)
    return Value();
  FetchRequest request = FetchRequest::fetchRequestWithEntityName(entityName);
  // Dictionary results are plain values rather than managed objects, which suits an export. An
  // entity without rows gives an empty array; nil is kept for a missing context or a failed fetch.
  request.resultType = FetchRequest::ResultType::Dictionary;
  request.returnsDistinctResults = true;
  auto rows = ctx->executeDictionaryFetchRequest(request);
  if (!rows)
    return Value();
  return Value(Array(std::move(*rows)));
}

// ---- loading and seeding ------------------------------------------------------------------------------

bool RadioDataManager::checkCurrentAppleLanguage() {
  // The test changes what it tests: after one false the new language is stored, and the next call
  // gives true. A language never stored counts as a change.
  std::string stored = BaseCommon::loadedUserDefault("currentLanguage").stringValue();
  std::string language = deviceLanguage();
  if (!stored.empty() && stored == language)
    return true;
  BaseCommon::savedUserDefault_withValue("currentLanguage", Value(language));
  return false;
}

// An empty list before the first use is over starts the seeding. Existing favourites, or a list
// emptied under the same language, are delivered as they are. The flag radioFavoriteInitState is
// what keeps a user who deleted every favourite from getting the seeded ones back on the next
// visit.
void RadioDataManager::doFavoriteRadio(const Ref<View> &view) {
  onView_ = view;
  auto rows = favoriteRows();
  bool none = !rows || rows->empty();
  if (none && !BaseCommon::loadedUserDefault("radioFavoriteInitState").boolValue()) {
    createFavoriteRadioData();
    return;
  }
  // Called before the result is combined with none, so that a new language is recorded even when
  // favourites exist and are simply delivered.
  bool unchanged = checkCurrentAppleLanguage();
  if (unchanged || !none) {
    doCreateRadioChannelData();
    return;
  }
  // A new device language and no favourite left: seed again for that language.
  CoreDataManager::sharedCoreDataManager()->deleteItemWithDatabase_withUid("Radio", "");
  createFavoriteRadioData();
}

void RadioDataManager::doCreateRadioChannelData() {
  auto list = favoritesInDisplayOrder();
  tellDelegate("radioDataManagerGetFavoriteListData:",
               [&](RadioDataManagerDelegate &d) { d.radioDataManagerGetFavoriteListData(list); });
  removeOverlay();
}

std::string RadioDataManager::seedingTermForLanguage(const std::string &language) {
  if (language == "ko")
    return "korea";
  if (language == "ja")
    return "japan";
  // Chinese alone is matched by prefix, so that "zh-Hans" and "zh-Hant" both search for "chinese".
  // The other codes must match exactly.
  if (strHasPrefix(language, "zh"))
    return "chinese";
  if (language == "fr")
    return "french";
  if (language == "de")
    return "german";
  return "classic";
}

void RadioDataManager::createFavoriteRadioData() {
  std::string language = deviceLanguage();
  std::string address = XMLDataDownloader::seedSearchAddressWithTerm(seedingTermForLanguage(language));
  if (address.empty()) {
    // No directory in this build: there is nothing to seed from, so the first use is over at
    // once, with the list as it is and no overlay, and later visits do not try again.
    BaseCommon::savedUserDefault_withValue("currentLanguage", Value(language));
    BaseCommon::savedUserDefault_withValue("radioFavoriteInitState", Value(true));
    doCreateRadioChannelData();
    return;
  }
  Ref<View> view = onView_.lock();
  if (view && !ActivityOverlay::isShown(view))
    ActivityOverlay::showInView(view, "Loading...");
  // A late reply to an earlier search must not be taken for the reply to this one.
  if (xmlDownloader_)
    xmlDownloader_->setDataDelegate({});
  xmlDownloader_ = make<XMLDataDownloader>();
  xmlDownloader_->setDataDelegate(
      std::static_pointer_cast<XMLDataDownloaderDelegate>(self<RadioDataManager>()));
  // Stored before the reply comes: once the stations are in, doFavoriteRadio runs again and has to
  // find the language unchanged to end in a delivery.
  BaseCommon::savedUserDefault_withValue("currentLanguage", Value(language));
  strDownMode_ = "shoutcastSearch";
  xmlDownloader_->makeUpSearchResult_withMode(strPercentEscapeKeepingEscapes(address), strDownMode_);
  Weak<RadioDataManager> weak = self<RadioDataManager>();
  // Success does not cancel this call; the flag set by then makes it do nothing. Nor does the
  // cut-off stop the search, so a reply that comes after it is still stored and delivered.
  RunLoop::main().performAfter(kSeedingCutOff, self<RadioDataManager>(), kCutOffSelector, [weak] {
    if (auto me = weak.lock())
      me->forceTerminateRadioFavoriteData();
  });
}

void RadioDataManager::deliverNone() {
  tellDelegate("radioDataManagerGetFavoriteListData:",
               [](RadioDataManagerDelegate &d) { d.radioDataManagerGetFavoriteListData(std::nullopt); });
  removeOverlay();
}

// A seeding that stored its stations has set the flag, and an empty delivery must not follow the
// real list.
void RadioDataManager::forceTerminateRadioFavoriteData() {
  if (BaseCommon::loadedUserDefault("radioFavoriteInitState").boolValue())
    return;
  deliverNone();
}

void RadioDataManager::createDatabaseFavoriteRadio(const Value &stations) {
  Value uids = Value::array();
  // A reply with fewer than four stations gives as many favourites as it has.
  for (size_t i = 0; i < stations.count() && i < kSeededFavorites; i++)
    uids.append(getUIDAddFavoriteRadio(stations.at(i)));
  writeOrderList(uids);
  // The flag must be set before doFavoriteRadio below. If no row could be stored, that call would
  // otherwise find an empty list and start the seeding again.
  BaseCommon::savedUserDefault_withValue("radioFavoriteInitState", Value(true));
  if (auto tower = iCloudControlTower::defaultiCloudControlTower())
    tower->syncRadioFavoriteChannelToiCloud();
  doFavoriteRadio(onView_.lock());
}

// ---- directory and text-list requests -------------------------------------------------------------------

void RadioDataManager::createShoutCastData_withMode(const std::string &address, const std::string &mode) {
  strDownMode_ = mode;
  if (address.empty())
    return;
  if (xmlDownloader_)
    xmlDownloader_->setDataDelegate({});
  xmlDownloader_ = make<XMLDataDownloader>();
  xmlDownloader_->setDataDelegate(
      std::static_pointer_cast<XMLDataDownloaderDelegate>(self<RadioDataManager>()));
  xmlDownloader_->makeUpSearchResult_withMode(strPercentEscapeKeepingEscapes(address), mode);
}

void RadioDataManager::completedXMLDataParsing_data(const std::optional<std::string> &, const Value &data) {
  // The delegate may let go of this manager during the callback; the local reference keeps it
  // alive until the method ends.
  Ref<RadioDataManager> keep = self<RadioDataManager>();
  // The reply belongs to the request in progress; a reply without stations carries no mode of
  // its own, and counts as an empty list of that request.
  Value list = data.count() >= 2 ? data.copy() : Value();
  // A genre list of one genre is a list all the same (there is no other reply to wait for).
  if (data.count() == 1 && (strDownMode_ == "shoutcastGenre" || strDownMode_ == "shoutcastDetail"))
    list = data.copy();
  if (strDownMode_ == "shoutcastSearch") {
    if (list) {
      createDatabaseFavoriteRadio(list);
      return;
    }
    // The cut-off of the failed attempt would otherwise fire in the middle of the retry, which
    // schedules 15 seconds of its own.
    RunLoop::main().cancelPreviousPerformRequests(this, kCutOffSelector);
    // The first ten replies without a list each start another search; the eleventh finds
    // repeatIndex_ at 10 and gives up. The count is not reset, so it covers the life of the
    // instance.
    if (repeatIndex_ >= kMaxSeedingRetries) {
      forceTerminateRadioFavoriteData();
      return;
    }
    createFavoriteRadioData();
    repeatIndex_++;
    return;
  }
  if (strDownMode_ == "shoutcastGenre" || strDownMode_ == "shoutcastDetail" ||
      strDownMode_ == "selectShoutcast" || strDownMode_ == "searchShoutcast" ||
      strDownMode_ == "selectShoutcastTopStation") {
    // Released before the delegate is told, so that a new request made from the callback is not
    // dropped here.
    xmlDownloader_.reset();
    tellDelegate("radioDataManagerGetShoutcastData:",
                 [&](RadioDataManagerDelegate &d) { d.radioDataManagerGetShoutcastData(list); });
  }
}

void RadioDataManager::createCountryData_withMode(const std::string &address, const std::string &mode) {
  strDownMode_ = mode;
  // A new text request ends the one before it, whose body would otherwise be read in the new mode.
  if (textConnection_)
    textConnection_->cancel();
  URLRequest request(strPercentEscapeKeepingEscapes(address), kTextListTimeout);
  request.setMaxBodyBytes(kMaxTextListBytes);
  Weak<RadioDataManager> weak = self<RadioDataManager>();
  textConnection_ = URLConnection::connectionWithRequest_completion(
      request,
      [weak](Data body) {
        if (auto me = weak.lock()) {
          // Cleared before the body is handled: the delegate may start its next request from the
          // callback, and clearing afterwards would drop that one.
          me->textConnection_.reset();
          me->dataDownloadCompleted_withData(true, body);
        }
      },
      // A failed text-list request reports nothing.
      [weak](const URLError &) {
        if (auto me = weak.lock())
          me->textConnection_.reset();
      });
}

void RadioDataManager::dataDownloadCompleted_withData(bool success, const std::optional<Data> &data) {
  Ref<RadioDataManager> keep = self<RadioDataManager>();
  Value list;
  // nil stands for a failed download, while a body without usable lines gives an empty array. A
  // reply in any other mode leaves the delegate untold.
  if (!success || !data)
    list = Value();
  else if (strDownMode_ == "listCountry")
    list = countryNames(*data);
  else if (strDownMode_ == "selectCountry")
    list = countryChannels(*data);
  else
    return;
  tellDelegate("radioDataManagerGetCountryData:",
               [&](RadioDataManagerDelegate &d) { d.radioDataManagerGetCountryData(list); });
}
