// The user-defaults store: the application's settings, kept in memory and written whole to
// "<home>/Library/Preferences/settings.plist" (a binary property list) each time a value changes.
// Safe to use from any thread; reads are served from memory.
//
// A write is made in two halves. The caller's thread writes the bytes to a temporary file beside
// the store's (no flush): a full disk or a home that cannot be written is known at once and
// reported by set() and synchronize(). The file writer's thread (FileWriter) then flushes it to
// the disk, renames it over the store's file and flushes the folder, so that what the user set
// survives a power cut; a later write still waiting replaces it. A failure of that half is
// logged, and reported by the next set() or synchronize() until a write succeeds. Whoever reads
// the file from the disk waits for those writes first: load() (at most kWriteWait), the real
// end of the process (FileWriter::waitUntilWritten).
//
// Each write keeps the file it replaces as "<file>.last-good" (a second name of the old file,
// put in place by a rename, on the writer's thread), so a file damaged later comes back one
// write behind instead of empty.
//
// A key that was never written reads as its registration default (values such as
// "AppleLanguages" that come from the device), else nil. Writing nil removes the key.
#pragma once

#include "Platform/base/Value.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

class Settings {
public:
  static Settings &standard();

  Settings();
  Settings(const Settings &) = delete;
  Settings &operator=(const Settings &) = delete;

  // A copy of the stored value (changing it does not change the store).
  Value get(const std::string &key) const;
  // Stores a copy and synchronises at once, answering as synchronize(). Nil removes the key. A value that
  // cannot be kept in a property list (one holding nil inside) is refused and logged; the old value stays.
  bool set(const std::string &key, const Value &value);
  void remove(const std::string &key) { set(key, Value()); }
  // Removes the key from the store and from its last good copy too: for a value that must not
  // stay on disk once it is kept elsewhere (a secret moved into the keychain).
  bool forget(const std::string &key);
  bool has(const std::string &key) const { return !get(key).isNil(); }

  // Writes the whole store to its file. False when there is no file path, when the file cannot
  // be written (its temporary file could not be made or written: a full disk, a read-only home),
  // or when an earlier write failed on its way to the disk and none has succeeded since; true
  // when the write is under way, to be flushed and put in place on the writer's thread.
  bool synchronize();
  // Replaces the stored values with the file's, once the writes of it still under way are done;
  // true when they came from it. A file that is no readable property-list dictionary is moved
  // aside to "<file>.corrupt" and logged. A damaged or missing file is replaced by its last good
  // copy when that reads; else the store starts empty (a missing file with no copy is a new
  // store and answers true).
  bool load();
  // Where the last good copy lives.
  std::string lastGoodPath() const;

  void setRegistrationDefault(const std::string &key, const Value &value);

  // Where the store lives; setting it empties the store in memory (load() reads the file).
  void setStorePath(const std::string &path);
  std::string storePath() const;

  // The stored values merged over the registration defaults (a copy).
  Value dictionaryRepresentation() const;

  // Forgets every stored value and registration default, in memory only (for tests).
  void reset();

  // How long load() waits for this store's writes still under way.
  static constexpr double kWriteWait = 10;

private:
  // What the writer's thread learns of the writes, shared with the steps it runs.
  struct Disk;
  // The whole store as its file holds it, made under lock_ for write().
  struct Snapshot {
    std::string path;
    Data bytes;
  };
  enum class Previous { keep, drop, forget };
  Snapshot snapshotLocked();
  // Hands the snapshot's write over (writeLock_ held, lock_ not): the temporary file on this
  // thread, the rest on the writer's. previous: what becomes of the file it replaces (kept as the
  // last good copy, dropped, or kept only by the new file, for a value forgotten).
  bool write(Snapshot snapshot, Previous previous);
  bool failing() const;

  // Taken before lock_ by every write, so that writes are handed over in the order made; reads
  // take lock_ alone and never wait for a write.
  std::mutex writeLock_;
  mutable std::mutex lock_;
  std::string path_;
  Value values_ = Value::dictionary();
  Value defaults_ = Value::dictionary();
  bool writeFailing_ = false;   // the last write could not be begun
  bool lastGoodIsFile_ = false; // the last good copy holds what the file holds
  std::shared_ptr<Disk> disk_;
  // Under writeLock_: how many writes were handed over, and the bytes of the last (none while
  // the file holds what was read).
  uint64_t handed_ = 0;
  std::shared_ptr<const Data> lastHanded_;
};
