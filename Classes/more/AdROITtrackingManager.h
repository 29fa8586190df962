// The install tracker: at every launch, until the tracker once answered with a reply containing
// "true" (the setting "userInmobiTracking"), one GET tells the ad network's tracker (the build
// setting "InstallTrackerURL", with the advertiser identifier "InstallTrackerAdvertiserID")
// about this installation. The installation is named by a random identifier made once and kept
// in the settings ("installTrackingIdentifier"), never by anything of the device. Main thread.
#pragma once

#include "Platform/base/Object.h"

#include <string>

class URLConnection;

class AdROITtrackingManager : public Object {
public:
  static constexpr double kTimeout = 10.0;
  static constexpr uint64_t kMaxReplyBytes = 16 * 1024;

  static void startAdROITtrackingWithAppID(const std::string &appID);
  static bool needToTracking();
  // The installation's identifier, made on first use.
  static std::string installationIdentifier();

  void startRequest(const std::string &appID);
  // Now as "yyyy-MM-dd HH:mm:ss" in the device's time zone.
  static std::string convertDateToString();
  // The address of the request for the store identifier (before percent-escaping).
  static std::string trackerAddress(const std::string &appID);

private:
  void finished();
  void failed(const std::string &description);
  Ref<URLConnection> urlConnection_;
  std::string receivedData_;
  Ref<AdROITtrackingManager> keepAlive_;
};
