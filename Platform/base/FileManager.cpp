/*
 * Looks up, moves, copies, removes, lists, reads and replaces files by path, with POSIX calls and
 * std::filesystem. Many operations first ask the arrival functions about the path or have them
 * settle it, so that items not yet in their place are taken into account. A whole-file write fills
 * a hidden temporary file beside the target and renames it over the target, so a reader opens
 * either the old content or the new. ReplacingFile does the same in steps: create, then write or
 * writeAt, then commit, with renameNow possible before it; cancel or destruction drops an
 * unfinished one. Failures come back in the return value, with text where the caller passes an
 * error string.
 */
#include "Platform/base/FileManager.h"

#include "Platform/base/FileManagerArrival.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

bool fail(std::string *error, const std::string &text) {
  if (error)
    *error = text;
  return false;
}

// Takes the error number by value rather than reading errno here, since building the text may
// change errno.
bool failErrno(std::string *error, const std::string &what, const std::string &path, int err) {
  return fail(error, what + " " + path + ": " + std::strerror(err));
}

// Uses lstat, so a link whose target is gone still counts as an item in the way of a move or a
// copy. A path that cannot be looked at, whatever the reason, counts as absent.
bool exists(const std::string &path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// One write may take fewer bytes than asked, so it goes on from where the last one stopped. On
// false errno tells why, and part of the bytes may be in the file.
bool writeAll(int fd, const uint8_t *p, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR)
        continue;
      return false;
    }
    p += w;
    n -= size_t(w);
  }
  return true;
}

} // namespace

// Accepts only names that stay one entry of a folder when appended to its path: "..a" passes,
// while "..", "a/b" and an empty name do not. A NUL is refused because it would cut the path short
// at c_str().
bool FileManager::isPlainFileName(const std::string &name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

// Follows links, unlike exists() above: a link without a target is absent here unless arrivalLook
// finds the item. *isDirectory is set on failure too, to false.
bool FileManager::fileExists(const std::string &path, bool *isDirectory) {
  struct stat st;
  if (path.empty() || (::stat(path.c_str(), &st) != 0 && !arrivalLook(path, st))) {
    if (isDirectory)
      *isDirectory = false;
    return false;
  }
  if (isDirectory)
    *isDirectory = S_ISDIR(st.st_mode);
  return true;
}

// A folder that exists already is a failure without intermediates, as mkdir refuses it, and a
// success with them.
bool FileManager::createDirectory(const std::string &path, bool withIntermediates, std::string *error) {
  if (path.empty())
    return fail(error, "empty path");
  if (!withIntermediates) {
    if (::mkdir(path.c_str(), 0755) != 0)
      return failErrno(error, "cannot create folder", path, errno);
    return true;
  }
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) // what the home holds, not what may still come there
    return S_ISDIR(st.st_mode) ? true : fail(error, "a file is in the way: " + path);
  std::error_code ec;
  fs::create_directories(path, ec);
  if (ec)
    return fail(error, "cannot create folder " + path + ": " + ec.message());
  return true;
}

bool FileManager::moveItem(const std::string &from, const std::string &to, std::string *error) {
  arrivalSettleTree(from);
  arrivalSettleTree(to);
  arrivalSettleOwn(from);
  arrivalSettleOwn(to);
  if (!exists(from))
    return fail(error, "no such item: " + from);
  // Needed because rename would replace a file at the destination without a word.
  if (exists(to))
    return fail(error, "an item already exists at " + to);
  if (::rename(from.c_str(), to.c_str()) == 0)
    return true;
  if (errno != EXDEV)
    return failErrno(error, "cannot move to", to, errno);
  // Across file systems: copy, then remove the original.
  if (!copyItem(from, to, error))
    return false;
  // When the removal fails the call returns false with the finished copy left at the destination.
  // An item moved this way has the private permission bits copyItem sets, while a plain rename
  // keeps the old ones.
  return removeItem(from, error);
}

// Renames the link itself and leaves its target alone. Three results: the new name, an empty
// string when the path holds no link, and nullopt when the rename failed. For "a" the names tried
// are "a.link", "a.link-2", "a.link-3" and so on.
std::optional<std::string> FileManager::moveLinkAside(const std::string &path, std::string *error) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
    return std::string();
  std::string aside = path + ".link";
  for (int n = 2; exists(aside); ++n)
    aside = path + ".link-" + std::to_string(n);
  if (::rename(path.c_str(), aside.c_str()) != 0) {
    failErrno(error, "cannot rename aside", path, errno);
    return std::nullopt;
  }
  return aside;
}

bool FileManager::copyItem(const std::string &from, const std::string &to, std::string *error) {
  arrivalSettleTree(from);
  arrivalSettleTree(to);
  arrivalSettleOwn(to);
  if (!exists(from))
    return fail(error, "no such item: " + from);
  // The cleanup below relies on this check too: as nothing was at the destination, remove_all
  // after a failed copy takes away what the copy made.
  if (exists(to))
    return fail(error, "an item already exists at " + to);
  std::error_code ec;
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove_all(to, ignored);
    return fail(error, "cannot copy " + from + " to " + to + ": " + ec.message());
  }
  // A copy takes its source's permission bits (a bundle's are for everyone); what the program
  // keeps is its user's alone: folders 0700, files 0600 (links as they are).
  auto makePrivate = [](const fs::path &p) {
    std::error_code kind;
    // Looks at the link and not its target, because chmod follows links: otherwise a link in the
    // copy would change the permissions of a file outside it.
    fs::file_status st = fs::symlink_status(p, kind);
    if (fs::is_directory(st))
      ::chmod(p.c_str(), 0700);
    else if (fs::is_regular_file(st))
      ::chmod(p.c_str(), 0600);
  };
  makePrivate(to);
  // The iterator yields what lies inside the folder but not the folder itself, hence the separate
  // call before it.
  if (fs::is_directory(fs::symlink_status(to, ec)))
    for (auto it = fs::recursive_directory_iterator(to, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
      makePrivate(it->path());
  return true;
}

bool FileManager::removeItem(const std::string &path, std::string *error) {
  struct stat st;
  // Asked before the settling call, which may change the answer. With nothing on disk either
  // before or after, this is what tells an item that was still to come (removed, a success) from
  // one that never was (an error).
  bool elsewhere = !path.empty() && !exists(path) && arrivalLook(path, st);
  arrivalSettleOwn(path);
  if (elsewhere && !exists(path))
    return true; // it lay where the folder's link had it, and never comes now
  if (path.empty() || !exists(path))
    return fail(error, "no such item: " + path);
  std::error_code ec;
  fs::remove_all(path, ec);
  if (ec)
    return fail(error, "cannot remove " + path + ": " + ec.message());
  return true;
}

std::optional<std::vector<std::string>> FileManager::contentsOfDirectory(const std::string &path,
                                                                         std::string *error) {
  std::error_code ec;
  fs::directory_iterator it(path, ec), end;
  std::vector<std::string> names = arrivalNames(path);
  struct stat st;
  // The failed constructor left `it` equal to `end`, so the loop below is skipped and the names
  // from arrivalNames are the whole result.
  if (ec && ec == std::errc::no_such_file_or_directory && arrivalLook(path, st) && S_ISDIR(st.st_mode))
    ec.clear(); // a folder still where the link had it
  if (ec) {
    fail(error, "cannot list " + path + ": " + ec.message());
    return std::nullopt;
  }
  for (; it != end; it.increment(ec)) {
    if (ec)
      break;
    names.push_back(it->path().filename().string());
  }
  // An iterator that fails to advance becomes equal to `end`, so the loop can finish as if all
  // were read. This check keeps a listing cut short from being returned as complete.
  if (ec) {
    fail(error, "cannot list " + path + ": " + ec.message());
    return std::nullopt;
  }
  // unique drops only neighbours that are equal, so the sort has to come first. A name found both
  // on disk and by arrivalNames is then listed once.
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

namespace {

FileManager::FileStatus statusOf(const struct stat &st) {
  FileManager::FileStatus s;
  s.device = uint64_t(st.st_dev);
  s.inode = uint64_t(st.st_ino);
  s.size = uint64_t(st.st_size);
  // The cast comes before the multiplication so that the product is computed in 64 bits: 2 s and 5
  // ns give 2000000005.
  s.modifiedNanoseconds = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return s;
}

// "a.txt" gives ".", "/a.txt" gives "/" and "/x/a.txt" gives "/x".
std::string folderOf(const std::string &path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// The temporary file a write of path goes to: hidden, in the same folder, made exclusively.
int createTemporary(const std::string &path, std::string &temp) {
  // "/x/a.txt" gets a temporary name such as "/x/.a.txt.tmp.Ab12Cd". It must share the target's
  // folder, since a rename cannot cross file systems.
  size_t slash = path.rfind('/');
  temp = slash == std::string::npos
             ? "." + path + ".tmp.XXXXXX"
             : path.substr(0, slash + 1) + "." + path.substr(slash + 1) + ".tmp.XXXXXX";
  // mkostemp writes the letters it chose into the string in place, so `temp` then holds the real
  // name, which the later rename or unlink needs.
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0)
    return -1;
  // The files hold the user's alarms, settings and more: readable by the user alone. A file
  // being replaced keeps its owner's bits and loses what others had; a link there is no file
  // of ours and lends nothing.
  struct stat st;
  ::fchmod(fd, ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? (st.st_mode & 0700) : 0600);
  return fd;
}

// A rename changes the folder and not the file, so flushing the file alone does not make the new
// name last through a power loss. The outcome is not reported.
void syncFolder(const std::string &path) {
  int dir = ::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

// Flushes (for a durable write), closes and renames the temporary file over path; the
// temporary file goes when anything fails. *tempTaken: it was gone before the rename.
int finishTemporary(int fd, const std::string &temp, const std::string &path, FileManager::Sync sync, int err,
                    bool *tempTaken) {
  // The content is flushed before the rename, so that after a crash the target's name does not
  // lead to data that never reached the disk. An `err` passed in by the caller skips the flush and
  // the rename, but the file is still closed and unlinked.
  if (err == 0 && sync == FileManager::Sync::durable && ::fsync(fd) != 0)
    err = errno;
  // close can report a write error that came late. The first error is the one kept.
  if (::close(fd) != 0 && err == 0)
    err = errno;
  if (err == 0 && ::rename(temp.c_str(), path.c_str()) != 0) {
    err = errno;
    if (tempTaken)
      *tempTaken = err == ENOENT;
  }
  if (err != 0) {
    ::unlink(temp.c_str());
    return err;
  }
  if (sync == FileManager::Sync::durable)
    syncFolder(path);
  return 0;
}

// The one writer (writeDataAtomically) once its path is settled.
bool writeAtomically(const std::string &path, const Data &data, std::string *error,
                     FileManager::Sync sync = FileManager::Sync::renamed);

} // namespace

// A file of exactly maxBytes is still read. `status` is filled in once the file is known to be
// regular, even if it is then too large or fails while being read; `data` holds bytes only when
// the outcome is `read`.
FileManager::FileRead FileManager::readFile(const std::string &path, size_t maxBytes, Links links) {
  FileRead result;
  // Zero means go on; otherwise the value is an errno code and the file is not opened.
  if (int held = arrivalSettleRead(path)) {
    result.outcome = held == ENOENT ? ReadOutcome::missing : ReadOutcome::unreadable;
    return result;
  }
  // O_NONBLOCK: opening a pipe does not wait for a writer (and fstat then turns it away).
  int fd =
      ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | (links == Links::refuse ? O_NOFOLLOW : 0));
  if (fd < 0) {
    // ENOTDIR means that something along the path is not a folder, so the file cannot exist. ELOOP
    // is what O_NOFOLLOW gives for a link as the last part of the path.
    result.outcome = errno == ENOENT || errno == ENOTDIR ? ReadOutcome::missing
                     : errno == ELOOP                    ? ReadOutcome::notRegular
                                                         : ReadOutcome::unreadable;
    return result;
  }
  struct stat st;
  // Asks the open descriptor and not the path, so the file checked is the one read, even if
  // another takes its name meanwhile.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    result.outcome = ReadOutcome::notRegular;
    return result;
  }
  result.status = statusOf(st);
  // Set ahead for both refusals that follow: the size known now, and growth found while reading.
  result.outcome = ReadOutcome::tooLarge;
  if (uint64_t(st.st_size) > maxBytes) {
    ::close(fd);
    return result;
  }
  Data &out = result.data;
  out.reserve(size_t(st.st_size));
  // The file may grow while it is read: one byte past the limit is enough to refuse it.
  uint8_t buf[65536];
  for (;;) {
    // `out` never exceeds maxBytes, so this cannot wrap. With a limit of 10 and 8 bytes held, room
    // is 2 and 3 are asked for: getting 3 refuses the file, while getting 2 keeps them and the
    // next turn asks for 1 to find the end.
    size_t room = maxBytes - out.size();
    ssize_t r = ::read(fd, buf, room < sizeof buf ? room + 1 : sizeof buf);
    if (r < 0) {
      if (errno == EINTR)
        continue;
      ::close(fd);
      out.clear();
      result.outcome = ReadOutcome::unreadable;
      return result;
    }
    if (r == 0)
      break;
    if (size_t(r) > room) {
      ::close(fd);
      out.clear();
      return result;
    }
    out.insert(out.end(), buf, buf + r);
  }
  ::close(fd);
  result.outcome = ReadOutcome::read;
  return result;
}

std::optional<Data> FileManager::readData(const std::string &path, size_t maxBytes) {
  FileRead r = readFile(path, maxBytes);
  if (r.outcome != ReadOutcome::read)
    return std::nullopt;
  return std::move(r.data);
}

// The caller owns the descriptor returned and closes it. The open is non-blocking so that a pipe
// at the path cannot hold up the caller before fstat turns it away.
int FileManager::openRegularFile(const std::string &path, Links links, std::string *error) {
  if (int held = arrivalSettleRead(path)) {
    failErrno(error, "cannot open", path, held);
    return -1;
  }
  int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | (links == Links::refuse ? O_NOFOLLOW : 0);
  int fd = ::open(path.c_str(), flags);
  if (fd < 0) {
    failErrno(error, "cannot open", path, errno);
    return -1;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    fail(error, "not a regular file: " + path);
    return -1;
  }
  // A regular file's reads never wait on a writer: back to the ordinary mode.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

// O_DIRECTORY makes the open fail for anything but a folder. The caller closes the descriptor; on
// -1 errno tells why.
int FileManager::openFolder(const std::string &path) {
  return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
}

// Keeps the contract of open(): a descriptor, or -1 with errno set. The caller's flags and mode
// are passed on, with O_NOFOLLOW added, so a link as the last part of the path fails.
int FileManager::openForLibrary(const char *path, int flags, int mode) {
  // A file still on its way in (or that could not come) is not made anew here.
  if (int held = arrivalSettleRead(path)) {
    errno = held;
    return -1;
  }
  int fd = ::open(path, flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
  if (fd < 0)
    return -1;
  struct stat st;
  bool taken = ::fstat(fd, &st) == 0 && (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode) ||
                                         (S_ISCHR(st.st_mode) && std::strcmp(path, "/dev/urandom") == 0));
  if (!taken) {
    ::close(fd);
    // Set after the close, which may change errno itself.
    errno = ENXIO;
    return -1;
  }
  // Non-blocking mode served the open; it stays only if the caller asked for it.
  if (!(flags & O_NONBLOCK))
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

bool FileManager::writeDataAtomically(const std::string &path, const Data &data, std::string *error,
                                      Sync sync) {
  arrivalSettleOwn(path);
  return writeAtomically(path, data, error, sync);
}

// Goes straight to the writer without the arrivalSettleOwn call that writeDataAtomically makes
// first. It gives no error text and, with the default Sync::renamed, does not flush.
bool arrivalWrite(const std::string &path, const Data &data) { return writeAtomically(path, data, nullptr); }

namespace {

bool writeAtomically(const std::string &path, const Data &data, std::string *error, FileManager::Sync sync) {
  if (path.empty() || path.back() == '/')
    return fail(error, "no file name: " + path);
  // A start that sets the home up removes the temporary files a run that ended left behind
  // (removeStaleTemporaryFiles); one it takes from under a write in progress is written again.
  for (int attempt = 0;; ++attempt) {
    std::string temp;
    int fd = createTemporary(path, temp);
    if (fd < 0)
      return failErrno(error, "cannot write", path, errno);
    // EIO stands in when the write failed but errno is 0, since a zero here would let a
    // half-written file be renamed into place.
    int err = writeAll(fd, data.data(), data.size()) ? 0 : errno ? errno : EIO;
    bool taken = false;
    err = finishTemporary(fd, temp, path, sync, err, &taken);
    if (err == 0)
      return true;
    // Only a temporary file that vanished is worth another try, three attempts in all (0, 1 and
    // 2). Other errors are returned at once.
    if (!taken || attempt == 2)
      return failErrno(error, "cannot write", path, err);
  }
}

} // namespace

bool FileManager::writeDataAtomically(const std::string &path, const std::string &bytes, std::string *error,
                                      Sync sync) {
  return writeDataAtomically(path, Data(bytes.begin(), bytes.end()), error, sync);
}

FileManager::ReplacingFile::ReplacingFile(std::string path) : path_(std::move(path)) {}

FileManager::ReplacingFile::~ReplacingFile() { cancel(); }

// Drops an unfinished earlier file first, so one object can be used again and holds at most one
// descriptor.
bool FileManager::ReplacingFile::create(std::string *error) {
  cancel();
  arrivalSettleOwn(path_);
  if (path_.empty() || path_.back() == '/')
    return fail(error, "no file name: " + path_);
  fd_ = createTemporary(path_, temp_);
  if (fd_ < 0)
    return failErrno(error, "cannot create", path_, errno);
  return true;
}

bool FileManager::ReplacingFile::write(const void *bytes, size_t size) {
  return fd_ >= 0 && writeAll(fd_, static_cast<const uint8_t *>(bytes), size);
}

// pwrite leaves the file position alone, so a call between two write() calls does not shift where
// the second one goes. On false some of the bytes may have been written.
bool FileManager::ReplacingFile::writeAt(uint64_t offset, const void *bytes, size_t size) {
  if (fd_ < 0)
    return false;
  const uint8_t *p = static_cast<const uint8_t *>(bytes);
  while (size > 0) {
    ssize_t w = ::pwrite(fd_, p, size, off_t(offset));
    if (w < 0 && errno == EINTR)
      continue;
    if (w <= 0)
      return false;
    p += w;
    size -= size_t(w);
    offset += uint64_t(w);
  }
  return true;
}

// Reads the open file, so it works both before and after renameNow. A rename keeps device and
// inode, so these still identify the file once it is in place.
std::optional<FileManager::FileStatus> FileManager::ReplacingFile::status() const {
  struct stat st;
  if (fd_ < 0 || ::fstat(fd_, &st) != 0)
    return std::nullopt;
  return statusOf(st);
}

bool FileManager::ReplacingFile::commit(Sync sync, std::string *error) {
  if (fd_ < 0)
    return fail(error, "nothing to write to " + path_);
  int fd = fd_;
  // Given up before anything can fail: the descriptor is closed below on each path, and a later
  // cancel() or the destructor must not close it again. After commit, successful or not, create()
  // is needed before writing again.
  fd_ = -1;
  // After renameNow the file already has its name, so what remains is the flush, the close and the
  // folder's flush. An error here leaves the file in place, whereas finishTemporary removes the
  // temporary file.
  if (renamed_) {
    renamed_ = false;
    int err = sync == Sync::durable && ::fsync(fd) != 0 ? errno : 0;
    if (::close(fd) != 0 && err == 0)
      err = errno;
    if (err == 0 && sync == Sync::durable)
      syncFolder(path_);
    return err == 0 || failErrno(error, "cannot write", path_, err);
  }
  int err = finishTemporary(fd, temp_, path_, sync, 0, nullptr);
  temp_.clear();
  return err == 0 || failErrno(error, "cannot write", path_, err);
}

// Puts the file in place but keeps it open, so later writes go straight into the visible file
// until commit() or cancel(). A second call before then fails.
bool FileManager::ReplacingFile::renameNow(std::string *error) {
  if (fd_ < 0 || renamed_)
    return fail(error, "nothing to write to " + path_);
  if (::rename(temp_.c_str(), path_.c_str()) != 0) {
    // Saved because the close and unlink in cancel() may change errno.
    int err = errno;
    cancel();
    return failErrno(error, "cannot write", path_, err);
  }
  temp_.clear();
  renamed_ = true;
  return true;
}

void FileManager::ReplacingFile::cancel() {
  if (fd_ < 0)
    return;
  ::close(fd_);
  fd_ = -1;
  // A file already renamed is in place: only its flush is dropped.
  if (!renamed_)
    ::unlink(temp_.c_str());
  renamed_ = false;
  temp_.clear();
}

size_t FileManager::removeStaleTemporaryFiles(const std::string &folder) {
  // The name writeDataAtomically gives its temporary file: the target's (after a dot), ".tmp."
  // and the six letters or digits mkostemp fills in.
  auto isTemporary = [](const std::string &name) {
    // The ending is 11 characters: 5 for ".tmp." and 6 filled in. ".a.txt.tmp.Ab12Cd" has 17, so
    // `at` is 6, where ".tmp." must start. A name that is nothing but the ending has `at` 0 and is
    // left alone.
    size_t at = name.size() >= 11 ? name.size() - 11 : std::string::npos;
    if (at == std::string::npos || at == 0 || name.compare(at, 5, ".tmp.") != 0)
      return false;
    return std::all_of(name.end() - 6, name.end(), [](char c) { return std::isalnum((unsigned char)c); });
  };
  // Collected first and removed after the walk, so that the folders do not change under the
  // iterator. A file that cannot be removed is just not counted.
  std::vector<fs::path> stale;
  std::error_code ec;
  fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    std::error_code kind;
    if (it->is_regular_file(kind) && isTemporary(it->path().filename().string()))
      stale.push_back(it->path());
  }
  size_t removed = 0;
  for (const auto &p : stale)
    removed += fs::remove(p, ec) ? 1 : 0;
  return removed;
}

std::optional<uint64_t> FileManager::fileSize(const std::string &path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 && !arrivalLook(path, st))
    return std::nullopt;
  return uint64_t(st.st_size);
}

std::optional<double> FileManager::modificationDate(const std::string &path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 && !arrivalLook(path, st))
    return std::nullopt;
  // Seconds with a fraction, shifted from Unix time by the constant, so the result must not be
  // compared with a plain time_t.
  return double(st.st_mtim.tv_sec) + double(st.st_mtim.tv_nsec) / 1e9 - 978307200.0;
}

// Returns the first match in PATH order, or an empty string if there is none. An unset or empty
// PATH falls back to the two standard folders. Empty entries are skipped, so "/a::/b" looks in /a
// and /b and not in the current folder.
std::string FileManager::executableOnPath(const std::string &name) {
  const char *path = std::getenv("PATH");
  std::string dirs = path && *path ? path : "/usr/bin:/bin";
  for (size_t start = 0; start <= dirs.size();) {
    size_t end = dirs.find(':', start);
    std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!dir.empty() && ::access((dir + "/" + name).c_str(), X_OK) == 0)
      return dir + "/" + name;
    if (end == std::string::npos)
      break;
    start = end + 1;
  }
  return "";
}
