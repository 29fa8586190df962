/*
 * Static calls that hand their arguments unchanged to the utility class that does the work and
 * return its answer as it comes, so what an empty or malformed input gives is settled there. One
 * of them decides something itself: the device name with system version picks its source by the
 * device profile and joins two strings with a space.
 */
#include "XRProjectSetting/Components/XRProjectSetting.h"

#include "XRProjectSetting/Components/CommonMethods.h"
#include "XRProjectSetting/Components/NSArrayMethods.h"
#include "XRProjectSetting/Components/NSDictionaryMethods.h"
#include "XRProjectSetting/Components/OpenSourceMethods.h"
#include "XRProjectSetting/Components/QuorvelMethods.h"
#include "XRProjectSetting/Components/UIImageMethods.h"

#include "Platform/device/Device.h"

std::string XRProjectSetting::xrCommonDeviceGetMachineName() { return CommonMethods::deviceGetMachineName(); }

std::string XRProjectSetting::xrCommonDeviceNameAndSystemVersion() {
  Device &device = Device::current();
  // Name and version come from the same source. A profile that names its machine gives both, as
  // "iPhone 4" and "5.1" joined to "iPhone 4 5.1"; otherwise both are the host's. Mixing the two
  // would describe a machine that does not exist.
  if (device.profile().namesMachine)
    return xrCommonDeviceGetMachineName() + " " + device.systemVersion();
  return Device::hostMachineName() + " " + Device::hostSystemVersion();
}

std::string XRProjectSetting::xrCommonCountryNameFromCountryCode() {
  return CommonMethods::countryNameFromCountryCode();
}

std::string XRProjectSetting::xrCommonCurrentLanguage() { return CommonMethods::currentLanguage(); }

// As a number it compares correctly across versions, where text would sort "10" before "9".
int XRProjectSetting::xrCommonCurrentiOSVersion() { return CommonMethods::deviceCurrentiOSVersion(); }

std::string XRProjectSetting::xrCommonCurrentAppVersion() { return CommonMethods::bundleCurrentAppVersion(); }

std::string XRProjectSetting::xrCommonCurrentDisplayAppName() {
  return CommonMethods::bundleCurrentAppDisplayName();
}

bool XRProjectSetting::xrCommonCurrentDeviceIsiPhone() {
  return CommonMethods::deviceCheckCurrentDeviceisiPhone();
}

bool XRProjectSetting::xrCommonCurrentDeviceIsOveriPhone4() {
  return CommonMethods::deviceCurrentDeviceIsOveriPhone4();
}

// The answer is a transform, not a view; for a turned picture there is
// xrCommonImageRotateByDegrees_withImg.
AffineTransform XRProjectSetting::xrCommonViewRotatedByDegrees_withView(double degrees,
                                                                        const Ref<View> &view) {
  return CommonMethods::viewRotatedByDegrees_withView(degrees, view);
}

Color XRProjectSetting::xrCommonHexColor(const std::string &hex) { return CommonMethods::hexGetColor(hex); }

Color XRProjectSetting::xrCommonHexColor_alpha(const std::string &hex, double alpha) {
  return CommonMethods::hexGetColor_withAlpha(hex, alpha);
}

Ref<Image> XRProjectSetting::xrCommonImageRotateByDegrees_withImg(double degrees, const Ref<Image> &image) {
  return UIImageMethods::imageRotatedByDegrees_withImg(degrees, image);
}

Ref<Image> XRProjectSetting::xrCommonCaptureView(const Ref<View> &view) {
  return UIImageMethods::captureView(view);
}

Value XRProjectSetting::xrCommonShuffleWithArray(const Value &array) {
  return NSArrayMethods::shuffledWithArray(array);
}

bool XRProjectSetting::xrCommonIsHaveKey_dictionary(const std::string &key, const Value &dictionary) {
  return NSDictionaryMethods::isHaveAKeyWithName_dataDic(key, dictionary);
}

std::string XRProjectSetting::xrCommonGetLibraryDirectory() { return CommonMethods::getLibraryDirectory(); }

std::string XRProjectSetting::xrCommonGetDocumentDirectory() { return CommonMethods::getDocumentDirectory(); }

std::string XRProjectSetting::xrCommonGetLibraryCacheDirectory() {
  return CommonMethods::getLibraryCacheDirectory();
}

// Nothing is returned, so a caller that depends on the folder has to check for it itself.
void XRProjectSetting::xrCommonCreateDirectoryInLibraryCacheWithName(const std::string &name) {
  CommonMethods::createDirectoryInLibraryCacheWithFolderName(name);
}

void XRProjectSetting::xrQuorvelGoAppStoreReviewWithAppID(const std::string &appID) {
  QuorvelMethods::goAppStoreReviewPageWithAppID(appID);
}

// The signature has no overwrite choice: a caller that wants existing files kept cannot ask for it
// here. The bool is the only sign of failure.
bool XRProjectSetting::xrOpenSourceUnCompressWithExistPath_unDirectoryPath(const std::string &zipPath,
                                                                           const std::string &destDir) {
  return OpenSourceMethods::unCompressedWithPath_unDirPath(zipPath, destDir);
}
