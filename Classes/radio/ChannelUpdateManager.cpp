/*
 * Finds the one catalogue channel that stands for a favourite and rewrites the favourite's row
 * from it. The matching works on copied values in the calling thread; the rewrite is posted to the
 * main thread, where the row is looked up again. No match, or more than one, leaves the favourite
 * as it is.
 */
#include "Classes/radio/ChannelUpdateManager.h"

#include "Classes/core/Base_FileManager.h"
#include "Classes/core/CoreDataManager.h"
#include "Classes/radio/ChannelDataManager.h"
#include "Classes/radio/Radio.h"
#include "Platform/base/Bundle.h"
#include "Platform/base/FileManager.h"
#include "Platform/base/KeyedArchive.h"
#include "Platform/base/RunLoop.h"
#include "Platform/base/StringUtil.h"
#include "Platform/store/ManagedObject.h"

namespace {
// The channels of an archived catalogue file, null markers left out; nil when unreadable.
Value archivedChannels(const std::string &path) {
  // Each step yields nothing when the one before it failed, so an empty path, an unreadable file
  // and a broken archive all reach the nil return below.
  std::optional<Data> bytes =
      path.empty() ? std::nullopt : FileManager::readData(path, ChannelDataManager::kMaxFileBytes);
  std::optional<Value> list = bytes ? keyedUnarchive(*bytes) : std::nullopt;
  if (!list || !list->isArray())
    return Value();
  Array channels;
  for (const Value &channel : list->arrayRef())
    if (channel.isDictionary())
      channels.push_back(channel);
  return Value(std::move(channels));
}
} // namespace

Value ChannelUpdateManager::catalogueChannels() {
  Value channels = ChannelDataManager::defaultChannelDataManager()->channelList();
  if (channels.count() > 0)
    return channels;
  std::string file =
      Base_FileManager::getLibCacheName_withFileName(ChannelDataManager::kFolder, ChannelDataManager::kFile);
  // A stored file decides as soon as it exists, even when it cannot be read; the bundle's
  // catalogue serves only where no file is stored.
  if (FileManager::fileExists(file))
    return archivedChannels(file);
  return archivedChannels(Bundle::pathForResource("data/channel/channelListData", ""));
}

void ChannelUpdateManager::updateFavoriteChannelIDWithRadioDB(const Value &radio) {
  std::string radioID = radio.get("radioID").stringValue();
  // "Country_" and 32 characters split into two parts that pass this test. An id whose last part
  // has another length returns here, so a favourite that was moved to a short id is not searched
  // for again.
  std::vector<std::string> parts = strSplit(radioID, "_");
  if (parts.front() != "Country" || parts.back().size() != kOldIDLength)
    return;
  Value url = radio.get("url");
  Value match;
  size_t matches = 0;
  Value channels = catalogueChannels();
  // The url is compared only when it is a string; otherwise a favourite without one would match
  // every channel that lacks one too. A second match ends the search, since nothing tells which of
  // the two is meant.
  for (const Value &channel : channels.arrayRef())
    if ((url.isString() && channel.get("url") == url) || channel.get("id") == Value(radioID)) {
      match = channel;
      if (++matches > 1)
        return;
    }
  if (matches != 1)
    return;
  std::string uid = radio.get("uid").stringValue();
  std::string newID = strFormat("Country_%@", match.get("id"));
  std::string newURL = match.get("url").stringValue();
  std::string type = radio.get("type").stringValue(), name = radio.get("name").stringValue(),
              genre = radio.get("genre").stringValue();
  // The row is rewritten on the main thread, and only while it still carries the id it was
  // matched by (the user may have removed or changed it meanwhile).
  performOnMainThread(
      [uid, radioID, newID, newURL, type, name, genre] {
        auto rows = CoreDataManager::sharedCoreDataManager()->retrieveAttributeData_attributeName_withValue(
            "Radio", "uid", Value(uid));
        // The last row found under the uid is the one tested; without it the update is dropped.
        if (!rows || rows->empty() || rows->back()->valueForKey("radioID").stringValue() != radioID)
          return;
        Radio::updateDatabaseWithUID_withRadioID_withUrl_withType_withName_withGenre(uid, newID, newURL, type,
                                                                                     name, genre);
      },
      false);
}
