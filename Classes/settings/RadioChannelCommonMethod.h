// What every channel list shares: whether a row is the channel last started (its play mark),
// and starting a channel from a row.
#pragma once

#include "Platform/base/Object.h"

#include <string>

class View;

class RadioChannelCommonMethod {
public:
  // With a radio id: the stored name and id are the row's; without one: the stored address and
  // name. Whether anything plays now does not count: the mark follows the last start.
  static bool checkWhetherOrNotCurrentPlayingChannelWithName_withURL_withRadioID(const std::string &name,
                                                                                 const std::string &url,
                                                                                 const std::string &radioID);
  // Starting a channel from a list: the last channel's settings ("currentRadioPlayID",
  // "currentRadioURL", "currentRadioPlayName") are written, a running sleep timer stops, and the
  // radio plays the address (its connecting overlay on the view) with the check address, whose
  // ending picks the playlist reader.
  static void startChannelWithID_url_name_checkURL_onView(const std::string &radioID, const std::string &url,
                                                          const std::string &name,
                                                          const std::string &checkURL,
                                                          const Ref<View> &overlayView);
};
