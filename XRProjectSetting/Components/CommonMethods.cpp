/*
 * Answers small questions about the device, the locale, the bundle and the standard folders, and
 * makes colours, transforms and pictures from plain input. The functions build on each other: the
 * machine name goes from platform() through a fixed table, the country name from the current
 * locale's identifier to a map of regions, and the picture folder follows the iPad check. Unusable
 * input gives a neutral result such as an empty string, black or null, so callers test the result.
 * The region map is built on first use and only read afterwards.
 */
#include "XRProjectSetting/Components/CommonMethods.h"

#include "Platform/base/Bundle.h"
#include "Platform/base/FileManager.h"
#include "Platform/base/Locale.h"
#include "Platform/base/Localization.h"
#include "Platform/base/Sandbox.h"
#include "Platform/base/Settings.h"
#include "Platform/base/StringUtil.h"
#include "Platform/device/Device.h"
#include "Platform/base/Log.h"
#include "Platform/ui/Image.h"
#include "Platform/ui/View.h"

#include <cmath>
#include <map>

std::string CommonMethods::platform() { return Device::current().machine(); }

std::string CommonMethods::machineNameForPlatform(const std::string &identifier) {
  static const std::pair<const char *, const char *> kNames[] = {
      {"i386", "iPhone Simulator"}, {"iPhone1,1", "iPhone"},     {"iPhone1,2", "iPhone 3G"},
      {"iPhone2,1", "iPhone 3GS"},  {"iPhone3,1", "iPhone 4"},   {"iPhone4,1", "iPhone 4S"},
      {"iPod1,1", "iPod 1st Gen"},  {"iPod2,1", "iPod 2nd Gen"}, {"iPod3,1", "iPod 3rd Gen"},
      {"iPod4,1", "iPod 4rd Gen"},  {"iPad1,1", "iPad"},         {"iPad2,1", "iPad 2(WiFi)"},
      {"iPad2,2", "iPad 2(GSM)"},   {"iPad2,3", "iPad 2(CDMA)"},
  };
  // The whole identifier has to match, so "iPhone3,3" finds nothing although "iPhone3,1" is
  // listed.
  for (const auto &[id, name] : kNames)
    if (identifier == id)
      return name;
  return "";
}

std::string CommonMethods::deviceGetMachineName() { return machineNameForPlatform(platform()); }

std::string CommonMethods::countryNameForLocaleIdentifier(const std::string &identifier) {
  // Every region code with its English name, made once.
  static const std::map<std::string, std::string> names = [] {
    std::map<std::string, std::string> m;
    Locale english("en_US");
    for (const std::string &code : Locale::ISOCountryCodes())
      m[code] = english.displayNameForCountry(code);
    return m;
  }();
  // Five characters are the least that hold a region at offset 3: "en_US" gives "US", while "en"
  // would make substr throw.
  if (identifier.size() < 5)
    return "";
  auto it = names.find(identifier.substr(3, 2));
  return it == names.end() ? "" : it->second;
}

std::string CommonMethods::countryNameFromCountryCode() {
  return countryNameForLocaleIdentifier(Locale::currentLocale().identifier());
}

std::string CommonMethods::currentLanguage() {
  return Settings::standard().get("AppleLanguages").at(0).stringValue();
}

int CommonMethods::deviceCurrentiOSVersion() { return int(strIntValue(Device::current().systemVersion())); }

std::string CommonMethods::bundleCurrentAppVersion() {
  return strFormat("Ver %@", Bundle::infoValue("CFBundleVersion"));
}

std::string CommonMethods::bundleCurrentAppDisplayName() {
  std::string localized = Localization::localizedString("CFBundleDisplayName");
  // A lookup that hands back the key itself counts as having no translation, and the bundle's own
  // value is used.
  if (localized != "CFBundleDisplayName")
    return localized;
  return Bundle::infoValue("CFBundleDisplayName").stringValue();
}

bool CommonMethods::deviceCheckCurrentDeviceisiPhone() {
  return strContains(Device::current().model(), "iPhone");
}

// Goes by the interface idiom, while the iPhone check reads the model text, so the two are not
// strict opposites and both can be false.
bool CommonMethods::deviceCheckCurrentDeviceisiPad() {
  return Device::current().userInterfaceIdiom() == DeviceIdiom::Pad;
}

bool CommonMethods::deviceCurrentDeviceIsOveriPhone4() {
  std::string p = platform();
  return p == "iPhone3,1" || p == "iPhone4,1";
}

AffineTransform CommonMethods::viewRotatedByDegrees_withView(double degrees, const Ref<View> &view) {
  if (!view)
    return AffineTransform{0, 0, 0, 0, 0, 0};
  // The turn is added to the transform the view already has; the result is only returned, and
  // nothing here assigns it to the view.
  return view->transform().rotate(degrees * M_PI / 180.0);
}

namespace {
int hexDigit(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  // Lower-case letters end up here too, which is why the caller upper-cases its text first.
  return -1;
}
} // namespace

Color CommonMethods::hexGetColor(const std::string &text) { return hexGetColor_withAlpha(text, 1.0); }

Color CommonMethods::hexGetColor_withAlpha(const std::string &text, double alpha) {
  std::string s = strUpper(strTrim(text));
  Color black{0, 0, 0, alpha};
  if (s.size() < 6)
    return black;
  double rgb[3];
  for (int i = 0; i < 3; ++i) {
    // "FF8000" gives 255, 128 and 0, so about 1.0, 0.502 and 0.0. Characters after the sixth are
    // not looked at, and a leading "#" fails in the first pair and gives black.
    int hi = hexDigit(s[size_t(2 * i)]), lo = hexDigit(s[size_t(2 * i + 1)]);
    if (hi < 0 || lo < 0)
      return black;
    rgb[i] = (hi * 16 + lo) / 255.0;
  }
  return Color{rgb[0], rgb[1], rgb[2], alpha};
}

std::string CommonMethods::getLibraryDirectory() { return Sandbox::libraryDirectory(); }

std::string CommonMethods::getDocumentDirectory() { return Sandbox::documentsDirectory(); }

std::string CommonMethods::getLibraryCacheDirectory() { return Sandbox::cachesDirectory(); }

void CommonMethods::createDirectoryInLibraryCacheWithFolderName(const std::string &name) {
  std::string path = strFormat("%@/%@", getLibraryCacheDirectory(), name);
  if (!FileManager::createDirectory(path, true))
    Log::line(strFormat("Can't Create Folder : %@", path));
}

Ref<Image> CommonMethods::imageFromBundleImageName(const std::string &name) {
  const char *folder =
      deviceCheckCurrentDeviceisiPad() ? "Quorvel_iPad.bundle/images" : "Quorvel.bundle/images";
  std::string path = strFormat("%@/%@/%@", Bundle::resourcePath(), folder, name);
  // The name is used exactly as given, so it has to include the file extension.
  if (!FileManager::fileExists(path))
    return nullptr;
  return Image::imageWithContentsOfFile(path);
}
