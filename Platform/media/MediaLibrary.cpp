#include "Platform/media/MediaLibrary.h"

#include "Platform/audio/AudioFileMetadata.h"
#include "Platform/base/NotificationCenter.h"
#include "Platform/base/RunLoop.h"
#include "Platform/device/BuildSettings.h"

#include <sys/inotify.h>
#include <sys/stat.h>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <thread>

namespace fs = std::filesystem;

namespace {

// File name endings of the audio files the library looks at; anything else (pictures, texts,
// play lists) is not opened.
bool isAudioFileName(const std::string &name) {
  static const std::array<const char *, 13> kEndings = {".mp3",  ".m4a",  ".m4b",  ".aac", ".flac",
                                                        ".ogg",  ".oga",  ".opus", ".wav", ".aif",
                                                        ".aiff", ".aifc", ".caf"};
  std::string lower = name;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  for (const char *e : kEndings) {
    std::string end = e;
    if (lower.size() > end.size() && lower.compare(lower.size() - end.size(), end.size(), end) == 0)
      return true;
  }
  return false;
}

double referenceSeconds(const struct timespec &t) {
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9 - Clock::kUnixToReference;
}

bool statPath(const std::string &path, struct stat &st) { return ::stat(path.c_str(), &st) == 0; }

// What a text command prints, without its line end; empty when it fails.
std::string commandOutput(const char *command) {
  std::string out;
  if (FILE *p = ::popen(command, "r")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
      out.append(buf, n);
    if (::pclose(p) != 0)
      out.clear();
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
    out.pop_back();
  return out;
}

// Hidden files and folders (".thumbnails", ".DS_Store") are not part of the library.
bool isHidden(const fs::path &p) {
  std::string name = p.filename().string();
  return !name.empty() && name[0] == '.';
}

} // namespace

// The result of the last scan: per file, its size and time and what it holds.
struct MediaLibrary::Scan {
  struct Entry {
    uintmax_t size = 0;
    double mtime = 0;
    Ref<MediaItem> item; // null: not a song we can play
  };
  std::string folder;
  std::map<std::string, Entry> files; // by path inside the folder
  double lastModified = 0;

  // Walks the folder; reads the files that are new or changed.
  void refresh(const std::string &root) {
    if (root != folder) {
      files.clear();
      folder = root;
    }
    std::map<std::string, Entry> seen;
    double latest = 0;
    struct stat st;
    std::error_code ec;
    if (!statPath(root, st) || !S_ISDIR(st.st_mode)) {
      // The folder is gone (or never was): the change is the one of the folder above it.
      fs::path up = fs::path(root).parent_path();
      while (!up.empty() && !statPath(up.string(), st))
        up = up.parent_path() == up ? fs::path() : up.parent_path();
      files.clear();
      lastModified = up.empty() ? 0 : referenceSeconds(st.st_mtim);
      return;
    }
    latest = referenceSeconds(st.st_mtim);
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
      const fs::path &p = it->path();
      if (isHidden(p)) {
        if (it->is_directory(ec))
          it.disable_recursion_pending();
        continue;
      }
      if (!statPath(p.string(), st))
        continue;
      if (S_ISDIR(st.st_mode)) {
        latest = std::max(latest, referenceSeconds(st.st_mtim));
        continue;
      }
      if (!S_ISREG(st.st_mode) || !isAudioFileName(p.filename().string()))
        continue;
      std::string rel = fs::relative(p, root, ec).string();
      if (ec || rel.empty())
        continue;
      double mtime = referenceSeconds(st.st_mtim);
      latest = std::max(latest, mtime);
      Entry e;
      e.size = uintmax_t(st.st_size);
      e.mtime = mtime;
      auto old = files.find(rel);
      if (old != files.end() && old->second.size == e.size && old->second.mtime == e.mtime) {
        e.item = old->second.item;
      } else if (auto m = AudioFileMetadata::read(p.string(), false)) {
        std::string title = m->title.empty() ? p.stem().string() : m->title;
        e.item = make<MediaItem>()->initWithProperties(persistentIDForRelativePath(rel), p.string(), title,
                                                       m->artist, m->albumTitle, m->duration);
      }
      seen.emplace(rel, std::move(e));
    }
    files = std::move(seen);
    lastModified = latest;
  }
};

// The folder's watcher: a thread with an inotify descriptor on the folder and its subfolders.
struct MediaLibrary::Watch {
  std::atomic<bool> stop{false};
  std::string root;
  Weak<MediaLibrary> library;

  void run() {
    int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0)
      return;
    constexpr uint32_t kMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE |
                               IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;
    auto watchTree = [&](const std::string &top) {
      std::error_code ec;
      ::inotify_add_watch(fd, top.c_str(), kMask);
      fs::recursive_directory_iterator it(top, fs::directory_options::skip_permission_denied, ec), end;
      for (; !ec && it != end; it.increment(ec))
        if (it->is_directory(ec) && !isHidden(it->path()))
          ::inotify_add_watch(fd, it->path().c_str(), kMask);
    };
    watchTree(root);
    bool pending = false, rewatch = false;
    while (!stop) {
      struct pollfd p = {fd, POLLIN, 0};
      // While a change is pending, 0.3 s without another one means the files have settled.
      int ready = ::poll(&p, 1, pending ? 300 : 200);
      if (ready > 0) {
        alignas(struct inotify_event) char buf[8192];
        ssize_t n;
        while ((n = ::read(fd, buf, sizeof buf)) > 0) {
          for (char *at = buf; at < buf + n;) {
            auto *e = reinterpret_cast<struct inotify_event *>(at);
            at += sizeof(struct inotify_event) + e->len;
            if (e->mask & IN_IGNORED)
              continue; // a watch went away with its folder
            pending = true;
            // A new subfolder is watched as well (with whatever it already holds).
            if ((e->mask & IN_ISDIR) && (e->mask & (IN_CREATE | IN_MOVED_TO)) && e->len > 0)
              rewatch = true;
          }
        }
        if (rewatch) {
          rewatch = false;
          watchTree(root);
        }
        continue;
      }
      if (pending && ready == 0) {
        pending = false;
        Weak<MediaLibrary> weak = library;
        RunLoop::main().post([weak] {
          if (auto lib = weak.lock(); lib && lib->isGeneratingLibraryChangeNotifications())
            NotificationCenter::defaultCenter().post(kMediaLibraryDidChangeNotification, lib);
        });
      }
    }
    ::close(fd);
  }
};

Ref<MediaLibrary> MediaLibrary::defaultMediaLibrary() {
  // Made once and kept to the end of the process (its watcher may still be running then).
  static Ref<MediaLibrary> *instance = new Ref<MediaLibrary>(make<MediaLibrary>());
  return *instance;
}

MediaLibrary::~MediaLibrary() {
  if (watch_)
    watch_->stop = true;
}

std::string MediaLibrary::defaultFolder() {
  Value configured = BuildSettings::value("MusicLibraryFolder");
  if (configured.isString() && !configured.stringValue().empty())
    return configured.stringValue();
  const char *home = std::getenv("HOME");
  std::string homeDir = home ? home : "";
  // xdg-user-dir answers the home folder itself when no music folder is set up.
  std::string xdg = commandOutput("xdg-user-dir MUSIC 2>/dev/null");
  if (!xdg.empty() && xdg != homeDir && xdg != homeDir + "/")
    return xdg;
  return homeDir.empty() ? std::string() : homeDir + "/Music";
}

void MediaLibrary::setFolder(const std::string &folder) {
  std::lock_guard<std::mutex> lock(mutex_);
  folder_ = folder;
  scan_.reset();
  if (watch_) {
    stopWatchLocked();
    startWatchLocked();
  }
}

std::string MediaLibrary::folder() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // The default is looked up once (it asks a command), then kept until another folder is set.
  if (folder_.empty())
    folder_ = defaultFolder();
  return folder_;
}

std::vector<Ref<MediaItem>> MediaLibrary::items() {
  std::string root = folder();
  std::lock_guard<std::mutex> lock(mutex_);
  if (!scan_)
    scan_ = std::make_unique<Scan>();
  scan_->refresh(root);
  std::vector<Ref<MediaItem>> out;
  for (const auto &[rel, entry] : scan_->files)
    if (entry.item)
      out.push_back(entry.item);
  return out;
}

Ref<MediaItem> MediaLibrary::itemWithPersistentID(uint64_t persistentID) {
  for (auto &item : items())
    if (item->persistentID() == persistentID)
      return item;
  return make<MediaItem>()->initWithPersistentID(persistentID);
}

double MediaLibrary::lastModifiedDate() {
  std::string root = folder();
  std::lock_guard<std::mutex> lock(mutex_);
  if (!scan_)
    scan_ = std::make_unique<Scan>();
  scan_->refresh(root);
  return scan_->lastModified;
}

uint64_t MediaLibrary::persistentIDForRelativePath(const std::string &relativePath) {
  // FNV-1a over the path's bytes, kept to 63 bits so that it is a positive integer everywhere.
  uint64_t h = 14695981039346656037ull;
  for (unsigned char c : relativePath) {
    h ^= c;
    h *= 1099511628211ull;
  }
  h &= 0x7fffffffffffffffull;
  return h ? h : 1;
}

void MediaLibrary::beginGeneratingLibraryChangeNotifications() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (generating_++ == 0)
    startWatchLocked();
}

void MediaLibrary::endGeneratingLibraryChangeNotifications() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (generating_ > 0 && --generating_ == 0)
    stopWatchLocked();
}

bool MediaLibrary::isGeneratingLibraryChangeNotifications() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return generating_ > 0;
}

void MediaLibrary::startWatchLocked() {
  auto watch = std::make_shared<Watch>();
  if (folder_.empty())
    folder_ = defaultFolder();
  watch->root = folder_;
  watch->library = std::static_pointer_cast<MediaLibrary>(shared_from_this());
  watch_ = watch;
  std::thread([watch] { watch->run(); }).detach();
}

void MediaLibrary::stopWatchLocked() {
  if (watch_)
    watch_->stop = true;
  watch_.reset();
}
