// The files of a folder of the home that still lie where a link had it (FileManager::beginArrival):
// each comes in alone at its first use, the rest on the arrival's own thread.
#include "Platform/base/FileManagerArrival.h"

#include "Platform/base/FileManager.h"
#include "Platform/base/Log.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr size_t kMostArrivingEntries = 20000;
// How long a use waits for its file while another thread brings it in: a source that stopped
// answering (a share gone away) holds that thread, never the use.
constexpr auto kMostWaitForFile = std::chrono::seconds(3);

struct Arrival {
  std::string folder, from;
  std::mutex lock;
  std::condition_variable settledOne;
  // Paths below the folder that are settled: brought in, refused, or the program's own (written,
  // removed, moved there); and folders whose every path is.
  std::set<std::string> settled, settledFolders;
  std::set<std::string> inHand; // being brought in now
  std::set<std::string> stuck;  // in hand for longer than a use waits
  // The program's own data files that could not come: never made anew in the home.
  std::set<std::string> refusedOwn;
  std::function<bool(const std::string &)> own; // the program's own data files, outside the budget
  uint64_t budget = 0;
  size_t left = 0; // files refused
  bool ended = false;

  bool settledLocked(const std::string &rel) const {
    if (ended || settled.count(rel) || settledFolders.count(""))
      return true;
    for (size_t at = rel.find('/');; at = rel.find('/', at + 1)) {
      if (settledFolders.count(rel.substr(0, at)))
        return true;
      if (at == std::string::npos)
        return false;
    }
  }
  bool inHandBelowLocked(const std::string &rel) const {
    return std::any_of(inHand.begin(), inHand.end(), [&](const std::string &held) {
      return rel.empty() || held == rel || held.compare(0, rel.size() + 1, rel + "/") == 0;
    });
  }
};

std::atomic<int> arrivingCount{0};

std::mutex &arrivalsLock() {
  static std::mutex m;
  return m;
}

std::vector<std::shared_ptr<Arrival>> &arrivals() {
  static std::vector<std::shared_ptr<Arrival>> list;
  return list;
}

std::string normalized(const std::string &path) {
  std::string p = fs::path(path).lexically_normal().string();
  while (p.size() > 1 && p.back() == '/')
    p.pop_back();
  return p;
}

// The arrival that path lies in, and the path below its folder ("" for the folder itself).
std::shared_ptr<Arrival> arrivalOf(const std::string &path, std::string &rel) {
  if (arrivingCount.load() == 0 || path.empty() || path[0] != '/')
    return nullptr;
  std::string p = normalized(path);
  std::lock_guard<std::mutex> guard(arrivalsLock());
  for (const auto &a : arrivals()) {
    if (p == a->folder) {
      rel.clear();
      return a;
    }
    if (p.size() > a->folder.size() && p.compare(0, a->folder.size(), a->folder) == 0 &&
        p[a->folder.size()] == '/') {
      rel = p.substr(a->folder.size() + 1);
      return a;
    }
  }
  return nullptr;
}

// A descriptor of rel below base (base itself for ""), with no link followed below base; the
// last step opened with lastFlags.
int openBelow(const std::string &base, const std::string &rel, int lastFlags) {
  int dir = FileManager::openFolder(base);
  for (size_t at = 0; dir >= 0 && !rel.empty();) {
    size_t slash = rel.find('/', at);
    bool last = slash == std::string::npos;
    std::string part = rel.substr(at, last ? std::string::npos : slash - at);
    int next = ::openat(dir, part.c_str(),
                        (last ? lastFlags : O_RDONLY | O_DIRECTORY | O_NONBLOCK) | O_NOFOLLOW | O_CLOEXEC);
    ::close(dir);
    dir = next;
    if (last)
      break;
    at = slash + 1;
  }
  return dir;
}

// A file that may come: regular, within the bound, holding on the disk the bytes it reads as.
bool arrivable(const struct stat &st) {
  return S_ISREG(st.st_mode) && uint64_t(st.st_size) <= FileManager::kMostArrivingFile &&
         uint64_t(st.st_blocks) * 512 + 65536 >= uint64_t(st.st_size);
}

// What lies at rel below the arrival's source, unfollowed; false when nothing that may come.
bool lookBelow(const Arrival &a, const std::string &rel, struct stat &st) {
  size_t slash = rel.rfind('/');
  std::string parent = slash == std::string::npos ? "" : rel.substr(0, slash);
  std::string name = slash == std::string::npos ? rel : rel.substr(slash + 1);
  int dir = openBelow(a.from, parent, O_RDONLY | O_DIRECTORY | O_NONBLOCK);
  if (dir < 0)
    return false;
  bool found = rel.empty() ? ::fstat(dir, &st) == 0 : ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  ::close(dir);
  return found && (S_ISDIR(st.st_mode) || arrivable(st));
}

enum class Brought { nothing, folder, copied, refused };

// Copies the file at rel into the folder through the one reader's rules and the one writer.
Brought bringIn(Arrival &a, const std::string &rel) {
  int fd = openBelow(a.from, rel, O_RDONLY | O_NONBLOCK);
  if (fd < 0)
    return Brought::nothing;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    // A folder comes with its files; a pipe or a device never.
    return S_ISDIR(st.st_mode) ? Brought::folder : Brought::nothing;
  }
  std::string to = a.folder + "/" + rel;
  struct stat there;
  if (::lstat(to.c_str(), &there) == 0) {
    ::close(fd);
    return Brought::nothing; // the program's own file is there
  }
  uint64_t size = uint64_t(st.st_size);
  bool fits = arrivable(st);
  if (fits && !(a.own && a.own(rel))) {
    std::lock_guard<std::mutex> guard(a.lock);
    fits = size <= a.budget;
    if (fits)
      a.budget -= size;
  }
  if (!fits) {
    ::close(fd);
    return Brought::refused;
  }
  Data data;
  data.reserve(size_t(size));
  uint8_t buf[65536];
  bool ok = true;
  for (;;) {
    ssize_t r = ::read(fd, buf, sizeof buf);
    if (r < 0 && errno == EINTR)
      continue;
    if (r <= 0) {
      ok = r == 0;
      break;
    }
    if (data.size() + size_t(r) > size) {
      ok = false; // it grew while read: not this copy's to take
      break;
    }
    data.insert(data.end(), buf, buf + r);
  }
  ::close(fd);
  {
    // Settled meanwhile (the program wrote or removed its own file there, or a wait for this
    // one gave up): not replaced.
    std::lock_guard<std::mutex> guard(a.lock);
    if (!a.ended && a.settledLocked(rel))
      return Brought::nothing;
  }
  size_t slash = to.rfind('/');
  if (!ok || !FileManager::createDirectory(to.substr(0, slash), true) || !arrivalWrite(to, data))
    return Brought::refused;
  return Brought::copied;
}

// 0 when the home holds what there is of rel; ENOENT when it is to be answered as not there, EIO
// when an open of it must fail (one of the program's own files that could not come, which a new
// empty one must never replace).
int settleRead(Arrival &a, const std::string &rel, bool waitForever = false) {
  std::unique_lock<std::mutex> lk(a.lock);
  // Settled meanwhile by the program's own write there, or no longer in another's hand.
  auto notHeld = [&] { return a.settledLocked(rel) || !a.inHand.count(rel); };
  if (waitForever)
    a.settledOne.wait(lk, notHeld);
  else if (a.stuck.count(rel) ? !notHeld() : !a.settledOne.wait_for(lk, kMostWaitForFile, notHeld)) {
    // Given up on once: later uses answer at once.
    bool told = !a.stuck.insert(rel).second;
    lk.unlock();
    if (!told)
      Log::line("home: " + a.folder + "/" + rel + " did not come in within " +
                std::to_string(kMostWaitForFile.count()) +
                " s from where the link had it; it is used as not there");
    return a.own && a.own(rel) ? EIO : ENOENT;
  }
  if (a.settledLocked(rel))
    return a.refusedOwn.count(rel) ? EIO : 0;
  a.inHand.insert(rel);
  lk.unlock();
  Brought brought = bringIn(a, rel);
  lk.lock();
  a.inHand.erase(rel);
  if (brought != Brought::folder)
    a.settled.insert(rel);
  bool refusedOwn = brought == Brought::refused && a.own && a.own(rel);
  if (brought == Brought::refused)
    ++a.left;
  if (refusedOwn)
    a.refusedOwn.insert(rel);
  a.settledOne.notify_all();
  lk.unlock();
  if (refusedOwn)
    Log::line("home: " + a.folder + "/" + rel +
              " could not be copied in from where the link had it (too large, sparse, or no room on the "
              "disk); it stays there and is not opened, so that no empty one takes its place");
  return refusedOwn ? EIO : 0;
}

// Every file below rel (rel itself when a file), brought in.
void settleTree(const std::shared_ptr<Arrival> &a, const std::string &rel) {
  struct stat st;
  if (!lookBelow(*a, rel, st))
    return;
  if (!S_ISDIR(st.st_mode)) {
    settleRead(*a, rel);
    return;
  }
  std::error_code ec;
  size_t seen = 0;
  for (fs::recursive_directory_iterator it(a->from + (rel.empty() ? "" : "/" + rel),
                                           fs::directory_options::skip_permission_denied, ec),
       end;
       !ec && it != end && seen < kMostArrivingEntries; it.increment(ec), ++seen) {
    std::error_code kind;
    if (it->is_regular_file(kind) && !it->is_symlink(kind))
      settleRead(*a, fs::relative(it->path(), a->from, kind).string());
  }
}

} // namespace

int arrivalSettleRead(const std::string &path) {
  std::string rel;
  auto a = arrivalOf(path, rel);
  return a ? settleRead(*a, rel) : 0;
}

void arrivalSettleTree(const std::string &path) {
  std::string rel;
  if (auto a = arrivalOf(path, rel))
    settleTree(a, rel);
}

void arrivalSettleOwn(const std::string &path) {
  std::string rel;
  auto a = arrivalOf(path, rel);
  if (!a)
    return;
  std::unique_lock<std::mutex> lk(a->lock);
  if (!a->settledOne.wait_for(lk, kMostWaitForFile,
                              [&] { return a->settledLocked(rel) || !a->inHandBelowLocked(rel); }))
    Log::line("home: what lies where the link had " + path + " did not come in within " +
              std::to_string(kMostWaitForFile.count()) + " s; the home's own takes its place");
  a->settled.insert(rel);
  a->settledFolders.insert(rel);
  // What the program writes there is its own now.
  for (auto it = a->refusedOwn.begin(); it != a->refusedOwn.end();)
    it = rel.empty() || *it == rel || it->compare(0, rel.size() + 1, rel + "/") == 0 ? a->refusedOwn.erase(it)
                                                                                     : std::next(it);
}

bool arrivalLook(const std::string &path, struct stat &st) {
  std::string rel;
  auto a = arrivalOf(path, rel);
  if (!a)
    return false;
  {
    std::lock_guard<std::mutex> guard(a->lock);
    if (a->settledLocked(rel))
      return false;
  }
  return lookBelow(*a, rel, st);
}

std::vector<std::string> arrivalNames(const std::string &path) {
  std::vector<std::string> names;
  std::string rel;
  auto a = arrivalOf(path, rel);
  if (!a)
    return names;
  {
    std::lock_guard<std::mutex> guard(a->lock);
    if (a->settledLocked(rel) && (a->ended || a->settledFolders.count(rel) || a->settledFolders.count("")))
      return names;
  }
  int dir = openBelow(a->from, rel, O_RDONLY | O_DIRECTORY | O_NONBLOCK);
  DIR *d = dir >= 0 ? ::fdopendir(dir) : nullptr;
  if (!d) {
    if (dir >= 0)
      ::close(dir);
    return names;
  }
  std::vector<std::string> found;
  while (struct dirent *e = ::readdir(d)) {
    std::string name = e->d_name;
    struct stat st;
    if (name != "." && name != ".." && ::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        (S_ISDIR(st.st_mode) || arrivable(st)))
      found.push_back(name);
  }
  ::closedir(d);
  std::lock_guard<std::mutex> guard(a->lock);
  for (const std::string &name : found)
    if (!a->settledLocked(rel.empty() ? name : rel + "/" + name))
      names.push_back(name);
  return names;
}

void FileManager::beginArrival(const std::string &folder, const std::string &from, uint64_t budget,
                               std::function<bool(const std::string &)> own) {
  auto a = std::make_shared<Arrival>();
  a->folder = normalized(folder);
  a->from = from;
  a->budget = budget;
  a->own = std::move(own);
  std::lock_guard<std::mutex> guard(arrivalsLock());
  arrivals().push_back(a);
  ++arrivingCount;
}

size_t FileManager::finishArrival(const std::string &folder, double seconds) {
  std::shared_ptr<Arrival> a;
  {
    std::lock_guard<std::mutex> guard(arrivalsLock());
    for (const auto &each : arrivals())
      if (each->folder == normalized(folder))
        a = each;
  }
  if (!a)
    return 0;
  {
    std::lock_guard<std::mutex> guard(a->lock);
    if (a->ended)
      return 0;
  }
  auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  struct Found {
    uint64_t size;
    std::string rel;
  };
  std::vector<Found> files;
  auto isOwn = [&](const Found &f) { return a->own && a->own(f.rel); };
  std::error_code ec;
  size_t seen = 0;
  for (fs::recursive_directory_iterator it(a->from, fs::directory_options::skip_permission_denied, ec), end;
       !ec && it != end && seen < kMostArrivingEntries && std::chrono::steady_clock::now() < until;
       it.increment(ec), ++seen) {
    struct stat st;
    std::error_code kind;
    std::string rel = fs::relative(it->path(), a->from, kind).string();
    if (kind || ::lstat(it->path().c_str(), &st) != 0)
      continue;
    bool settled;
    {
      std::lock_guard<std::mutex> guard(a->lock);
      settled = a->settledLocked(rel);
    }
    if (S_ISDIR(st.st_mode) && !settled)
      createDirectory(a->folder + "/" + rel, true);
    else if (S_ISREG(st.st_mode) && !settled)
      files.push_back({uint64_t(st.st_size), rel});
  }
  // The program's own data files first, then the smallest.
  std::sort(files.begin(), files.end(), [&](const Found &x, const Found &y) {
    bool ownX = isOwn(x), ownY = isOwn(y);
    return ownX != ownY ? ownX : x.size < y.size;
  });
  size_t notReached = 0;
  for (const Found &f : files) {
    if (std::chrono::steady_clock::now() >= until) {
      std::lock_guard<std::mutex> guard(a->lock);
      notReached += a->settledLocked(f.rel) ? 0 : 1;
      continue;
    }
    settleRead(*a, f.rel, true);
  }
  size_t left;
  bool refusedOwn;
  {
    std::lock_guard<std::mutex> guard(a->lock);
    a->ended = true;
    left = a->left + notReached;
    refusedOwn = !a->refusedOwn.empty();
    a->settledOne.notify_all();
  }
  // An own data file that could not come stays refused to opens for the run: never made anew.
  if (!refusedOwn) {
    std::lock_guard<std::mutex> guard(arrivalsLock());
    auto &list = arrivals();
    list.erase(std::remove(list.begin(), list.end(), a), list.end());
    --arrivingCount;
  }
  return left;
}
