/*
 * Reports an installation to the ad tracker with one GET and remembers in the settings whether the
 * tracker accepted it. The static entry point checks the stored flag, then makes a tracker object
 * that no caller holds. That object builds the address, starts the connection and keeps itself
 * alive through keepAlive_ until finished() or failed() runs. Both write the flag that the next
 * needToTracking() reads, so a refused or failed attempt is repeated at a later start.
 */
#include "Classes/more/AdROITtrackingManager.h"

#include "Platform/base/DateFormatter.h"
#include "Platform/base/RunLoop.h"
#include "Platform/base/Settings.h"
#include "Platform/base/StringUtil.h"
#include "Platform/base/UUID.h"
#include "Platform/base/BuildSettings.h"
#include "Platform/base/Log.h"
#include "Platform/net/URLConnection.h"

namespace {
constexpr const char *kTrackedKey = "userInmobiTracking";
constexpr const char *kIdentifierKey = "installTrackingIdentifier";
} // namespace

bool AdROITtrackingManager::needToTracking() {
  bool tracked = Settings::standard().get(kTrackedKey).boolValue();
  Log::line(strFormat("BOO : %d", tracked ? 1 : 0));
  return !tracked;
}

std::string AdROITtrackingManager::installationIdentifier() {
  std::string id = Settings::standard().get(kIdentifierKey).stringValue();
  if (id.empty()) {
    id = newUUIDString();
    // Stored as soon as it is made, so later requests name the same installation.
    Settings::standard().set(kIdentifierKey, id);
  }
  return id;
}

void AdROITtrackingManager::startAdROITtrackingWithAppID(const std::string &appID) {
  if (!needToTracking())
    return;
  auto tracker = make<AdROITtrackingManager>();
  tracker->startRequest(appID);
}

std::string AdROITtrackingManager::convertDateToString() {
  // Calendar year and day of the month: "YYYY" and "DD" would give the week-based year and the
  // day of the year.
  DateFormatter f("yyyy-MM-dd HH:mm:ss", Locale("en_US_POSIX"), TimeZone::defaultTimeZone());
  return f.stringFromDate(Clock::now());
}

std::string AdROITtrackingManager::trackerAddress(const std::string &appID) {
  std::string host = BuildSettings::value("InstallTrackerURL").stringValue();
  while (!host.empty() && host.back() == '/')
    host.pop_back();
  // Leaving before installationIdentifier() is called means that no identifier is created while no
  // tracker is configured.
  if (host.empty())
    return "";
  std::string advertiser = BuildSettings::value("InstallTrackerAdvertiserID").stringValue();
  return host + "/downloads/trackerV1?adv_id=" + advertiser +
         strFormat("&udid=%@&app_id=%@&platform=iphonextamp=%@", installationIdentifier(), appID,
                   convertDateToString());
}

void AdROITtrackingManager::startRequest(const std::string &appID) {
  std::string address = trackerAddress(appID);
  if (address.empty()) {
    Log::line("Could not connect.");
    return;
  }
  // The address is escaped here because the date text in it has a space between day and time.
  URLRequest request(strPercentEscape(address), kTimeout);
  request.setMaxBodyBytes(kMaxReplyBytes);
  // The tracker owns the connection; a strong reference in its handlers would add a cycle that
  // resetting keepAlive_ does not break.
  Weak<AdROITtrackingManager> weak = self<AdROITtrackingManager>();
  urlConnection_ = URLConnection::connectionWithRequest_completion(
      request,
      [weak](Data body) {
        if (auto me = weak.lock()) {
          me->receivedData_.assign(body.begin(), body.end());
          me->finished();
        }
      },
      [weak](const URLError &e) {
        if (auto me = weak.lock())
          me->failed(e.description);
      });
  if (!urlConnection_) {
    Log::line("Could not connect.");
    return;
  }
  receivedData_.clear();
  // The connection keeps the tracker alive until the request ends.
  keepAlive_ = self<AdROITtrackingManager>();
}

void AdROITtrackingManager::finished() {
  std::string text = strToValidUTF8(receivedData_);
  // The word may stand anywhere in the reply; a reply without it stores false, even though the
  // request itself succeeded.
  bool state = strContains(text, "true");
  Log::line(strFormat("InMobi : isState : %d", state ? 1 : 0));
  Settings::standard().set(kTrackedKey, state);
  receivedData_.clear();
  urlConnection_.reset();
  keepAlive_.reset();
}

void AdROITtrackingManager::failed(const std::string &description) {
  receivedData_.clear();
  urlConnection_.reset();
  Settings::standard().set(kTrackedKey, false);
  Log::line(strFormat("Connection failed! Error - %@", description));
  // Ends the tracker's hold on itself; the handler's own strong reference still carries the object
  // to the end of this call.
  keepAlive_.reset();
}
