/*
 * Builds the address of an application's review page and passes it to the system to open.
 */
#include "XRProjectSetting/Components/QuorvelMethods.h"

#include "Platform/base/StringUtil.h"
#include "Platform/device/Application.h"
#include "Platform/base/BuildSettings.h"

std::string QuorvelMethods::reviewPageAddressWithAppID(const std::string &appID) {
  std::string host = BuildSettings::value("ReviewPageHost").stringValue();
  if (host.empty())
    host = "store.larkwave.example";
  // Only the id is escaped; the host goes in as it is set, so it must come without scheme or
  // slashes.
  return strFormat(
      "itms-apps://%@/WebObjects/MZStore.woa/wa/viewContentsUserReviews?type=Purple+Software&id=%@", host,
      strPercentEscape(appID));
}

void QuorvelMethods::goAppStoreReviewPageWithAppID(const std::string &appID) {
  Application::shared().openURL(reviewPageAddressWithAppID(appID));
}
