#include "XRProjectSetting/Components/XRProjectSetting.h"

#include "Platform/base/Bundle.h"
#include "Platform/base/Sandbox.h"
#include "Platform/base/Settings.h"
#include "Platform/base/StringUtil.h"
#include "Platform/device/Device.h"

Color XRProjectSetting::xrCommonHexColor(const std::string &hex) { return xrCommonHexColor_alpha(hex, 1.0); }

Color XRProjectSetting::xrCommonHexColor_alpha(const std::string &hex, double alpha) {
  return Color::fromHex(hex, alpha);
}

int XRProjectSetting::xrCommonCurrentiOSVersion() { return int(strIntValue(Device::current().systemVersion())); }

std::string XRProjectSetting::xrCommonCurrentLanguage() {
  return Settings::standard().get("AppleLanguages").at(0).stringValue();
}

bool XRProjectSetting::xrCommonCurrentDeviceIsiPhone() { return strContains(Device::current().model(), "iPhone"); }

std::string XRProjectSetting::xrCommonGetLibraryCacheDirectory() { return Sandbox::cachesDirectory(); }

std::string XRProjectSetting::xrCommonCurrentAppVersion() {
  return "Ver " + Bundle::infoValue("CFBundleVersion").description();
}
