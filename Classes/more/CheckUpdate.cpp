/*
 * Asks the apps server for the current version and turns its reply into at most one alert. start()
 * sends the request and makes the checker hold itself through keepAlive_. The reply handler then
 * either lets go at once or, when an alert is up, leaves that to the alert's button callback. A
 * failed connection ends in finish() without telling the user.
 */
#include "Classes/more/CheckUpdate.h"

#include "Platform/base/Bundle.h"
#include "Platform/base/Localization.h"
#include "Platform/base/StringUtil.h"
#include "Platform/device/Application.h"
#include "Platform/base/BuildSettings.h"
#include "Platform/base/Log.h"
#include "Platform/net/URLConnection.h"

#include <nlohmann/json.hpp>

void CheckUpdate::checkAsynchronouslyWithAppID(const std::string &appID) {
  // The returned checker can be dropped here, because a running one holds itself.
  checkAsynchronouslyWithAppID_withVersion(appID, Bundle::infoValue("CFBundleVersion").stringValue());
}

Ref<CheckUpdate> CheckUpdate::checkAsynchronouslyWithAppID_withVersion(const std::string &appID,
                                                                       const std::string &version) {
  auto checker = make<CheckUpdate>();
  checker->setAppID(appID);
  // Both values must be set before start(), which does nothing when either is empty.
  checker->setVersion(version);
  checker->start();
  return checker;
}

int CheckUpdate::compareVersions_with(const std::string &a, const std::string &b) {
  std::vector<std::string> x = strSplit(a, "."), y = strSplit(b, ".");
  // Padding gives both lists the same length, so "2.1" against "2.1.0" compares 2, 1, 0 with 2, 1,
  // 0 and yields 0.
  while (x.size() < y.size())
    x.push_back("0");
  while (y.size() < x.size())
    y.push_back("0");
  // The first differing component decides: for "2.9" against "2.10" the 2s are equal, then 9 is
  // below 10, so the result is -1.
  for (size_t i = 0; i < x.size(); ++i)
    if (int c = strNumericCompare(x[i], y[i]))
      return c < 0 ? -1 : 1;
  return 0;
}

std::string CheckUpdate::softwareUpdatePageURL(const std::string &appID) {
  // A complete page address in the settings wins over a mere host. Trailing slashes go because the
  // path added below begins with one.
  std::string base = strWithoutTrailingSlashes(BuildSettings::value("SoftwareUpdatePageURL").stringValue());
  if (base.empty()) {
    std::string host = BuildSettings::value("ReviewPageHost").stringValue();
    base = "itms-apps://" + (host.empty() ? std::string("store.larkwave.example") : host);
  }
  return base +
         strFormat("/WebObjects/MZStore.woa/wa/viewSoftwareUpdate?id=%@&mt=8", strPercentEscape(appID));
}

void CheckUpdate::start() {
  if (appID_.empty() || version_.empty())
    return;
  std::string server = strWithoutTrailingSlashes(BuildSettings::value("AppsServerURL").stringValue());
  if (server.empty()) {
    Log::line("CheckUpdate: no apps server configured");
    return;
  }
  // The identifier comes from the settings: keep it inside its path segment.
  URLRequest request(server + strFormat("/checkupdate/%@", strPercentEscapePathSegment(appID_)), kTimeout);
  request.setMaxBodyBytes(kMaxReplyBytes);
  // The handlers hold the checker weakly, since it owns the connection that owns them.
  Weak<CheckUpdate> weak = self<CheckUpdate>();
  connection_ = URLConnection::connectionWithRequest_completion(
      request,
      [weak](Data body) {
        if (auto me = weak.lock()) {
          me->receivedData_.assign(body.begin(), body.end());
          me->connectionDidFinishLoading();
        }
      },
      [weak](const URLError &) {
        if (auto me = weak.lock())
          me->finish();
      });
  if (connection_) {
    receivedData_.clear();
    // Set when there is a connection to wait for; otherwise the checker lives as long as its
    // caller holds it.
    keepAlive_ = self<CheckUpdate>();
  }
}

void CheckUpdate::connectionDidFinishLoading() {
  // With exceptions switched off, a malformed reply gives a discarded value, which is not an
  // object and so ends the check silently.
  auto json = nlohmann::json::parse(receivedData_, nullptr, false);
  bool alertShown = false;
  if (json.is_object()) {
    int error = 0;
    if (json.contains("error")) {
      const auto &e = json["error"];
      // The code may come as a number or as text, so 5 and "5" both count as an error; other types
      // count as 0.
      error = e.is_number() ? e.get<int>() : e.is_string() ? int(strIntValue(e.get<std::string>())) : 0;
    }
    // An error reply is not searched for a version, and without a text message it shows nothing.
    if (error != 0) {
      if (json.contains("message") && json["message"].is_string()) {
        auto alert = make<AlertView>();
        alert->initWithTitle_message_delegate_cancelButtonTitle_otherButtonTitles(
            "", Localization::localizedString(json["message"].get<std::string>()), self<CheckUpdate>(),
            Localization::localizedString("OK"), {});
        alert->show();
        alertShown = true;
      }
    } else if (json.contains("current_version") && json["current_version"].is_string() &&
               compareVersions_with(version_, json["current_version"].get<std::string>()) == -1) {
      auto alert = make<AlertView>();
      alert->initWithTitle_message_delegate_cancelButtonTitle_otherButtonTitles(
          "", Localization::localizedString("The updated version is available.\nWould you like to download?"),
          self<CheckUpdate>(), Localization::localizedString("Cancel"),
          {Localization::localizedString("OK")});
      alert->show();
      // Marks this alert as the update offer. The error alert has a single button and leaves the
      // flag false.
      offersUpdate_ = true;
      alertShown = true;
    }
  }
  connection_.reset();
  receivedData_.clear();
  // An alert keeps the checker (its delegate) until it is dismissed.
  if (!alertShown)
    keepAlive_.reset();
}

void CheckUpdate::finish() {
  connection_.reset();
  receivedData_.clear();
  keepAlive_.reset();
}

void CheckUpdate::openApplication() { Application::shared().openURL(softwareUpdatePageURL(appID_)); }

void CheckUpdate::alertView_clickedButtonAtIndex(const Ref<AlertView> &, long index) {
  // Index 0 is Cancel and 1 is the OK button listed after it. Any answer releases the checker.
  if (index == 1 && offersUpdate_)
    openApplication();
  keepAlive_.reset();
}
