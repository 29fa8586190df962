// The settings of the build: endpoints, identifiers and keys of outside services.
// "<bundle>/BuildSettings.plist", overridden by the --settings file's entries, then by
// environment variables LARKWAVE_SETTING_<Key> (as strings) — the way to pass secrets without
// writing them anywhere. Never logged.
#pragma once

#include "Platform/base/Value.h"

#include <string>
#include <vector>

class BuildSettings {
public:
  static Value all();
  static Value value(const std::string &key);
  static Value load(const std::string &bundleDir, const std::string &overridesFile,
                    const std::vector<std::string> &environment, std::string *error);
  // The host sets them at start; tests and tools may set them directly.
  static void set(const Value &settings);
};
