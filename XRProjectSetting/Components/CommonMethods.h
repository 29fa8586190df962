// Device, locale, bundle, colour and directory questions of the maker's utility library.
// Class operations only; nothing keeps state, and every operation may run on any thread.
#pragma once

#include "Platform/base/Object.h"
#include "Platform/ui/Color.h"
#include "Platform/ui/Geometry.h"

#include <string>

class View;
class Image;

class CommonMethods {
public:
  // The hardware model identifier ("iPhone3,1").
  static std::string platform();
  // The marketing name of the hardware model from a fixed table ("iPhone 4"); "" for a model
  // missing from the table.
  static std::string deviceGetMachineName();
  // The name in a fixed table for a hardware model identifier; "" when it has none.
  static std::string machineNameForPlatform(const std::string &identifier);
  // The English name of the region of the current locale, read at the fixed positions 4 and 5
  // of its identifier ("US" of "en_US"). "" when the identifier is shorter or those two
  // characters are no region code.
  static std::string countryNameFromCountryCode();
  static std::string countryNameForLocaleIdentifier(const std::string &identifier);
  // The first entry of the settings' "AppleLanguages" ("" when there is none).
  static std::string currentLanguage();
  // The major system version as an integer ("5.1" -> 5, "10.2" -> 10).
  static int deviceCurrentiOSVersion();
  // "Ver " followed by the bundle's "CFBundleVersion".
  static std::string bundleCurrentAppVersion();
  // The localised "CFBundleDisplayName" (the localisation table's entry, else Info.plist's).
  static std::string bundleCurrentAppDisplayName();
  static bool deviceCheckCurrentDeviceisiPhone();
  static bool deviceCheckCurrentDeviceisiPad();
  // YES for the hardware models "iPhone3,1" and "iPhone4,1" only.
  static bool deviceCurrentDeviceIsOveriPhone4();
  // The view's transform turned by degrees x pi / 180; a transform of all zeros without a view.
  static AffineTransform viewRotatedByDegrees_withView(double degrees, const Ref<View> &view);
  // "RRGGBB" after trimming white space and line ends (no "#"): characters 1-2, 3-4 and 5-6
  // as hexadecimal red, green and blue. Text shorter than six characters, or with anything but
  // hexadecimal digits there, gives black (with the given alpha).
  static Color hexGetColor(const std::string &text);
  static Color hexGetColor_withAlpha(const std::string &text, double alpha);
  static std::string getLibraryDirectory();
  static std::string getDocumentDirectory();
  static std::string getLibraryCacheDirectory();
  // Library/Caches/<name> with its missing parents; a failure is logged, not reported.
  static void createDirectoryInLibraryCacheWithFolderName(const std::string &name);
  // The picture <name> of "Quorvel.bundle/images" in the bundle ("Quorvel_iPad.bundle/images"
  // on an iPad), read without caching; null when missing.
  static Ref<Image> imageFromBundleImageName(const std::string &name);
};
