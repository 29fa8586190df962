#include "Platform/base/FileWriter.h"

#include "Platform/base/Log.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

bool failed(std::string *error, const std::string &what, const std::string &path, int err) {
  if (error)
    *error = what + " " + path + ": " + std::strerror(err);
  return false;
}

} // namespace

FileWriter &FileWriter::shared() {
  // Never taken down: its thread may still write while the process ends.
  static FileWriter *writer = new FileWriter;
  return *writer;
}

void FileWriter::write(const std::string &path, Make make) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto [it, fresh] = waiting_.insert_or_assign(path, std::move(make));
  (void)it;
  if (fresh)
    order_.push_back(path);
  if (!running_) {
    running_ = true;
    std::thread([this] { work(); }).detach();
  }
  changed_.notify_all();
}

bool FileWriter::isPending(const std::string &path) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return writing_ == path || waiting_.count(path);
}

bool FileWriter::waitUntilWritten(double seconds) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::duration<double>(seconds),
                           [this] { return order_.empty() && writing_.empty(); });
}

void FileWriter::work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return !order_.empty(); });
    std::string path = std::move(order_.front());
    order_.pop_front();
    Make make = std::move(waiting_.at(path));
    waiting_.erase(path);
    writing_ = path;
    lock.unlock();
    std::optional<Data> bytes = make();
    std::string error;
    if (bytes && !writeDurably(path, *bytes, &error))
      Log::line("file writer: " + error);
    lock.lock();
    writing_.clear();
    changed_.notify_all();
  }
}

bool FileWriter::writeDurably(const std::string &path, const Data &data, std::string *error) {
  // A start that sets the home up removes the temporary files a run that ended left behind
  // (FileManager::removeStaleTemporaryFiles); one it takes from under a write in progress is
  // written again.
  for (int attempt = 0;; ++attempt) {
    bool taken = false;
    if (writeOnce(path, data, error, &taken))
      return true;
    if (!taken || attempt == 2)
      return false;
  }
}

bool FileWriter::writeOnce(const std::string &path, const Data &data, std::string *error, bool *tempTaken) {
  if (path.empty() || path.back() == '/') {
    if (error)
      *error = "no file name: " + path;
    return false;
  }
  size_t slash = path.rfind('/');
  std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  std::string temp = path + ".tmp.XXXXXX";
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0)
    return failed(error, "cannot write", path, errno);
  // A file being replaced keeps its owner's bits and loses what others had.
  struct stat st;
  ::fchmod(fd, ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 0700) : 0600);
  const uint8_t *p = data.data();
  size_t left = data.size();
  int err = 0;
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0) {
      err = n < 0 ? errno : EIO;
      break;
    }
    p += n;
    left -= size_t(n);
  }
  // The bytes are on the disk before the name points at them.
  if (err == 0 && ::fsync(fd) != 0)
    err = errno;
  if (::close(fd) != 0 && err == 0)
    err = errno;
  if (err == 0 && ::rename(temp.c_str(), path.c_str()) != 0) {
    err = errno;
    *tempTaken = err == ENOENT;
  }
  if (err != 0) {
    ::unlink(temp.c_str());
    return failed(error, "cannot write", path, err);
  }
  // And the new name is on the disk too.
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}
