#include "Platform/base/Settings.h"

#include "Platform/base/FileManager.h"
#include "Platform/base/FileWriter.h"
#include "Platform/base/PropertyList.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <utility>

struct Settings::Disk {
  std::mutex mutex;
  bool failed = false;  // the last write the writer's thread finished did not reach the disk
  uint64_t inPlace = 0; // the write the file holds (Settings::handed_ counts them)
  // The last write handed over that forgot a value: until a write as new as it is in place, the
  // file and its last good copy may still hold the value, so no copy may keep the file it was in.
  uint64_t forgotten = 0;
};

Settings::Settings() : disk_(std::make_shared<Disk>()) {}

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

bool Settings::failing() const {
  std::lock_guard<std::mutex> guard(disk_->mutex);
  return writeFailing_ || disk_->failed;
}

bool Settings::set(const std::string &key, const Value &value) {
  if (!value.isNil() && !isPropertyListValue(value)) {
    std::fprintf(stderr, "Settings: refused a value for \"%s\" that is no property list\n", key.c_str());
    return false;
  }
  std::lock_guard<std::mutex> writing(writeLock_);
  Snapshot snapshot;
  {
    std::lock_guard<std::mutex> guard(lock_);
    // A value the store already holds, of the same kind, is not written again (the watcher sets
    // several on every start): the file already says it, unless its last write failed. The last
    // good copy is brought up to the file once, as a write would have made it, so that a damaged
    // file loses nothing its setter saw stored; it is written from the values, since a second
    // name would share the bytes of a file that is not replaced here.
    const Value &have = values_.get(key);
    if (!failing() && !value.isNil() && !value.isArray() && !value.isDictionary() &&
        have.type() == value.type() && have == value) {
      if (lastGoodIsFile_ || path_.empty())
        return true;
      Data bytes = snapshotLocked().bytes;
      lastGoodIsFile_ = true;
      if (!bytes.empty())
        FileWriter::shared().write(path_ + ".last-good", [bytes]() -> std::optional<Data> { return bytes; });
      return true;
    }
    if (value.isNil())
      values_.remove(key);
    else
      values_.set(key, value.copy());
    snapshot = snapshotLocked();
  }
  return write(std::move(snapshot), Previous::keep);
}

bool Settings::forget(const std::string &key) {
  std::lock_guard<std::mutex> writing(writeLock_);
  Snapshot snapshot;
  {
    std::lock_guard<std::mutex> guard(lock_);
    values_.remove(key);
    snapshot = snapshotLocked();
  }
  return write(std::move(snapshot), Previous::forget);
}

bool Settings::synchronize() {
  std::lock_guard<std::mutex> writing(writeLock_);
  Snapshot snapshot;
  {
    std::lock_guard<std::mutex> guard(lock_);
    snapshot = snapshotLocked();
  }
  return write(std::move(snapshot), Previous::keep);
}

namespace {

// The file about to be replaced becomes the last good copy: a second name for it is made and
// renamed over the old copy, so the copy is always one whole file, and no bytes are written.
// On the writer's thread, right before the file is replaced.
void keepLastGood(const std::string &path, bool quiet) {
  if (!FileManager::fileExists(path))
    return;
  std::string copy = path + ".last-good";
  std::string fresh = copy + ".new";
  ::unlink(fresh.c_str());
  if (::link(path.c_str(), fresh.c_str()) == 0 && ::rename(fresh.c_str(), copy.c_str()) == 0)
    return;
  int err = errno;
  ::unlink(fresh.c_str());
  // A file system without second names gets a copy of the bytes instead.
  auto bytes = FileManager::readData(path);
  std::string error = std::strerror(err);
  if ((!bytes || !FileManager::writeDataAtomically(copy, *bytes, &error, FileManager::Sync::durable)) &&
      !quiet)
    std::fprintf(stderr, "Settings: cannot keep the last good copy %s: %s\n", copy.c_str(), error.c_str());
}

} // namespace

// The values as the store's file holds them; a write replaces the last good copy's catch-up.
Settings::Snapshot Settings::snapshotLocked() {
  lastGoodIsFile_ = false;
  return {path_, path_.empty() ? Data() : propertyListToData(values_, PropertyListFormat::Binary)};
}

bool Settings::write(Snapshot snapshot, Previous previous) {
  const std::string &path = snapshot.path;
  if (path.empty())
    return false;
  std::string folder = path.substr(0, path.find_last_of('/'));
  if (!folder.empty() && folder != path)
    FileManager::createDirectory(folder, true);
  // The first half, here: the bytes in a temporary file beside the store's.
  std::string error;
  auto file = std::make_unique<FileManager::ReplacingFile>(path);
  bool begun = false;
  if (snapshot.bytes.empty())
    error = "not a property list";
  else if (file->create(&error)) {
    begun = file->write(snapshot.bytes.data(), snapshot.bytes.size());
    if (!begun)
      error = "cannot write " + path + ": " + std::strerror(errno ? errno : EIO);
  }
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (!begun) {
      // Once until a write succeeds again: a home that cannot be written fails every write.
      if (!writeFailing_)
        std::fprintf(stderr, "Settings: cannot write %s: %s\n", path.c_str(), error.c_str());
      writeFailing_ = true;
      return false;
    }
    writeFailing_ = false;
  }
  // The second half, on the writer's thread: flushed, renamed over the file, the folder flushed.
  // The write before this one is what the last good copy keeps: the file it replaces, or, when
  // this write replaced that one before it reached the disk (a burst), its bytes.
  std::shared_ptr<Disk> disk = disk_;
  uint64_t number = ++handed_;
  if (previous == Previous::forget) {
    std::lock_guard<std::mutex> guard(disk->mutex);
    disk->forgotten = number;
  }
  auto bytes = std::make_shared<const Data>(std::move(snapshot.bytes));
  std::shared_ptr<const Data> before = std::exchange(lastHanded_, bytes);
  std::shared_ptr<FileManager::ReplacingFile> held(std::move(file));
  FileWriter::shared().perform(path, [held, disk, previous, path, number, before, bytes] {
    // Forgetting: a value forgotten by this write, or by one it replaced, may still be in the
    // file this one replaces and in the copy. A forget handed after this write is not: the
    // write of it brings the copy up to it.
    bool forgetting, quiet, beforeInPlace;
    {
      std::lock_guard<std::mutex> guard(disk->mutex);
      forgetting = disk->forgotten > disk->inPlace && disk->forgotten <= number;
      quiet = disk->failed;
      beforeInPlace = disk->inPlace == number - 1;
    }
    if (previous == Previous::keep && !forgetting) {
      std::string error;
      if (beforeInPlace || !before)
        keepLastGood(path, quiet);
      else if (!FileManager::writeDataAtomically(path + ".last-good", *before, &error,
                                                 FileManager::Sync::durable) &&
               !quiet)
        std::fprintf(stderr, "Settings: cannot keep the last good copy of %s: %s\n", path.c_str(),
                     error.c_str());
    }
    std::string error;
    bool written = held->commit(FileManager::Sync::durable, &error);
    // A start that set the home up meanwhile may have taken the temporary file as one left
    // behind: the bytes are written again.
    if (!written)
      written = FileManager::writeDataAtomically(path, *bytes, &error, FileManager::Sync::durable);
    std::string copy = path + ".last-good";
    if (written && forgetting) {
      // The copy is one change behind (or missing, when the forget came in one write with the
      // first): it becomes the store as it is now.
      ::unlink(copy.c_str());
      keepLastGood(path, quiet);
    }
    {
      std::lock_guard<std::mutex> guard(disk->mutex);
      disk->failed = !written;
      if (written)
        disk->inPlace = number;
    }
    if (!written && !quiet)
      std::fprintf(stderr, "Settings: cannot write %s: %s\n", path.c_str(), error.c_str());
  });
  std::lock_guard<std::mutex> guard(disk->mutex);
  return !disk->failed;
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
  // The file is read as the disk holds it: the writes this process handed over come first.
  std::string path = storePath();
  for (const std::string &file : {path, path + ".last-good"})
    if (!path.empty() && !FileWriter::shared().waitUntilWritten(file, kWriteWait))
      std::fprintf(stderr, "Settings: %s is still being written; reading it as it is\n", file.c_str());
  std::lock_guard<std::mutex> writing(writeLock_);
  {
    std::lock_guard<std::mutex> guard(lock_);
    values_ = Value::dictionary();
    lastGoodIsFile_ = false;
    path = path_;
  }
  // The file read is the one the next write replaces.
  lastHanded_.reset();
  if (path.empty())
    return true;
  auto keep = [this](Value stored) {
    std::lock_guard<std::mutex> guard(lock_);
    values_ = std::move(stored);
  };
  bool present = FileManager::fileExists(path);
  if (present) {
    if (auto stored = readSettingsFile(path)) {
      keep(std::move(*stored));
      return true;
    }
    // Keep the unreadable file for inspection.
    std::string aside = path + ".corrupt";
    if (FileManager::fileExists(aside))
      FileManager::removeItem(aside);
    std::string error;
    bool moved = FileManager::moveItem(path, aside, &error);
    std::string what = moved ? "kept as " + aside : "could not keep it: " + error;
    std::fprintf(stderr, "Settings: %s is unreadable; %s\n", path.c_str(), what.c_str());
  }
  std::string copy = path + ".last-good";
  if (FileManager::fileExists(copy)) {
    if (auto stored = readSettingsFile(copy)) {
      keep(std::move(*stored));
      std::fprintf(stderr, "Settings: %s restored from its last good copy\n", path.c_str());
      Snapshot snapshot;
      {
        std::lock_guard<std::mutex> guard(lock_);
        snapshot = snapshotLocked();
      }
      write(std::move(snapshot),
            Previous::drop); // a damaged file that could not be moved aside is no good copy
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

void Settings::setStorePath(const std::string &path) {
  std::lock_guard<std::mutex> writing(writeLock_);
  std::lock_guard<std::mutex> guard(lock_);
  path_ = path;
  values_ = Value::dictionary();
  lastGoodIsFile_ = false;
  // What the writes of another file learn on the disk is no word on this one.
  disk_ = std::make_shared<Disk>();
  disk_->inPlace = handed_;
  lastHanded_.reset();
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
