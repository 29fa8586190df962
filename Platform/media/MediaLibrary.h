// The music library: a folder of audio files (with its subfolders), by default the desktop's
// music folder ("xdg-user-dir MUSIC", else ~/Music), or the folder of the build setting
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
// Safe on any thread: a scan reads only the files that changed since the last one.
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

  // Every song, ordered by its path inside the folder.
  std::vector<Ref<MediaItem>> items();
  // The song with that id, or an item with the id only when no song has it.
  Ref<MediaItem> itemWithPersistentID(uint64_t persistentID);
  // Seconds since 2001 of the latest change (for a missing folder: of the folder that would hold
  // it, so that removing the whole library is a change too).
  double lastModifiedDate();
  // The id of the file at that path inside the folder ("Artist/Song.mp3").
  static uint64_t persistentIDForRelativePath(const std::string &relativePath);

  // Counted: notices go out while at least one asker is left.
  void beginGeneratingLibraryChangeNotifications();
  void endGeneratingLibraryChangeNotifications();
  bool isGeneratingLibraryChangeNotifications() const;

  ~MediaLibrary() override;
  struct Scan;
  struct Watch;

private:
  void startWatchLocked();
  void stopWatchLocked();
  mutable std::mutex mutex_;
  mutable std::string folder_;
  std::unique_ptr<Scan> scan_;
  std::shared_ptr<Watch> watch_;
  int generating_ = 0;
};
