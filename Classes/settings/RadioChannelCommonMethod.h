// What every channel list shares: whether a row is the channel last started (its play mark),
// starting a channel from a row, and the rows themselves with their marks.
#pragma once

#include "Platform/base/Object.h"

#include <string>

class ActiveLoadingCell;
class ManagedObject;
class RadioCell;
class TableView;
class TableViewCell;
class View;
class ViewController;
struct IndexPath;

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

  // A channel row of the table: a reused one, else a new one.
  static Ref<RadioCell> channelCell(const Ref<TableView> &table);
  // A name row (a genre, country or state that opens the next list) in the lists' bold font.
  static Ref<TableViewCell> nameCell(const Ref<TableView> &table, const std::string &text);
  // The one row of a list with nothing to show, before it is set to loading or to a message.
  static Ref<ActiveLoadingCell> loadingCell(const Ref<TableView> &table, const std::string &identifier);
  // A channel row's marks: the play mark on the channel last started (its row becomes the played
  // one) and the star on a favourite.
  static void showMarks(const Ref<RadioCell> &cell, bool playing, bool favorite, IndexPath &played,
                        const IndexPath &ip);
  // The play mark moves from the played row (when there is one) to the tapped one.
  static void movePlayMark(const Ref<TableView> &table, IndexPath &played, const IndexPath &tapped);
  // The view a list's connecting overlay covers: its navigation bar's parent; null outside a
  // navigation controller.
  static Ref<View> navigationBarHost(const ViewController &vc);
  // A text field of a stored channel row; "" without a row.
  static std::string rowText(const Ref<ManagedObject> &row, const char *key);
};
