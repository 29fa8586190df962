/*
 * Drives two table screens: the station list of a genre, the top stations or a country, and the
 * full-screen station search. For a list, an init method sets currentViewMode_, loadView builds
 * the views and schedules createData, and createData sends the one request that fits the mode. The
 * search screen sends its request when the search button is pressed. Either way the reply comes
 * back through a RadioDataManagerDelegate callback, which drops the manager, stores the rows in
 * dataArray_ and reloads the table. The table methods read only dataArray_ and the loading flag,
 * so both must be set before a reload.
 */
#include "Classes/settings/RadioChannelSelectViewController.h"

#include "Classes/core/BaseCommon.h"
#include "Classes/radio/RadioPlayer.h"
#include "Classes/radio/XMLDataDownloader.h"
#include "Classes/settings/ActiveLoadingCell.h"
#include "Classes/settings/RadioCell.h"
#include "Classes/settings/RadioChannelCommonMethod.h"
#include "Classes/settings/RadioChannelListViewController.h"
#include "Classes/settings/RadioShoutcastSearchResultView.h"
#include "Classes/settings/SettingsAppearance.h"
#include "Platform/base/Localization.h"
#include "Platform/base/RunLoop.h"
#include "Platform/ui/ActivityOverlay.h"
#include "Platform/ui/Button.h"
#include "Platform/ui/ImageView.h"
#include "Platform/ui/NavigationController.h"
#include "Platform/ui/Screen.h"

// ==== station lists ====

RadioChannelSelectViewController::~RadioChannelSelectViewController() {
  // A request may still be pending here; clearing the delegate leaves the manager no screen to
  // report to.
  if (dataManager_)
    dataManager_->setDataDelegate({});
}

void RadioChannelSelectViewController::initShoutcastWithTitle_withID(const std::string &name,
                                                                     const std::string &genreID) {
  init();
  currentViewMode_ = "selectShoutcast";
  // The genre name does double duty: it is the title and also the key from which createData builds
  // the request address. The genreID is only kept for strID().
  strDataID_ = name;
  strID_ = genreID;
  setNavTitleText(name);
  setNavRightHomeBtn();
}

void RadioChannelSelectViewController::initShoutcastTopStationWithTitle(const std::string &title) {
  init();
  currentViewMode_ = "selectShoutcastTopStation";
  strDataID_ = title;
  strID_.clear();
  setNavTitleText(title);
  setNavRightHomeBtn();
}

void RadioChannelSelectViewController::initCountryWithTitle(const std::string &country) {
  init();
  // The country name becomes a file name in createData, so "Norway" asks for "Norway.txt"; it must
  // match the list's file name exactly.
  strDataID_ = country;
  currentViewMode_ = "selectCountry";
  setNavTitleText(country);
  setNavRightHomeBtn();
}

// Lists the two reply callbacks on top of the base's own. A callback left out here looks
// unimplemented to a caller that asks before calling.
bool RadioChannelSelectViewController::respondsToSelector(const std::string &selector) const {
  return selector == "radioDataManagerGetShoutcastData:" || selector == "radioDataManagerGetCountryData:" ||
         RadioChannelViewController::respondsToSelector(selector);
}

void RadioChannelSelectViewController::loadView() {
  ViewController::loadView();
  isCompletedLoading_ = false;
  Weak<RadioChannelSelectViewController> weak = self<RadioChannelSelectViewController>();
  // The request starts half a second after the view is built, so the screen first appears with its
  // loading row. The closure holds a weak pointer and does nothing if the screen is gone by then.
  RunLoop::main().performAfter(kFirstRequestDelay, self<RadioChannelSelectViewController>(), "createData",
                               [weak] {
                                 if (auto me = weak.lock())
                                   me->createData();
                               });
  setNavLeftBackButtonItem(LS("ADDALARM_NAVIBARBUTTON_BACK_WITHOUTSAVE"));
  createChannelListView();
  makeUpDataTableView();
  // Must follow makeUpDataTableView: createSearchBar hangs the bar on the table as its header, and
  // does so only if the table already exists. Country lists get no bar, because the overlay
  // searches the directory.
  if (!isCountryMode())
    createSearchBar();
  dataTableView_->setDataSource(self<RadioChannelSelectViewController>());
  dataTableView_->setDelegate(self<RadioChannelSelectViewController>());
  // This is an address, not a station id. Rows compare it with playAddressOfRow, so the channel
  // started earlier is marked as soon as its row is drawn.
  currentPlayingID_ = BaseCommon::loadedUserDefault("currentRadioURL").stringValue();
}

void RadioChannelSelectViewController::makeUpDataTableView() { createListTableView(!isCountryMode()); }

void RadioChannelSelectViewController::createData() {
  // A live manager means a request is under way, so a second call sends nothing. The reply
  // releases the manager, after which a new call would ask again.
  if (dataManager_)
    return;
  dataManager_ = make<RadioDataManager>();
  dataManager_->setDataDelegate(
      std::static_pointer_cast<RadioDataManagerDelegate>(self<RadioChannelSelectViewController>()));
  if (currentViewMode_ == "selectShoutcast") {
    // The overlay exists only if createSearchBar has run, hence the check.
    if (searchResultView_)
      searchResultView_->setSearchMode(2);
    dataManager_->createShoutCastData_withMode(XMLDataDownloader::genreStationsAddressWithGenre(strDataID_),
                                               "selectShoutcast");
  } else if (currentViewMode_ == "selectShoutcastTopStation") {
    if (searchResultView_)
      searchResultView_->setSearchMode(2);
    dataManager_->createShoutCastData_withMode(XMLDataDownloader::topStationsAddress(),
                                               "selectShoutcastTopStation");
  } else if (isCountryMode()) {
    dataManager_->createCountryData_withMode(
        RadioChannelListViewController::appDataAddressWithFile(strDataID_ + ".txt"), "selectCountry");
  } else {
    // A mode that matches none of the three sends no request, so the manager made above is dropped
    // again.
    releaseDataManager();
  }
}

// The delegate has to be cleared while the pointer is still held; after the reset there is no way
// to reach the manager.
void RadioChannelSelectViewController::releaseDataManager() {
  if (dataManager_)
    dataManager_->setDataDelegate({});
  dataManager_.reset();
}

// Directory and country replies are handled alike. The modes differ only later, when
// playAddressOfRow and the cells read a row's fields.
void RadioChannelSelectViewController::radioDataManagerGetShoutcastData(const Value &data) {
  radioDataManagerGetCountryData(data);
}

void RadioChannelSelectViewController::radioDataManagerGetCountryData(const Value &data) {
  releaseDataManager();
  // Set even for an empty or unusable reply and before the reload, because the placeholder cell
  // reads it to change from the loading sign to the "no channel" text.
  isCompletedLoading_ = true;
  if (data.isArray() && data.count() > 0)
    dataArray_ = data;
  dataTableView_->reloadData();
}

void RadioChannelSelectViewController::homeBarButtonPressed(const Ref<Object> &sender) {
  SettingsAppearance::click();
  RadioChannelViewController::homeBarButtonPressed(sender);
}

// Country rows carry their own url, while directory rows are addressed through their id. The
// result must have the same form as the stored "currentRadioURL", or the play mark will not be
// found.
std::string RadioChannelSelectViewController::playAddressOfRow(const Value &row) const {
  if (isCountryMode())
    return row.get("url").stringValue();
  return XMLDataDownloader::tuneInPlayAddressWithStationID(row.get("id").description());
}

// ---- the table ----

long RadioChannelSelectViewController::tableView_numberOfRowsInSection(const Ref<TableView> &, long) {
  // Never returns 0: an empty list still has one row for the loading sign or the message. With 25
  // stations it returns 25, with none it returns 1.
  return dataArray_.isArray() && dataArray_.count() > 0 ? long(dataArray_.count()) : 1;
}

Ref<TableViewCell>
RadioChannelSelectViewController::tableView_cellForRowAtIndexPath(const Ref<TableView> &table,
                                                                  const IndexPath &ip) {
  // The same test as in numberOfRowsInSection; the two must agree, or row 0 of an empty list would
  // index into dataArray_.
  if (!dataArray_.isArray() || dataArray_.count() == 0) {
    auto cell = RadioChannelCommonMethod::loadingCell(table, "cellIdentifier");
    if (isCompletedLoading_)
      cell->makeUpBaseTextLabel(LS("SHOUTCASTSEARCH_NO_CHANNEL_INFO"));
    else
      cell->startActiveLoding();
    return cell;
  }
  const Value &row = dataArray_.at(size_t(ip.row));
  auto cell = RadioChannelCommonMethod::channelCell(table);
  cell->makeUpRadioDicCell_withText(row, row.get("name").stringValue());
  // Stays empty in country mode, so the favourite check is given no station id there and has only
  // the url to go by.
  std::optional<std::string> radioID;
  if (!isCountryMode())
    radioID = row.get("id").description();
  RadioChannelCommonMethod::showMarks(
      cell, currentPlayingID_ == playAddressOfRow(row),
      RadioDataManager::checkFavoriteRadioState_withURL(radioID, row.get("url").stringValue()),
      playedIndexPath_, ip);
  return cell;
}

void RadioChannelSelectViewController::tableView_didSelectRowAtIndexPath(const Ref<TableView> &table,
                                                                         const IndexPath &ip) {
  table->deselectRowAtIndexPath_animated(ip, true);
  // Catches a tap on the placeholder: with no stations, row 0 is not below the count of 0 and
  // nothing is played.
  if (!dataArray_.isArray() || size_t(ip.row) >= dataArray_.count())
    return;
  SettingsAppearance::click();
  const Value &row = dataArray_.at(size_t(ip.row));
  // By default the address that is checked is the one that is played. Directory stations replace
  // it below with the common tune-in address, which is the same for every station.
  std::string address = playAddressOfRow(row), check = address;
  if (!isCountryMode()) {
    check = XMLDataDownloader::tuneInAddress();
    // Set before the start call below, so that the player already has the type when the channel
    // starts: 1 for "audio/aacp", 0 for any other or absent "mt".
    RadioPlayer::sharedRadioPlayer()->setShoutCastAudioType(row.get("mt").stringValue() == "audio/aacp" ? 1
                                                                                                        : 0);
  }
  RadioChannelCommonMethod::startChannelWithID_url_name_checkURL_onView(
      row.get("id").description(), address, row.get("name").stringValue(), check,
      RadioChannelCommonMethod::navigationBarHost(*this));
  // Read back after the start, so that cells drawn later compare against what is now stored.
  // movePlayMark then handles the rows already on screen.
  currentPlayingID_ = BaseCommon::loadedUserDefault("currentRadioURL").stringValue();
  RadioChannelCommonMethod::movePlayMark(table, playedIndexPath_, ip);
}

// ==== full-screen directory search ====

RadioChannelSearchViewController::~RadioChannelSearchViewController() {
  // As in the station list, a pending request must not keep this screen as its delegate.
  if (dataManager_)
    dataManager_->setDataDelegate({});
}

bool RadioChannelSearchViewController::respondsToSelector(const std::string &selector) const {
  return selector == "radioDataManagerGetShoutcastData:" ||
         RadioChannelViewController::respondsToSelector(selector);
}

void RadioChannelSearchViewController::loadView() {
  ViewController::loadView();
  isInitailLoading_ = true;
  setNavTitleText(LS("RADIO_SEARCH_NAVIBAR_TITLE"));
  setNavLeftBackButtonItem(LS("ADDALARM_NAVIBARBUTTON_BACK_WITHOUTSAVE"));
  createChannelListView();
  // The table starts under the search bar and ends at 376, where createShoutcastLogoView places
  // the banner.
  createDataTableView(Rect{0, SearchBar::kHeight, 320, 376 - SearchBar::kHeight});
  createShoutcastLogoView();
  dataTableView_->setDataSource(self<RadioChannelSearchViewController>());
  dataTableView_->setDelegate(self<RadioChannelSearchViewController>());

  // A dark, see-through button over the whole view. It is hidden until editing begins, and a tap
  // on it ends the editing without a search.
  dimmingButton_ = Button::buttonWithType(ButtonType::Custom);
  dimmingButton_->setFrame(view()->bounds());
  dimmingButton_->setBackgroundColor(Color::rgba(0, 0, 0, 0.3));
  dimmingButton_->setHidden(true);
  Weak<RadioChannelSearchViewController> weak = self<RadioChannelSearchViewController>();
  dimmingButton_->addTarget(
      self<RadioChannelSearchViewController>(), "endSearching",
      [weak](const Ref<Object> &) {
        if (auto me = weak.lock())
          me->endSearching();
      },
      ControlEventTouchUpInside);
  view()->addSubview(dimmingButton_);

  UISearchBarCategory::install();
  channelSearchBar_ = make<SearchBar>();
  channelSearchBar_->initWithFrame(Rect{0, 0, 320, SearchBar::kHeight});
  channelSearchBar_->setDelegate(self<RadioChannelSearchViewController>());
  channelSearchBar_->setBarStyle(BarStyle::BlackTranslucent);
  channelSearchBar_->setKeyboardType(KeyboardType::ASCIICapable);
  channelSearchBar_->setKeyboardAppearance(KeyboardAppearance::Alert);
  view()->addSubview(channelSearchBar_);
  currentPlayingID_ = BaseCommon::loadedUserDefault("currentRadioURL").stringValue();
}

void RadioChannelSearchViewController::viewDidAppear(bool animated) {
  RadioChannelViewController::viewDidAppear(animated);
  // The keyboard opens by itself only the first time the screen appears; coming back to it later
  // leaves the results uncovered.
  if (isInitailLoading_) {
    isInitailLoading_ = false;
    channelSearchBar_->becomeFirstResponder();
  }
}

bool RadioChannelSearchViewController::shouldAutorotateToInterfaceOrientation(InterfaceOrientation) {
  return true;
}

void RadioChannelSearchViewController::willAnimateRotationToInterfaceOrientation_duration(
    InterfaceOrientation o, double) {
  layOutForOrientation(o);
}

// Lays out by fixed sizes: 320 x 416 upright, 480 x 268 in landscape. The banner keeps its size,
// is centred and sits at the bottom, and the table fills the rest. A 320 x 40 banner in landscape,
// for instance, goes to x = (480 - 320) / 2 = 80 and y = 268 - 40 = 228.
void RadioChannelSearchViewController::layOutForOrientation(InterfaceOrientation o) {
  bool landscape = o == InterfaceOrientation::LandscapeLeft || o == InterfaceOrientation::LandscapeRight;
  double width = landscape ? 480 : 320, height = landscape ? 268 : 416;
  double banner = bannerImgView_ ? bannerImgView_->frame().height() : 0;
  channelSearchBar_->setFrame(Rect{0, 0, width, SearchBar::kHeight});
  dataTableView_->setFrame(Rect{0, SearchBar::kHeight, width, height - banner - SearchBar::kHeight});
  if (bannerImgView_)
    bannerImgView_->setFrame(Rect{(width - bannerImgView_->frame().width()) / 2, height - banner,
                                  bannerImgView_->frame().width(), banner});
  dimmingButton_->setFrame(Rect{0, 0, width, height});
}

void RadioChannelSearchViewController::searchBarTextDidBeginEditing(const Ref<SearchBar> &) {
  isSearching_ = true;
  dimmingButton_->setHidden(false);
  // The order matters: the button is raised over the table first, then the bar over the button, so
  // that the bar stays bright and can be tapped.
  view()->bringSubviewToFront(dimmingButton_);
  view()->bringSubviewToFront(channelSearchBar_);
  dataTableView_->setScrollEnabled(false);
}

// Undoes searchBarTextDidBeginEditing and closes the keyboard. Both the dimming button and the
// search button end here.
void RadioChannelSearchViewController::endSearching() {
  isSearching_ = false;
  dimmingButton_->setHidden(true);
  dataTableView_->setScrollEnabled(true);
  channelSearchBar_->resignFirstResponder();
}

void RadioChannelSearchViewController::searchBarSearchButtonClicked(const Ref<SearchBar> &) {
  endSearching();
  std::string text = channelSearchBar_->text();
  size_t characters = 0;
  // Counts characters, not bytes, in UTF-8 text: continuation bytes have the form 10xxxxxx and are
  // skipped. "añb" is four bytes but counts as 3.
  for (unsigned char c : text)
    characters += (c & 0xC0) != 0x80;
  if (characters < RadioShoutcastSearchResultView::kMinimumSearchLength) {
    auto alert = make<AlertView>();
    alert->initWithTitle_message_delegate_cancelButtonTitle_otherButtonTitles(
        "", LS("ALERTVIEW_SEARCH_MORE_THAN_3_CHARACTER_MESSAGE"), self<RadioChannelSearchViewController>(),
        LS("ALARMCONFIG_ALERTVIEW_CONTACT_US_BUTTON_OK"), {});
    // The tag lets the dismiss handler recognise this alert and give the keyboard back. The early
    // return leaves the previous results and any running request alone.
    alert->setTag(kShortWordAlertTag);
    alert->show();
    return;
  }
  // A second search may start before the first has answered. Cutting the old manager off keeps its
  // late reply from replacing the newer results.
  if (dataManager_)
    dataManager_->setDataDelegate({});
  isCompletedLoading_ = false;
  // The loading sign may still be up from an unanswered search; the check avoids stacking a second
  // one.
  if (!ActivityOverlay::isShown(view()))
    ActivityOverlay::showInView(view(), "Loading...");
  dataManager_ = make<RadioDataManager>();
  dataManager_->setDataDelegate(
      std::static_pointer_cast<RadioDataManagerDelegate>(self<RadioChannelSearchViewController>()));
  dataManager_->createShoutCastData_withMode(XMLDataDownloader::stationSearchAddressWithText(text),
                                             "searchShoutcast");
}

void RadioChannelSearchViewController::alertView_willDismissWithButtonIndex(const Ref<AlertView> &alert,
                                                                            long) {
  if (alert && alert->tag() == kShortWordAlertTag)
    channelSearchBar_->becomeFirstResponder();
}

void RadioChannelSearchViewController::radioDataManagerGetShoutcastData(const Value &data) {
  if (dataManager_)
    dataManager_->setDataDelegate({});
  dataManager_.reset();
  isCompletedLoading_ = true;
  // An empty reply clears the old stations, so results of the previous word do not stay under the
  // new one.
  dataArray_ = data.isArray() && data.count() > 0 ? data : Value();
  // The old index path points into the previous results and would mark an unrelated station in the
  // new ones.
  playedIndexPath_ = IndexPath::none();
  if (auto shown = ActivityOverlay::overlayInView(view()))
    shown->removeAnimated();
  dataTableView_->setContentOffset(Point{0, 0});
  dataTableView_->reloadData();
}

// Before the first reply the table is empty; after a reply without stations it has one row, which
// shows the "no station" cell.
long RadioChannelSearchViewController::tableView_numberOfRowsInSection(const Ref<TableView> &, long) {
  if (dataArray_.isArray() && dataArray_.count() > 0)
    return long(dataArray_.count());
  return isCompletedLoading_ ? 1 : 0;
}

Ref<TableViewCell>
RadioChannelSearchViewController::tableView_cellForRowAtIndexPath(const Ref<TableView> &table,
                                                                  const IndexPath &ip) {
  if (!dataArray_.isArray() || dataArray_.count() == 0)
    return RadioShoutcastSearchResultView::noStationCell(table, "NoneCellIdentifier");
  return RadioShoutcastSearchResultView::stationCell(table, dataArray_.at(size_t(ip.row)), playedIndexPath_,
                                                     ip);
}

void RadioChannelSearchViewController::tableView_didSelectRowAtIndexPath(const Ref<TableView> &table,
                                                                         const IndexPath &ip) {
  table->deselectRowAtIndexPath_animated(ip, true);
  // Also covers the "no station" row, which has no entry in dataArray_.
  if (!dataArray_.isArray() || size_t(ip.row) >= dataArray_.count())
    return;
  SettingsAppearance::click();
  const Value &station = dataArray_.at(size_t(ip.row));
  RadioShoutcastSearchResultView::playStation(station);
  RadioPlayer::sharedRadioPlayer()->setStrPlaySubject(station.get("name").stringValue());
  RadioChannelCommonMethod::movePlayMark(table, playedIndexPath_, ip);
}
