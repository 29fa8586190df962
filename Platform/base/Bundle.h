// The application bundle: a folder of resources with "Info.plist" at its top.
#pragma once

#include "Platform/base/Value.h"

#include <string>

class Bundle {
public:
  // Sets the bundle folder; Info.plist is read again at the next infoValue().
  static void setMainBundlePath(const std::string &dir);
  static std::string bundlePath();
  // The folder resources are found in (the bundle folder itself).
  static std::string resourcePath();
  // The path of "<name>.<ext>" inside the bundle (ext may be empty, may start with "."; name
  // may hold sub-folders: "data/effect/click"); "" when it does not exist or would lie
  // outside the bundle.
  static std::string pathForResource(const std::string &name, const std::string &ext);
  // A value of Info.plist ("CFBundleVersion", "CFBundleDisplayName", ...); nil when missing.
  static Value infoValue(const std::string &key);
  // The folder of cloud objects shipped inside the bundle: "<bundle>/objects".
  static std::string objectsPath();
};
