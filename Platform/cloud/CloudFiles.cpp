/*
 * Reads and writes whole files for documents and runs the poll by which they notice changes made
 * elsewhere. A read or write hands back the signature of the version it saw; a caller keeps it and
 * compares it with a later signatureOf to learn whether the path holds another version. The file
 * functions keep no state of their own and can run on a worker thread. The watcher map and its
 * timer have no lock, so watching and unwatching belong on the main thread.
 */
#include "Platform/cloud/CloudFiles.h"

#include "Platform/base/FileManager.h"
#include "Platform/base/RunLoop.h"

#include <cerrno>
#include <cstring>
#include <map>
#include <sys/stat.h>

namespace cloudfiles {

namespace {

Signature signatureOfStatus(const FileManager::FileStatus &st) {
  Signature s;
  s.exists = true;
  s.device = st.device;
  s.inode = st.inode;
  s.size = st.size;
  s.modifiedNanoseconds = st.modifiedNanoseconds;
  return s;
}

// The poll: one repeating timer on the main run loop for every watcher of the process.
class Poll : public Object {
public:
  // Never destroyed: documents held by other singletons stop watching while the process ends.
  static Poll &shared() {
    static Ref<Poll> *instance = new Ref<Poll>(make<Poll>());
    return **instance;
  }
  // Ids start at 1, which leaves 0 free for callers to mean "not watching". The timer starts with
  // the first watcher, and again when one arrives after the last had left.
  int add(std::function<void()> fn) {
    int id = next_++;
    watchers_[id] = std::move(fn);
    if (!timer_ || !timer_->isValid())
      timer_ = Timer::scheduledTimer(
          kPollInterval, self<Poll>(), "poll", [this] { tick(); }, true);
    return id;
  }
  void remove(int id) {
    watchers_.erase(id);
    if (watchers_.empty() && timer_) {
      timer_->invalidate();
      timer_.reset();
    }
  }

private:
  void tick() {
    // A watcher may add or remove watchers while it runs: work on a copy of the ids.
    std::vector<int> ids;
    for (const auto &entry : watchers_)
      ids.push_back(entry.first);
    // Each id is looked up again, so a watcher removed earlier in this round is skipped; one added
    // during it waits for the next.
    for (int id : ids)
      if (auto it = watchers_.find(id); it != watchers_.end()) {
        // A copy, because a watcher that removes itself would otherwise destroy the function while
        // it runs.
        std::function<void()> fn = it->second;
        fn();
      }
  }
  std::map<int, std::function<void()>> watchers_;
  int next_ = 1;
  Ref<Timer> timer_;
};

} // namespace

Signature signatureOf(const std::string &path) {
  // As the reader sees it: a link is no document.
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return {};
  return signatureOfStatus(
      FileManager::FileStatus{uint64_t(st.st_dev), uint64_t(st.st_ino), uint64_t(st.st_size),
                              int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec});
}

ReadResult readWhole(const std::string &path) {
  ReadResult result;
  FileManager::FileRead read = FileManager::readFile(path, kMaxDocumentBytes);
  // A file refused for its size still gives its signature, so the caller can remember that version
  // and not try it again at every poll.
  if (read.outcome == FileManager::ReadOutcome::read || read.outcome == FileManager::ReadOutcome::tooLarge)
    result.signature = signatureOfStatus(read.status);
  result.tooLarge = read.outcome == FileManager::ReadOutcome::tooLarge;
  if (read.outcome == FileManager::ReadOutcome::read)
    result.data = std::move(read.data);
  return result;
}

std::optional<Signature> writeWhole(const std::string &path, const Data &data, std::string *error) {
  size_t slash = path.rfind('/');
  std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
  if (!FileManager::createDirectory(folder, true)) {
    if (error)
      *error = "cannot make the folder " + folder;
    return std::nullopt;
  }
  FileManager::ReplacingFile file(path);
  if (!file.create(error))
    return std::nullopt;
  if (!file.write(data.data(), data.size())) {
    if (error)
      *error = std::string("cannot write ") + path + ": " + std::strerror(errno);
    return std::nullopt;
  }
  // Taken before the rename, which keeps inode, size and modification time: afterwards the path
  // might already hold another program's file.
  std::optional<FileManager::FileStatus> written = file.status();
  if (!written || !file.commit(FileManager::Sync::durable, error))
    return std::nullopt;
  return signatureOfStatus(*written);
}

bool isHiddenName(const std::string &name) { return name.empty() || name[0] == '.'; }

int watch(std::function<void()> fn) { return Poll::shared().add(std::move(fn)); }

void unwatch(int id) { Poll::shared().remove(id); }

} // namespace cloudfiles
