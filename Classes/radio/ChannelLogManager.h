// The play log: tells the channel server whether a catalogue channel could be played, with one
// GET of "/channel/log/<id>/<result>" (0 success, 1 failure) for the channel in the setting
// "currentRadioPlayID" ("Country_<id>"). The reply is not examined; a failed log is dropped.
// Main thread.
#pragma once

#include "Platform/base/Object.h"

#include <string>
#include <vector>

class URLConnection;

class ChannelLogManager : public Object {
public:
  static constexpr double kTimeout = 10.0;
  static constexpr uint64_t kMaxReplyBytes = 64 * 1024;

  static Ref<ChannelLogManager> defaultChannelLogManager();

  void sendToSuccessMessage();
  void sendToFailedMessage();

  // Whether a log can be sent now: a catalogue channel, and a network (else the no-connection
  // alert, NO).
  bool isAvailableSendToMessage();
  // The log address for a channel id and result; "" when the channel server is not configured.
  static std::string logURLWithChannelID_result(const std::string &channelID, int result);
  // The channel server's address, the build setting "ChannelServerURL" (tests may set it).
  static std::string channelServerURL();
  static void setChannelServerURL(const std::string &url);

  void startRequestWithURL(const std::string &url);
  bool isRequestRunning() const;

private:
  static std::string channelID();
  Ref<URLConnection> urlConnection_; // the last log started
  std::vector<Ref<URLConnection>> running_;
};
