// The maker's utility library: directories, device and system-version tests, colours from hex.
#pragma once

#include "Platform/ui/Color.h"

#include <string>

class XRProjectSetting {
public:
  // "RRGGBB" (six hexadecimal digits) -> the colour; shorter or invalid text gives black.
  static Color xrCommonHexColor(const std::string &hex);
  static Color xrCommonHexColor_alpha(const std::string &hex, double alpha);
  // The major system version as an integer ("5.1" -> 5).
  static int xrCommonCurrentiOSVersion();
  static std::string xrCommonCurrentLanguage();
  static bool xrCommonCurrentDeviceIsiPhone();
  static std::string xrCommonGetLibraryCacheDirectory();
  static std::string xrCommonCurrentAppVersion();
};
