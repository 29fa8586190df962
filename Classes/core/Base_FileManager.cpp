/*
 * Turns a folder and a file name into a path below Caches and reads, writes or deletes the file
 * there. A write tests the names, creates the folder and then replaces the file; a read or a
 * delete first asks existingPath, which answers with an empty path for both a refused name and a
 * missing file. The readers turn each kind of failure into nil, so a caller can't tell a missing
 * file from a damaged one.
 */
#include "Classes/core/Base_FileManager.h"

#include "Platform/base/FileManager.h"
#include "Platform/base/KeyedArchive.h"
#include "Platform/base/PropertyList.h"
#include "Platform/base/StringUtil.h"
#include "XRProjectSetting/Components/XRProjectSetting.h"

namespace {

// No ".." segment and no NUL: the name stays below Caches.
bool isSafeName(const std::string &name) {
  // The system's file calls end a path at the first NUL, so a name with one would open a different
  // path from the one tested here.
  if (name.find('\0') != std::string::npos)
    return false;
  // Whole segments are compared: "a/../b" is refused, while "a..b" is an ordinary name and passes.
  for (const std::string &part : strSplit(name, "/"))
    if (part == "..")
      return false;
  return true;
}

bool isSafe(const std::string &folder, const std::string &file) {
  return isSafeName(folder) && isSafeName(file);
}

std::string cachesDirectory() { return XRProjectSetting::xrCommonGetLibraryCacheDirectory(); }

// The path of an existing file, or "" (missing, or a name that is refused).
std::string existingPath(const std::string &folder, const std::string &file) {
  // The names are tested before the disk is touched, so a refused name is not even looked up.
  if (!isSafe(folder, file))
    return "";
  std::string path = Base_FileManager::getLibCacheName_withFileName(folder, file);
  return FileManager::fileExists(path) ? path : "";
}

// No value stands for a refused name, a missing file and a file that can't be parsed alike; the
// typed readers below then check the kind of what was read.
std::optional<Value> readPropertyList(const std::string &folder, const std::string &file) {
  std::string path = existingPath(folder, file);
  if (path.empty())
    return std::nullopt;
  return readPropertyListFile(path);
}

} // namespace

// Only joins the parts and tests neither name; the operations here call isSafe before they use the
// path. Folder "ipodList" with file "updateList" gives "<Caches>/ipodList/updateList".
std::string Base_FileManager::getLibCacheName_withFileName(const std::string &folder,
                                                           const std::string &file) {
  if (folder.empty())
    return strFormat("%@/%@", cachesDirectory(), file);
  return strFormat("%@/%@", cachesDirectory(), strFormat("%@/%@", folder, file));
}

void Base_FileManager::createFolderInLibCaches(const std::string &folder) {
  // An empty folder means Caches itself, so there is nothing to create.
  if (folder.empty() || !isSafeName(folder))
    return;
  FileManager::createDirectory(strFormat("%@/%@", cachesDirectory(), folder), false);
}

bool Base_FileManager::writeNSKeyedFileInLibCacheFolder_withFileName_withData(const std::string &folder,
                                                                              const std::string &file,
                                                                              const Value &object) {
  if (!isSafe(folder, file))
    return false;
  createFolderInLibCaches(folder);
  Data archive = keyedArchive(object);
  if (archive.empty())
    return false; // a cycle or nesting too deep: nothing can be written
  return FileManager::writeDataAtomically(getLibCacheName_withFileName(folder, file), archive);
}

Value Base_FileManager::readNSKeyedFileInLibCacheFolder_withFileName(const std::string &folder,
                                                                     const std::string &file) {
  std::string path = existingPath(folder, file);
  if (path.empty())
    return Value();
  auto data = FileManager::readData(path, kMaxKeyedFileBytes);
  if (!data)
    return Value();
  // No value here means an unreadable archive, while an archive that holds nil gives a value that
  // is nil; both reach the caller as nil.
  auto root = keyedUnarchive(*data);
  return root ? *root : Value();
}

bool Base_FileManager::writeNSArrayFileInLibCacheFolder_withFileName_withData(const std::string &folder,
                                                                              const std::string &file,
                                                                              const Value &array) {
  // Tested before the folder is created, so a refused call leaves nothing behind on disk.
  if (!array.isArray() || !isSafe(folder, file))
    return false;
  createFolderInLibCaches(folder);
  return writePropertyListFile(getLibCacheName_withFileName(folder, file), array, PropertyListFormat::XML);
}

Value Base_FileManager::readNSArrayFileInLibCacheFolder_withFileName(const std::string &folder,
                                                                     const std::string &file) {
  auto value = readPropertyList(folder, file);
  // A property list with another kind of root counts as unreadable, so a result that is not nil is
  // certain to be an array.
  return value && value->isArray() ? *value : Value();
}

bool Base_FileManager::writeNSDictionaryFileInLibCacheFolder_withFileName_withData(const std::string &folder,
                                                                                   const std::string &file,
                                                                                   const Value &dictionary) {
  // A nil value is no dictionary either, so passing one leaves the earlier file as it was instead
  // of emptying it.
  if (!dictionary.isDictionary() || !isSafe(folder, file))
    return false;
  createFolderInLibCaches(folder);
  return writePropertyListFile(getLibCacheName_withFileName(folder, file), dictionary,
                               PropertyListFormat::XML);
}

Value Base_FileManager::readNSDictionaryFileInLibCacheFolder_withFileName(const std::string &folder,
                                                                          const std::string &file) {
  auto value = readPropertyList(folder, file);
  return value && value->isDictionary() ? *value : Value();
}

void Base_FileManager::deleteFileInLibCache_withFileName(const std::string &folder, const std::string &file) {
  if (file.empty())
    return; // the path would name the folder, or Caches itself
  // Going through existingPath applies the name test to deletion as well: a refused name gives an
  // empty path and nothing is removed.
  std::string path = existingPath(folder, file);
  if (!path.empty())
    FileManager::removeItem(path);
}
