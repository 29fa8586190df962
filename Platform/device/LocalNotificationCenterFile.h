// The local notifications' kept file read from its bytes: the scheduled list, each notification
// with the pending firing kept beside it, and the shown list.
//
// The file the center writes, a binary property list, is read where it lies straight into
// notifications, with no tree of its objects and no values of its entries between. Any other
// file (the XML form of earlier builds, another shape, damage) is read by the general reader,
// libplist's tree entry by entry, which gives the same lists for every file the direct reader
// takes.
#pragma once

#include "Platform/base/Value.h"
#include "Platform/device/LocalNotification.h"

#include <optional>
#include <utility>
#include <vector>

struct KeptNotifications {
  std::vector<std::pair<Ref<LocalNotification>, std::optional<double>>> scheduled;
  std::vector<Ref<LocalNotification>> shown;
};

// The lists the bytes hold; nullopt when they hold none (no property list, not a dictionary, or
// an entry of a list of no value's kind): the file is broken. A missing or wrongly kinded list
// reads as an empty one; an entry that is no notification is left out.
std::optional<KeptNotifications> readKeptNotifications(const Data &bytes);

// The lists of a value of the file's form; nullopt when it is not a dictionary.
std::optional<KeptNotifications> keptNotificationsFromValue(const Value &lists);

// The two readers apart (the fuzz target sets them side by side).
// The direct reader: nullopt where it leaves the bytes to the general one (another form or
// shape, anything it does not check to the general reader's answer).
std::optional<KeptNotifications> readKeptNotificationsDirectly(const Data &bytes);
// The general reader.
std::optional<KeptNotifications> readKeptNotificationsThroughTree(const Data &bytes);
