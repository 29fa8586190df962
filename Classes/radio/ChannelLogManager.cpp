/*
 * Turns the outcome of a play into a single web request and keeps that request's connection alive
 * until it ends. Both send methods pass the same gate, which tests the stored play id and then the
 * network, before an address is built from the build settings. An empty address stops in
 * startRequestWithURL, so an unconfigured server costs nothing. A connection stays in running_
 * from its start until its finished or failed handler takes it out.
 */
#include "Classes/radio/ChannelLogManager.h"

#include "Classes/radio/WebDataDownloader.h"

#include "Platform/base/RunLoop.h"
#include "Platform/base/Settings.h"
#include "Platform/base/StringUtil.h"
#include "Platform/device/Application.h"
#include "Platform/base/BuildSettings.h"
#include "Platform/net/URLConnection.h"

Ref<ChannelLogManager> ChannelLogManager::defaultChannelLogManager() {
  static Ref<ChannelLogManager> manager = make<ChannelLogManager>();
  return manager;
}

std::string ChannelLogManager::channelServerURL() {
  return BuildSettings::value("ChannelServerURL").stringValue();
}

void ChannelLogManager::setChannelServerURL(const std::string &url) {
  // The settings are stored as a whole, so all of them are read first and the other values survive
  // the change.
  Value settings = BuildSettings::all();
  settings.set("ChannelServerURL", Value(url));
  BuildSettings::set(settings);
}

std::string ChannelLogManager::logURLWithChannelID_result(const std::string &channelID, int result) {
  std::string base = channelServerURL();
  if (base.empty())
    return "";
  // Trailing slashes go, because the path added below begins with its own.
  while (!base.empty() && base.back() == '/')
    base.pop_back();
  // The id comes from a setting: escaped, it cannot leave its path segment.
  std::string id = strPercentEscapePathSegment(channelID);
  return base + strFormat("/channel/log/%@/%d", id, result);
}

std::string ChannelLogManager::channelID() {
  std::string playID = Settings::standard().get("currentRadioPlayID").stringValue();
  // The part after the last underscore is the id: "Country_12" gives "12".
  std::vector<std::string> parts = strSplit(playID, "_");
  return parts.back();
}

bool ChannelLogManager::isAvailableSendToMessage() {
  std::string playID = Settings::standard().get("currentRadioPlayID").stringValue();
  // Tested before the network, so that a play outside the catalogue never raises the no-connection
  // alert.
  if (!strHasPrefix(playID, "Country"))
    return false;
  if (!WebDataDownloader::isInternetReachable()) {
    WebDataDownloader::showNoInternetConnectionAlert();
    return false;
  }
  return true;
}

void ChannelLogManager::sendToSuccessMessage() {
  if (!isAvailableSendToMessage())
    return;
  std::string id = channelID();
  // Old-style 32-character ids are not logged as successes.
  if (id.size() <= 10)
    startRequestWithURL(logURLWithChannelID_result(id, 0));
}

void ChannelLogManager::sendToFailedMessage() {
  if (!isAvailableSendToMessage())
    return;
  startRequestWithURL(logURLWithChannelID_result(channelID(), 1));
}

void ChannelLogManager::startRequestWithURL(const std::string &url) {
  if (url.empty())
    return;
  URLRequest request(url, kTimeout);
  request.setMaxBodyBytes(kMaxReplyBytes);
  URLConnection::Handlers h;
  Weak<ChannelLogManager> weak = self<ChannelLogManager>();
  // The handlers are made before the connection exists, so they share a cell that receives its
  // address afterwards. The address is only compared, and being no Ref it does not make the
  // connection keep itself alive.
  auto raw = std::make_shared<URLConnection *>(nullptr);
  auto done = [weak, raw] {
    Application::shared().setNetworkActivityIndicatorVisible(false);
    if (auto me = weak.lock())
      std::erase_if(me->running_, [&](const Ref<URLConnection> &c) { return c.get() == *raw; });
  };
  h.finished = done;
  h.failed = [done](const URLError &) { done(); };
  // A log started while one runs is sent as well: every running log is kept until it ends.
  Ref<URLConnection> connection = URLConnection::connectionWithRequest(request, std::move(h));
  *raw = connection.get();
  urlConnection_ = connection;
  running_.push_back(connection);
}

bool ChannelLogManager::isRequestRunning() const { return !running_.empty(); }
