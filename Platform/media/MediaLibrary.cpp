#include "Platform/media/MediaLibrary.h"

#include "Platform/base/BuildSettings.h"
#include "Platform/base/EventWait.h"
#include "Platform/base/FileManager.h"
#include "Platform/base/Hash.h"
#include "Platform/base/NotificationCenter.h"
#include "Platform/base/RunLoop.h"
#include "Platform/media/SongFiles.h"
#include "Platform/media/UserDirs.h"

#include <sys/inotify.h>
#include <sys/stat.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <thread>
#include <unordered_map>

namespace fs = std::filesystem;

namespace {

double referenceSeconds(const struct timespec &t) {
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9 - Clock::kUnixToReference;
}

bool statPath(const std::string &path, struct stat &st) { return ::stat(path.c_str(), &st) == 0; }

// Hidden files and folders (".thumbnails", ".DS_Store") are not part of the library.
bool isHidden(const fs::path &p) {
  std::string name = p.filename().string();
  return !name.empty() && name[0] == '.';
}

} // namespace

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

  Tracker() { inotifyFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC); }
  ~Tracker() {
    if (inotifyFd >= 0)
      ::close(inotifyFd);
  }

  std::shared_ptr<const Index> published() {
    std::lock_guard<std::mutex> l(indexLock);
    return index;
  }

  void wake() { waits.wake(); }

  // Moves what the folder said into `events`; true when there was something.
  bool drainLocked() {
    bool any = false;
    alignas(struct inotify_event) char buf[16384];
    ssize_t n;
    while (inotifyFd >= 0 && (n = ::read(inotifyFd, buf, sizeof buf)) > 0) {
      for (char *at = buf; at < buf + n;) {
        auto *e = reinterpret_cast<struct inotify_event *>(at);
        at += sizeof(struct inotify_event) + e->len;
        if (e->mask & IN_Q_OVERFLOW) {
          any = overflow = true;
          continue;
        }
        std::string name = e->len ? std::string(e->name) : std::string();
        if ((aboveWd >= 0 && e->wd == aboveWd) || retired.count(e->wd)) {
          // The folder above a missing one tells of every name made in it: only the way down
          // (or the folder itself) is news.
          if (e->mask & IN_IGNORED)
            retired.erase(e->wd);
          if (e->wd == aboveWd && (name.empty() || name == aboveNext))
            any = aboveSaid = true;
          continue;
        }
        any = true;
        events.push_back({e->wd, e->mask, std::move(name)});
      }
    }
    return any;
  }

  // Walks the folder `rel` (the top for "") and its subfolders, following links to folders:
  // watches each folder, and keeps the audio files in `found`, with those new or changed since
  // `old` in `toRead`. A folder met again (a link to a folder above it, two links to one folder)
  // is walked only the first time.
  void walk(const std::string &rel, const std::map<std::string, Entry> &old,
            std::map<std::string, Entry> &found, std::vector<std::pair<std::string, std::string>> &toRead,
            double &latest) {
    std::string top = rel.empty() ? root : root + "/" + rel;
    struct stat st;
    if (!statPath(top, st) || !S_ISDIR(st.st_mode))
      return;
    latest = std::max(latest, referenceSeconds(st.st_mtim));
    watchFolder(rel);
    std::set<std::pair<dev_t, ino_t>> visited = foldersAbove(rel);
    std::error_code ec;
    fs::recursive_directory_iterator it(
        top, fs::directory_options::skip_permission_denied | fs::directory_options::follow_directory_symlink,
        ec),
        end;
    for (; !ec && it != end; it.increment(ec)) {
      const fs::path &p = it->path();
      if (isHidden(p)) {
        if (it->is_directory(ec))
          it.disable_recursion_pending();
        continue;
      }
      if (!statPath(p.string(), st))
        continue;
      std::string inner = p.string().substr(root.size() + 1);
      if (S_ISDIR(st.st_mode)) {
        if (!visited.insert({st.st_dev, st.st_ino}).second) {
          it.disable_recursion_pending();
          continue;
        }
        latest = std::max(latest, referenceSeconds(st.st_mtim));
        watchFolder(inner);
        continue;
      }
      // Only regular files are opened: a pipe or a device would block the reader.
      if (!S_ISREG(st.st_mode) || !SongFiles::isSongFileName(p.filename().string()))
        continue;
      double mtime = referenceSeconds(st.st_mtim);
      latest = std::max(latest, mtime);
      Entry e;
      e.size = uintmax_t(st.st_size);
      e.mtime = mtime;
      auto was = old.find(inner);
      if (was != old.end() && was->second.size == e.size && was->second.mtime == e.mtime)
        e.item = was->second.item;
      else
        toRead.emplace_back(inner, p.string());
      found[inner] = std::move(e);
    }
  }

  // The folders from the top down to `rel`, itself included.
  std::set<std::pair<dev_t, ino_t>> foldersAbove(const std::string &rel) const {
    std::set<std::pair<dev_t, ino_t>> out;
    std::string path = root;
    struct stat st;
    if (statPath(path, st))
      out.insert({st.st_dev, st.st_ino});
    for (const auto &part : fs::path(rel)) {
      path += "/" + part.string();
      if (statPath(path, st))
        out.insert({st.st_dev, st.st_ino});
    }
    return out;
  }

  void watchFolder(const std::string &rel) {
    if (inotifyFd < 0)
      return;
    int wd = ::inotify_add_watch(inotifyFd, (rel.empty() ? root : root + "/" + rel).c_str(), kMask);
    if (wd >= 0)
      folders[wd] = rel;
    else if (rel.empty())
      walkAgain = true; // no events for the top: every look walks it
  }

  void forgetUnder(const std::string &rel) {
    auto under = [&](const std::string &p) { return p == rel || p.rfind(rel + "/", 0) == 0; };
    for (auto it = files.begin(); it != files.end();)
      it = under(it->first) ? files.erase(it) : std::next(it);
    for (auto it = folders.begin(); it != folders.end();) {
      if (under(it->second)) {
        ::inotify_rm_watch(inotifyFd, it->first);
        it = folders.erase(it);
      } else {
        ++it;
      }
    }
  }

  void unwatchAbove() {
    std::lock_guard<std::mutex> l(eventsLock);
    if (aboveWd >= 0 && ::inotify_rm_watch(inotifyFd, aboveWd) == 0)
      retired.insert(aboveWd);
    aboveWd = -1;
    aboveNext.clear();
  }

  enum class Above { Watched, Unwatchable, Changed };
  // For a missing folder: watches the nearest folder above it that exists, so that the watch
  // thread looks again only when the next name on the way down is made or moved in there, or
  // when that folder goes. Unwatchable when the way down cannot be followed with a watch (no
  // inotify or no watch left, a folder that cannot be searched, a link that leads nowhere, a
  // relative path); Changed when the way down changed while the watch was being set.
  Above watchAbove() {
    std::string up = root, next;
    struct stat st;
    while (!statPath(up, st)) {
      size_t slash = up.rfind('/');
      if ((errno != ENOENT && errno != ENOTDIR) || ::lstat(up.c_str(), &st) == 0 ||
          slash == std::string::npos) {
        unwatchAbove();
        return Above::Unwatchable;
      }
      next = up.substr(slash + 1);
      up = slash == 0 ? "/" : up.substr(0, slash);
    }
    if (next.empty())
      return Above::Changed; // the folder is there now
    int wd = inotifyFd < 0 ? -1 : ::inotify_add_watch(inotifyFd, up.c_str(), kAboveMask);
    if (wd < 0) {
      unwatchAbove();
      return Above::Unwatchable;
    }
    {
      std::lock_guard<std::mutex> l(eventsLock);
      if (aboveWd >= 0 && aboveWd != wd && ::inotify_rm_watch(inotifyFd, aboveWd) == 0)
        retired.insert(aboveWd);
      aboveWd = wd;
      aboveNext = next;
    }
    // A name made before the watch stood says nothing: look at it once more.
    return ::lstat((up + "/" + next).c_str(), &st) == 0 ? Above::Changed : Above::Watched;
  }

  void walkAll() {
    struct stat st;
    walked = true;
    walkAgain = inotifyFd < 0;
    ++walks;
    for (const auto &[wd, rel] : folders)
      ::inotify_rm_watch(inotifyFd, wd);
    folders.clear();
    for (int round = 0;; ++round) {
      bool exists = statPath(root, st);
      if (exists && S_ISDIR(st.st_mode) && ::access(root.c_str(), R_OK | X_OK) == 0)
        break;
      // The folder is gone (or never was, or cannot be read): the change is the one of the
      // folder above it. A missing folder is waited for with a watch on the nearest folder
      // above it; where none can be made, each look checks again.
      fs::path up = fs::path(root).parent_path();
      while (!up.empty() && !statPath(up.string(), st))
        up = up.parent_path() == up ? fs::path() : up.parent_path();
      files.clear();
      present = false;
      lastModified = up.empty() ? 0 : referenceSeconds(st.st_mtim);
      Above above = exists ? Above::Unwatchable : watchAbove();
      if (exists)
        unwatchAbove();
      if (above == Above::Changed && round < 8)
        continue;
      walkAgain = above != Above::Watched;
      return;
    }
    unwatchAbove();
    present = true;
    std::map<std::string, Entry> found;
    std::vector<std::pair<std::string, std::string>> toRead;
    double latest = 0;
    walk("", files, found, toRead, latest);
    auto read = SongFiles::read(toRead);
    for (size_t i = 0; i < toRead.size(); ++i)
      found[toRead[i].first].item = read[i];
    files = std::move(found);
    lastModified = latest;
  }

  // Looks again at the paths the events name.
  void apply(std::vector<Event> batch) {
    std::set<std::string> paths;
    struct stat st;
    for (const Event &e : batch) {
      if (e.mask & IN_IGNORED) {
        folders.erase(e.wd);
        continue;
      }
      auto folder = folders.find(e.wd);
      if (folder == folders.end())
        continue;
      if ((e.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_ATTRIB)) && e.name.empty()) {
        if (folder->second.empty())
          walkAgain = true; // the whole library went, or may not be readable any more
        continue;
      }
      std::string dir = folder->second.empty() ? root : root + "/" + folder->second;
      if (statPath(dir, st))
        lastModified = std::max(lastModified, referenceSeconds(st.st_mtim));
      if (!e.name.empty() && e.name[0] != '.')
        paths.insert(folder->second.empty() ? e.name : folder->second + "/" + e.name);
    }
    std::vector<std::pair<std::string, std::string>> toRead;
    for (const std::string &rel : paths) {
      std::string path = root + "/" + rel;
      bool exists = statPath(path, st);
      if (exists && S_ISREG(st.st_mode) && SongFiles::isSongFileName(fs::path(rel).filename().string())) {
        double mtime = referenceSeconds(st.st_mtim);
        lastModified = std::max(lastModified, mtime);
        auto [it, added] = files.try_emplace(rel);
        Entry &e = it->second;
        if (added || e.size != uintmax_t(st.st_size) || e.mtime != mtime) {
          e.size = uintmax_t(st.st_size);
          e.mtime = mtime;
          toRead.emplace_back(rel, path);
        }
        continue;
      }
      std::map<std::string, Entry> old;
      for (auto it = files.lower_bound(rel); it != files.end() && it->first.rfind(rel, 0) == 0; ++it)
        old.insert(*it);
      forgetUnder(rel);
      if (exists && S_ISDIR(st.st_mode)) {
        std::map<std::string, Entry> found;
        double latest = lastModified;
        walk(rel, old, found, toRead, latest);
        lastModified = latest;
        files.insert(found.begin(), found.end());
      }
    }
    auto read = SongFiles::read(toRead);
    for (size_t i = 0; i < toRead.size(); ++i)
      if (auto it = files.find(toRead[i].first); it != files.end())
        it->second.item = read[i];
  }

  // Under `scan`: applies what is known of the folder's changes and publishes the result.
  void bringUpToDate() {
    std::vector<Event> batch;
    bool again;
    {
      std::lock_guard<std::mutex> l(eventsLock);
      if (drainLocked())
        seen = true;
      batch.swap(events);
      again = overflow || walkAgain || !walked || aboveSaid;
      overflow = aboveSaid = false;
    }
    if (seen)
      wake();
    if (!again && !batch.empty())
      apply(std::move(batch)); // may find that the whole folder went
    else if (!again && published())
      return;
    if (again || walkAgain)
      walkAll();
    auto next = std::make_shared<Index>();
    next->present = present;
    next->lastModified = lastModified;
    for (const auto &[rel, entry] : files) {
      if (!entry.item)
        continue;
      next->items.push_back(entry.item);
      next->byID.emplace(entry.item->persistentID(), entry.item);
    }
    std::lock_guard<std::mutex> l(indexLock);
    index = std::move(next);
  }

  // The watch thread: makes the first scan, then queues the folder's events and, 0.2 s after the
  // last one, applies them and tells the askers; it sleeps in between.
  static void run(const std::shared_ptr<Tracker> &t) {
    {
      // The first scan is made here, so that whoever asked first waits for this thread rather
      // than reading the folder on its own (the main thread).
      std::lock_guard<std::timed_mutex> l(t->scan);
      if (!t->published())
        t->bringUpToDate();
    }
    bool pending = false;
    auto last = std::chrono::steady_clock::now();
    for (;;) {
      // Where no watch can be made (on the top, or for a missing top on the folder above it) it
      // looks again every second, as if the folder had said something.
      int timeout = t->walkAgain ? 1000 : -1;
      if (pending) {
        auto waited = std::chrono::steady_clock::now() - last;
        timeout =
            std::max(0, int(200 - std::chrono::duration_cast<std::chrono::milliseconds>(waited).count()));
      }
      EventWait::Result woke = t->waits.wait({t->inotifyFd}, timeout);
      if (woke.stopped)
        break;
      if (woke.failed) {
        // Nothing was waited for: the folder is looked at again after a second, as with no watch.
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        woke.timedOut = true;
      }
      if (woke.woken || woke.ready) {
        if (woke.readable(0)) {
          std::lock_guard<std::mutex> l(t->eventsLock);
          if (t->drainLocked())
            t->seen = true;
        }
        if (t->seen.exchange(false)) {
          pending = true;
          last = std::chrono::steady_clock::now();
        }
        ++t->wakes; // counted once what woke it is taken
        continue;
      }
      if (woke.timedOut && !pending) {
        // The look again: news only when the folder came or went, or changed meanwhile.
        std::shared_ptr<const Index> before = t->published();
        std::lock_guard<std::timed_mutex> l(t->scan);
        t->bringUpToDate();
        ++t->wakes;
        std::shared_ptr<const Index> after = t->published();
        pending = before && after &&
                  (before->present != after->present || before->lastModified != after->lastModified ||
                   before->items.size() != after->items.size());
        if (!pending)
          continue;
      }
      if (pending && woke.timedOut) {
        pending = false;
        {
          std::lock_guard<std::timed_mutex> l(t->scan);
          t->bringUpToDate();
        }
        t->seen = false;
        Weak<MediaLibrary> weak = t->library;
        RunLoop::main().post([weak] {
          if (auto lib = weak.lock(); lib && lib->isGeneratingLibraryChangeNotifications())
            NotificationCenter::defaultCenter().post(kMediaLibraryDidChangeNotification, lib);
        });
      }
    }
  }
};
Ref<MediaLibrary> MediaLibrary::defaultMediaLibrary() {
  // Made once and kept to the end of the process (its watcher may still be running then).
  static Ref<MediaLibrary> *instance = new Ref<MediaLibrary>(make<MediaLibrary>());
  return *instance;
}

MediaLibrary::~MediaLibrary() {
  if (tracker_) {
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
  if (!xdg.empty() && xdg != homeDir && xdg != homeDir + "/")
    return xdg;
  return homeDir.empty() ? std::string() : homeDir + "/Music";
}

void MediaLibrary::setFolder(const std::string &folder) {
  std::lock_guard<std::mutex> lock(mutex_);
  folder_ = folder;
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
  if (folder_.empty())
    folder_ = chosen;
  return folder_;
}

std::shared_ptr<MediaLibrary::Tracker> MediaLibrary::trackerLocked(const std::string &chosen) {
  if (tracker_)
    return tracker_;
  if (folder_.empty())
    folder_ = chosen;
  auto t = std::make_shared<Tracker>();
  t->root = folder_;
  while (t->root.size() > 1 && t->root.back() == '/')
    t->root.pop_back();
  t->library = std::static_pointer_cast<MediaLibrary>(shared_from_this());
  tracker_ = t;
  std::thread([t] { Tracker::run(t); }).detach();
  return t;
}

std::shared_ptr<MediaLibrary::Tracker> MediaLibrary::tracker() {
  std::string chosen = folder();
  std::lock_guard<std::mutex> lock(mutex_);
  return trackerLocked(chosen);
}

std::shared_ptr<const MediaLibrary::Index> MediaLibrary::current() {
  std::shared_ptr<Tracker> t = tracker();
  // Readers take the published index: the watch thread reads the changed files.
  if (auto last = t->published())
    return last;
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
  auto index = current();
  std::vector<Ref<MediaItem>> out;
  out.reserve(references.size());
  // Songs by their tags, made only when a reference misses its id.
  std::multimap<std::string, Ref<MediaItem>> byTags;
  auto tags = [](const std::string &title, const std::string &artist, const std::string &album) {
    return title + '\0' + artist + '\0' + album;
  };
  for (const SongReference &r : references) {
    if (auto it = index->byID.find(r.persistentID); it != index->byID.end()) {
      out.push_back(it->second);
      continue;
    }
    Ref<MediaItem> found;
    if (!r.title.empty()) {
      if (byTags.empty())
        for (const auto &item : index->items)
          byTags.emplace(tags(item->title(), item->artist(), item->albumTitle()), item);
      auto [from, to] = byTags.equal_range(tags(r.title, r.artist, r.albumTitle));
      for (auto it = from; it != to && !found; ++it)
        if (std::abs(it->second->playbackDuration() - r.duration) < 1.0)
          found = it->second;
    }
    out.push_back(found ? found : make<MediaItem>()->initWithPersistentID(r.persistentID));
  }
  return out;
}

double MediaLibrary::lastModifiedDate() { return current()->lastModified; }

bool MediaLibrary::isAvailable() { return current()->present; }

uint64_t MediaLibrary::persistentIDForRelativePath(const std::string &relativePath) {
  // FNV-1a over the path's bytes, kept to 63 bits so that it is a positive integer everywhere.
  uint64_t h = fnv1a(relativePath) & 0x7fffffffffffffffull;
  return h ? h : 1;
}

void MediaLibrary::beginGeneratingLibraryChangeNotifications() {
  std::string chosen = folder();
  std::lock_guard<std::mutex> lock(mutex_);
  if (generating_++ == 0)
    trackerLocked(chosen);
}

void MediaLibrary::endGeneratingLibraryChangeNotifications() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (generating_ > 0)
    --generating_;
}

bool MediaLibrary::isGeneratingLibraryChangeNotifications() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return generating_ > 0;
}
