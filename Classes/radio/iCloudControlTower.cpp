/*
 * Keeps two lists of the local store, the favourites and the manual channels, in step with one
 * iCloud document each. The container is looked up first, then a metadata query per document opens
 * it into favoDocData_; from there a change notice leads to a delayed merge into the store, while
 * a refresh merges both sides and uploads the result. Merges and refreshes write a local backup
 * before they delete rows, because the deleted rows can be brought back from it. Row changes
 * gather in one context and reach the store with a single commit, and the favourites' order file
 * is written after that commit has succeeded. The document maps, the settings dates and the merge
 * generation tie these steps together.
 */
#include "Classes/radio/iCloudControlTower.h"

#include "Classes/core/BaseCommon.h"
#include "Classes/core/Base_FileManager.h"
#include "Classes/core/CoreDataManager.h"
#include "Classes/radio/FavoriteOrder.h"
#include "Classes/radio/RadioDataManager.h"
#include "Classes/radio/XMLDataDownloader.h"
#include "Classes/radio/iCloudNSDataDocument.h"
#include "Platform/base/FileManager.h"
#include "Platform/base/KeyedArchive.h"
#include "Platform/base/Localization.h"
#include "Platform/base/Log.h"
#include "Platform/base/NotificationCenter.h"
#include "Platform/base/RunLoop.h"
#include "Platform/base/StringUtil.h"
#include "Platform/cloud/MetadataQuery.h"
#include "Platform/cloud/UbiquityContainer.h"
#include "Platform/device/Application.h"
#include "Platform/store/ManagedObjectContext.h"
#include "Platform/ui/AlertView.h"
#include "XRProjectSetting/Components/XRProjectSetting.h"

#include <cmath>
#include <set>
#include <unordered_map>

namespace {

// Scheduling and cancelling a delayed merge must use the same name, or a burst of changes would
// queue several merges.
const char *const kMergeSelector = "documentMerge";
// The columns copied from a list's row into a store row. The uid is missing here on purpose: the
// caller of insertRow chooses it, and it often differs from the one in the list.
const char *const kRowKeys[] = {"radioID", "url", "type", "name", "genre"};

bool setting(const char *key) { return BaseCommon::loadedUserDefault(key).boolValue(); }

// A path without a slash comes back whole: rfind gives npos, and npos + 1 wraps round to 0.
// "a/b/c" gives "c", and a path ending in a slash gives an empty string.
std::string lastPathComponent(const std::string &path) { return path.substr(path.rfind('/') + 1); }

bool nonEmptyArray(const Value &v) { return v.isArray() && v.count() > 0; }

Ref<ManagedObjectContext> cloudContext() { return CoreDataManager::currentContext(); }

// A failed fetch and one that matches no row both give an empty vector, so callers cannot tell
// them apart; hasRow answers false for either.
std::vector<Ref<ManagedObject>> fetch(ManagedObjectContext &ctx, const std::string &entity,
                                      std::optional<Predicate> predicate = std::nullopt,
                                      const std::string &ascendingKey = "") {
  FetchRequest request = FetchRequest::fetchRequestWithEntityName(entity);
  request.predicate = std::move(predicate);
  if (!ascendingKey.empty())
    request.sortDescriptors.push_back({ascendingKey, true});
  auto rows = ctx.executeFetchRequest(request);
  return rows ? *rows : std::vector<Ref<ManagedObject>>{};
}

// Marks every row of the entity deleted; nothing reaches the store before the commit.
void deleteAll(ManagedObjectContext &ctx, const std::string &entity) {
  for (const auto &row : fetch(ctx, entity))
    ctx.deleteObject(row);
}

// Copies the row's values as strings under the given uid. If the context makes no object, the row
// is skipped and the caller is not told.
void insertRow(ManagedObjectContext &ctx, const std::string &entity, const std::string &uid,
               const Value &from) {
  auto row = ctx.insertNewObjectForEntityForName(entity);
  if (!row)
    return;
  row->setValueForKey("uid", Value(uid));
  // ManualRadio rows get four of the five keys, without radioID. The key is wrapped in a
  // std::string so that the comparison is by content and not by pointer.
  for (const char *key : kRowKeys)
    if (entity == "Radio" || std::string(key) != "radioID")
      row->setValueForKey(key, Value(from.get(key).stringValue()));
}

bool hasRow(ManagedObjectContext &ctx, const std::string &entity, const std::string &key,
            const Value &value) {
  return !fetch(ctx, entity, Predicate::equals(key, value)).empty();
}

// Saves everything in one transaction; a refused save is rolled back (and logged).
bool commit(ManagedObjectContext &ctx) { return CoreDataManager::saveContext(ctx); }

// Gives an array even when no order could be read, so that callers can walk it or append to it
// without a check.
Value orderFile() {
  Value order = FavoriteOrder::read();
  return order.isArray() ? order : Value::array();
}

void writeOrderFile(const Value &uids) { FavoriteOrder::write(uids); }

// The rows of a list by their uid (the first row of a uid), so that an order of any length is
// followed in one pass.
class RowsByUid {
public:
  // The map holds pointers to the list's own elements, not copies. The list must therefore outlive
  // this object and stay unchanged while it is in use; do not pass a temporary.
  explicit RowsByUid(const Value &list) {
    for (const Value &row : list.arrayRef())
      if (Value uid = row.get("uid"); uid.isString())
        rows_.emplace(uid.stringValue(), &row);
  }
  // The row of the uid, or nil.
  Value operator[](const Value &uid) const {
    if (!uid.isString())
      return Value();
    auto it = rows_.find(uid.stringValue());
    return it == rows_.end() ? Value() : *it->second;
  }

private:
  std::unordered_map<std::string, const Value *> rows_;
};

// The lists as the documents and the backups hold them; a key is absent for an empty list.
Value favoriteList() {
  // The rows come from the store but their order comes from the order file, so the two keys can be
  // present independently. Callers use the absence of icloudFavoList to recognise an empty list.
  Value d = Value::dictionary();
  Value rows = RadioDataManager::compressDataBaseForiCloudWithDBName("Radio");
  if (nonEmptyArray(rows))
    d.set("icloudFavoList", rows);
  Value order = orderFile();
  if (nonEmptyArray(order))
    d.set("icloudFavoOrder", order);
  return d;
}

Value manualList() {
  Value d = Value::dictionary();
  Value rows = RadioDataManager::compressDataBaseForiCloudWithDBName("ManualRadio");
  if (nonEmptyArray(rows))
    d.set("icloudManualList", rows);
  return d;
}

// Missing, empty, undecodable and non-dictionary bytes all end as the same nil value. Callers do
// not test for it directly; their checks for a non-empty array stop them.
Value unarchived(const std::optional<Data> &data) {
  if (!data || data->empty())
    return Value();
  auto v = keyedUnarchive(*data);
  return v && v->isDictionary() ? *v : Value();
}

// True means the backup is on disk. Callers about to delete rows go on only then, since the backup
// is what the rows can be restored from; an archive that comes out empty counts as a failure.
bool writeBackup(const char *file, const Value &list) {
  Base_FileManager::createFolderInLibCaches(iCloudControlTower::kBackupFolder);
  Data archive = keyedArchive(list);
  std::string error;
  if (!archive.empty() && FileManager::writeDataAtomically(Base_FileManager::getLibCacheName_withFileName(
                                                               iCloudControlTower::kBackupFolder, file),
                                                           archive, &error))
    return true;
  Log::line(std::string("iCloud: the local backup ") + file +
            " could not be written; the list is left as it is");
  return false;
}

Value readBackup(const char *file) {
  Value v =
      Base_FileManager::readNSKeyedFileInLibCacheFolder_withFileName(iCloudControlTower::kBackupFolder, file);
  return v.isDictionary() ? v : Value();
}

// Both arrays are needed because a restore walks the order and looks each uid up among the rows;
// with either one empty it would add nothing. Callers that clear the store first depend on this
// check.
bool usableFavoriteBackup(const Value &backup) {
  return nonEmptyArray(backup.get("icloudFavoList")) && nonEmptyArray(backup.get("icloudFavoOrder"));
}

// Adds the backup's favourites that no row plays yet (a directory station is known by its
// radioID, any other channel by its url), in the backup's order, after the order given. The
// favourites there are read once, so that a long backup is restored in one pass.
void restoreFavoritesInto(ManagedObjectContext &ctx, const Value &backup, Value &order) {
  // Held in a named variable because the index below points into it.
  const Value list = backup.get("icloudFavoList");
  RowsByUid rows(list);
  std::string tuneIn = XMLDataDownloader::tuneInAddress();
  // These sets start from the store's rows and grow with each insertion below, so a channel listed
  // twice in the backup itself is also added once.
  std::set<std::string> uids, radioIDs, urls, ordered;
  for (const auto &row : fetch(ctx, "Radio")) {
    uids.insert(row->valueForKey("uid").stringValue());
    radioIDs.insert(row->valueForKey("radioID").stringValue());
    urls.insert(row->valueForKey("url").stringValue());
  }
  for (const Value &uid : order.arrayRef())
    ordered.insert(uid.stringValue());
  // The walk follows the order, not the row list: a uid without a row is skipped, and a row that
  // the order does not name is not restored.
  for (const Value &uid : backup.get("icloudFavoOrder").arrayRef()) {
    Value row = rows[uid];
    if (!row)
      continue;
    std::string url = row.get("url").stringValue(), radioID = row.get("radioID").stringValue();
    // Directory stations share the tune-in url, so the url cannot tell them apart. With radioIDs 5
    // and 9 on that same url, a comparison by url would drop the second as already present. When
    // no tune-in address is known, each row is compared by url.
    bool present = !tuneIn.empty() && url == tuneIn ? radioIDs.count(radioID) > 0 : urls.count(url) > 0;
    if (present)
      continue;
    // A uid another favourite took meanwhile is not shared: the restored one gets its own.
    std::string restored = uid.stringValue();
    if (restored.empty() || uids.count(restored))
      restored = "Radio_" + BaseCommon::getUUID();
    insertRow(ctx, "Radio", restored, row);
    uids.insert(restored);
    radioIDs.insert(radioID);
    urls.insert(url);
    // The order may already name this uid although the store had no such row. The favourite then
    // takes that existing place, and no second entry is appended.
    if (ordered.insert(restored).second)
      order.append(restored);
  }
}

// Adds the backup's manual channels whose url is not in the store, under the uid they had in the
// backup. Existing rows are left alone, and there is no order to maintain for this list.
void restoreManualInto(ManagedObjectContext &ctx, const Value &backup) {
  for (const Value &row : backup.get("icloudManualList").arrayRef())
    if (!hasRow(ctx, "ManualRadio", "url", row.get("url")))
      insertRow(ctx, "ManualRadio", row.get("uid").stringValue(), row);
}

// The radioID of the first favourite (by ascending uid) with the row's url and name: a
// favourite that plays a manual channel names it by that uid.
std::string favoriteRadioIDPlaying(ManagedObjectContext &ctx, const Value &row) {
  // Both url and name must match, since directory stations share one url. An empty answer, whether
  // from no match or from a favourite without a radioID, tells replaceManualRows to choose another
  // uid.
  Predicate p = Predicate::equals("url", row.get("url"));
  p.andEquals("name", row.get("name"));
  auto rows = fetch(ctx, "Radio", p, "uid");
  return rows.empty() ? "" : rows.front()->valueForKey("radioID").stringValue();
}

// The manual channels become the list's rows: each keeps the uid of the favourite that plays it,
// else its own uid from the list (keepUids) or a new one.
void replaceManualRows(ManagedObjectContext &ctx, const Value &list, bool keepUids) {
  // The deletions and insertions stay pending until the caller commits. Favourites are read here
  // to find uids but are not changed.
  deleteAll(ctx, "ManualRadio");
  for (const Value &row : list.arrayRef()) {
    std::string uid = favoriteRadioIDPlaying(ctx, row);
    // A merge passes false and gives unmatched channels new uids; a refresh passes true and keeps
    // the uids of the document.
    if (uid.empty())
      uid = keepUids ? row.get("uid").stringValue() : "Manual_" + BaseCommon::getUUID();
    insertRow(ctx, "ManualRadio", uid, row);
  }
}

void showOpenFailure() {
  auto alert = make<AlertView>();
  alert->initWithTitle_message_delegate_cancelButtonTitle_otherButtonTitles(
      "", "Failed opening document From iCloud", nullptr, "OK", {});
  alert->show();
}

} // namespace

// Covers the observers registered under this object. Those of the metadata queries are registered
// under the query itself and are removed where the query ends or is replaced.
iCloudControlTower::~iCloudControlTower() { NotificationCenter::defaultCenter().removeObserver(this); }

// Null on system versions below 5, so callers must check the result. Otherwise the one instance is
// created on the first call and shared from then on.
Ref<iCloudControlTower> iCloudControlTower::defaultiCloudControlTower() {
  if (XRProjectSetting::xrCommonCurrentiOSVersion() < 5)
    return nullptr;
  static Ref<iCloudControlTower> instance = make<iCloudControlTower>();
  return instance;
}

// May be called again: each observer is removed before it is added, so a notice is not handled
// twice. The observers go in before the container is looked up, so that they are in place when the
// first documents open.
void iCloudControlTower::initiailzeiCloudControlTower() {
  favoDocData_.clear();
  NotificationCenter &center = NotificationCenter::defaultCenter();
  // The handlers capture a weak reference, so being registered does not keep this object alive.
  Weak<iCloudControlTower> weak = self<iCloudControlTower>();
  center.removeObserver(this, iCloudNSDataDocument::kDataReloadedNotification);
  center.addObserver(this, iCloudNSDataDocument::kDataReloadedNotification, [weak](const Notification &n) {
    if (auto me = weak.lock())
      me->dataReloaded(n);
  });
  center.removeObserver(this, kApplicationWillEnterForegroundNotification);
  center.addObserver(this, kApplicationWillEnterForegroundNotification, [weak](const Notification &) {
    if (auto me = weak.lock())
      me->reloadisAvailableState();
  });
  center.removeObserver(this, Document::kVersionRefusedNotification);
  center.addObserver(this, Document::kVersionRefusedNotification, [weak](const Notification &n) {
    auto me = weak.lock();
    auto document = cast<Document>(n.object);
    if (!me || !document)
      return;
    // Said once per document: a refused version is not read again until it changes, and a
    // changed one that is still too large says nothing new.
    std::string name = lastPathComponent(document->fileURL());
    if (me->refused_.count(name))
      return;
    me->refused_[name] = n.userInfo.get("reason").stringValue();
    Log::line("iCloud: the document " + name + " was not read: " + me->refused_[name]);
  });
  // The handler does not look at which document sent the notice; documentStateChanged goes through
  // all the open ones instead.
  center.removeObserver(this, Document::kStateChangedNotification);
  center.addObserver(this, Document::kStateChangedNotification, [weak](const Notification &) {
    if (auto me = weak.lock())
      me->documentStateChanged();
  });
  reloadisAvailableState();
}

// ---- the container and the documents ----------------------------------------------------------------

void iCloudControlTower::reloadisAvailableState() {
  // The lookup runs on the calling thread and its result is posted to the main run loop, where the
  // state is changed. Right after this call containerPath_ and isAvailableiCloud_ may still hold
  // their old values.
  std::optional<std::string> container = UbiquityContainer::URLForUbiquityContainerIdentifier();
  Weak<iCloudControlTower> weak = self<iCloudControlTower>();
  RunLoop::main().post([weak, container] {
    if (auto me = weak.lock())
      me->updateWithUbiquityContainer(container);
  });
}

// Without a container the path is cleared, which makes later saves return at once; documents
// already open stay in favoDocData_. With one, both searches start afresh, which also happens each
// time the application returns to the foreground with a container available.
void iCloudControlTower::updateWithUbiquityContainer(const std::optional<std::string> &containerPath) {
  if (!containerPath) {
    isAvailableiCloud_ = false;
    containerPath_.clear();
    return;
  }
  isAvailableiCloud_ = true;
  containerPath_ = *containerPath;
  loadDocumentWithName(kFavoriteDocumentName);
  loadDocumentWithName(kManualDocumentName);
}

// Finds the document by file name and opens what the search gathers. There is at most one query
// per name in query_: a running one loses its observer and is stopped before the new one takes its
// place.
void iCloudControlTower::loadDocumentWithName(const std::string &name) {
  if (auto running = query_.find(name); running != query_.end()) {
    NotificationCenter::defaultCenter().removeObserver(running->second.get());
    running->second->stopQuery();
  }
  auto query = make<MetadataQuery>();
  query->setSearchScopes({MetadataQuery::kUbiquitousDocumentsScope});
  query->setPredicate(MetadataItem::kItemFSNameKey, Value(name));
  // The map owns the query while its handler holds it weakly, so the two form no ownership cycle.
  // It is entered before the start because the handler looks it up to remove it.
  query_[name] = query;
  Weak<iCloudControlTower> weak = self<iCloudControlTower>();
  Weak<MetadataQuery> weakQuery = query;
  NotificationCenter::defaultCenter().addObserver(
      query.get(), MetadataQuery::kDidFinishGatheringNotification,
      [weak, weakQuery, name](const Notification &) {
        auto me = weak.lock();
        auto q = weakQuery.lock();
        if (!me || !q)
          return;
        // Updates are switched off and the query stopped first, so that the results do not change
        // while they are walked.
        q->disableUpdates();
        q->stopQuery();
        NotificationCenter::defaultCenter().removeObserver(q.get());
        for (const auto &item : q->results()) {
          auto document = make<iCloudNSDataDocument>();
          document->initWithFileURL(item->valueForAttribute(MetadataItem::kItemURLKey).stringValue());
          // The handler captures the document to keep it alive until opening ends. It enters
          // favoDocData_ only on success, so that map holds no document that failed to open.
          document->openWithCompletionHandler([weak, document](bool ok) {
            auto tower = weak.lock();
            if (!tower)
              return;
            if (!ok) {
              showOpenFailure();
              return;
            }
            std::string opened = lastPathComponent(document->fileURL());
            tower->favoDocData_[opened] = document;
            Log::line("iCloud: opened the document " + opened);
          });
        }
        // While this query was gathering, another call may have put a newer one under the same
        // name. Comparing the pointers keeps that newer entry from being erased.
        if (auto it = me->query_.find(name); it != me->query_.end() && it->second == q)
          me->query_.erase(it);
      },
      query.get());
  if (!query->startQuery())
    query_.erase(name);
}

// Puts the reloaded document under its file name, replacing any earlier object there. It starts no
// merge itself.
void iCloudControlTower::dataReloaded(const Notification &notification) {
  if (auto document = cast<iCloudNSDataDocument>(notification.object))
    favoDocData_[lastPathComponent(document->fileURL())] = document;
}

void iCloudControlTower::documentStateChanged() {
  if (!setting("iCloudState") || favoDocData_.empty())
    return;
  // Each notice goes through all open documents, so a change to one also restarts the waiting
  // merge of the other. That costs little: the date check later finds nothing new in an unchanged
  // document.
  for (const auto &[name, document] : favoDocData_) {
    // The state is a set of flags, and any one of these three is enough to leave the document
    // alone for now.
    if (document->documentState() &
        (Document::InConflict | Document::SavingError | Document::EditingDisabled))
      continue;
    if (name == kManualDocumentName && !setting("iCloudManualChannelState"))
      continue;
    if (name == kFavoriteDocumentName && !setting("iCloudFavoriteState"))
      continue;
    if (name != kManualDocumentName && name != kFavoriteDocumentName)
      continue;
    // A burst of changes leads to one merge, kMergeDelay after the last.
    RunLoop::main().cancelPreviousPerformRequests(this, kMergeSelector, Value(name));
    Weak<iCloudControlTower> weak = self<iCloudControlTower>();
    // The name is passed as the argument here and in the cancel above, so that cancelling for one
    // document does not remove the merge just scheduled for the other.
    RunLoop::main().performAfter(
        kMergeDelay, self<iCloudControlTower>(), kMergeSelector,
        [weak, name = name] {
          if (auto me = weak.lock())
            me->mergeDocumentNamed(name);
        },
        Value(name));
  }
}

// The document is looked up again by name because its entry may have been replaced or removed
// during the delay. Only the two known names are scheduled, so anything but the favourites is the
// manual list.
void iCloudControlTower::mergeDocumentNamed(const std::string &name) {
  auto it = favoDocData_.find(name);
  if (it == favoDocData_.end())
    return;
  if (name == kFavoriteDocumentName)
    favoriteDocumentStateChagned(it->second);
  else
    manualChannelDocumetStateChanged(it->second);
}

// True means the document counts as changed and should be merged. A missing date on either side
// counts as changed, as on a first run. The difference is absolute, so a document dated earlier
// than the local save also counts: dates of 1000 and 400 differ by 600 either way round.
bool iCloudControlTower::checkUpdateStateWithLocalDate_icloudDate(const Value &localDate,
                                                                  const Value &icloudDate) {
  if (!localDate.isDate() || !icloudDate.isDate())
    return true;
  // The same save read back from the settings and from the document differs by microseconds.
  return std::fabs(localDate.dateValue() - icloudDate.dateValue()) >= kDatePrecision;
}

void iCloudControlTower::tellDelegate() {
  if (auto delegate = iCloudDelegate_.lock())
    delegate->didFinishRefreshiCloudData();
}

// ---- merges of another program's change -------------------------------------------------------------

void iCloudControlTower::favoriteDocumentStateChagned(const Ref<iCloudNSDataDocument> &document) {
  // The merge passes through four stages: reading and ordering on a thread, collecting the current
  // favourites on the main thread, writing their backup on another thread, and replacing the rows
  // on the main thread. Missing or empty data ends it before a new generation is taken, so a merge
  // already under way stays valid.
  std::optional<Data> data = document ? document->iCloudData() : std::nullopt;
  if (!data || data->empty())
    return;
  // Reading a large document and putting its rows in order takes a while: it runs on a thread of
  // its own, and only the store's one transaction comes back to the main thread. A merge started
  // later (a newer change) makes an earlier one's result stale.
  uint64_t generation = ++favoriteMergeGeneration_;
  // Read here and handed over by value, so the thread works on a fixed date and does not touch the
  // settings.
  Value localDate = BaseCommon::loadedUserDefault("icloudFavoriteLocalUpdateDate");
  Weak<iCloudControlTower> weak = self<iCloudControlTower>();
  detachNewThread(
      [weak, generation, localDate, data = std::move(*data)] {
        // Shared, so that the ordered rows pass from lambda to lambda without the list being
        // copied at every step.
        auto rows = std::make_shared<Value>(Value::array());
        Value contents = unarchived(data);
        Value documentDate = contents.get("icloudUpdateDate");
        Value list = contents.get("icloudFavoList"), order = contents.get("icloudFavoOrder");
        // If any of these fails, the thread ends without posting anything and the local favourites
        // stay as they are. An unreadable document has a count of 0 and stops here too.
        if (contents.count() == 0 || !checkUpdateStateWithLocalDate_icloudDate(localDate, documentDate) ||
            !nonEmptyArray(list) || !nonEmptyArray(order))
          return;
        // Puts the rows in the document's order. An order of B, X, A with rows for A and B gives
        // B, A: the uid without a row is dropped, as is any row the order does not name.
        RowsByUid byUid(list);
        for (const Value &uid : order.arrayRef())
          if (Value row = byUid[uid])
            rows->append(row);
        // If merge 4 is still reading when a newer change starts merge 5, the result of 4 finds
        // the generation at 5 and is discarded.
        RunLoop::main().post([weak, generation, rows, documentDate] {
          if (auto me = weak.lock(); me && me->favoriteMergeGeneration_ == generation)
            me->backUpThenApplyFavoriteMerge(generation, rows, documentDate);
        });
      },
      "favourites merge");
}

// The favourites as they are now go to their backup first; the archive of a long list is written
// on a thread of its own, and the merge goes on only once it is written.
void iCloudControlTower::backUpThenApplyFavoriteMerge(uint64_t generation, const std::shared_ptr<Value> &rows,
                                                      const Value &documentDate) {
  // The store and the order file are read here on the main thread; the backup thread sees just
  // this snapshot.
  auto list = std::make_shared<Value>(favoriteList());
  // False when there are no favourites and isNotingData_ is set. The write is then skipped and
  // counts as done, so an earlier backup is not overwritten with an empty list.
  bool due = list->has("icloudFavoList") || !isNotingData_;
  Weak<iCloudControlTower> weak = self<iCloudControlTower>();
  detachNewThread(
      [weak, generation, rows, documentDate, list, due] {
        bool written = !due || writeBackup(kFavoriteBackupFile, *list);
        // The generation is checked again because a newer merge may have begun while the backup
        // was being written. A backup that failed ends the merge with the rows untouched.
        RunLoop::main().post([weak, generation, rows, documentDate, written] {
          if (auto me = weak.lock(); me && written && me->favoriteMergeGeneration_ == generation)
            me->applyFavoriteMerge(*rows, documentDate);
        });
      },
      "favourites backup");
}

// Replaces all favourites with the document's rows. Each gets a new uid, and the new order is
// built from those same uids, so rows and order have to be stored as a pair.
void iCloudControlTower::applyFavoriteMerge(const Value &rows, const Value &documentDate) {
  auto ctx = cloudContext();
  if (!ctx)
    return;
  deleteAll(*ctx, "Radio");
  Value newOrder = Value::array();
  for (const Value &row : rows.arrayRef()) {
    std::string fresh = "Radio_" + BaseCommon::getUUID();
    insertRow(*ctx, "Radio", fresh, row);
    newOrder.append(fresh);
  }
  // After a refused save the order file still fits the old rows, and the unchanged date lets a
  // later notice try the merge again.
  if (!commit(*ctx))
    return;
  writeOrderFile(newOrder);
  // The document's own date is stored, not the current time, so the next comparison finds the two
  // equal and does not merge the same contents again.
  BaseCommon::savedUserDefault_withValue("icloudFavoriteLocalUpdateDate", documentDate);
  Log::line("iCloud: merged the favourites document (" + std::to_string(newOrder.count()) + " favourites)");
  tellDelegate();
}

// Unlike the favourites, this merge runs from start to end in one call, so it needs no generation
// to detect a stale result.
void iCloudControlTower::manualChannelDocumetStateChanged(const Ref<iCloudNSDataDocument> &document) {
  Value contents = unarchived(document ? document->iCloudData() : std::nullopt);
  Value documentDate = contents.get("icloudUpdateDate");
  if (!checkUpdateStateWithLocalDate_icloudDate(BaseCommon::loadedUserDefault("icloudManualLocalUpdateDate"),
                                                documentDate))
    return;
  Value list = contents.get("icloudManualList");
  if (!nonEmptyArray(list))
    return;
  auto ctx = cloudContext();
  // The backup has to succeed before any row is marked deleted; otherwise the merge stops here.
  if (!ctx || !backUpManualChannelDatabase())
    return;
  replaceManualRows(*ctx, list, false);
  if (!commit(*ctx))
    return;
  BaseCommon::savedUserDefault_withValue("icloudManualLocalUpdateDate", documentDate);
  Log::line("iCloud: merged the manual channels document (" + std::to_string(list.count()) + " channels)");
}

// ---- the refresh the iCloud screen asks for ----------------------------------------------------------

void iCloudControlTower::refreshFromiCloudData() {
  Log::line("iCloudControlTower refreshFromiCloudData: " +
            (favoDocData_.empty() ? std::string("no document yet, the local lists go up")
                                  : std::to_string(favoDocData_.size()) + " documents come in"));
  if (!favoDocData_.empty()) {
    // With documents coming in, an empty local list is no reason to stop: the backup step reports
    // success without writing, and an earlier backup survives to be restored from.
    isNotingData_ = true;
    // A copy: a refresh may enter documents again.
    auto documents = favoDocData_;
    for (const auto &[name, document] : documents) {
      if (name == kFavoriteDocumentName && setting("iCloudFavoriteState"))
        refreshToFavoriteChannelWithDoc(document);
      else if (name == kManualDocumentName && setting("iCloudManualChannelState"))
        refreshToManualChannelWithDoc(document);
    }
    return;
  }
  // With no document open, the local lists are the source. The flag is cleared so that even an
  // empty list is written to the backup before the upload.
  isNotingData_ = false;
  if (setting("iCloudManualChannelState")) {
    backUpManualChannelDatabase();
    syncRadioManualChannelToiCloud();
  }
  if (setting("iCloudFavoriteState")) {
    backUpFavoriteChannelDatabase();
    syncRadioFavoriteChannelToiCloud();
  }
}

// Replaces the store's favourites with the document's, then adds the device's own from the backup
// just written. The backup is what carries them across the deletion, so it has to come first and
// must succeed.
void iCloudControlTower::refreshToFavoriteChannelWithDoc(const Ref<iCloudNSDataDocument> &document) {
  auto ctx = cloudContext();
  if (!ctx || !backUpFavoriteChannelDatabase())
    return;
  deleteAll(*ctx, "Radio");
  if (BaseCommon::loadedUserDefault("currentLanguage").stringValue().empty())
    BaseCommon::savedUserDefault_withValue("currentLanguage", Value(BaseCommon::getStringCurrentLanguage()));
  // The document's favourites with their own uids, then the device's that it lacks: each
  // favourite once in the order.
  Value order = Value::array();
  Value contents = unarchived(document ? document->iCloudData() : std::nullopt);
  Value list = contents.get("icloudFavoList");
  if (nonEmptyArray(list) && nonEmptyArray(contents.get("icloudFavoOrder"))) {
    // A uid repeated in the order is used once: A, A, B inserts A and B. The document's uids are
    // kept here, whereas a merge gives out new ones.
    RowsByUid rows(list);
    std::set<std::string> taken;
    for (const Value &uid : contents.get("icloudFavoOrder").arrayRef()) {
      Value row = rows[uid];
      if (!row || !taken.insert(uid.stringValue()).second)
        continue;
      insertRow(*ctx, "Radio", uid.stringValue(), row);
      order.append(uid);
    }
  }
  // Normally this is the backup written above. If the device had no favourites, nothing was
  // written and an earlier backup is read instead.
  Value backup = readBackup(kFavoriteBackupFile);
  if (usableFavoriteBackup(backup))
    restoreFavoritesInto(*ctx, backup, order);
  if (!commit(*ctx))
    return;
  writeOrderFile(order);
  tellDelegate();
  Weak<iCloudControlTower> weak = self<iCloudControlTower>();
  // The combined list goes back to the document after a delay. The settings are checked again when
  // the call runs, so a switch turned off in the meantime prevents the upload.
  RunLoop::main().performAfter(kRefreshSaveDelay, self<iCloudControlTower>(),
                               "syncRadioFavoriteChannelToiCloud", [weak] {
                                 if (auto me = weak.lock())
                                   me->syncRadioFavoriteChannelToiCloud();
                               });
}

// A document without manual channels leaves the local rows as they are and schedules no upload.
void iCloudControlTower::refreshToManualChannelWithDoc(const Ref<iCloudNSDataDocument> &document) {
  Value list = unarchived(document ? document->iCloudData() : std::nullopt).get("icloudManualList");
  if (nonEmptyArray(list))
    icloudManualListWriteToDatabaseWithListData(list);
}

// The document's channels replace the rows and keep their uids where no favourite plays them. The
// device's channels with other urls then return from the backup, and the combined list is uploaded
// after the delay.
void iCloudControlTower::icloudManualListWriteToDatabaseWithListData(const Value &list) {
  auto ctx = cloudContext();
  if (!ctx || !backUpManualChannelDatabase())
    return;
  replaceManualRows(*ctx, list, true);
  restoreManualInto(*ctx, readBackup(kManualBackupFile));
  if (!commit(*ctx))
    return;
  Weak<iCloudControlTower> weak = self<iCloudControlTower>();
  RunLoop::main().performAfter(kRefreshSaveDelay, self<iCloudControlTower>(),
                               "syncRadioManualChannelToiCloud", [weak] {
                                 if (auto me = weak.lock())
                                   me->syncRadioManualChannelToiCloud();
                               });
}

// ---- saving -----------------------------------------------------------------------------------------

void iCloudControlTower::syncRadioFavoriteChannelToiCloud() {
  // Both the general switch and the list's own must be on. They are read at the time of the call,
  // which matters for the delayed uploads after a refresh.
  if (!setting("iCloudState") || !setting("iCloudFavoriteState"))
    return;
  uploadList(favoriteList(), kFavoriteDocumentName, "icloudFavoriteLocalUpdateDate", savedFavoriteDate_);
}

void iCloudControlTower::syncRadioManualChannelToiCloud() {
  if (!setting("iCloudState") || !setting("iCloudManualChannelState"))
    return;
  uploadList(manualList(), kManualDocumentName, "icloudManualLocalUpdateDate", savedManualDate_);
}

void iCloudControlTower::uploadList(Value contents, const std::string &fileName, const std::string &dateKey,
                                    double &savedDate) {
  // One timestamp goes into the member, the archive and the settings. Taking the time separately
  // for each would make the document look newer than the local save and start a merge of our own
  // data.
  savedDate = Clock::now();
  contents.set("icloudUpdateDate", Value::date(savedDate));
  saveToiCloudWithData_withFileName(keyedArchive(contents), fileName);
  // The change notice of this save then finds nothing to merge.
  BaseCommon::savedUserDefault_withValue(dateKey, Value::date(savedDate));
}

// Without a container path or any data there is nothing to do, and the caller is not told.
void iCloudControlTower::saveToiCloudWithData_withFileName(const Data &data, const std::string &fileName) {
  if (containerPath_.empty() || data.empty())
    return;
  // Documents still being created are searched as well. A second save during creation therefore
  // updates the same document rather than starting a second creation of the same file; it is
  // marked as changed here, not written directly.
  for (auto *documents : {&favoDocData_, &creating_}) {
    if (auto it = documents->find(fileName); it != documents->end()) {
      it->second->setiCloudData(data);
      it->second->updateChangeCount(Document::ChangeKind::Done);
      return;
    }
  }
  std::string url = containerPath_ + "/" + UbiquityContainer::kDocumentsFolder + "/" + fileName;
  auto document = make<iCloudNSDataDocument>();
  document->initWithFileURL(url);
  document->setiCloudData(data);
  // Entered before the save starts, so that the completion handler finds it and saves made in the
  // meantime reuse it.
  creating_[fileName] = document;
  Weak<iCloudControlTower> weak = self<iCloudControlTower>();
  document->saveToURL_forSaveOperation_completionHandler(
      url, Document::SaveOperation::ForCreating, [weak, document, fileName](bool ok) {
        auto me = weak.lock();
        if (!me)
          return;
        // Removes the entry only if it still belongs to this document; the map may have been
        // cleared or refilled since.
        if (auto it = me->creating_.find(fileName); it != me->creating_.end() && it->second == document)
          me->creating_.erase(it);
        // A created document joins the open ones and serves later saves. After a failure it is in
        // neither map, so the next save tries to create it again.
        if (ok)
          me->favoDocData_[fileName] = document;
        else
          Log::line("iCloud: the document " + fileName + " could not be written");
      });
}

// ---- local backups ----------------------------------------------------------------------------------

bool iCloudControlTower::backUpFavoriteChannelDatabase() {
  // True means the caller may go on, which includes the case where nothing was written because the
  // list is empty and isNotingData_ is set.
  Value list = favoriteList();
  if (!list.has("icloudFavoList") && isNotingData_)
    return true;
  return writeBackup(kFavoriteBackupFile, list);
}

// Follows the same rule as the favourites' backup, with the manual list and its own file.
bool iCloudControlTower::backUpManualChannelDatabase() {
  Value list = manualList();
  if (!list.has("icloudManualList") && isNotingData_)
    return true;
  return writeBackup(kManualBackupFile, list);
}

// Adds what is missing and deletes nothing: the current order is the starting point, and restored
// favourites go to its end. accessRestoreLocalFavoriteList is the variant that replaces the list.
void iCloudControlTower::restoreFavoriteChannelDatabase() {
  Value backup = readBackup(kFavoriteBackupFile);
  auto ctx = cloudContext();
  if (!ctx || !usableFavoriteBackup(backup))
    return;
  Value order = orderFile();
  restoreFavoritesInto(*ctx, backup, order);
  if (commit(*ctx))
    writeOrderFile(order);
}

// No check of the backup is needed here because no row is deleted; an empty backup adds nothing.
void iCloudControlTower::restoreManualChannelDatabase() {
  auto ctx = cloudContext();
  if (!ctx)
    return;
  restoreManualInto(*ctx, readBackup(kManualBackupFile));
  commit(*ctx);
}

namespace {
// A restore of a list from the local backup: the store's context with the entity's rows gone
// when the backup holds rows (emptying the list for a backup that holds none would lose it);
// null, the list kept as it is, otherwise. Says which.
Ref<ManagedObjectContext> clearedForLocalRestore(const char *operation, bool usable, const char *what,
                                                 const char *entity) {
  Log::line(std::string("iCloudControlTower ") + operation + ": " +
            (usable ? std::string("the local backup replaces the ") + what
                    : std::string("the local backup holds no ") + what + "; they stay as they are"));
  // The context is requested only for a usable backup, and it can still be null. The deletions are
  // pending when it is returned, so the caller has to insert the rows and commit.
  auto ctx = usable ? cloudContext() : nullptr;
  if (ctx)
    deleteAll(*ctx, entity);
  return ctx;
}
} // namespace

void iCloudControlTower::accessRestoreLocalFavoriteList() {
  Value backup = readBackup(kFavoriteBackupFile);
  auto ctx = clearedForLocalRestore("accessRestoreLocalFavoriteList", usableFavoriteBackup(backup),
                                    "favourites", "Radio");
  if (!ctx)
    return;
  // Starts empty because the old rows go, and their places in the order with them.
  Value order = Value::array();
  restoreFavoritesInto(*ctx, backup, order);
  if (commit(*ctx))
    writeOrderFile(order);
}

void iCloudControlTower::accessRestoreLocalManualList() {
  Value backup = readBackup(kManualBackupFile);
  auto ctx =
      clearedForLocalRestore("accessRestoreLocalManualList", nonEmptyArray(backup.get("icloudManualList")),
                             "manual channels", "ManualRadio");
  if (!ctx)
    return;
  // Restores from the same value that was tested above, so the backup cannot differ between the
  // check and the restore.
  restoreManualInto(*ctx, backup);
  commit(*ctx);
}

// Joins the refused documents' names with ", " and puts them into one localized message; the two
// known documents appear under localized names, any other under its file name. Empty when none was
// refused. The stored reasons are not part of the text.
std::string iCloudControlTower::refusedDocumentsMessage() const {
  std::string names;
  for (const auto &[name, why] : refused_)
    names += (names.empty() ? "" : ", ") +
             std::string(name == kFavoriteDocumentName ? LS("MORE_ICLOUD_FAVORITES_DOCUMENT")
                         : name == kManualDocumentName ? LS("MORE_ICLOUD_MANUAL_DOCUMENT")
                                                       : name);
  return names.empty() ? "" : strFormat(LS("MORE_ICLOUD_DOCUMENT_TOO_LARGE"), names);
}

// Drops the state and the observers, so initiailzeiCloudControlTower has to run again before
// notices are handled.
void iCloudControlTower::resetForTesting() {
  refused_.clear();
  NotificationCenter::defaultCenter().removeObserver(this);
  // The queries' observers are registered under each query, so removing this object's own
  // observers does not reach them.
  for (const auto &[name, query] : query_) {
    NotificationCenter::defaultCenter().removeObserver(query.get());
    query->stopQuery();
  }
  // Cancels the delayed merges and uploads, which would otherwise run against the cleared state.
  RunLoop::main().cancelPreviousPerformRequests(this);
  query_.clear();
  favoDocData_.clear();
  creating_.clear();
  iCloudDelegate_.reset();
  isAvailableiCloud_ = false;
  containerPath_.clear();
  savedFavoriteDate_ = savedManualDate_ = 0;
  isNotingData_ = false;
  ++favoriteMergeGeneration_; // a merge still reading its document changes nothing
}
