// The facade of the maker's utility library: device and version questions, colours from hex,
// the standard directories, array and dictionary helpers, pictures, the store's review page
// and unzipping. Every operation forwards to one operation of the implementation classes
// (CommonMethods, UIImageMethods, NSArrayMethods, NSDictionaryMethods, QuorvelMethods,
// OpenSourceMethods); none keeps state.
#pragma once

#include "Platform/base/Object.h"
#include "Platform/base/Value.h"
#include "Platform/ui/Color.h"
#include "Platform/ui/Geometry.h"

#include <string>

class Image;
class View;

class XRProjectSetting {
public:
  // The device's marketing name ("iPhone 4"); "" for a hardware model the table lacks.
  static std::string xrCommonDeviceGetMachineName();
  // The device and its system version for a support mail ("iPhone 4 5.1"): the device
  // profile's where it names them, else the computer's own ("Linux x86_64 Debian GNU/Linux 12
  // (bookworm) (6.1.0)", Device::hostMachineName and hostSystemVersion).
  static std::string xrCommonDeviceNameAndSystemVersion();
  // The English name of the current locale's region ("Germany" for "de_DE"); "" when the
  // locale's identifier has no region code at positions 4 and 5.
  static std::string xrCommonCountryNameFromCountryCode();
  // The first entry of "AppleLanguages".
  static std::string xrCommonCurrentLanguage();
  // The major system version as an integer ("5.1" -> 5).
  static int xrCommonCurrentiOSVersion();
  // "Ver " followed by the bundle's "CFBundleVersion".
  static std::string xrCommonCurrentAppVersion();
  static std::string xrCommonCurrentDisplayAppName();
  // YES when the device model contains "iPhone".
  static bool xrCommonCurrentDeviceIsiPhone();
  // YES for the hardware models "iPhone3,1" and "iPhone4,1".
  static bool xrCommonCurrentDeviceIsOveriPhone4();
  static AffineTransform xrCommonViewRotatedByDegrees_withView(double degrees, const Ref<View> &view);
  // "RRGGBB" (white space around it is ignored, no "#") -> the colour; shorter or invalid text
  // gives black.
  static Color xrCommonHexColor(const std::string &hex);
  static Color xrCommonHexColor_alpha(const std::string &hex, double alpha);
  static Ref<Image> xrCommonImageRotateByDegrees_withImg(double degrees, const Ref<Image> &image);
  static Ref<Image> xrCommonCaptureView(const Ref<View> &view);
  static Value xrCommonShuffleWithArray(const Value &array);
  static bool xrCommonIsHaveKey_dictionary(const std::string &key, const Value &dictionary);
  static std::string xrCommonGetLibraryDirectory();
  static std::string xrCommonGetDocumentDirectory();
  static std::string xrCommonGetLibraryCacheDirectory();
  // Library/Caches/<name> with its parents; "Can't Create Folder : <path>" is logged on failure.
  static void xrCommonCreateDirectoryInLibraryCacheWithName(const std::string &name);
  static void xrQuorvelGoAppStoreReviewWithAppID(const std::string &appID);
  // Unpacks the zip into the folder, overwriting; see OpenSourceMethods.
  static bool xrOpenSourceUnCompressWithExistPath_unDirectoryPath(const std::string &zipPath,
                                                                  const std::string &destDir);
};
