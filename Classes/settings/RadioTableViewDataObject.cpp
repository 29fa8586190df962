/*
 * Feeds a table with the favourite channels and the rows that open the channel sources, for three
 * screens told apart by currentViewMode_. An init method attaches the table and mode,
 * makeUpCurrentPlayingID picks the address that gets the play mark, and makeUpData_channelData
 * fills the lists the rows are drawn from. A tap on a favourite goes through playFavorite, which
 * starts the channel in radio mode and records the choice in dataDic_ in the other two; then the
 * mark moves and a background update begins. While isReordering_ is set the table shows the
 * favourites alone, and leaving that state saves their order.
 */
#include "Classes/settings/RadioTableViewDataObject.h"

#include "Classes/alarm/TimerManager.h"
#include "Classes/core/BaseCommon.h"
#include "Classes/core/Connection.h"
#include "Classes/core/CoreDataManager.h"
#include "Classes/core/UsageAnalytics.h"
#include "Classes/radio/ChannelUpdateManager.h"
#include "Classes/radio/FavoriteOrder.h"
#include "Classes/radio/RadioPlayer.h"
#include "Classes/radio/XMLDataDownloader.h"
#include "Classes/radio/iCloudControlTower.h"
#include "Classes/settings/ChannelCommonViewController.h"
#include "Classes/settings/RadioAddChannelViewController.h"
#include "Classes/settings/RadioChannelCommonMethod.h"
#include "Classes/settings/RadioChannelListViewController.h"
#include "Classes/settings/SettingsAppearance.h"
#include "Platform/base/Localization.h"
#include "Platform/base/RunLoop.h"
#include "Platform/base/StringUtil.h"
#include "Platform/store/ManagedObject.h"
#include "Platform/ui/NavigationController.h"
#include "Platform/ui/TabBarController.h"

#include <algorithm>

namespace {

// The delayed call is scheduled and cancelled under this one name, so both places must use the
// same text.
constexpr const char *kWindowSelector = "changeStateAskAboutRemoveFavoriteList";

bool isCatalogueOrManual(const Ref<ManagedObject> &radio) {
  // The genre field also tells the kind of row: "RadioCountry" rows are played from their own url,
  // the others through a tune-in address built from radioID.
  return RadioChannelCommonMethod::rowText(radio, "genre") == "RadioCountry";
}

bool stillStored(const Ref<ManagedObject> &radio) {
  // The store is asked again by uid, because an object held in favorites_ can outlast its stored
  // row. A null answer counts as not stored, the same as an empty one.
  auto rows = CoreDataManager::sharedCoreDataManager()->retrieveAttributeData_attributeName_withValue(
      "Radio", "uid", Value(RadioChannelCommonMethod::rowText(radio, "uid")));
  return rows && !rows->empty();
}

void showWifiOnlyAlert() {
  auto alert = make<AlertView>();
  alert->initWithTitle_message_delegate_cancelButtonTitle_otherButtonTitles(
      LS("RADIOCONNECTION_ALERTVIEW_CANNOT_CONNECT_VIA_WIFI_TITLE"),
      LS("RADIOCONNECTION_ALERTVIEW_CANNOT_CONNECT_VIA_WIFI_MESSAGE_DOT"), nullptr,
      LS("ALERTVIEW_NO_INTERNET_CONNECTION_AVAILABLE_BUTTON_OK"), {});
  alert->show();
}

} // namespace

// ---- addresses ----

std::string RadioTableViewDataObject::streamAddressOfFavorite(const Ref<ManagedObject> &radio) {
  if (isCatalogueOrManual(radio))
    return RadioChannelCommonMethod::rowText(radio, "url");
  return XMLDataDownloader::tuneInPlayAddressWithStationID(
      RadioChannelCommonMethod::rowText(radio, "radioID"));
}

std::string RadioTableViewDataObject::checkAddressOfFavorite(const Ref<ManagedObject> &radio) {
  return isCatalogueOrManual(radio) ? RadioChannelCommonMethod::rowText(radio, "url")
                                    : XMLDataDownloader::tuneInAddress();
}

std::string RadioTableViewDataObject::playMarkAddressOfFavorite(const Ref<ManagedObject> &radio) {
  std::string url = RadioChannelCommonMethod::rowText(radio, "url"),
              tuneIn = XMLDataDownloader::tuneInAddress();
  // The choice rests on the text of the url here, not on the genre as in streamAddressOfFavorite.
  // An empty tune-in address is ruled out first, since by the usual meaning an empty text is
  // contained in every url.
  if (!tuneIn.empty() && strContains(url, tuneIn))
    return XMLDataDownloader::tuneInPlayAddressWithStationID(
        RadioChannelCommonMethod::rowText(radio, "radioID"));
  return url;
}

// ---- set-up ----

void RadioTableViewDataObject::attach(const Ref<TableView> &table, char mode, const Value &dictionary) {
  dataDic_ = dictionary;
  attachToTable(table, mode);
  // The sound screens start outside edit mode; in radio mode the table keeps the editing state it
  // has.
  if (mode != kRadioMode)
    table->setEditing(false);
  table->reloadData();
}

void RadioTableViewDataObject::initFromMainWithTableView(const Ref<TableView> &table) {
  attach(table, kRadioMode, Value());
}

void RadioTableViewDataObject::initFromSoundWithTableView_alarmDataDic(const Ref<TableView> &table,
                                                                       const Value &alarmDic) {
  // The dictionary stays in dataDic_: makeUpCurrentPlayingID reads alarmSoundName from it, and
  // playFavorite writes the new choice there.
  attach(table, kAlarmMode, alarmDic);
}

void RadioTableViewDataObject::initTimerWithView_dataDic(const Ref<TableView> &table, const Value &timerDic) {
  attach(table, kTimerMode, timerDic);
}

void RadioTableViewDataObject::makeUpCurrentPlayingID() {
  // An alarm carries its own sound in its dictionary, while the timer and the radio use saved
  // defaults. Cells compare with this address when they are made, so it must be set before the
  // rows are loaded; an empty address marks no row.
  switch (currentViewMode_) {
  case kAlarmMode:
    currentPlayingID_ = dataDic_.get("alarmSoundName").stringValue();
    break;
  case kTimerMode:
    currentPlayingID_ = BaseCommon::loadedUserDefault("sleepTimerRadioURL").stringValue();
    break;
  default:
    currentPlayingID_ = BaseCommon::loadedUserDefault("currentRadioURL").stringValue();
    break;
  }
}

void RadioTableViewDataObject::makeUpData_channelData(const std::vector<Ref<ManagedObject>> &favorites,
                                                      const Value &channelData) {
  favorites_ = favorites;
  // Anything but an array becomes an empty one, so the row count of the second section is 0 and no
  // source row is asked for.
  sources_ = channelData.isArray() ? channelData : Value::array();
  Value uids = Value::array();
  for (const auto &f : favorites_)
    uids.append(RadioChannelCommonMethod::rowText(f, "uid"));
  // This holds the titles, the uids and the source names per section. The rows themselves are
  // drawn from favorites_ and sources_, so a change to the lists has to reach those two.
  dataArray_ = Value::array(
      {Value::dictionary({{"title", LS("ADDALARMSOUND_RADIO_TABLEVIEW_SECTION_FAVORITE")}, {"data", uids}}),
       Value::dictionary({{"title", LS("RADIOSTATION_TABLEVIEW_SECTION_ADD_CHANNEL")}, {"data", sources_}})});
  // The old position may belong to another channel in the new list. It is forgotten here and found
  // again when the reload draws the marked row.
  playedIndexPath_ = IndexPath::none();
  if (auto table = dataTableView())
    table->reloadData();
  // The flag is written the first time the list has a favourite; after that the test spares
  // further writes.
  if (!favorites_.empty() && !BaseCommon::loadedUserDefault("radioGuideMsgState").boolValue())
    BaseCommon::savedUserDefault_withValue("radioGuideMsgState", Value(true));
}

void RadioTableViewDataObject::makeUpOnNavController(const Ref<NavigationController> &nav) {
  TableViewDataObject::makeUpOnNavController(nav);
  createNavRightEditBtn();
}

void RadioTableViewDataObject::createNavRightEditBtn() {
  if (favorites_.empty()) {
    // No favourite to reorder: whatever right button the screen shows goes (another tab's Edit).
    removeNavRightEditBtn();
    return;
  }
  TableViewDataObject::createNavRightEditBtn();
}

Ref<ViewController> RadioTableViewDataObject::searchTargetPopViewController() const {
  auto nav = onNavController();
  auto visible = nav ? nav->visibleViewController() : nullptr;
  auto tabs = visible ? visible->tabBarController() : nullptr;
  if (!tabs || tabs->viewControllers().empty())
    return nullptr;
  Ref<ViewController> first = tabs->viewControllers().front();
  std::string d = first->description();
  // The first tab counts just when its kind fits the mode. The kind is read from the start of the
  // description, so whatever follows the class name there does not matter. In radio mode the
  // result is null.
  if ((currentViewMode_ == kAlarmMode && strHasPrefix(d, "<AlarmSetSoundViewController")) ||
      (currentViewMode_ == kTimerMode && strHasPrefix(d, "<TimerSoundViewController")))
    return first;
  return nullptr;
}

// ---- reordering ----

void RadioTableViewDataObject::editBarButtonPressed(const Ref<Object> &sender) {
  TableViewDataObject::editBarButtonPressed(sender);
  auto table = dataTableView();
  if (!table)
    return;
  // The table's state before the change decides the direction: a table that is not editing now is
  // about to enter reorder mode.
  bool entering = !table->isEditing();
  if (entering) {
    // The flag is set before the reload below, which makes numberOfSectionsInTableView answer 1
    // and drop the source rows.
    isReordering_ = true;
    setEditButtonTitle(LS("ALARMSET_TABLEVIEW_EDIT_DONE"));
  } else {
    // Saving must come before the flag is cleared, because saveToRadioOrderList returns at once
    // when isReordering_ is false and the new order would be lost.
    saveToRadioOrderList();
    isReordering_ = false;
    setEditButtonTitle(LS("ADDALARMSOUND_NAVIBAR_RIGHTBUTTON_EDIT"));
  }
  // The sections change with the mode: the rows come anew, then the controls.
  table->reloadData();
  table->setEditing_animated(entering, true);
}

void RadioTableViewDataObject::saveToRadioOrderList() {
  // An empty list is not written, so the order stored earlier stays as it is.
  if (!isReordering_ || favorites_.empty())
    return;
  Value uids = Value::array();
  for (const auto &f : favorites_)
    uids.append(RadioChannelCommonMethod::rowText(f, "uid"));
  // The uids are written in the order of the rows on screen, and the local copy is written before
  // the cloud sync is started.
  FavoriteOrder::write(uids);
  if (auto tower = iCloudControlTower::defaultiCloudControlTower())
    tower->syncRadioFavoriteChannelToiCloud();
}

void RadioTableViewDataObject::tableView_moveRowAtIndexPath_toIndexPath(const Ref<TableView> &,
                                                                        const IndexPath &from,
                                                                        const IndexPath &to) {
  // Outside reorder mode a move changes nothing, and a source row beyond the list is ignored.
  if (!isReordering_ || size_t(from.row) >= favorites_.size())
    return;
  Ref<ManagedObject> moved = favorites_[size_t(from.row)];
  favorites_.erase(favorites_.begin() + from.row);
  // The row is taken out first, so to.row counts in the shortened list. Moving A from row 0 to row
  // 2 in A B C D leaves B C D and then gives B C A D, with A at row 2. The minimum turns a target
  // past the end into an append.
  favorites_.insert(favorites_.begin() + std::min<long>(to.row, long(favorites_.size())), moved);
  isMovedCompleted_ = true;
}

// ---- removal through a star ----

void RadioTableViewDataObject::radioCellFavoriteButtonEvent(const IndexPath &indexPath) {
  // The favourite that went: the row the cell stood for, or (when the list changed meanwhile)
  // the one that is no longer stored.
  long index = -1;
  // The row is trusted only if its favourite is really gone from the store; if it is still stored,
  // the index is out of date and the search below decides.
  if (indexPath.section == 0 && size_t(indexPath.row) < favorites_.size() &&
      !stillStored(favorites_[size_t(indexPath.row)]))
    index = indexPath.row;
  // The condition index < 0 skips the search when the row already matched and ends it at the first
  // missing favourite, so one call removes at most one row.
  for (size_t i = 0; index < 0 && i < favorites_.size(); ++i)
    if (!stillStored(favorites_[i]))
      index = long(i);
  auto table = dataTableView();
  if (index >= 0) {
    // The list shrinks before the table is told, because the table asks for the row count during
    // the deletion and it must already be one less.
    favorites_.erase(favorites_.begin() + index);
    // Just the mark on the removed row is dropped. With the mark on row 3 and row 1 removed, the
    // reload below draws that channel at row 2 and tableView_cellForRowAtIndexPath records the new
    // place.
    if (!playedIndexPath_.isNone() && playedIndexPath_.row == index)
      playedIndexPath_ = IndexPath::none();
    if (table)
      table->deleteRowsAtIndexPaths_withRowAnimation({IndexPath::indexPathForRow_inSection(index, 0)},
                                                     TableViewRowAnimation::Fade);
  }
  if (favorites_.empty()) {
    removeNavRightEditBtn();
    editBarButton_.reset();
  }
  // Cells keep the index path they were given, and the rows under the removed one have moved up,
  // so they are made anew with the right one.
  if (table)
    table->reloadData();
}

void RadioTableViewDataObject::doAskAboutRemoveFavoriteList() {
  // Cancelling the pending close restarts the window in full: with a window of 2.0, a second call
  // at 1.5 moves the close from 2.0 to 3.5. Without it the first timer would end the window early.
  RunLoop::main().cancelPreviousPerformRequests(this, kWindowSelector);
  canAskAboutRemoveCell_ = true;
  // The callback holds a weak reference, so it does not itself keep this object alive and does
  // nothing once the object is gone.
  Weak<RadioTableViewDataObject> weak = self<RadioTableViewDataObject>();
  RunLoop::main().performAfter(kRemoveWindow, self<RadioTableViewDataObject>(), kWindowSelector, [weak] {
    if (auto me = weak.lock())
      me->changeStateAskAboutRemoveFavoriteList();
  });
}

void RadioTableViewDataObject::changeStateAskAboutRemoveFavoriteList() { canAskAboutRemoveCell_ = false; }

bool RadioTableViewDataObject::respondsToSelector(const std::string &selector) const {
  return selector == "doAskAboutRemoveFavoriteList" || selector == "canAskAboutRemoveFavoriteList" ||
         selector == "tableView:moveRowAtIndexPath:toIndexPath:" ||
         TableViewDataObject::respondsToSelector(selector);
}

// ---- the table ----

long RadioTableViewDataObject::numberOfSectionsInTableView(const Ref<TableView> &) {
  // With a single section in reorder mode a favourite cannot be dragged among the source rows.
  return isReordering_ ? 1 : 2;
}

long RadioTableViewDataObject::tableView_numberOfRowsInSection(const Ref<TableView> &, long section) {
  // While reordering, isFavoriteSection is true for whatever section is asked, which fits the
  // single section shown then.
  return isFavoriteSection(section) ? long(favorites_.size()) : long(sources_.count());
}

double RadioTableViewDataObject::tableView_heightForHeaderInSection(const Ref<TableView> &, long section) {
  // An empty favourites section shows nothing, not even its title.
  return isFavoriteSection(section) && favorites_.empty() ? 0 : 40;
}

Ref<View> RadioTableViewDataObject::tableView_viewForHeaderInSection(const Ref<TableView> &, long section) {
  if (isFavoriteSection(section))
    return createTableViewHeaderWithTitle(
        favorites_.empty() ? "" : LS("ADDALARMSOUND_RADIO_TABLEVIEW_SECTION_FAVORITE"));
  return createTableViewHeaderWithTitle(LS("RADIOSTATION_TABLEVIEW_SECTION_ADD_CHANNEL"));
}

Ref<View> RadioTableViewDataObject::tableView_viewForFooterInSection(const Ref<TableView> &, long) {
  auto footer = make<View>();
  // The height of 20 is the one tableView_heightForFooterInSection reports; the two should change
  // together.
  footer->initWithFrame(Rect{0, 0, 320, 20});
  footer->setBackgroundColor(Color::clear());
  return footer;
}

Ref<TableViewCell> RadioTableViewDataObject::tableView_cellForRowAtIndexPath(const Ref<TableView> &table,
                                                                             const IndexPath &ip) {
  if (isFavoriteSection(ip.section)) {
    const auto &radio = favorites_.at(size_t(ip.row));
    auto cell = RadioChannelCommonMethod::channelCell(table);
    cell->setDataDelegate(std::static_pointer_cast<RadioCellDelegate>(self<RadioTableViewDataObject>()));
    cell->makeUpRadioDatabaseCell_withText(radio, RadioChannelCommonMethod::rowText(radio, "name"));
    // A reused cell may still show the mark of its former row, so the mark is switched off first
    // and put on again just for the matching address.
    cell->offPlayImageView();
    cell->setSelectedIndexPath(ip);
    // The test for an empty address keeps a favourite without an address from being marked when
    // nothing has been played or chosen.
    if (!currentPlayingID_.empty() && playMarkAddressOfFavorite(radio) == currentPlayingID_) {
      cell->onPlayImageView();
      playedIndexPath_ = ip;
    }
    return cell;
  }
  return RadioChannelCommonMethod::nameCell(table, sources_.at(size_t(ip.row)).stringValue());
}

void RadioTableViewDataObject::tableView_didSelectRowAtIndexPath(const Ref<TableView> &table,
                                                                 const IndexPath &ip) {
  // A tap while reordering removes the highlight and neither plays nor opens anything.
  if (isReordering_) {
    table->deselectRowAtIndexPath_animated(ip, true);
    return;
  }
  SettingsAppearance::click();
  table->deselectRowAtIndexPath_animated(ip, true);
  if (ip.section == 1) {
    openSource(ip.row);
    return;
  }
  if (size_t(ip.row) >= favorites_.size())
    return;
  Ref<ManagedObject> radio = favorites_[size_t(ip.row)];
  std::string address = streamAddressOfFavorite(radio);
  // These checks belong to radio mode, where the tap starts playback. A channel refused here
  // returns before playFavorite, so the saved channel and the play mark stay as they were.
  if (currentViewMode_ == kRadioMode) {
    // A channel entered by hand plays only with an address the radio plays.
    if (strHasPrefix(RadioChannelCommonMethod::rowText(radio, "radioID"), "Manual_") &&
        !RadioAddChannelViewController::isPlayableChannelAddress(address)) {
      RadioAddChannelViewController::showUnplayableAddressAlert();
      return;
    }
    auto timer = TimerManager::sharedTimerManager();
    if (timer->isTimerManagerState())
      timer->stopTimerManager();
    // The alert needs both conditions: the user allows Wi-Fi only, and there is no connection
    // through it.
    if (BaseCommon::loadedUserDefault("wifiOnly").boolValue() && !Connection::canConnectViaWifi()) {
      showWifiOnlyAlert();
      return;
    }
  }
  playFavorite(radio);
  // The new address is stored before the mark moves, so cells made later, for example on
  // scrolling, compare with the channel just tapped.
  currentPlayingID_ = address;
  moveMarkTo(table, ip);
  updateFavoriteDatabase(radio);
}

void RadioTableViewDataObject::playFavorite(const Ref<ManagedObject> &radio) {
  std::string address = streamAddressOfFavorite(radio);
  auto player = RadioPlayer::sharedRadioPlayer();
  // Only directory stations set this flag, 1 for "audio/aacp" and 0 for other types, and they do
  // so before playback starts.
  if (!isCatalogueOrManual(radio))
    player->setShoutCastAudioType(RadioChannelCommonMethod::rowText(radio, "type") == "audio/aacp" ? 1 : 0);
  switch (currentViewMode_) {
  case kRadioMode: {
    auto root = BaseCommon::rootNavController();
    player->makeUpLoadinOnView(root ? root->navigationBar()->superview() : nullptr);
    BaseCommon::savedUserDefault_withValue("currentRadioPlayID",
                                           Value(RadioChannelCommonMethod::rowText(radio, "radioID")));
    BaseCommon::savedUserDefault_withValue("currentRadioPlayName",
                                           Value(RadioChannelCommonMethod::rowText(radio, "name")));
    // makeUpCurrentPlayingID reads this key in radio mode, so the mark returns to the same channel
    // the next time the list is set up.
    BaseCommon::savedUserDefault_withValue("currentRadioURL", Value(address));
    BaseCommon::savedUserDefault_withValue("currentRadioTYPE",
                                           Value(RadioChannelCommonMethod::rowText(radio, "type")));
    player->doPlayWithURL_checkURL(address, checkAddressOfFavorite(radio));
    break;
  }
  // Alarm mode writes the choice to the dictionary alone; no saved default changes and
  // doPlayWithURL_checkURL is not called here.
  case kAlarmMode:
    player->makeUpLoadinOnView(overlayViewOfList());
    dataDic_.set("alarmSoundName", address);
    dataDic_.set("alarmSoundMode", "radioMode");
    break;
  // The timer's choice goes to two places: the defaults, from which makeUpCurrentPlayingID takes
  // the marked address, and the dictionary behind dataDic().
  case kTimerMode:
    player->makeUpLoadinOnView(overlayViewOfList());
    BaseCommon::savedUserDefault_withValue("sleepTimerRadioPlayID",
                                           Value(RadioChannelCommonMethod::rowText(radio, "radioID")));
    BaseCommon::savedUserDefault_withValue("sleepTimerRadioPlayName",
                                           Value(RadioChannelCommonMethod::rowText(radio, "name")));
    BaseCommon::savedUserDefault_withValue("sleepTimerRadioURL", Value(address));
    dataDic_.set("timerSoundName", address);
    dataDic_.set("timerSoundMode", "radioMode");
    break;
  default:
    break;
  }
}

Ref<View> RadioTableViewDataObject::overlayViewOfList() const {
  auto nav = onNavController();
  return nav ? nav->navigationBar()->superview() : nullptr;
}

void RadioTableViewDataObject::moveMarkTo(const Ref<TableView> &table, const IndexPath &ip) {
  // The old position is still in playedIndexPath_ at this point and goes along with the new one,
  // so the mark can leave one row and appear on the other.
  RadioChannelCommonMethod::movePlayMark(table, playedIndexPath_, ip);
}

void RadioTableViewDataObject::updateFavoriteDatabase(const Ref<ManagedObject> &radio) {
  if (!radio)
    return;
  // A copy of the row's values goes to the background; the rewrite comes back to the main
  // thread, which owns the store.
  Value values = radio->dictionaryWithValues();
  detachNewThread([values] { ChannelUpdateManager::updateFavoriteChannelIDWithRadioDB(values); },
                  "updateFavoriteDatabase");
}

// The row numbers are fixed here, so the names given to makeUpData_channelData must come in this
// order: catalogue, genres, channels entered by hand. For another row next stays null and nothing
// is pushed.
void RadioTableViewDataObject::openSource(long row) {
  auto nav = onNavController();
  if (!nav)
    return;
  Ref<ViewController> next;
  if (row == 0) {
    auto root = make<ChannelRootViewController>();
    root->initWithNavTitle(LS("RADIOSTATION_TABLEVIEW_CELL_COUNTRY_SEARCH_KO_TITLE"));
    UsageAnalytics::logEvent("radio-countries");
    next = root;
  } else if (row == 1) {
    auto genres = make<RadioChannelListViewController>();
    genres->initShoutGenreWithTitle(LS("ADDRADIOSTATION_GENRE_PRIMARY"));
    // Outside radio mode the genre list is given the sound screen to return to. The visible
    // controller is read before the push, while it is still that screen.
    if (currentViewMode_ != kRadioMode)
      genres->makeUpPopToViewController(nav->visibleViewController());
    UsageAnalytics::logEvent("radio-shoutcast");
    next = genres;
  } else if (row == 2) {
    auto manual = make<RadioAddChannelViewController>();
    manual->init();
    next = manual;
  }
  if (next)
    nav->pushViewController_animated(next, true);
}
