// A metadata query: the files of the cloud container's "Documents" folder (and the folders
// inside it) whose attribute equals a value ("%K == %@"), gathered once and then kept up to date
// while the query runs, so that it sees the documents other programs add, change or remove.
//
// Main thread: startQuery gathers on the next turn of the main run loop and posts
// kDidFinishGatheringNotification; later changes post kDidUpdateNotification (object: the
// query), held back while updates are disabled. Hidden files are no results.
#pragma once

#include "Platform/base/Object.h"
#include "Platform/base/Value.h"
#include "Platform/cloud/CloudFiles.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

class MetadataItem : public Object {
public:
  static constexpr const char *kItemFSNameKey = "kMDItemFSName";
  static constexpr const char *kItemURLKey = "kMDItemURL";
  static constexpr const char *kItemFSSizeKey = "kMDItemFSSize";
  static constexpr const char *kItemFSContentChangeDateKey = "kMDItemFSContentChangeDate";

  void initWithPath(const std::string &path, const cloudfiles::Signature &signature);
  // The name, the path, the size or the change date (a date); nil for any other attribute.
  Value valueForAttribute(const std::string &key) const;
  const std::string &path() const { return path_; }

private:
  std::string path_;
  cloudfiles::Signature signature_;
};

class MetadataQuery : public Object {
public:
  static constexpr const char *kUbiquitousDocumentsScope = "MetadataQueryUbiquitousDocumentsScope";
  static constexpr const char *kDidStartGatheringNotification = "MetadataQueryDidStartGatheringNotification";
  static constexpr const char *kDidFinishGatheringNotification =
      "MetadataQueryDidFinishGatheringNotification";
  static constexpr const char *kDidUpdateNotification = "MetadataQueryDidUpdateNotification";

  ~MetadataQuery() override;

  void setSearchScopes(const std::vector<std::string> &scopes) { scopes_ = scopes; }
  // "%K == %@": only items whose attribute equals the value; without one, every item.
  void setPredicate(const std::string &key, const Value &value);

  // NO when the query runs already, or no scope has a folder (no container).
  bool startQuery();
  void stopQuery();
  void disableUpdates();
  void enableUpdates();

  bool isGathering() const { return gathering_; }
  size_t resultCount() const { return results_.size(); }
  Ref<MetadataItem> resultAtIndex(size_t index) const;
  const std::vector<Ref<MetadataItem>> &results() const { return results_; }

private:
  std::vector<std::string> scopeFolders() const;
  // The matching files of the scopes now, by path.
  std::map<std::string, cloudfiles::Signature> scan() const;
  void gather();
  void check();
  void takeResults(const std::map<std::string, cloudfiles::Signature> &found);

  std::vector<std::string> scopes_;
  std::optional<std::pair<std::string, Value>> predicate_;
  std::map<std::string, cloudfiles::Signature> seen_;
  std::vector<Ref<MetadataItem>> results_;
  bool started_ = false, gathering_ = false, stopped_ = false;
  int updatesDisabled_ = 0;
  bool updatePending_ = false;
  int watchId_ = 0;
};
