/*
 * Turns a song's stored fields into keyed values, and songs into a small dictionary form and back.
 * Saving goes through valueForProperty, so a tag that is nil there is left out of the dictionary.
 * Reading back first parses a dictionary into a plain reference, then asks the default library for
 * the matching item; archived tags serve to find a song and are not copied into the item returned.
 * An empty path marks an item without a file, and several methods branch on it.
 */
#include "Platform/media/MediaItem.h"

#include "Platform/audio/AudioFileMetadata.h"
#include "Platform/media/MediaLibrary.h"

#include <cstdio>
#include <optional>

namespace {
// "file://" and the path with every byte but letters, digits, "-._~" and "/" escaped, so that
// "#", "?" and "%" in a file name stay part of the path.
std::string fileURL(const std::string &path) {
  std::string out = "file://";
  // The bytes are taken as unsigned, so that one above 127 prints as two hex digits and not as a
  // sign-extended negative number.
  for (unsigned char c : path) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~' || c == '/') {
      out += char(c);
    } else {
      // Room for "%", two hex digits and the closing null: a space becomes "%20", and a two-byte
      // "é" in UTF-8 becomes "%C3%A9".
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    }
  }
  return out;
}
} // namespace

Ref<MediaItem> MediaItem::initWithProperties(uint64_t persistentID, const std::string &path,
                                             const std::string &title, const std::string &artist,
                                             const std::string &albumTitle, double duration) {
  persistentID_ = persistentID;
  path_ = path;
  title_ = title;
  artist_ = artist;
  albumTitle_ = albumTitle;
  duration_ = duration;
  assetURL_ = path.empty() ? "" : fileURL(path);
  return self<MediaItem>();
}

// The path stays empty, so the length, asset URL and artwork read as nil and the archived form
// holds the id alone.
Ref<MediaItem> MediaItem::initWithPersistentID(uint64_t persistentID) {
  persistentID_ = persistentID;
  return self<MediaItem>();
}

Data MediaItem::artwork() const {
  if (path_.empty())
    return {};
  auto m = AudioFileMetadata::read(path_, true);
  return m ? m->artwork : Data();
}

Value MediaItem::valueForProperty(const std::string &property) const {
  // An empty text counts as not having the property, so callers see nil and not "".
  auto text = [](const std::string &s) { return s.empty() ? Value() : Value(s); };
  if (property == kMediaItemPropertyPersistentID)
    return Value(int64_t(persistentID_));
  if (property == kMediaItemPropertyTitle)
    return text(title_);
  if (property == kMediaItemPropertyArtist)
    return text(artist_);
  if (property == kMediaItemPropertyAlbumTitle)
    return text(albumTitle_);
  // Decided by the path and not by the number: a song with a file and a length of 0 still gives 0.
  if (property == kMediaItemPropertyPlaybackDuration)
    return path_.empty() ? Value() : Value(duration_);
  if (property == kMediaItemPropertyAssetURL)
    return text(assetURL_);
  if (property == kMediaItemPropertyArtwork) {
    Data d = artwork();
    return d.empty() ? Value() : Value(std::move(d));
  }
  return Value();
}

Value MediaItem::archivedValue() const {
  // The id finds the song; its tags and length find it again once its file was moved.
  Value out = Value::dictionary({{kMediaItemPropertyPersistentID, Value(int64_t(persistentID_))}});
  if (path_.empty())
    return out;
  // The asset URL stays out because it would be stale once the file moved, which is the case the
  // tags are kept for.
  for (const char *key : {kMediaItemPropertyTitle, kMediaItemPropertyArtist, kMediaItemPropertyAlbumTitle,
                          kMediaItemPropertyPlaybackDuration})
    if (Value v = valueForProperty(key); !v.isNil())
      out.set(key, v);
  return out;
}

namespace {
// Needs a dictionary with an integer id. Missing tags, or ones of another type, become empty
// texts, and a missing length stays 0, so an archive with the id alone is still accepted.
std::optional<MediaLibrary::SongReference> referenceOf(const Value &archived) {
  if (!archived.isDictionary())
    return std::nullopt;
  Value id = archived.get(kMediaItemPropertyPersistentID);
  if (!id.isInteger())
    return std::nullopt;
  MediaLibrary::SongReference r;
  r.persistentID = uint64_t(id.intValue());
  auto text = [&](const char *key) {
    Value v = archived.get(key);
    return v.isString() ? v.stringValue() : std::string();
  };
  r.title = text(kMediaItemPropertyTitle);
  r.artist = text(kMediaItemPropertyArtist);
  r.albumTitle = text(kMediaItemPropertyAlbumTitle);
  if (Value d = archived.get(kMediaItemPropertyPlaybackDuration); d.isNumber())
    r.duration = d.doubleValue();
  return r;
}
} // namespace

Ref<MediaItem> MediaItem::itemWithArchivedValue(const Value &archived) {
  auto r = referenceOf(archived);
  if (!r)
    return nullptr;
  // itemsForReferences gives one item for each reference, so the list for this single one has a
  // front.
  return MediaLibrary::defaultMediaLibrary()->itemsForReferences({*r}).front();
}

Value MediaItem::archivedArray(const std::vector<Ref<MediaItem>> &items) {
  Value out = Value::array();
  for (const auto &item : items)
    if (item)
      out.append(item->archivedValue());
  return out;
}

// Unusable entries are dropped, so the result can be shorter than the array and positions may
// shift. The rest go to the library in one call, which looks them all up in the same index.
std::vector<Ref<MediaItem>> MediaItem::itemsWithArchivedArray(const Value &archived) {
  std::vector<MediaLibrary::SongReference> refs;
  if (archived.isArray())
    for (const Value &entry : archived.arrayRef())
      if (auto r = referenceOf(entry))
        refs.push_back(std::move(*r));
  // Returning here leaves the library alone: asking it would start its watch and could wait for a
  // first scan.
  if (refs.empty())
    return {};
  return MediaLibrary::defaultMediaLibrary()->itemsForReferences(refs);
}

std::string MediaItem::description() const {
  return "<MediaItem: " + std::to_string(persistentID_) + " \"" + title_ + "\">";
}

Ref<MediaItemCollection> MediaItemCollection::collectionWithItems(std::vector<Ref<MediaItem>> items) {
  auto c = make<MediaItemCollection>();
  c->items_ = std::move(items);
  return c;
}
