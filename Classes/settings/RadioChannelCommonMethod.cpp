/*
 * Holds the steps that channel lists share, as static functions without state of their own.
 * Starting a channel writes three user defaults, and the check for the play mark reads the same
 * three, so their keys must stay equal in both. The cell functions reuse or create rows, and
 * showMarks and movePlayMark keep the caller's played index path in step with the row that carries
 * the mark.
 */
#include "Classes/settings/RadioChannelCommonMethod.h"

#include "Classes/alarm/TimerManager.h"
#include "Classes/core/BaseCommon.h"
#include "Classes/radio/RadioPlayer.h"
#include "Classes/settings/ActiveLoadingCell.h"
#include "Classes/settings/RadioCell.h"
#include "Classes/settings/TextBaseCell.h"
#include "Platform/store/ManagedObject.h"
#include "Platform/ui/NavigationController.h"

// The name has to match in both cases. With stored name "Jazz" and id "7", a row "Jazz" with id
// "7" matches whatever its url; a row with an empty id is compared by url instead.
bool RadioChannelCommonMethod::checkWhetherOrNotCurrentPlayingChannelWithName_withURL_withRadioID(
    const std::string &name, const std::string &url, const std::string &radioID) {
  std::string storedName = BaseCommon::loadedUserDefault("currentRadioPlayName").stringValue();
  if (!radioID.empty())
    return storedName == name && BaseCommon::loadedUserDefault("currentRadioPlayID").stringValue() == radioID;
  return storedName == name && BaseCommon::loadedUserDefault("currentRadioURL").stringValue() == url;
}

void RadioChannelCommonMethod::startChannelWithID_url_name_checkURL_onView(const std::string &radioID,
                                                                           const std::string &url,
                                                                           const std::string &name,
                                                                           const std::string &checkURL,
                                                                           const Ref<View> &overlayView) {
  // The settings are written before the player is asked and are not taken back here if playing
  // fails, so the mark follows the start and not its success.
  BaseCommon::savedUserDefault_withValue("currentRadioPlayID", Value(radioID));
  BaseCommon::savedUserDefault_withValue("currentRadioURL", Value(url));
  BaseCommon::savedUserDefault_withValue("currentRadioPlayName", Value(name));
  auto timer = TimerManager::sharedTimerManager();
  if (timer->isTimerManagerState())
    timer->stopTimerManager();
  auto radio = RadioPlayer::sharedRadioPlayer();
  radio->makeUpLoadinOnView(overlayView);
  radio->doPlayWithURL_checkURL(url, checkURL);
}

// A reused cell still carries the text, star and mark of its earlier row; a makeUp method and then
// showMarks must run on it before it is shown.
Ref<RadioCell> RadioChannelCommonMethod::channelCell(const Ref<TableView> &table) {
  if (auto cell = cast<RadioCell>(table->dequeueReusableCellWithIdentifier("radioCellIdentifier")))
    return cell;
  auto cell = make<RadioCell>();
  cell->initWithStyle_reuseIdentifier(TableViewCellStyle::Default, "radioCellIdentifier");
  return cell;
}

Ref<TableViewCell> RadioChannelCommonMethod::nameCell(const Ref<TableView> &table, const std::string &text) {
  auto cell = cast<TextBaseCell>(table->dequeueReusableCellWithIdentifier("textCellIdentifier"));
  if (!cell) {
    cell = make<TextBaseCell>();
    cell->initRadioTextWithStyle_reuseIdentifier(TableViewCellStyle::Default, "textCellIdentifier");
  }
  // Font and text are set on new and reused cells alike.
  cell->changeRadioFont();
  cell->makeUpBaseTextLabel(text);
  return cell;
}

// The same identifier is used for the lookup and for the new cell; if they differed, the cell
// would not be found for reuse.
Ref<ActiveLoadingCell> RadioChannelCommonMethod::loadingCell(const Ref<TableView> &table,
                                                             const std::string &identifier) {
  if (auto cell = cast<ActiveLoadingCell>(table->dequeueReusableCellWithIdentifier(identifier)))
    return cell;
  auto cell = make<ActiveLoadingCell>();
  cell->initWithStyle_reuseIdentifier(TableViewCellStyle::Default, identifier);
  return cell;
}

void RadioChannelCommonMethod::showMarks(const Ref<RadioCell> &cell, bool playing, bool favorite,
                                         IndexPath &played, const IndexPath &ip) {
  // Switching the mark off first clears what a reused cell still shows and gives the label its
  // full width back. When the row is not the playing one, played keeps its value.
  cell->offPlayImageView();
  if (playing) {
    cell->onPlayImageView();
    played = ip;
  }
  if (favorite)
    cell->onFavoriteButton();
  else
    cell->offFavoriteButton();
}

// With played at row 3 and a tap on row 5, row 3 loses its mark, row 5 gets one and played becomes
// row 5.
void RadioChannelCommonMethod::movePlayMark(const Ref<TableView> &table, IndexPath &played,
                                            const IndexPath &tapped) {
  // The remembered row may be stale (new results, another tab): the tapped row gets the mark
  // even when it has the remembered index.
  if (!played.isNone() && played != tapped)
    if (auto old = cast<RadioCell>(table->cellForRowAtIndexPath(played)))
      old->offPlayImageView();
  // A row that is off screen has no cell, so its mark waits until showMarks sets it when the row
  // is built.
  if (auto now = cast<RadioCell>(table->cellForRowAtIndexPath(tapped)))
    now->onPlayImageView();
  played = tapped;
}

Ref<View> RadioChannelCommonMethod::navigationBarHost(const ViewController &vc) {
  auto nav = vc.navigationController();
  return nav ? nav->navigationBar()->superview() : nullptr;
}

std::string RadioChannelCommonMethod::rowText(const Ref<ManagedObject> &row, const char *key) {
  return row ? row->valueForKey(key).stringValue() : std::string();
}
