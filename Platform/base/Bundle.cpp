/*
 * Keeps the path of one main bundle folder for the process and answers lookups below it.
 * setMainBundlePath() stores the path and drops the cached Info.plist, which infoValue() reads
 * again on demand. The path lookups work on a copy of the path, so they search the file system
 * without holding the lock.
 */
#include "Platform/base/Bundle.h"

#include "Platform/base/FileManager.h"
#include "Platform/base/PropertyList.h"

#include <filesystem>
#include <mutex>

namespace {

struct BundleState {
  std::mutex lock;
  std::string path;
  bool infoLoaded = false;
  Value info = Value::dictionary();
};

BundleState &state() {
  static BundleState s;
  return s;
}

// Reads Info.plist once per bundle path; the caller holds the lock.
const Value &infoLocked(BundleState &s) {
  // The flag is set before reading, so a missing or malformed file is tried once and then counts
  // as empty until the path is set again.
  if (!s.infoLoaded && !s.path.empty()) {
    s.infoLoaded = true;
    auto info = readPropertyListFile(s.path + "/Info.plist");
    s.info = info && info->isDictionary() ? *info : Value::dictionary();
  }
  return s.info;
}

} // namespace

void Bundle::setMainBundlePath(const std::string &dir) {
  std::error_code ec;
  std::string path = dir;
  if (!dir.empty()) {
    std::filesystem::path p = std::filesystem::absolute(dir, ec);
    if (!ec)
      path = p.lexically_normal().string();
    // Normalising keeps a trailing slash, which would double up in root + "/" + name; the size
    // check spares the root folder "/".
    while (path.size() > 1 && path.back() == '/')
      path.pop_back();
  }
  BundleState &s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  s.path = path;
  s.infoLoaded = false;
  s.info = Value::dictionary();
}

std::string Bundle::bundlePath() {
  BundleState &s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  return s.path;
}

std::string Bundle::resourcePath() { return bundlePath(); }

std::string Bundle::pathForResource(const std::string &name, const std::string &ext) {
  std::string root = bundlePath();
  if (root.empty() || name.empty())
    return "";
  std::string file = name;
  if (!ext.empty())
    file += ext[0] == '.' ? ext : "." + ext;
  // Resource names are relative to the bundle and stay inside it.
  std::filesystem::path rel = std::filesystem::path(file).lexically_normal();
  // Checked after normalising: "data/../x" has become "x" and passes, "data/../../x" has become
  // "../x" and is refused.
  if (rel.is_absolute() || rel.empty() || *rel.begin() == "..")
    return "";
  std::string path = root + "/" + rel.string();
  return FileManager::fileExists(path) ? path : "";
}

Value Bundle::infoValue(const std::string &key) {
  BundleState &s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  return infoLocked(s).get(key).copy();
}

std::string Bundle::objectsPath() {
  std::string root = bundlePath();
  return root.empty() ? "" : root + "/objects";
}
