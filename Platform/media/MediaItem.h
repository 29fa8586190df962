// The songs of the music library, and collections of them.
//
// A media item is one song: its persistent id (the same for the same file in every scan), title,
// artist, album, length, file URL (its asset URL) and cover picture. An item is archived by its
// persistent id with its tags and length beside it (archivedValue), so that a list kept in a
// keyed archive always reads back the library's current song, found by its tags when its file
// moved: an item whose song has left the library reads back with its id only, no title, no
// length and no asset URL.
#pragma once

#include "Platform/base/Object.h"
#include "Platform/base/Value.h"

#include <cstdint>
#include <string>
#include <vector>

// Property keys of valueForProperty and of the now-playing information.
inline constexpr const char *kMediaItemPropertyPersistentID = "persistentID";
inline constexpr const char *kMediaItemPropertyTitle = "title";
inline constexpr const char *kMediaItemPropertyArtist = "artist";
inline constexpr const char *kMediaItemPropertyAlbumTitle = "albumTitle";
inline constexpr const char *kMediaItemPropertyPlaybackDuration = "playbackDuration";
inline constexpr const char *kMediaItemPropertyAssetURL = "assetURL";
inline constexpr const char *kMediaItemPropertyArtwork = "artwork";

class MediaItem : public Object {
public:
  // A song of the library (the library makes them).
  Ref<MediaItem> initWithProperties(uint64_t persistentID, const std::string &path, const std::string &title,
                                    const std::string &artist, const std::string &albumTitle,
                                    double duration);
  // An item whose song is not in the library: its id only.
  Ref<MediaItem> initWithPersistentID(uint64_t persistentID);

  uint64_t persistentID() const { return persistentID_; }
  const std::string &title() const { return title_; }
  const std::string &artist() const { return artist_; }
  const std::string &albumTitle() const { return albumTitle_; }
  double playbackDuration() const { return duration_; }
  // "file://" URL of the song's file; empty for a song that is not in the library.
  const std::string &assetURL() const { return assetURL_; }
  const std::string &path() const { return path_; }
  // The cover picture's bytes (PNG or JPEG) read from the file; empty when it has none.
  Data artwork() const;

  // The property under one of the keys above; nil when the item has none. The artwork comes as
  // data.
  Value valueForProperty(const std::string &property) const;

  // The archived form: {"persistentID": id} with the title, artist, album and length the song has.
  Value archivedValue() const;
  // The library's item of an archived form (a dictionary with "persistentID", as archivedValue
  // makes); null for anything else.
  static Ref<MediaItem> itemWithArchivedValue(const Value &archived);
  // Archived forms of items, and the items of archived forms (entries that are no media item
  // are left out).
  static Value archivedArray(const std::vector<Ref<MediaItem>> &items);
  static std::vector<Ref<MediaItem>> itemsWithArchivedArray(const Value &archived);

  std::string description() const override;

private:
  uint64_t persistentID_ = 0;
  std::string path_;
  std::string title_;
  std::string artist_;
  std::string albumTitle_;
  std::string assetURL_;
  double duration_ = 0;
};

class MediaItemCollection : public Object {
public:
  static Ref<MediaItemCollection> collectionWithItems(std::vector<Ref<MediaItem>> items);
  const std::vector<Ref<MediaItem>> &items() const { return items_; }
  size_t count() const { return items_.size(); }
  // The first item (null when empty).
  Ref<MediaItem> representativeItem() const { return items_.empty() ? nullptr : items_.front(); }

private:
  std::vector<Ref<MediaItem>> items_;
};
