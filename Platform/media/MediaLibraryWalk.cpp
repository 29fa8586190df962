#include "Platform/media/MediaLibraryTracker.h"
#include "Platform/media/SongFiles.h"

#include <sys/inotify.h>
#include <sys/stat.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

namespace fs = std::filesystem;

using media_library::referenceSeconds;
using media_library::statPath;

namespace {

// Hidden files and folders (".thumbnails", ".DS_Store") are not part of the library.
bool isHidden(const fs::path &p) {
  std::string name = p.filename().string();
  return !name.empty() && name[0] == '.';
}

} // namespace

// Walks the folder `rel` (the top for "") and its subfolders, following links to folders:
// watches each folder, and keeps the audio files in `found`, with those new or changed since
// `old` in `toRead`. A folder met again (a link to a folder above it, two links to one folder)
// is walked only the first time.
void MediaLibrary::Tracker::walk(const std::string &rel, const std::map<std::string, Entry> &old,
                                 std::map<std::string, Entry> &found,
                                 std::vector<std::pair<std::string, std::string>> &toRead, double &latest) {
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
std::set<std::pair<dev_t, ino_t>> MediaLibrary::Tracker::foldersAbove(const std::string &rel) const {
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

void MediaLibrary::Tracker::forgetUnder(const std::string &rel) {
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

void MediaLibrary::Tracker::walkAll() {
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
void MediaLibrary::Tracker::apply(std::vector<Event> batch) {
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
void MediaLibrary::Tracker::bringUpToDate() {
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
