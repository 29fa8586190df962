#include "Platform/base/Settings.h"

#include "Platform/base/FileManager.h"
#include "Platform/base/PropertyList.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

Settings &Settings::standard() {
  static Settings instance;
  return instance;
}

Value Settings::get(const std::string &key) const {
  std::lock_guard<std::mutex> guard(lock_);
  Value v = values_.get(key);
  if (v.isNil())
    v = defaults_.get(key);
  return v.copy();
}

bool Settings::set(const std::string &key, const Value &value) {
  if (!value.isNil() && !isPropertyListValue(value)) {
    std::fprintf(stderr, "Settings: refused a value for \"%s\" that is no property list\n", key.c_str());
    return false;
  }
  std::lock_guard<std::mutex> guard(lock_);
  // A value the store already holds, of the same kind, is not written again (the watcher sets
  // several on every start): the file already says it, unless its last write failed. The last
  // good copy is brought up to the file once, as a write would have made it, so that a damaged
  // file loses nothing its setter saw stored; it is written from the values, since a second
  // name would share the bytes of a file that is not replaced here.
  const Value &have = values_.get(key);
  if (!writeFailing_ && !value.isNil() && !value.isArray() && !value.isDictionary() &&
      have.type() == value.type() && have == value) {
    if (!lastGoodIsFile_ && !path_.empty())
      lastGoodIsFile_ = writeValuesLocked(path_ + ".last-good");
    return true;
  }
  if (value.isNil())
    values_.remove(key);
  else
    values_.set(key, value.copy());
  return writeLocked();
}

bool Settings::forget(const std::string &key) {
  std::lock_guard<std::mutex> guard(lock_);
  values_.remove(key);
  bool ok = writeLocked();
  std::string copy = path_ + ".last-good";
  if (ok && FileManager::fileExists(copy)) {
    // The copy is one change behind: it still holds the key, so it becomes the store as it is now.
    ::unlink(copy.c_str());
    keepLastGoodLocked();
  }
  return ok;
}

bool Settings::synchronize() {
  std::lock_guard<std::mutex> guard(lock_);
  return writeLocked();
}

// The file about to be replaced becomes the last good copy: a second name for it is made and
// renamed over the old copy, so the copy is always one whole file, and no bytes are written.
void Settings::keepLastGoodLocked() {
  if (!FileManager::fileExists(path_))
    return;
  std::string copy = path_ + ".last-good";
  std::string fresh = copy + ".new";
  ::unlink(fresh.c_str());
  if (::link(path_.c_str(), fresh.c_str()) == 0 && ::rename(fresh.c_str(), copy.c_str()) == 0)
    return;
  int err = errno;
  ::unlink(fresh.c_str());
  // A file system without second names gets a copy of the bytes instead.
  auto bytes = FileManager::readData(path_);
  std::string error = std::strerror(err);
  if ((!bytes || !FileManager::writeDataAtomically(copy, *bytes, &error)) && !writeFailing_)
    std::fprintf(stderr, "Settings: cannot keep the last good copy %s: %s\n", copy.c_str(), error.c_str());
}

// The values as the store's file holds them, written whole to path.
bool Settings::writeValuesLocked(const std::string &path, std::string *error) const {
  Data bytes = propertyListToData(values_, PropertyListFormat::Binary);
  if (bytes.empty()) {
    if (error)
      *error = "not a property list";
    return false;
  }
  return FileManager::writeDataAtomically(path, bytes, error);
}

bool Settings::writeLocked(bool keepPrevious) {
  lastGoodIsFile_ = false;
  if (path_.empty())
    return false;
  std::string folder = path_.substr(0, path_.find_last_of('/'));
  if (!folder.empty() && folder != path_)
    FileManager::createDirectory(folder, true);
  if (keepPrevious)
    keepLastGoodLocked();
  std::string error;
  if (!writeValuesLocked(path_, &error)) {
    // Once until a write succeeds again: a home that cannot be written fails every write.
    if (!writeFailing_)
      std::fprintf(stderr, "Settings: cannot write %s: %s\n", path_.c_str(), error.c_str());
    writeFailing_ = true;
    return false;
  }
  writeFailing_ = false;
  return true;
}

namespace {
// The dictionary a settings file holds, or nothing when it is missing or damaged.
std::optional<Value> readSettingsFile(const std::string &path) {
  auto data = FileManager::readData(path);
  std::optional<Value> stored;
  if (data)
    stored = propertyListFromData(*data);
  if (stored && stored->isDictionary())
    return stored;
  return std::nullopt;
}
} // namespace

bool Settings::load() {
  std::lock_guard<std::mutex> guard(lock_);
  values_ = Value::dictionary();
  lastGoodIsFile_ = false;
  if (path_.empty())
    return true;
  bool present = FileManager::fileExists(path_);
  if (present) {
    if (auto stored = readSettingsFile(path_)) {
      values_ = *stored;
      return true;
    }
    // Keep the unreadable file for inspection.
    std::string aside = path_ + ".corrupt";
    if (FileManager::fileExists(aside))
      FileManager::removeItem(aside);
    std::string error;
    bool moved = FileManager::moveItem(path_, aside, &error);
    std::string what = moved ? "kept as " + aside : "could not keep it: " + error;
    std::fprintf(stderr, "Settings: %s is unreadable; %s\n", path_.c_str(), what.c_str());
  }
  std::string copy = path_ + ".last-good";
  if (FileManager::fileExists(copy)) {
    if (auto stored = readSettingsFile(copy)) {
      values_ = *stored;
      std::fprintf(stderr, "Settings: %s restored from its last good copy\n", path_.c_str());
      writeLocked(false); // a damaged file that could not be moved aside is no good copy
      return false;
    }
    std::fprintf(stderr, "Settings: the last good copy %s is unreadable too\n", copy.c_str());
  }
  if (present)
    std::fprintf(stderr, "Settings: starting with empty settings\n");
  return !present;
}

std::string Settings::lastGoodPath() const {
  std::lock_guard<std::mutex> guard(lock_);
  return path_.empty() ? std::string() : path_ + ".last-good";
}

void Settings::setRegistrationDefault(const std::string &key, const Value &value) {
  std::lock_guard<std::mutex> guard(lock_);
  defaults_.set(key, value.copy());
}

void Settings::registerDefaults(const Value &dictionary) {
  for (const auto &[k, v] : dictionary.dictRef())
    setRegistrationDefault(k, v);
}

void Settings::setStorePath(const std::string &path) {
  std::lock_guard<std::mutex> guard(lock_);
  path_ = path;
  values_ = Value::dictionary();
  lastGoodIsFile_ = false;
}

std::string Settings::storePath() const {
  std::lock_guard<std::mutex> guard(lock_);
  return path_;
}

Value Settings::dictionaryRepresentation() const {
  std::lock_guard<std::mutex> guard(lock_);
  Value out = defaults_.copy();
  for (const auto &[k, v] : values_.dictRef())
    out.set(k, v.copy());
  return out;
}

void Settings::reset() {
  std::lock_guard<std::mutex> guard(lock_);
  values_ = Value::dictionary();
  defaults_ = Value::dictionary();
}
