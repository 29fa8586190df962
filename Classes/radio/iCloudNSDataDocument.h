// A cloud document that holds one data object (the keyed archive of a channel list). Each time
// it reads contents, from its file or from another program's version, it posts
// "iCloudNotificationNSDataObject" with itself as object.
#pragma once

#include "Platform/cloud/Document.h"

#include <mutex>
#include <optional>

class iCloudNSDataDocument : public Document {
public:
  static constexpr const char *kDataReloadedNotification = "iCloudNotificationNSDataObject";

  // The data; nothing when it has none (read empty or never set).
  std::optional<Data> iCloudData() const;
  void setiCloudData(const std::optional<Data> &data);

  // Keeps a copy of the contents (none when empty), posts the notification, and takes them.
  bool loadFromContents_ofType_error(const Data &contents, const std::string &typeName,
                                     std::string *error) override;
  // A copy of the data (an empty one when there is none).
  std::optional<Data> contentsForType_error(const std::string &typeName, std::string *error) override;

private:
  mutable std::mutex lock_;
  std::optional<Data> iCloudData_;
};
