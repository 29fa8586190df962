// Moves a favourite that still carries an old-style catalogue id ("Country_" and 32 characters)
// to the channel server's current id, by finding its channel in the catalogue.
//
// Runs on a background thread with a copy of the favourite's values (a dictionary of the Radio
// row: "uid", "radioID", "url", "type", "name", "genre"), so that no row of the main thread's
// context is read there; the rewrite itself is handed to the main thread, which owns the store.
#pragma once

#include "Platform/base/Value.h"

class ChannelUpdateManager {
public:
  static constexpr size_t kOldIDLength = 32;

  // Looks the favourite up by "(url == %@) OR (id == %@)" (its url, its whole radioID) among the
  // catalogue's visible channels, else the channels of the catalogue file, else of the bundle's
  // catalogue; only when exactly one channel matches, the favourite gets radioID "Country_<id>"
  // and the channel's url, keeping uid, type, name and genre. Any thread.
  static void updateFavoriteChannelIDWithRadioDB(const Value &radio);
  // The catalogue channels the update searches.
  static Value catalogueChannels();
};
