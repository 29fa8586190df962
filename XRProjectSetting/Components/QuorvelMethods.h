// The maker's store page.
#pragma once

#include <string>

class QuorvelMethods {
public:
  // The address of the store's user-review page of the application: the store application's
  // "itms-apps" scheme, the review host (the build setting "ReviewPageHost", else
  // "store.larkwave.example"), "/WebObjects/MZStore.woa/wa/viewContentsUserReviews" and the
  // query "type=Purple+Software&id=" with the id.
  static std::string reviewPageAddressWithAppID(const std::string &appID);
  // Opens that page.
  static void goAppStoreReviewPageWithAppID(const std::string &appID);
};
