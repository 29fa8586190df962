// A small music library for tests: three short tagged songs made once at build time with
// the ffmpeg tool ("Song One" 440 Hz by "Alpha", "Song Two" 660 Hz by "Beta" with a cover
// picture, "Song Three" 880 Hz by "Alpha"; 2 s each, MP3), copied into a fresh folder for each
// test, and the music-list files the players and the sync read.
#pragma once

#include "Platform/base/FileManager.h"
#include "Platform/base/KeyedArchive.h"
#include "Platform/base/Sandbox.h"
#include "Platform/media/MediaItem.h"
#include "Platform/media/MediaLibrary.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace musiclib {

struct Song {
  const char *file;
  const char *title;
  const char *artist;
  double frequency;
  bool artwork;
};

inline const std::vector<Song> &songs() {
  static const std::vector<Song> list = {
      {"01 One.mp3", "Song One", "Alpha", 440, false},
      {"Beta/02 Two.mp3", "Song Two", "Beta", 660, true},
      {"03 Three.mp3", "Song Three", "Alpha", 880, false},
  };
  return list;
}

inline constexpr double kSongSeconds = 2.0;

// The songs, made at build time by tests/fixtures/make-music.sh (which holds the table above).
inline const std::string &fixtureFolder() {
  static const std::string folder =
      std::filesystem::exists(LARKWAVE_MUSIC_FIXTURES "/stamp") ? LARKWAVE_MUSIC_FIXTURES "/library" : "";
  return folder;
}

// A copy of the songs at `folder`, made the music library. The copies and their folders are
// dated a second back: the kernel stamps files from a coarse clock, so a change a test makes
// right after the copy could otherwise land in the same tick and leave the library's time
// where it was.
inline void installLibrary(const std::string &folder) {
  namespace fs = std::filesystem;
  ASSERT_FALSE(fixtureFolder().empty()) << "the build made no fixture songs (tests/fixtures/make-music.sh)";
  fs::create_directories(folder);
  fs::copy(fixtureFolder(), folder, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  const auto back = fs::file_time_type::clock::now() - std::chrono::seconds(1);
  for (const auto &entry : fs::recursive_directory_iterator(folder))
    fs::last_write_time(entry.path(), back);
  fs::last_write_time(folder, back);
  MediaLibrary::defaultMediaLibrary()->setFolder(folder);
}

// The library's song with that title (null when none).
inline Ref<MediaItem> song(const std::string &title) {
  for (auto &item : MediaLibrary::defaultMediaLibrary()->items())
    if (item->title() == title)
      return item;
  return nullptr;
}

// Writes Library/Caches/ipodList/<name> with the songs of those titles, in that order (a title
// no song has stands for a song that has left the device).
inline void writeList(const std::string &name, const std::vector<std::string> &titles) {
  std::vector<Ref<MediaItem>> items;
  uint64_t gone = 1;
  for (const auto &t : titles) {
    auto s = song(t);
    items.push_back(s ? s : make<MediaItem>()->initWithPersistentID(gone++));
  }
  std::string dir = Sandbox::cachesDirectory() + "/ipodList";
  FileManager::createDirectory(dir, true);
  ASSERT_TRUE(
      FileManager::writeDataAtomically(dir + "/" + name, keyedArchive(MediaItem::archivedArray(items))));
}

// The titles of the list file (songs no longer in the library read as "").
inline std::vector<std::string> readList(const std::string &name) {
  std::vector<std::string> out;
  auto data = FileManager::readData(Sandbox::cachesDirectory() + "/ipodList/" + name);
  if (!data)
    return out;
  auto v = keyedUnarchive(*data);
  if (!v)
    return out;
  for (auto &item : MediaItem::itemsWithArchivedArray(*v))
    out.push_back(item->title());
  return out;
}

} // namespace musiclib
