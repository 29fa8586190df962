/*
 * Answers questions about the songs from an index that a tracker builds and its background thread
 * keeps current. A call gets the tracker, made and started on first need, and takes its published
 * index as a shared pointer, so one lookup sees one state of the folder even if a newer index
 * replaces it meanwhile. The library's mutex guards the folder, the tracker pointer and the count
 * of askers, while the tracker's own scan lock covers the walk. Setting a folder drops the
 * tracker, and the next call that needs one starts afresh.
 */
#include "Platform/media/MediaLibrary.h"

#include "Platform/base/BuildSettings.h"
#include "Platform/base/Hash.h"
#include "Platform/media/MediaLibraryTracker.h"
#include "Platform/media/UserDirs.h"

#include <cmath>
#include <cstdlib>
#include <map>
#include <thread>

Ref<MediaLibrary> MediaLibrary::defaultMediaLibrary() {
  // Made once and kept to the end of the process (its watcher may still be running then).
  static Ref<MediaLibrary> *instance = new Ref<MediaLibrary>(make<MediaLibrary>());
  return *instance;
}

MediaLibrary::~MediaLibrary() {
  if (tracker_) {
    // The watch thread is detached and holds its own reference to the tracker, so it is told to
    // stop and not joined.
    tracker_->waits.stop();
  }
}
std::string MediaLibrary::defaultFolder() {
  Value configured = BuildSettings::value("MusicLibraryFolder");
  if (configured.isString() && !configured.stringValue().empty())
    return configured.stringValue();
  const char *home = std::getenv("HOME");
  std::string homeDir = home ? home : "";
  // A music folder set to the home itself means none is set up.
  std::string xdg = UserDirs::musicFolder(homeDir);
  // With a home of "/home/user", both "/home/user" and "/home/user/" fall through to
  // "/home/user/Music".
  if (!xdg.empty() && xdg != homeDir && xdg != homeDir + "/")
    return xdg;
  return homeDir.empty() ? std::string() : homeDir + "/Music";
}

void MediaLibrary::setFolder(const std::string &folder) {
  std::lock_guard<std::mutex> lock(mutex_);
  folder_ = folder;
  // The old thread keeps its tracker alive until it ends; dropping the pointer here makes the next
  // call build one for the new folder.
  if (tracker_) {
    tracker_->waits.stop();
    tracker_.reset();
  }
}

std::string MediaLibrary::folder() const {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!folder_.empty())
      return folder_;
  }
  // The default is looked up once (it reads the desktop's settings) outside the lock, then kept
  // until another folder is set.
  std::string chosen = defaultFolder();
  std::lock_guard<std::mutex> lock(mutex_);
  // Looked at again because another thread may have set a folder while the lock was free; that one
  // wins over the default.
  if (folder_.empty())
    folder_ = chosen;
  return folder_;
}

// The caller holds mutex_. `chosen` fills in when the folder was reset to empty between the
// caller's folder() and its lock.
std::shared_ptr<MediaLibrary::Tracker> MediaLibrary::trackerLocked(const std::string &chosen) {
  if (tracker_)
    return tracker_;
  if (folder_.empty())
    folder_ = chosen;
  auto t = std::make_shared<Tracker>();
  t->root = folder_;
  // "/music//" becomes "/music", while a lone "/" is kept.
  while (t->root.size() > 1 && t->root.back() == '/')
    t->root.pop_back();
  t->library = std::static_pointer_cast<MediaLibrary>(shared_from_this());
  tracker_ = t;
  // The lambda's copy of the pointer keeps the tracker alive for as long as the thread runs, even
  // after the library let go of it.
  std::thread([t] { Tracker::run(t); }).detach();
  return t;
}

std::shared_ptr<MediaLibrary::Tracker> MediaLibrary::tracker() {
  // Called before locking, since folder() takes the same non-recursive mutex itself.
  std::string chosen = folder();
  std::lock_guard<std::mutex> lock(mutex_);
  return trackerLocked(chosen);
}

std::shared_ptr<const MediaLibrary::Index> MediaLibrary::current() {
  std::shared_ptr<Tracker> t = tracker();
  // Readers take the published index: the watch thread reads the changed files.
  if (auto last = t->published())
    return last;
  // Nothing is published yet, so callers queue here for the first scan. The check below lets those
  // who waited use the index another thread has just made.
  std::lock_guard<std::timed_mutex> l(t->scan);
  if (!t->published())
    t->bringUpToDate();
  return t->published();
}

MediaLibrary::WatchCounts MediaLibrary::watchCountsForTesting() {
  std::shared_ptr<Tracker> t = tracker();
  return {t->wakes.load(), t->walks.load()};
}

void MediaLibrary::refreshForTesting() {
  std::shared_ptr<Tracker> t = tracker();
  std::lock_guard<std::timed_mutex> l(t->scan);
  t->bringUpToDate();
}

std::vector<Ref<MediaItem>> MediaLibrary::items() { return current()->items; }

Ref<MediaItem> MediaLibrary::itemWithPersistentID(uint64_t persistentID) {
  auto index = current();
  if (auto it = index->byID.find(persistentID); it != index->byID.end())
    return it->second;
  return make<MediaItem>()->initWithPersistentID(persistentID);
}

std::vector<Ref<MediaItem>> MediaLibrary::itemsForReferences(const std::vector<SongReference> &references) {
  // One index serves the whole call, so all references are matched against the same state of the
  // folder.
  auto index = current();
  std::vector<Ref<MediaItem>> out;
  out.reserve(references.size());
  // Songs by their tags, made only when a reference misses its id.
  std::multimap<std::string, Ref<MediaItem>> byTags;
  auto tags = [](const std::string &title, const std::string &artist, const std::string &album) {
    // The null bytes keep the fields apart: "ab" with "c" and "a" with "bc" would otherwise give
    // the same key.
    return title + '\0' + artist + '\0' + album;
  };
  for (const SongReference &r : references) {
    if (auto it = index->byID.find(r.persistentID); it != index->byID.end()) {
      out.push_back(it->second);
      continue;
    }
    Ref<MediaItem> found;
    // A reference without a title is not searched by tags.
    if (!r.title.empty()) {
      if (byTags.empty())
        for (const auto &item : index->items)
          byTags.emplace(tags(item->title(), item->artist(), item->albumTitle()), item);
      auto [from, to] = byTags.equal_range(tags(r.title, r.artist, r.albumTitle));
      // The first song less than a second off is taken: 200.4 matches 201.3 but not 201.6.
      for (auto it = from; it != to && !found; ++it)
        if (std::abs(it->second->playbackDuration() - r.duration) < 1.0)
          found = it->second;
    }
    // A miss still adds an item, so results line up with the references one to one.
    out.push_back(found ? found : make<MediaItem>()->initWithPersistentID(r.persistentID));
  }
  return out;
}

double MediaLibrary::lastModifiedDate() { return current()->lastModified; }

bool MediaLibrary::isAvailable() { return current()->present; }

uint64_t MediaLibrary::persistentIDForRelativePath(const std::string &relativePath) {
  // FNV-1a over the path's bytes, kept to 63 bits so that it is a positive integer everywhere.
  uint64_t h = fnv1a(relativePath) & 0x7fffffffffffffffull;
  // A hash of 0 becomes 1, so no file gets the id that an unfilled SongReference carries.
  return h ? h : 1;
}

void MediaLibrary::beginGeneratingLibraryChangeNotifications() {
  std::string chosen = folder();
  std::lock_guard<std::mutex> lock(mutex_);
  // The first asker starts the watch, even if nobody has asked for songs yet; later ones are just
  // counted.
  if (generating_++ == 0)
    trackerLocked(chosen);
}

void MediaLibrary::endGeneratingLibraryChangeNotifications() {
  std::lock_guard<std::mutex> lock(mutex_);
  // A surplus call leaves the count at 0, and the tracker keeps running when the last asker goes.
  if (generating_ > 0)
    --generating_;
}

bool MediaLibrary::isGeneratingLibraryChangeNotifications() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return generating_ > 0;
}
