/*
 * Merges the build's settings from a bundle file, an optional overrides file and the environment,
 * and holds one process-wide copy of the result. load() only builds and returns a dictionary;
 * all() and value() see it once it has been handed to set(). The three accessors share one mutex,
 * and readers get copies made under it.
 */
#include "Platform/base/BuildSettings.h"

#include "Platform/base/FileManager.h"
#include "Platform/base/PropertyList.h"
#include "Platform/base/Log.h"

#include <mutex>

namespace {
std::mutex gSettingsMutex;
Value gBuildSettings = Value::dictionary();
constexpr const char *kSettingEnvPrefix = "LARKWAVE_SETTING_";
} // namespace

Value BuildSettings::load(const std::string &bundleDir, const std::string &overridesFile,
                          const std::vector<std::string> &environment, std::string *error) {
  Value merged = Value::dictionary();
  std::string base = bundleDir + "/BuildSettings.plist";
  if (FileManager::fileExists(base)) {
    auto v = readPropertyListFile(base);
    if (v && v->isDictionary())
      merged = v->copy();
    else
      Log::line("build settings: " + base + " is no property-list dictionary; build settings start empty");
  }
  if (!overridesFile.empty()) {
    // A named overrides file that cannot be read fails the whole load, unlike the bundle's file,
    // which is only logged.
    auto v = readPropertyListFile(overridesFile);
    if (!v || !v->isDictionary()) {
      if (error)
        *error = "--settings " + overridesFile + " is no readable property-list dictionary";
      return Value();
    }
    for (const auto &[k, e] : v->dictRef())
      merged.set(k, e.copy());
  }
  for (const auto &e : environment) {
    if (e.rfind(kSettingEnvPrefix, 0) != 0)
      continue;
    // The first "=" ends the key, so LARKWAVE_SETTING_Host=a=b sets Host to "a=b". The prefix
    // holds no "=", so eq is never smaller than its length below.
    size_t eq = e.find('=');
    if (eq == std::string::npos)
      continue;
    std::string key = e.substr(std::char_traits<char>::length(kSettingEnvPrefix),
                               eq - std::char_traits<char>::length(kSettingEnvPrefix));
    if (!key.empty())
      merged.set(key, e.substr(eq + 1));
  }
  return merged;
}

Value BuildSettings::all() {
  std::lock_guard<std::mutex> lock(gSettingsMutex);
  return gBuildSettings.copy();
}

Value BuildSettings::value(const std::string &key) {
  std::lock_guard<std::mutex> lock(gSettingsMutex);
  return gBuildSettings.get(key).copy();
}

void BuildSettings::set(const Value &settings) {
  std::lock_guard<std::mutex> lock(gSettingsMutex);
  // Anything but a dictionary empties the settings rather than leaving the old ones in place.
  gBuildSettings = settings.isDictionary() ? settings.copy() : Value::dictionary();
}
