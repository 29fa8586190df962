/*
 * Turns the files under the search scopes into a map from path to signature, and rebuilds the
 * result list when a later walk gives a different map. startQuery only marks the query as running
 * and posts gather to the main run loop; gather takes the first results and then sets a watch
 * whose callback runs check. The posted work and the watch hold weak references, so neither keeps
 * a released query alive. stopQuery removes the watch but leaves the last results readable.
 */
#include "Platform/cloud/MetadataQuery.h"

#include "Platform/base/FileManager.h"
#include "Platform/base/NotificationCenter.h"
#include "Platform/base/RunLoop.h"
#include "Platform/cloud/UbiquityContainer.h"

namespace {

// Folders inside the scope are searched this deep; links are not followed.
constexpr int kMaxFolderDepth = 8;

void scanFolder(const std::string &folder, int depth, std::map<std::string, cloudfiles::Signature> &out) {
  auto names = FileManager::contentsOfDirectory(folder);
  if (!names)
    return;
  for (const std::string &name : *names) {
    if (cloudfiles::isHiddenName(name))
      continue;
    std::string path = folder + "/" + name;
    cloudfiles::Signature s = cloudfiles::signatureOf(path);
    if (s.exists) {
      out[path] = s;
      continue;
    }
    bool isFolder = false;
    // The scope folder has depth 0, so files in a folder at depth 8 are still listed, but folders
    // inside that one are not entered.
    if (depth < kMaxFolderDepth && FileManager::fileExists(path, &isFolder) && isFolder)
      scanFolder(path, depth + 1, out);
  }
}

} // namespace

void MetadataItem::initWithPath(const std::string &path, const cloudfiles::Signature &signature) {
  path_ = path;
  signature_ = signature;
}

Value MetadataItem::valueForAttribute(const std::string &key) const {
  // For a path without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole path is the
  // name.
  if (key == kItemFSNameKey)
    return Value(path_.substr(path_.rfind('/') + 1));
  if (key == kItemURLKey)
    return Value(path_);
  if (key == kItemFSSizeKey)
    return Value(int64_t(signature_.size));
  if (key == kItemFSContentChangeDateKey)
    return Value::date(double(signature_.modifiedNanoseconds) / 1e9 - Clock::kUnixToReference);
  return Value();
}

MetadataQuery::~MetadataQuery() {
  if (watchId_)
    cloudfiles::unwatch(watchId_);
}

void MetadataQuery::setPredicate(const std::string &key, const Value &value) {
  // emplace replaces an earlier predicate, so one condition holds at a time; it counts from the
  // next scan.
  predicate_.emplace(key, value);
}

// Scopes other than the documents scope add nothing. The folder is returned without a look at the
// disk, so a query can start before the folder exists.
std::vector<std::string> MetadataQuery::scopeFolders() const {
  std::vector<std::string> folders;
  for (const std::string &scope : scopes_)
    if (scope == kUbiquitousDocumentsScope)
      if (auto container = UbiquityContainer::URLForUbiquityContainerIdentifier())
        folders.push_back(*container + "/" + UbiquityContainer::kDocumentsFolder);
  return folders;
}

std::map<std::string, cloudfiles::Signature> MetadataQuery::scan() const {
  std::map<std::string, cloudfiles::Signature> all;
  for (const std::string &folder : scopeFolders())
    scanFolder(folder, 0, all);
  if (!predicate_)
    return all;
  std::map<std::string, cloudfiles::Signature> matching;
  // Each file is wrapped in a temporary item so that the comparison sees the same converted values
  // a caller gets from valueForAttribute.
  for (const auto &[path, signature] : all) {
    auto item = make<MetadataItem>();
    item->initWithPath(path, signature);
    if (item->valueForAttribute(predicate_->first) == predicate_->second)
      matching.emplace(path, signature);
  }
  return matching;
}

bool MetadataQuery::startQuery() {
  if (started_ || scopeFolders().empty())
    return false;
  started_ = true;
  gathering_ = true;
  stopped_ = false;
  NotificationCenter::defaultCenter().post(kDidStartGatheringNotification, self<MetadataQuery>());
  Weak<MetadataQuery> weak = self<MetadataQuery>();
  RunLoop::main().post([weak] {
    if (auto me = weak.lock())
      me->gather();
  });
  return true;
}

void MetadataQuery::gather() {
  // A query that no longer runs when its turn comes takes no results and sets no watch.
  if (!started_ || stopped_)
    return;
  takeResults(scan());
  gathering_ = false;
  Weak<MetadataQuery> weak = self<MetadataQuery>();
  watchId_ = cloudfiles::watch([weak] {
    if (auto me = weak.lock())
      me->check();
  });
  NotificationCenter::defaultCenter().post(kDidFinishGatheringNotification, self<MetadataQuery>());
}

void MetadataQuery::check() {
  if (stopped_ || gathering_)
    return;
  auto found = scan();
  // A change that leaves the matching paths and their signatures as they were ends here: no
  // notification, and the item objects stay.
  if (found == seen_)
    return;
  takeResults(found);
  if (updatesDisabled_ > 0) {
    updatePending_ = true;
    return;
  }
  NotificationCenter::defaultCenter().post(kDidUpdateNotification, self<MetadataQuery>());
}

// Every item is made anew, in path order because the map is sorted; items a caller still holds
// keep their old values.
void MetadataQuery::takeResults(const std::map<std::string, cloudfiles::Signature> &found) {
  seen_ = found;
  results_.clear();
  for (const auto &[path, signature] : found) {
    auto item = make<MetadataItem>();
    item->initWithPath(path, signature);
    results_.push_back(item);
  }
}

void MetadataQuery::stopQuery() {
  if (!started_)
    return;
  stopped_ = true;
  started_ = false;
  gathering_ = false;
  if (watchId_) {
    // An id of 0 stands for no watch, which keeps the destructor from removing this one a second
    // time.
    cloudfiles::unwatch(watchId_);
    watchId_ = 0;
  }
}

void MetadataQuery::disableUpdates() { ++updatesDisabled_; }

void MetadataQuery::enableUpdates() {
  // Calls nest: after two disableUpdates the first enableUpdates only lowers the count to 1, and
  // the second posts. Several changes held back meanwhile give one notification, and a surplus
  // call at 0 does nothing.
  if (updatesDisabled_ > 0 && --updatesDisabled_ == 0 && updatePending_ && !stopped_) {
    updatePending_ = false;
    NotificationCenter::defaultCenter().post(kDidUpdateNotification, self<MetadataQuery>());
  }
}

Ref<MetadataItem> MetadataQuery::resultAtIndex(size_t index) const {
  return index < results_.size() ? results_[index] : nullptr;
}
