/*
 * Picks song files by their name ending and turns a list of files into media items by reading
 * their tags. The reading is shared among up to four threads that take the next unread index from
 * one atomic counter and write into the slot of the same index, so the result keeps the order of
 * the input.
 */
#include "Platform/media/SongFiles.h"

#include "Platform/audio/AudioFileMetadata.h"
#include "Platform/media/MediaLibrary.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <filesystem>
#include <thread>

namespace fs = std::filesystem;

namespace SongFiles {

bool isSongFileName(const std::string &name) {
  static const std::array<const char *, 13> kEndings = {".mp3",  ".m4a",  ".m4b",  ".aac", ".flac",
                                                        ".ogg",  ".oga",  ".opus", ".wav", ".aif",
                                                        ".aiff", ".aifc", ".caf"};
  std::string lower = name;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  for (const char *e : kEndings) {
    std::string end = e;
    // Longer than the ending, not equal to it: a file named just ".mp3" is no song.
    if (lower.size() > end.size() && lower.compare(lower.size() - end.size(), end.size(), end) == 0)
      return true;
  }
  return false;
}

std::vector<Ref<MediaItem>> read(const std::vector<std::pair<std::string, std::string>> &files) {
  std::vector<Ref<MediaItem>> out(files.size());
  std::atomic<size_t> next{0};
  auto work = [&] {
    // The atomic increment gives an index to one thread only, so the slots of `out` need no lock;
    // `out` has its full size beforehand and does not move.
    for (size_t i; (i = next++) < files.size();) {
      const auto &[rel, path] = files[i];
      if (auto m = AudioFileMetadata::read(path, false)) {
        std::string title = m->title.empty() ? fs::path(path).stem().string() : m->title;
        out[i] = make<MediaItem>()->initWithProperties(MediaLibrary::persistentIDForRelativePath(rel), path,
                                                       title, m->artist, m->albumTitle, m->duration);
      }
    }
  };
  // Below 16 files the caller reads alone. hardware_concurrency() may answer 0, which counts as 1
  // here.
  size_t threads =
      files.size() < 16 ? 1 : std::min<size_t>(4, std::max(1u, std::thread::hardware_concurrency()));
  std::vector<std::thread> pool;
  for (size_t t = 1; t < threads; ++t)
    pool.emplace_back(work);
  // The caller works too, which is why the pool starts at 1: four threads are three in the pool
  // and this one.
  work();
  for (auto &t : pool)
    t.join();
  return out;
}

} // namespace SongFiles
