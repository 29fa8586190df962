#include "Classes/radio/FavoriteOrder.h"

#include "Classes/core/Base_FileManager.h"
#include "Platform/base/FileManager.h"
#include "Platform/base/Log.h"

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>
#include <vector>

namespace {

const char *const kFavoriteOrderFolder = "radioOrder";
const char *const kFavoriteOrderFile = "radioFavOrder";
const char *const kFavoriteAddedFile = "radioFavOrder.added";

// A uid that a line can carry: no line end, no other control character.
bool fitsOnALine(const std::string &uid) {
  for (unsigned char c : uid)
    if (c < 0x20 || c == 0x7f)
      return false;
  return true;
}

// The appended uids, one a complete line; a last line without its line end is left out.
// *unread tells of a regular file there that could not be read (its uids must not be dropped).
std::vector<std::string> appendedUids(bool *unread = nullptr) {
  std::vector<std::string> uids;
  std::string path = FavoriteOrder::addedPath();
  auto data = FileManager::readData(path, FavoriteOrder::kMaxAddedBytes);
  if (!data) {
    struct stat st {};
    if (unread)
      *unread = ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    return uids;
  }
  size_t start = 0;
  for (size_t i = 0; i < data->size(); ++i)
    if ((*data)[i] == '\n') {
      if (i > start)
        uids.emplace_back(data->begin() + long(start), data->begin() + long(i));
      start = i + 1;
    }
  return uids;
}

// The array, then the appended uids it does not name; nil when there is neither.
Value orderWith(std::vector<std::string> added) {
  Value order = Base_FileManager::readNSArrayFileInLibCacheFolder_withFileName(kFavoriteOrderFolder,
                                                                               kFavoriteOrderFile);
  if (!order.isArray() && added.empty())
    return Value();
  Value uids = order.isArray() ? order.copy() : Value::array();
  std::unordered_set<std::string> named;
  for (const Value &uid : uids.arrayRef())
    named.insert(uid.stringValue());
  for (std::string &uid : added)
    if (!named.count(uid))
      uids.append(Value(std::move(uid)));
  return uids;
}

// The order with the appended uids in the array, and the uid (when one is given) at its end,
// written whole.
bool writeWhole(const std::optional<std::string> &uid) {
  bool unread = false;
  Value uids = orderWith(appendedUids(&unread));
  if (unread) {
    Log::line("favourites: the added order lines could not be read; the order is left as it is");
    return false;
  }
  if (!uids.isArray())
    uids = Value::array();
  if (uid)
    uids.append(*uid);
  return FavoriteOrder::write(uids);
}

enum class Appended { Done, Whole, Failed };

// One line at the end of the appended file, when that file can take it as it is.
Appended appendLine(const std::string &uid, size_t &sizeAfter) {
  std::string path = FavoriteOrder::addedPath();
  // Read and write: the last byte tells whether the last line is whole. O_NOFOLLOW: a link in the
  // file's place is not written through; O_NONBLOCK: a pipe there does not wait for a reader.
  int flags = O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  int fd = ::open(path.c_str(), flags, 0600);
  if (fd < 0 && errno == ENOENT) {
    Base_FileManager::createFolderInLibCaches(kFavoriteOrderFolder);
    fd = ::open(path.c_str(), flags, 0600);
  }
  if (fd < 0)
    return Appended::Whole;
  struct stat st {};
  std::string line = uid + "\n";
  Appended result = Appended::Done;
  char last = '\n';
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
    result = Appended::Whole;
  else if (st.st_size > 0 && (::pread(fd, &last, 1, st.st_size - 1) != 1 || last != '\n'))
    result = Appended::Whole; // a torn last line: the whole write leaves it behind
  else if (size_t(st.st_size) + line.size() > FavoriteOrder::kMaxAddedBytes)
    result = Appended::Whole;
  else if (::write(fd, line.data(), line.size()) != ssize_t(line.size())) {
    // Nothing half written stays behind: the next append would find a torn line.
    if (::ftruncate(fd, st.st_size) != 0)
      Log::line("favourites: a cut-short order line could not be taken back");
    result = Appended::Failed;
  }
  sizeAfter = size_t(st.st_size) + line.size();
  ::close(fd);
  return result;
}

} // namespace

std::string FavoriteOrder::orderPath() {
  return Base_FileManager::getLibCacheName_withFileName(kFavoriteOrderFolder, kFavoriteOrderFile);
}

std::string FavoriteOrder::addedPath() {
  return Base_FileManager::getLibCacheName_withFileName(kFavoriteOrderFolder, kFavoriteAddedFile);
}

Value FavoriteOrder::read() { return orderWith(appendedUids()); }

bool FavoriteOrder::append(const std::string &uid) {
  if (uid.empty())
    return false;
  if (!fitsOnALine(uid))
    return writeWhole(uid);
  size_t size = 0;
  switch (appendLine(uid, size)) {
  case Appended::Whole:
    return writeWhole(uid);
  case Appended::Failed:
    Log::line("favourites: the order file could not be written");
    return false;
  case Appended::Done:
    break;
  }
  // The appended uids are stored either way; a fold that fails is tried again on the next add.
  if (size >= kFoldBytes)
    writeWhole(std::nullopt);
  return true;
}

bool FavoriteOrder::write(const Value &uids) {
  if (!Base_FileManager::writeNSArrayFileInLibCacheFolder_withFileName_withData(kFavoriteOrderFolder,
                                                                                kFavoriteOrderFile, uids)) {
    Log::line("favourites: the order file could not be written");
    return false;
  }
  // Only once the array is written, so that no uid is ever in neither file: a crash between the
  // two leaves appended uids that the array names (not listed twice). unlink takes a link away,
  // never what it points to, and leaves a folder as it is.
  ::unlink(addedPath().c_str());
  return true;
}
