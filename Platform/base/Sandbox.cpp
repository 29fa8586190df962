#include "Platform/base/Sandbox.h"

#include "Platform/base/FileManager.h"
#include "Platform/base/Log.h"
#include "Platform/base/Settings.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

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

// What a folder elsewhere holds, copied into a folder of the home: folders and regular files
// only (a link or a pipe there is nothing of the program's).
void copyRealContents(const std::filesystem::path &from, const std::filesystem::path &to) {
  namespace fs = std::filesystem;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(from, fs::directory_options::skip_permission_denied, ec), end;
       !ec && it != end; it.increment(ec)) {
    std::error_code kind;
    fs::file_status st = it->symlink_status(kind);
    fs::path target = to / fs::relative(it->path(), from, kind);
    if (fs::is_directory(st))
      fs::create_directories(target, kind);
    else if (fs::is_regular_file(st))
      fs::copy_file(it->path(), target, kind);
  }
}

// The program's own folders are real folders of the home: one that is a link (to a folder
// elsewhere, where everything written there would go) is renamed aside ("Caches.link") and made
// anew with a copy of what it held, so that no alarm, setting or sound is lost, and a line says
// so. The link stays for whoever made it; what it names is left as it is.
void replaceLinkedFolders(const std::string &home) {
  for (const char *sub : {"/Documents", "/Library", "/Library/Caches", "/Library/Preferences", "/tmp"}) {
    std::string folder = home + sub;
    struct stat st;
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
      continue;
    std::string aside = folder + ".link";
    for (int n = 2; ::lstat(aside.c_str(), &st) == 0; ++n)
      aside = folder + ".link-" + std::to_string(n);
    if (::rename(folder.c_str(), aside.c_str()) != 0) {
      Log::line("home: " + std::string(sub + 1) +
                " is a link and cannot be renamed aside: " + std::strerror(errno));
      continue;
    }
    if (::mkdir(folder.c_str(), 0700) == 0)
      copyRealContents(aside, folder);
    Log::line("home: " + std::string(sub + 1) + " was a link; it is kept as " +
              aside.substr(home.size() + 1) +
              " and a folder of the home with a copy of what it held is made in its place");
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

std::string Sandbox::documentsDirectory() { return home() + "/Documents"; }
std::string Sandbox::libraryDirectory() { return home() + "/Library"; }
std::string Sandbox::cachesDirectory() { return home() + "/Library/Caches"; }
std::string Sandbox::tmpDirectory() { return home() + "/tmp"; }
std::string Sandbox::preferencesDirectory() { return home() + "/Library/Preferences"; }
