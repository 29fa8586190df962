#include "Classes/radio/FavoriteOrder.h"

#include "Classes/core/Base_FileManager.h"
#include "Platform/base/FileManager.h"
#include "Platform/base/Log.h"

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

// The appended file with the uid's line at its end, written whole by the one writer, when that
// file can take it as it is. The file stays below a fold's size (16 KiB) and a line or two: it
// costs as little to write whole as to append to, and a write cut short never leaves a torn line.
Appended appendLine(const std::string &uid, size_t &sizeAfter) {
  std::string path = FavoriteOrder::addedPath();
  FileManager::FileRead read = FileManager::readFile(path, FavoriteOrder::kMaxAddedBytes);
  Data bytes;
  if (read.outcome == FileManager::ReadOutcome::read)
    bytes = std::move(read.data);
  else if (read.outcome != FileManager::ReadOutcome::missing)
    return Appended::Whole; // a link, a pipe, a folder, too large or unreadable there
  else
    Base_FileManager::createFolderInLibCaches(kFavoriteOrderFolder);
  if (!bytes.empty() && bytes.back() != '\n')
    return Appended::Whole; // a torn last line (an earlier build's append cut short)
  if (bytes.size() + uid.size() + 1 > FavoriteOrder::kMaxAddedBytes)
    return Appended::Whole;
  bytes.insert(bytes.end(), uid.begin(), uid.end());
  bytes.push_back('\n');
  sizeAfter = bytes.size();
  std::string error;
  if (!FileManager::writeDataAtomically(path, bytes, &error)) {
    Log::line("favourites: " + error);
    return Appended::Failed;
  }
  return Appended::Done;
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
