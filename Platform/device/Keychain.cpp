#include "Platform/device/Keychain.h"

#include "Platform/base/FileManager.h"
#include "Platform/base/PropertyList.h"
#include "Platform/base/Sandbox.h"
#include "Platform/device/Log.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {
std::mutex gMutex;
std::string gPath;

std::string pathLocked() { return gPath.empty() ? Sandbox::libraryDirectory() + "/Keychain.plist" : gPath; }

Value readLocked() {
  auto v = readPropertyListFile(pathLocked());
  if (v && v->isDictionary())
    return *v;
  return Value::dictionary();
}

// Writes through a private temporary file (0600 from its creation) and a rename.
bool writeLocked(const Value &root) {
  std::string path = pathLocked();
  Data bytes = propertyListToData(root, PropertyListFormat::Binary);
  if (bytes.empty())
    return false;
  std::string dir = path.substr(0, path.rfind('/'));
  if (!dir.empty())
    FileManager::createDirectory(dir, true);
  std::string tmp = path + ".tmp";
  ::unlink(tmp.c_str());
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    Log::line("keychain: cannot write " + path);
    return false;
  }
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      break;
    }
    done += size_t(n);
  }
  bool ok = done == bytes.size() && ::fsync(fd) == 0;
  ::close(fd);
  if (ok)
    ok = ::rename(tmp.c_str(), path.c_str()) == 0;
  if (!ok) {
    ::unlink(tmp.c_str());
    Log::line("keychain: cannot write " + path);
    return false;
  }
  ::chmod(path.c_str(), 0600);
  return true;
}
} // namespace

bool Keychain::set(const std::string &service, const std::string &key, const std::string &value) {
  std::lock_guard<std::mutex> lock(gMutex);
  Value root = readLocked();
  Value items = root.get(service);
  if (!items.isDictionary()) {
    items = Value::dictionary();
    root.set(service, items);
  }
  items.set(key, value);
  return writeLocked(root);
}

std::optional<std::string> Keychain::get(const std::string &service, const std::string &key) {
  std::lock_guard<std::mutex> lock(gMutex);
  Value v = readLocked().get(service).get(key);
  if (!v.isString())
    return std::nullopt;
  return v.stringValue();
}

bool Keychain::remove(const std::string &service, const std::string &key) {
  std::lock_guard<std::mutex> lock(gMutex);
  Value root = readLocked();
  Value items = root.get(service);
  if (!items.has(key))
    return true;
  items.remove(key);
  if (items.count() == 0)
    root.remove(service);
  return writeLocked(root);
}

std::string Keychain::path() {
  std::lock_guard<std::mutex> lock(gMutex);
  return pathLocked();
}

void Keychain::setPath(const std::string &path) {
  std::lock_guard<std::mutex> lock(gMutex);
  gPath = path;
}
