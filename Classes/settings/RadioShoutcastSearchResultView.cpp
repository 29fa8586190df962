/*
 * Searches radio stations for the word in the search bar and lists the hits in the inherited
 * result table. A press of the search button checks the length, drops the previous search and then
 * follows searchMode_. Modes 0 and 1 send a request through dataManager_, whose answer comes back
 * in radioDataManagerGetShoutcastData; mode 2 filters the delegate's own rows at once. These paths
 * store their hits in resultData_ and reload the table, and the row methods draw and play from
 * there. The mode, and for mode 1 the genre text, must be set before the search starts.
 */
#include "Classes/settings/RadioShoutcastSearchResultView.h"

#include "Classes/radio/RadioPlayer.h"
#include "Classes/radio/XMLDataDownloader.h"
#include "Classes/settings/ActiveLoadingCell.h"
#include "Classes/settings/RadioCell.h"
#include "Classes/settings/RadioChannelCommonMethod.h"
#include "Classes/settings/SettingsAppearance.h"
#include "Platform/base/Localization.h"
#include "Platform/base/StringSearch.h"
#include "Platform/ui/ActivityOverlay.h"
#include "Platform/ui/Button.h"
#include "Platform/ui/ImageView.h"

namespace {

void showSearchAlert(const std::string &messageKey, const std::string &buttonKey) {
  auto alert = make<AlertView>();
  alert->initWithTitle_message_delegate_cancelButtonTitle_otherButtonTitles("", LS(messageKey), nullptr,
                                                                            LS(buttonKey), {});
  alert->show();
}

// Characters as a person counts them (code points of the UTF-8 text).
size_t characterCount(const std::string &s) {
  size_t n = 0;
  // Bytes of the form 10xxxxxx continue a character and are not counted. "é" is C3 A9: C3 & C0 is
  // C0 and counts, A9 & C0 is 80 and does not, so the result is 1.
  for (unsigned char c : s)
    n += (c & 0xC0) != 0x80;
  return n;
}

} // namespace

void RadioShoutcastSearchResultView::initWithShoutCastFrame(const Rect &frame) {
  // The base set-up comes first, because the loop below changes the frames of the table and the
  // button.
  initWithFrame(frame);
  bannerImgView_ = SettingsAppearance::pictureView("%@/shoutcast/banner.png");
  double bannerHeight = bannerImgView_->frame().height();
  bannerImgView_->setFrame(
      Rect{0, frame.height() - bannerHeight, bannerImgView_->frame().width(), bannerHeight});
  addSubview(bannerImgView_);
  for (const Ref<View> &v :
       {std::static_pointer_cast<View>(resultTableView_), std::static_pointer_cast<View>(resultBgButton_)}) {
    Rect f = v->frame();
    // The height runs from the view's own top to the banner's top: in a frame 480 high with a
    // banner of 50, a view at y 44 gets 480 - 50 - 44 = 386. The maximum with 0 prevents a
    // negative height in a very low frame.
    v->setFrame(Rect{f.x(), f.y(), f.width(), std::max(0.0, frame.height() - bannerHeight - f.y())});
  }
  searchBar_->setKeyboardType(KeyboardType::ASCIICapable);
}

bool RadioShoutcastSearchResultView::respondsToSelector(const std::string &selector) const {
  return selector == "radioDataManagerGetShoutcastData:" ||
         ChannelSearchResultView::respondsToSelector(selector);
}

// ---- typing and searching ----

void RadioShoutcastSearchResultView::searchBar_textDidChange(const Ref<SearchBar> &,
                                                             const std::string &text) {
  // Typing does not search, since that waits for the button; just an emptied bar has an effect.
  if (!text.empty())
    return;
  clearSearch();
}

void RadioShoutcastSearchResultView::searchBarSearchButtonClicked(const Ref<SearchBar> &) {
  std::string text = searchBar_->text();
  // Two characters are refused and three pass. The return comes before anything is cleared, so
  // earlier results stay on screen behind the alert.
  if (characterCount(text) < kMinimumSearchLength) {
    showSearchAlert("ALERTVIEW_SEARCH_MORE_THAN_3_CHARACTER_MESSAGE",
                    "ALARMCONFIG_ALERTVIEW_CONTACT_US_BUTTON_OK");
    return;
  }
  // The word was copied above, so nothing the bar does while it resigns can change what is
  // searched for.
  undimList();
  resignSearchBarState();
  doSearchWithKeyword(text);
}

void RadioShoutcastSearchResultView::searchResultInitiaize() {
  searchWord_.clear();
  resultData_ = Value();
  // The delegate is taken off before the manager is released, so a late answer to the old request
  // cannot land in the results of the new search.
  if (dataManager_)
    dataManager_->setDataDelegate({});
  dataManager_.reset();
}

void RadioShoutcastSearchResultView::doSearchWithKeyword(const std::string &word) {
  // This has to run before the mode is followed: it empties searchWord_, which mode 1 then sets
  // for its own filter.
  searchResultInitiaize();
  switch (searchMode_) {
  case 0:
    doRequestShoutcastAllChannelWithSearchText(word);
    break;
  case 1:
    deRequestShoutcastGenreWithSearchText(word);
    break;
  case 2: {
    Value targets;
    if (auto d = resultDelegate())
      targets = d->getTargetSearchingData();
    // Without a delegate, or when it gives no array, the result is an empty value and not the rows
    // of the previous search.
    resultData_ = targets.isArray() ? filteredArrayContainsCD(targets, "name", word) : Value();
    resultTableView_->setContentOffset(Point{0, 0});
    resultTableView_->reloadData();
    break;
  }
  default:
    break;
  }
}

void RadioShoutcastSearchResultView::startRequest(const std::string &address) {
  if (address.empty()) {
    // No directory in this build: the one row says so at once.
    directoryMissing_ = true;
    isCompletedLoading_ = true;
    resultData_ = Value();
    resultTableView_->setContentOffset(Point{0, 0});
    resultTableView_->reloadData();
    return;
  }
  // A search begun while another is still loading keeps the overlay already shown instead of
  // adding a second one.
  if (!ActivityOverlay::isShown(superview()))
    ActivityOverlay::showInView(superview(), "Loading...");
  // The two request methods are public and can be called without searchResultInitiaize, so an
  // earlier manager is detached here too.
  if (dataManager_)
    dataManager_->setDataDelegate({});
  dataManager_ = make<RadioDataManager>();
  // The delegate is set before the request starts, so the answer has a receiver however soon it
  // comes.
  dataManager_->setDataDelegate(
      std::static_pointer_cast<RadioDataManagerDelegate>(self<RadioShoutcastSearchResultView>()));
  dataManager_->createShoutCastData_withMode(address, "searchShoutcast");
}

void RadioShoutcastSearchResultView::doRequestShoutcastAllChannelWithSearchText(const std::string &text) {
  startRequest(XMLDataDownloader::stationSearchAddressWithText(text));
}

void RadioShoutcastSearchResultView::deRequestShoutcastGenreWithSearchText(const std::string &text) {
  // The request asks for the stations of searchGenreText_ and does not carry the word. It is kept
  // here and applied to the station names when the answer arrives.
  searchWord_ = text;
  startRequest(XMLDataDownloader::genreSearchAddressWithGenre(searchGenreText_));
}

void RadioShoutcastSearchResultView::removeActivityOverlay() {
  if (auto shown = ActivityOverlay::overlayInView(superview()))
    shown->removeAnimated();
}

void RadioShoutcastSearchResultView::radioDataManagerGetShoutcastData(const Value &data) {
  // An empty answer or one that is no array leaves resultData_ as the reset left it, and the table
  // is still reloaded so that loading visibly ends.
  bool filled = data.isArray() && data.count() > 0;
  if (searchMode_ == 1) {
    isCompletedLoading_ = true;
    if (filled)
      resultData_ = filteredArrayContainsCD(data, "name", searchWord_);
  } else if (searchMode_ == 0) {
    isCompletedLoading_ = true;
    if (filled)
      resultData_ = data;
  }
  if (searchMode_ == 0 || searchMode_ == 1) {
    resultTableView_->setContentOffset(Point{0, 0});
    resultTableView_->reloadData();
  }
  // The request is finished, so its manager goes; the next search makes a new one.
  dataManager_.reset();
  removeActivityOverlay();
}

// ---- the results ----

Ref<TableViewCell> RadioShoutcastSearchResultView::noStationCell(const Ref<TableView> &table,
                                                                 const std::string &identifier) {
  auto cell = RadioChannelCommonMethod::loadingCell(table, identifier);
  cell->makeUpBaseTextLabel(LS("SHOUTCASTSEARCH_NO_CHANNEL_INFO"));
  return cell;
}

Ref<TableViewCell> RadioShoutcastSearchResultView::stationCell(const Ref<TableView> &table,
                                                               const Value &station, IndexPath &played,
                                                               const IndexPath &ip) {
  std::string name = station.get("name").stringValue();
  std::string id = station.get("id").description();
  auto cell = RadioChannelCommonMethod::channelCell(table);
  cell->makeUpRadioDicCell_withText(station, name);
  std::string playAddress = XMLDataDownloader::tuneInPlayAddressWithStationID(id);
  // The play mark is decided by the name and the tune-in address built from the id, the star by
  // the id and the station's own url.
  RadioChannelCommonMethod::showMarks(
      cell,
      RadioChannelCommonMethod::checkWhetherOrNotCurrentPlayingChannelWithName_withURL_withRadioID(
          name, playAddress, ""),
      RadioDataManager::checkFavoriteRadioState_withURL(id, station.get("url").stringValue()), played, ip);
  return cell;
}

Ref<TableViewCell>
RadioShoutcastSearchResultView::tableView_cellForRowAtIndexPath(const Ref<TableView> &table,
                                                                const IndexPath &ip) {
  // This case is tested before the general one, which would otherwise take the row and report that
  // no station was found.
  if (showsNoResultRow() && directoryMissing_) {
    auto cell = RadioChannelCommonMethod::loadingCell(table, "cellIdentifier");
    cell->makeUpBaseTextLabel(LS("SERVICE_NOT_AVAILABLE_MSG"));
    return cell;
  }
  if (showsNoResultRow())
    return noStationCell(table, "cellIdentifier");
  return stationCell(table, resultData_.at(size_t(ip.row)), playedIndexPath_, ip);
}

void RadioShoutcastSearchResultView::playStation(const Value &station) {
  std::string id = station.get("id").description();
  // The flag is written for each station, 1 for "audio/aacp" and 0 for other types, so a value
  // left by the previous station does not carry over. It is set before the channel starts.
  RadioPlayer::sharedRadioPlayer()->setShoutCastAudioType(
      station.get("mt").stringValue() == "audio/aacp" ? 1 : 0);
  RadioChannelCommonMethod::startChannelWithID_url_name_checkURL_onView(
      id, XMLDataDownloader::tuneInPlayAddressWithStationID(id), station.get("name").stringValue(),
      XMLDataDownloader::tuneInAddress(), visibleScreenOverlayView());
}

void RadioShoutcastSearchResultView::tableView_didSelectRowAtIndexPath(const Ref<TableView> &table,
                                                                       const IndexPath &ip) {
  table->deselectRowAtIndexPath_animated(ip, true);
  // The message row is no station, and a row past the end of the results is ignored too. The row
  // is deselected first, so its highlight goes in these cases as well.
  if (showsNoResultRow() || size_t(ip.row) >= resultCount())
    return;
  SettingsAppearance::click();
  playStation(resultData_.at(size_t(ip.row)));
  markPlayedRow(table, ip);
}
