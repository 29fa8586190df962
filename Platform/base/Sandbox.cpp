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

// The bounds of what comes from a linked folder, so that the disk never fills with it: all its
// files (each within FileManager::kMostArrivingFile, none sparse) and the time the rest of them
// take after the start.
constexpr uint64_t kMostArrivingBytes = 128u << 20;
constexpr double kMostArrivalSeconds = 60;

// The program's own data files, by their path in the home: the stores and their journals, the
// property lists of Library and of its Preferences (the settings, the kept notifications), and
// the notes of rings in their folders. From a linked folder they come first and outside the
// budget: no alarm or setting is left behind for a cache.
bool isOwnDataFile(const std::string &inHome) {
  auto below = [&](const std::string &folder) -> std::string {
    if (inHome.compare(0, folder.size() + 1, folder + "/") != 0)
      return "";
    std::string name = inHome.substr(folder.size() + 1);
    return name.find('/') == std::string::npos ? name : "";
  };
  auto endsWith = [](const std::string &name, const char *end) {
    std::string e = end;
    return name.size() > e.size() && name.compare(name.size() - e.size(), e.size(), e) == 0;
  };
  std::string store = below("Documents"), library = below("Library"),
              preference = below("Library/Preferences");
  for (const char *journal : {".sqlite", ".sqlite-wal", ".sqlite-shm", ".sqlite-journal"})
    if (endsWith(store, journal))
      return true;
  if (endsWith(library, ".plist") || endsWith(preference, ".plist"))
    return true;
  // A note: "Library/<kept notifications>.rung-elsewhere/<name>".
  size_t slash = inHome.rfind('/');
  std::string folder = slash == std::string::npos ? "" : inHome.substr(0, slash);
  return folder.rfind("Library/", 0) == 0 && folder.find('/', 8) == std::string::npos &&
         endsWith(folder, ".rung-elsewhere");
}

struct LinkedFolder {
  std::string folder, name;
};

// The program's own folders are real folders of the home: one that is a link (to a folder
// elsewhere, where everything written there would go) is renamed aside ("Caches.link") and made
// anew, and a line says so. What it held comes in file by file (FileManager::beginArrival), each
// at its first use and the rest after the start, so that no alarm, setting or sound is lost and
// nothing waits on the whole; within bounds: half the room left on the home's disk, at most
// kMostArrivingBytes. The link stays for whoever made it; what it names is left as it is.
std::vector<LinkedFolder> replaceLinkedFolders(const std::string &home) {
  std::vector<LinkedFolder> linked;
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
    std::string name = aside.substr(home.size() + 1);
    Log::line("home: " + std::string(sub + 1) + " was a link; it is kept as " + name +
              " and a folder of the home is made in its place, where what it held comes");
    if (::mkdir(folder.c_str(), 0700) != 0)
      continue;
    struct statvfs disk;
    uint64_t room = ::statvfs(folder.c_str(), &disk) == 0 ? uint64_t(disk.f_bavail) * disk.f_frsize / 2 : 0;
    std::string inHome = sub + 1;
    FileManager::beginArrival(folder, aside, std::min(kMostArrivingBytes, room),
                              [inHome](const std::string &rel) { return isOwnDataFile(inHome + "/" + rel); });
    linked.push_back({folder, name});
  }
  return linked;
}

// The rest of each linked folder's files, on a thread of its own.
void finishArrivals(const std::vector<LinkedFolder> &linked) {
  for (const LinkedFolder &f : linked)
    detachNewThread(
        [f] {
          size_t left = FileManager::finishArrival(f.folder, kMostArrivalSeconds);
          if (left > 0)
            Log::line("home: " + std::to_string(left) + " files of " + f.name +
                      " were not copied (too large, sparse, or past the copy's bounds); they stay there");
        },
        "copy of a linked folder");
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
  std::vector<LinkedFolder> linked = replaceLinkedFolders(path);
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
  finishArrivals(linked);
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
