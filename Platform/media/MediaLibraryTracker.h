// The state behind MediaLibrary, and its steps, one file for each job: the folder's watch (the
// inotify watches, the folder above a missing one, and the thread that waits on them:
// MediaLibraryWatch), the walk that finds the songs and applies the folder's changes
// (MediaLibraryWalk), and the calls (MediaLibrary). The tags are read by SongFiles, the
// desktop's music folder by UserDirs.
#pragma once

#include "Platform/base/EventWait.h"
#include "Platform/base/RunLoop.h"
#include "Platform/media/MediaLibrary.h"

#include <sys/inotify.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace media_library {

inline double referenceSeconds(const struct timespec &t) {
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9 - Clock::kUnixToReference;
}

inline bool statPath(const std::string &path, struct stat &st) { return ::stat(path.c_str(), &st) == 0; }

} // namespace media_library

// What the readers see: the songs of one state of the folder. Never changed once made.
struct MediaLibrary::Index {
  bool present = false;
  double lastModified = 0;
  std::vector<Ref<MediaItem>> items; // by path inside the folder
  std::unordered_map<uint64_t, Ref<MediaItem>> byID;
};

// One folder's scan and watch: the files found (with their size and time, so that a file is read
// again only when it changed), the folder's change events not yet applied, and the thread that
// applies them once they settle. Readers hold `scan` while they apply changes; the watch thread
// holds `eventsLock` only to queue what the folder said.
struct MediaLibrary::Tracker {
  struct Entry {
    uintmax_t size = 0;
    double mtime = 0;
    Ref<MediaItem> item; // null: not a song we can play
  };
  struct Event {
    int wd;
    uint32_t mask;
    std::string name;
  };

  std::string root;
  Weak<MediaLibrary> library;
  std::timed_mutex scan;
  // Under `scan`:
  std::map<std::string, Entry> files; // by path inside the folder
  std::map<int, std::string> folders; // watch descriptor -> path inside the folder ("" the top)
  bool walked = false, present = false;
  std::atomic<bool> walkAgain{true}; // read by the watch thread to look again now and then
  double lastModified = 0;
  // Under `eventsLock`:
  std::mutex eventsLock;
  std::vector<Event> events;
  bool overflow = false;
  // While the folder is missing: the watch on the nearest folder above it that exists and the
  // name below that folder on the way down (set under `scan` too), whether that folder said
  // something about the way down since the last walk, and the watches it had before, whose last
  // event (IN_IGNORED) is still to come.
  int aboveWd = -1;
  std::string aboveNext;
  bool aboveSaid = false;
  std::set<int> retired;
  // The published index.
  std::mutex indexLock;
  std::shared_ptr<const Index> index;

  int inotifyFd = -1;
  EventWait waits; // woken when the walk is to run again, stopped when the library goes
  std::atomic<bool> seen{false};
  // For tests: how often the watch thread woke, and how often the whole folder was walked.
  std::atomic<int> wakes{0}, walks{0};

  static constexpr uint32_t kMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE |
                                    IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;
  // The folder above a missing one: a name made or moved in, and the folder itself going.
  static constexpr uint32_t kAboveMask = IN_CREATE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;

  std::shared_ptr<const Index> published() {
    std::lock_guard<std::mutex> l(indexLock);
    return index;
  }

  void wake() { waits.wake(); }

  // ---- the watch (MediaLibraryWatch.cpp) ---------------------------------------------------
  Tracker();
  ~Tracker();
  bool drainLocked();
  void watchFolder(const std::string &rel);
  void unwatchAbove();
  enum class Above { Watched, Unwatchable, Changed };
  Above watchAbove();
  static void run(const std::shared_ptr<Tracker> &t);

  // ---- the walk and the changes applied (MediaLibraryWalk.cpp) -----------------------------
  void walk(const std::string &rel, const std::map<std::string, Entry> &old,
            std::map<std::string, Entry> &found, std::vector<std::pair<std::string, std::string>> &toRead,
            double &latest);
  std::set<std::pair<dev_t, ino_t>> foldersAbove(const std::string &rel) const;
  void forgetUnder(const std::string &rel);
  void walkAll();
  void apply(std::vector<Event> batch);
  void bringUpToDate();
};
