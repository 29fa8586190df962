/*
 * Keeps one data object behind a lock: reading stores the contents and then announces them, saving
 * takes a copy out, and an empty read counts as no data.
 */
#include "Classes/radio/iCloudNSDataDocument.h"

#include "Platform/base/NotificationCenter.h"

std::optional<Data> iCloudNSDataDocument::iCloudData() const {
  std::lock_guard<std::mutex> guard(lock_);
  return iCloudData_;
}

void iCloudNSDataDocument::setiCloudData(const std::optional<Data> &data) {
  std::lock_guard<std::mutex> guard(lock_);
  iCloudData_ = data;
}

bool iCloudNSDataDocument::loadFromContents_ofType_error(const Data &contents, const std::string &,
                                                         std::string *) {
  // Stored before the notice is posted, so an observer asking for iCloudData() finds the new
  // contents; the lock is already released then.
  setiCloudData(contents.empty() ? std::nullopt : std::optional<Data>(contents));
  NotificationCenter::defaultCenter().post(kDataReloadedNotification, self<iCloudNSDataDocument>());
  return true;
}

std::optional<Data> iCloudNSDataDocument::contentsForType_error(const std::string &, std::string *) {
  // Having no data saves as empty contents, which load back as nothing.
  return iCloudData().value_or(Data());
}
