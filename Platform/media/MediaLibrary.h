// The music library: a folder of audio files (with its subfolders), by default the desktop's
// music folder (XDG_MUSIC_DIR of user-dirs.dirs, else ~/Music), or the folder of the build setting
// "MusicLibraryFolder". Every audio file FFmpeg can decode is a song; its tags give the title
// (the file name when it has none), artist and album, its header the length.
//
// A song's persistent id is made from its path inside the folder, so it stays the same across
// scans and runs as long as the file keeps its name. The library's last-modified date is the
// latest change of the folder, its subfolders or a song file (a song removed changes its
// folder). While someone asks for them, a change of the folder is announced with
// kMediaLibraryDidChangeNotification (object: the library) on the main thread, shortly after
// the files settle.
//
// The songs live in an index: one walk of the folder and of the folders its links lead to (its
// files read a few at a time on a thread pool), then kept current from the folder's change
// events, which name the files to look at again; the watch thread applies them once they
// settle (debounced) and publishes the new index. A folder that is missing is waited for from the nearest
// folder above it that exists, which says when the way down is made or moved in. Readers (a
// ring, the picker, the main thread during a large copy) take the published index and never read
// song files themselves; only the first scan is waited for. Safe on any thread.
#pragma once

#include "Platform/base/Object.h"
#include "Platform/media/MediaItem.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

inline constexpr const char *kMediaLibraryDidChangeNotification = "MediaLibraryDidChangeNotification";

class MediaLibrary : public Object {
public:
  static Ref<MediaLibrary> defaultMediaLibrary();
  // The folder the library uses when none was set: the build setting, else the desktop's.
  static std::string defaultFolder();

  // Another folder (tests, a fixture library); an empty text goes back to the default.
  void setFolder(const std::string &folder);
  std::string folder() const;

  // Every song, ordered by its path inside the folder, as last published.
  std::vector<Ref<MediaItem>> items();
  // The song with that id, or an item with the id only when no song has it.
  Ref<MediaItem> itemWithPersistentID(uint64_t persistentID);

  // What a list keeps of a song: its id, and what finds it again after its file moved.
  struct SongReference {
    uint64_t persistentID = 0;
    std::string title, artist, albumTitle;
    double duration = 0;
  };
  // The songs of those references in their order, from one look at the index: the song with the
  // id; else one song with the same title, artist, album and length (the file was moved or
  // renamed); else an item with the id only.
  std::vector<Ref<MediaItem>> itemsForReferences(const std::vector<SongReference> &references);

  // Seconds since 2001 of the latest change (for a missing folder: of the folder that would hold
  // it, so that removing the whole library is a change too).
  double lastModifiedDate();
  // NO when the folder is missing or cannot be read (a drive that is not mounted): what the
  // library says then is no news about the songs.
  bool isAvailable();
  // The id of the file at that path inside the folder ("Artist/Song.mp3").
  static uint64_t persistentIDForRelativePath(const std::string &relativePath);

  // Counted: notices go out while at least one asker is left.
  void beginGeneratingLibraryChangeNotifications();
  void endGeneratingLibraryChangeNotifications();
  bool isGeneratingLibraryChangeNotifications() const;

  // Tests: applies the folder's changes so far at once, on the calling thread.
  void refreshForTesting();
  // Tests: how often the folder's watch thread woke, and how often it walked the whole folder.
  struct WatchCounts {
    int wakes = 0, walks = 0;
  };
  WatchCounts watchCountsForTesting();

  ~MediaLibrary() override;
  struct Index;
  struct Tracker;

private:
  // The published index; only the first scan is waited for.
  std::shared_ptr<const Index> current();
  std::shared_ptr<Tracker> tracker();
  // The folder's tracker, made on first use for `chosen` when no folder was set.
  std::shared_ptr<Tracker> trackerLocked(const std::string &chosen);
  mutable std::mutex mutex_;
  mutable std::string folder_;
  std::shared_ptr<Tracker> tracker_;
  int generating_ = 0;
};
