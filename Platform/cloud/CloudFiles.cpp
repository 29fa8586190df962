#include "Platform/cloud/CloudFiles.h"

#include "Platform/base/FileManager.h"
#include "Platform/base/RunLoop.h"
#include "Platform/base/UUID.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace cloudfiles {

namespace {

Signature signatureOfStat(const struct stat &st) {
  Signature s;
  s.exists = true;
  s.device = uint64_t(st.st_dev);
  s.inode = uint64_t(st.st_ino);
  s.size = uint64_t(st.st_size);
  s.modifiedNanoseconds = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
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
    for (int id : ids)
      if (auto it = watchers_.find(id); it != watchers_.end()) {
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
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return {};
  return signatureOfStat(st);
}

ReadResult readWhole(const std::string &path) {
  ReadResult result;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return result;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    result.signature = signatureOfStat(st);
    result.tooLarge = uint64_t(st.st_size) > kMaxDocumentBytes;
    if (!result.tooLarge) {
      Data data;
      uint8_t buffer[65536];
      bool ok = true;
      for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
          continue;
        if (n < 0) {
          ok = false;
          break;
        }
        if (n == 0)
          break;
        data.insert(data.end(), buffer, buffer + n);
        if (data.size() > kMaxDocumentBytes) {
          ok = false;
          result.tooLarge = true;
          break;
        }
      }
      if (ok)
        result.data = std::move(data);
    }
  }
  ::close(fd);
  return result;
}

std::optional<Signature> writeWhole(const std::string &path, const Data &data, std::string *error) {
  auto fail = [&](const std::string &why) -> std::optional<Signature> {
    if (error)
      *error = why;
    return std::nullopt;
  };
  size_t slash = path.rfind('/');
  std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (!FileManager::createDirectory(folder, true))
    return fail("cannot make the folder " + folder);
  std::string tmp = folder + "/." + name + "." + newUUIDHex32() + ".tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0)
    return fail(std::string("cannot write ") + path + ": " + std::strerror(errno));
  size_t done = 0;
  int savedErrno = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0) {
      savedErrno = errno;
      break;
    }
    done += size_t(n);
  }
  struct stat st {};
  bool ok = done == data.size() && ::fsync(fd) == 0 && ::fstat(fd, &st) == 0;
  if (!ok && !savedErrno)
    savedErrno = errno;
  ::close(fd);
  if (ok && ::rename(tmp.c_str(), path.c_str()) != 0) {
    ok = false;
    savedErrno = errno;
  }
  if (!ok) {
    ::unlink(tmp.c_str());
    return fail(std::string("cannot write ") + path + ": " + std::strerror(savedErrno));
  }
  return signatureOfStat(st);
}

bool isHiddenName(const std::string &name) { return name.empty() || name[0] == '.'; }

int watch(std::function<void()> fn) { return Poll::shared().add(std::move(fn)); }

void unwatch(int id) { Poll::shared().remove(id); }

} // namespace cloudfiles
