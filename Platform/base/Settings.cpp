#include "Platform/base/Settings.h"

#include "Platform/base/FileManager.h"
#include "Platform/base/PropertyList.h"

#include <cstdio>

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
  if (value.isNil())
    values_.remove(key);
  else
    values_.set(key, value.copy());
  return writeLocked();
}

bool Settings::synchronize() {
  std::lock_guard<std::mutex> guard(lock_);
  return writeLocked();
}

bool Settings::writeLocked() {
  if (path_.empty())
    return false;
  std::string folder = path_.substr(0, path_.find_last_of('/'));
  if (!folder.empty() && folder != path_)
    FileManager::createDirectory(folder, true);
  Data bytes = propertyListToData(values_, PropertyListFormat::Binary);
  std::string error = "not a property list";
  if (bytes.empty() || !FileManager::writeDataAtomically(path_, bytes, &error)) {
    std::fprintf(stderr, "Settings: cannot write %s: %s\n", path_.c_str(), error.c_str());
    return false;
  }
  return true;
}

bool Settings::load() {
  std::lock_guard<std::mutex> guard(lock_);
  values_ = Value::dictionary();
  if (path_.empty() || !FileManager::fileExists(path_))
    return true;
  auto data = FileManager::readData(path_);
  std::optional<Value> stored;
  if (data)
    stored = propertyListFromData(*data);
  if (stored && stored->isDictionary()) {
    values_ = *stored;
    return true;
  }
  // Keep the unreadable file for inspection and start over with nothing stored.
  std::string aside = path_ + ".corrupt";
  if (FileManager::fileExists(aside))
    FileManager::removeItem(aside);
  std::string error;
  bool moved = FileManager::moveItem(path_, aside, &error);
  std::string what = moved ? "kept as " + aside : "could not keep it: " + error;
  std::fprintf(stderr, "Settings: %s is unreadable; %s; starting with empty settings\n", path_.c_str(),
               what.c_str());
  return false;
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
