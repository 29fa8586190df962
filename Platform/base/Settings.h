// The user-defaults store: the application's settings, kept in memory and written whole to
// "<home>/Library/Preferences/settings.plist" (a binary property list, through a temporary file
// and a rename) each time a value changes. Safe to use from any thread.
//
// Each write keeps the file it replaces as "<file>.last-good" (a second name of the old file,
// put in place by a rename), so a file damaged later comes back one change behind instead of
// empty.
//
// A key that was never written reads as its registration default (values such as
// "AppleLanguages" that come from the device), else nil. Writing nil removes the key.
#pragma once

#include "Platform/base/Value.h"

#include <mutex>
#include <string>

class Settings {
public:
  static Settings &standard();

  Settings() = default;
  Settings(const Settings &) = delete;
  Settings &operator=(const Settings &) = delete;

  // A copy of the stored value (changing it does not change the store).
  Value get(const std::string &key) const;
  // Stores a copy and synchronises at once. Nil removes the key. A value that cannot be kept
  // in a property list (one holding nil inside) is refused and logged; the old value stays.
  bool set(const std::string &key, const Value &value);
  void remove(const std::string &key) { set(key, Value()); }
  // Removes the key from the store and from its last good copy too: for a value that must not
  // stay on disk once it is kept elsewhere (a secret moved into the keychain).
  bool forget(const std::string &key);
  bool has(const std::string &key) const { return !get(key).isNil(); }

  // Writes the whole store to its file; false when there is no file path or the write failed.
  bool synchronize();
  // Replaces the stored values with the file's; true when they came from it. A file that is no
  // readable property-list dictionary is moved aside to "<file>.corrupt" and logged. A damaged
  // or missing file is replaced by its last good copy when that reads; else the store starts
  // empty (a missing file with no copy is a new store and answers true).
  bool load();
  // Where the last good copy lives.
  std::string lastGoodPath() const;

  void setRegistrationDefault(const std::string &key, const Value &value);
  // Registers every entry of a dictionary.
  void registerDefaults(const Value &dictionary);

  // Where the store lives; setting it empties the store in memory (load() reads the file).
  void setStorePath(const std::string &path);
  std::string storePath() const;

  // The stored values merged over the registration defaults (a copy).
  Value dictionaryRepresentation() const;

  // Forgets every stored value and registration default, in memory only (for tests).
  void reset();

private:
  // keepPrevious: the file being replaced becomes the last good copy.
  bool writeLocked(bool keepPrevious = true);
  void keepLastGoodLocked();
  bool writeValuesLocked(const std::string &path, std::string *error = nullptr) const;

  mutable std::mutex lock_;
  std::string path_;
  Value values_ = Value::dictionary();
  Value defaults_ = Value::dictionary();
  bool writeFailing_ = false;
  bool lastGoodIsFile_ = false; // the last good copy holds what the file holds
};
