#include "Platform/base/Sandbox.h"

#include "Platform/base/FileManager.h"
#include "Platform/base/Log.h"
#include "Platform/base/RunLoop.h"
#include "Platform/base/Settings.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace {

std::mutex &homeLock() {
  static std::mutex m;
  return m;
}

std::string &homePath() {
  static std::string path;
  return path;
}

std::string defaultHome() {
  const char *xdg = std::getenv("XDG_DATA_HOME");
  if (xdg && *xdg)
    return std::string(xdg) + "/larkwave";
  const char *user = std::getenv("HOME");
  return std::string(user && *user ? user : "/tmp") + "/.local/share/larkwave";
}

// The home holds the user's alarms, recordings, settings and secrets: only its owner may enter
// it. A home that others could enter (one made by an earlier version) also has what is in it
// made private, once.
void makePrivate(const std::string &home) {
  struct stat st;
  if (::stat(home.c_str(), &st) != 0 || st.st_uid != ::geteuid())
    return;
  if ((st.st_mode & 077) == 0)
    return;
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::recursive_directory_iterator it(home, fs::directory_options::skip_permission_denied, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    std::error_code kind;
    if (it->is_symlink(kind))
      continue;
    fs::permissions(it->path(), fs::perms::group_all | fs::perms::others_all, fs::perm_options::remove, kind);
  }
  ::chmod(home.c_str(), st.st_mode & 0700);
}

// The bounds of the copy of a linked folder's files, so that the disk never fills with it: each
// file, all of them, and the time. What the start needs (the settings, the store, the lists, the
// kept notifications: small files) is copied before it goes on, within a short time; the larger
// files (recordings, pictures) after it, on a thread of their own.
constexpr uint64_t kMostCopiedFile = 32u << 20;
constexpr uint64_t kMostCopiedBytes = 128u << 20;
constexpr size_t kMostCopiedEntries = 20000;
constexpr uint64_t kMostStartFile = 1u << 20;
constexpr uint64_t kMostStartBytes = 16u << 20;
constexpr auto kMostStartTime = std::chrono::seconds(2);
constexpr auto kMostLaterTime = std::chrono::seconds(60);

struct CopiedFile {
  uint64_t size;
  std::filesystem::path from, to;
};

// Copies the files in their order through the one reader and the one writer while the budget and
// the time last; a file left out is counted. With keepExisting a file the program has made at the
// name meanwhile stays as it is.
size_t copyFiles(const std::vector<CopiedFile> &files, uint64_t &budget,
                 std::chrono::steady_clock::time_point until, bool keepExisting,
                 std::vector<CopiedFile> *notCopied) {
  size_t left = 0;
  for (const CopiedFile &f : files) {
    if (f.size > budget || std::chrono::steady_clock::now() >= until) {
      if (notCopied)
        notCopied->push_back(f);
      else
        ++left;
      continue;
    }
    struct stat st;
    if (keepExisting && ::lstat(f.to.c_str(), &st) == 0)
      continue;
    FileManager::FileRead read = FileManager::readFile(f.from.string(), kMostCopiedFile);
    if (read.outcome != FileManager::ReadOutcome::read ||
        !FileManager::writeDataAtomically(f.to.string(), read.data)) {
      ++left;
      continue;
    }
    budget -= std::min<uint64_t>(budget, read.data.size());
  }
  return left;
}

// What a folder elsewhere holds, copied into the folder of the home made in its place: folders and
// regular files only (a link or a pipe there is nothing of the program's), the smallest first, and
// within bounds: a file larger than kMostCopiedFile, a sparse one (fewer bytes on the disk than it
// holds: a copy would write them all), and whatever would take the copy past kMostCopiedBytes,
// half the room left on the home's disk or its time stays where it is, which the link still
// names; a line says how many (`name` is the folder kept aside).
void copyRealContents(const std::filesystem::path &from, const std::filesystem::path &to,
                      const std::string &name) {
  namespace fs = std::filesystem;
  auto startUntil = std::chrono::steady_clock::now() + kMostStartTime;
  std::vector<CopiedFile> now, later;
  size_t left = 0;
  std::error_code ec;
  size_t seen = 0;
  for (fs::recursive_directory_iterator it(from, fs::directory_options::skip_permission_denied, ec), end;
       !ec && it != end && seen < kMostCopiedEntries && std::chrono::steady_clock::now() < startUntil;
       it.increment(ec), ++seen) {
    struct stat st;
    if (::lstat(it->path().c_str(), &st) != 0)
      continue;
    std::error_code kind;
    fs::path target = to / fs::relative(it->path(), from, kind);
    uint64_t size = uint64_t(st.st_size);
    if (S_ISDIR(st.st_mode))
      FileManager::createDirectory(target.string(), true);
    else if (!S_ISREG(st.st_mode))
      continue;
    else if (size > kMostCopiedFile || uint64_t(st.st_blocks) * 512 + 65536 < size)
      ++left;
    else
      (size <= kMostStartFile ? now : later).push_back({size, it->path(), target});
  }
  auto smallestFirst = [](const CopiedFile &a, const CopiedFile &b) { return a.size < b.size; };
  std::sort(now.begin(), now.end(), smallestFirst);
  struct statvfs disk;
  uint64_t room = ::statvfs(to.c_str(), &disk) == 0 ? uint64_t(disk.f_bavail) * disk.f_frsize / 2 : 0;
  uint64_t budget = std::min(kMostCopiedBytes, room);
  uint64_t startBudget = std::min(kMostStartBytes, budget), startGiven = startBudget;
  left += copyFiles(now, startBudget, startUntil, false, &later);
  budget -= startGiven - startBudget;
  auto tell = [name](size_t count) {
    if (count > 0)
      Log::line("home: " + std::to_string(count) + " files of " + name +
                " were not copied (too large, sparse, or past the copy's bounds); they stay there");
  };
  if (later.empty())
    return tell(left);
  std::sort(later.begin(), later.end(), smallestFirst);
  detachNewThread(
      [later = std::move(later), budget, left, tell]() mutable {
        tell(left +
             copyFiles(later, budget, std::chrono::steady_clock::now() + kMostLaterTime, true, nullptr));
      },
      "copy of a linked folder");
}

// The program's own folders are real folders of the home: one that is a link (to a folder
// elsewhere, where everything written there would go) is renamed aside ("Caches.link") and made
// anew with a copy of what it held, so that no alarm, setting or sound is lost, and a line says
// so. The link stays for whoever made it; what it names is left as it is.
void replaceLinkedFolders(const std::string &home) {
  for (const char *sub : {"/Documents", "/Library", "/Library/Caches", "/Library/Preferences", "/tmp"}) {
    std::string folder = home + sub, error;
    std::optional<std::string> moved = FileManager::moveLinkAside(folder, &error);
    if (!moved) {
      Log::line("home: " + std::string(sub + 1) + " is a link and cannot be renamed aside: " + error);
      continue;
    }
    if (moved->empty())
      continue;
    const std::string &aside = *moved;
    Log::line("home: " + std::string(sub + 1) + " was a link; it is kept as " +
              aside.substr(home.size() + 1) +
              " and a folder of the home with a copy of what it held is made in its place");
    if (::mkdir(folder.c_str(), 0700) == 0)
      copyRealContents(aside, folder, aside.substr(home.size() + 1));
  }
}

} // namespace

std::string Sandbox::pathForHome(const std::string &dir) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(dir.empty() ? defaultHome() : dir, ec);
  if (ec)
    return "";
  // The home is its real path: a folder reached by two paths (a link on the way, a relative and
  // an absolute path) is one home, with one lock, one hand-over and one set of units.
  std::filesystem::path real = std::filesystem::weakly_canonical(p, ec);
  std::string path = (ec ? p.lexically_normal() : real).string();
  while (path.size() > 1 && path.back() == '/')
    path.pop_back();
  return path;
}

std::string Sandbox::homeIdentity(const std::string &path) {
  struct stat st;
  if (path.empty() || ::stat(path.c_str(), &st) != 0)
    return "";
  // FNV-1a over the device and the inode.
  uint64_t h = 1469598103934665603ull;
  for (uint64_t v : {uint64_t(st.st_dev), uint64_t(st.st_ino)})
    for (int i = 0; i < 8; ++i) {
      h ^= (v >> (8 * i)) & 0xff;
      h *= 1099511628211ull;
    }
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
  return std::string(buf).substr(0, 12);
}

bool Sandbox::setHome(const std::string &dir) {
  std::string path = pathForHome(dir);
  if (path.empty())
    return false;
  replaceLinkedFolders(path);
  bool ok = true;
  for (const char *sub : {"/Documents", "/Library/Caches", "/Library/Preferences", "/tmp"})
    ok = FileManager::createDirectory(path + sub, true) && ok;
  makePrivate(path);
  {
    std::lock_guard<std::mutex> guard(homeLock());
    homePath() = path;
  }
  // A run that ended between writing a file and renaming it into place left its temporary file.
  FileManager::removeStaleTemporaryFiles(path);
  Settings::standard().setStorePath(path + "/Library/Preferences/settings.plist");
  Settings::standard().load();
  return ok;
}

std::string Sandbox::home() {
  {
    std::lock_guard<std::mutex> guard(homeLock());
    if (!homePath().empty())
      return homePath();
  }
  setHome(defaultHome());
  std::lock_guard<std::mutex> guard(homeLock());
  return homePath();
}

bool Sandbox::hasHome() {
  std::lock_guard<std::mutex> guard(homeLock());
  return !homePath().empty();
}

FileManager::Links Sandbox::linksAt(const std::string &path) {
  std::string prefix;
  {
    std::lock_guard<std::mutex> guard(homeLock());
    prefix = homePath().empty() ? "" : homePath() + "/";
  }
  bool inHome = !prefix.empty() && path.compare(0, prefix.size(), prefix) == 0;
  return inHome ? FileManager::Links::refuse : FileManager::Links::follow;
}

std::string Sandbox::documentsDirectory() { return home() + "/Documents"; }
std::string Sandbox::libraryDirectory() { return home() + "/Library"; }
std::string Sandbox::cachesDirectory() { return home() + "/Library/Caches"; }
std::string Sandbox::tmpDirectory() { return home() + "/tmp"; }
std::string Sandbox::preferencesDirectory() { return home() + "/Library/Preferences"; }
