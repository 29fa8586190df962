/*
 * Keeps hand-entered channels in the "ManualRadio" store through two screens, a list and a form.
 * The list rereads the store whenever it appears, so the form reports nothing back: it saves and
 * pops, and the list picks up the change. In the list, manualRows_ and the table's editing flag
 * together decide the row count, so a change to either must be matched by a row insertion, a row
 * deletion or a reload. Saving and deleting both lead to a cloud sync, and one address check
 * serves saving and playing.
 */
#include "Classes/settings/RadioAddChannelViewController.h"

#include "Classes/core/BaseCommon.h"
#include "Classes/core/CoreDataManager.h"
#include "Classes/radio/ManualRadio.h"
#include "Classes/radio/Radio.h"
#include "Classes/radio/RadioDataManager.h"
#include "Classes/radio/iCloudControlTower.h"
#include "Classes/settings/ImageBaseCell.h"
#include "Classes/settings/RadioCell.h"
#include "Classes/settings/RadioChannelCommonMethod.h"
#include "Classes/settings/SettingsAppearance.h"
#include "Platform/base/Localization.h"
#include "Platform/base/RunLoop.h"
#include "Platform/base/StringUtil.h"
#include "Platform/store/ManagedObject.h"
#include "Platform/ui/BarButtonItem.h"
#include "Platform/ui/NavigationController.h"
#include "Platform/ui/NavigationItem.h"

namespace {

// These are compared as prefixes with an address whose scheme is already lowered, so an entry must
// be in lower case and include the "://".
constexpr const char *kPlayableSchemes[] = {"http://", "https://", "mms://", "rtsp://"};

void syncManualChannelsToCloud() {
  if (auto tower = iCloudControlTower::defaultiCloudControlTower())
    tower->syncRadioManualChannelToiCloud();
}

// The address with its scheme in lower case (the rest as typed).
std::string withLowerCaseScheme(const std::string &address) {
  size_t colon = address.find("://");
  return colon == std::string::npos ? address : strLower(address.substr(0, colon)) + address.substr(colon);
}

} // namespace

// ==== the list ====

bool RadioAddChannelViewController::isPlayableChannelAddress(const std::string &address) {
  std::string lowered = withLowerCaseScheme(strTrim(address));
  for (const char *scheme : kPlayableSchemes)
    if (strHasPrefix(lowered, scheme) && lowered.size() > std::string(scheme).size())
      return true;
  return false;
}

void RadioAddChannelViewController::showUnplayableAddressAlert() {
  // No delegate is set, so closing this notice does not reach the form's
  // alertView_willDismissWithButtonIndex, where index 0 would start another save.
  auto alert = make<AlertView>();
  alert->initWithTitle_message_delegate_cancelButtonTitle_otherButtonTitles(
      "", LS("RADIO_CHANNEL_ADD_ALERTVIEW_WRONG_ADDRESS_MESSAGE"), nullptr, LS("ALERTVIEW_BUTTON_OK"), {});
  alert->show();
}

bool RadioAddChannelViewController::respondsToSelector(const std::string &selector) const {
  return selector == "tableView:commitEditingStyle:forRowAtIndexPath:" ||
         RadioChannelViewController::respondsToSelector(selector);
}

void RadioAddChannelViewController::loadView() {
  // This goes straight to ViewController's version and passes over any in
  // RadioChannelViewController, so the views are put together below. The table has to exist before
  // its data source and delegate are set.
  ViewController::loadView();
  setNavTitleText(LS("RADIOCHANNELADD_TITLE"));
  setNavLeftBackButtonItem(LS("ADDALARM_NAVIBARBUTTON_BACK_WITHOUTSAVE"));
  createChannelListView();
  createDataTableView(Rect{0, 0, 320, 416});
  dataTableView_->setDataSource(self<RadioAddChannelViewController>());
  dataTableView_->setDelegate(self<RadioAddChannelViewController>());
  dataTableView_->setAllowsSelection(true);
  dataTableView_->setAllowsSelectionDuringEditing(true);
  dataTableView_->setTableFooterView(
      BaseCommon::createTableFooterGuideView(LS("NOTICEBOARD_RADIO_CHANNEL_ADD")));
}

void RadioAddChannelViewController::viewWillAppear(bool animated) {
  RadioChannelViewController::viewWillAppear(animated);
  reloadManualRadioData();
}

// The rows are replaced before the button and the table are touched, because both depend on
// manualRows_. A null result counts as an empty list. Dropping the button reference along with the
// bar item lets createRightEditButton make a new one when a channel is added again.
void RadioAddChannelViewController::reloadManualRadioData() {
  auto found =
      CoreDataManager::sharedCoreDataManager()->retrieveWithDatabase_sortedKeyName("ManualRadio", "uid");
  manualRows_ = found ? *found : std::vector<Ref<ManagedObject>>{};
  // Despite the name this holds an address: rows are compared with it by their "url".
  currentPlayingID_ = BaseCommon::loadedUserDefault("currentRadioURL").stringValue();
  playedIndexPath_ = IndexPath::none();
  if (!manualRows_.empty()) {
    createRightEditButton();
  } else {
    navigationItem()->setRightBarButtonItem(nullptr);
    editBarButton_.reset();
  }
  dataTableView_->reloadData();
}

void RadioAddChannelViewController::createRightEditButton() {
  // An existing button is kept, so a reload during editing does not put its title back to Edit.
  if (manualRows_.empty() || editBarButton_)
    return;
  editBarButton_ = make<BarButtonItem>();
  Weak<RadioAddChannelViewController> weak = self<RadioAddChannelViewController>();
  editBarButton_->initWithTitle_style_target_action(
      LS("ADDALARMSOUND_NAVIBAR_RIGHTBUTTON_EDIT"), BarButtonItemStyle::Bordered,
      self<RadioAddChannelViewController>(), "editBarButtonPressed:", [weak](const Ref<Object> &sender) {
        if (auto me = weak.lock())
          me->editBarButtonPressed(sender);
      });
  navigationItem()->setRightBarButtonItem(editBarButton_);
}

void RadioAddChannelViewController::setEditingMode(bool editing) {
  // A repeated request must stop here, or the add row would be inserted or deleted twice.
  if (editing == dataTableView_->isEditing())
    return;
  // The flag changes before the rows, because tableView_numberOfRowsInSection reads it and the
  // count must agree with the row change. With 3 channels the table goes from 4 rows to 3 by
  // deleting row 3, and back to 4 by inserting row 3. manualRows_ must not change in between, as
  // addRow takes its index from its size.
  dataTableView_->setEditing_animated(editing, true);
  if (editBarButton_)
    editBarButton_->setTitle(
        LS(editing ? "ALARMSET_TABLEVIEW_EDIT_DONE" : "ADDALARMSOUND_NAVIBAR_RIGHTBUTTON_EDIT"));
  // The add row goes while the list edits and comes back after.
  if (editing)
    dataTableView_->deleteRowsAtIndexPaths_withRowAnimation({addRow()}, TableViewRowAnimation::Fade);
  else
    dataTableView_->insertRowsAtIndexPaths_withRowAnimation({addRow()}, TableViewRowAnimation::Fade);
}

void RadioAddChannelViewController::editBarButtonPressed(const Ref<Object> &) {
  SettingsAppearance::click();
  if (manualRows_.empty())
    return;
  setEditingMode(!dataTableView_->isEditing());
}

long RadioAddChannelViewController::tableView_numberOfRowsInSection(const Ref<TableView> &table, long) {
  // An empty list shows the add row in either mode, so the first channel can be entered.
  if (manualRows_.empty())
    return 1;
  return long(manualRows_.size()) + (table->isEditing() ? 0 : 1);
}

Ref<TableViewCell> RadioAddChannelViewController::tableView_cellForRowAtIndexPath(const Ref<TableView> &table,
                                                                                  const IndexPath &ip) {
  // The add row comes right after the last channel; with 2 channels it is row 2.
  if (size_t(ip.row) >= manualRows_.size()) {
    auto cell = std::dynamic_pointer_cast<ImageBaseCell>(
        table->dequeueReusableCellWithIdentifier("addTextCellIdentifier"));
    if (!cell) {
      cell = make<ImageBaseCell>();
      cell->initWithStyle_reuseIdentifier(TableViewCellStyle::Default, "addTextCellIdentifier");
    }
    cell->makeUpBaseImageView("images/common/icon_4.png");
    cell->makeUpBaseTextLabel(LS("RADIOCHANNELADD_CELL_ADD_MANUALLY"));
    return cell;
  }
  const auto &row = manualRows_[size_t(ip.row)];
  auto cell = RadioChannelCommonMethod::channelCell(table);
  cell->makeUpManualRadioCell_withText(row, RadioChannelCommonMethod::rowText(row, "name"));
  RadioChannelCommonMethod::showMarks(
      cell, currentPlayingID_ == RadioChannelCommonMethod::rowText(row, "url"),
      RadioDataManager::checkFavoriteRadioState_withURL(RadioChannelCommonMethod::rowText(row, "uid"),
                                                        RadioChannelCommonMethod::rowText(row, "url")),
      playedIndexPath_, ip);
  return cell;
}

void RadioAddChannelViewController::tableView_didSelectRowAtIndexPath(const Ref<TableView> &table,
                                                                      const IndexPath &ip) {
  SettingsAppearance::click();
  auto nav = navigationController();
  // In edit mode the form gets the uid and looks the channel up itself. The mode ends after the
  // push, so the user comes back to a normal list with its add row.
  if (table->isEditing()) {
    if (size_t(ip.row) < manualRows_.size()) {
      auto form = make<RadioAddChannelSubViewController>();
      form->initWithModifyData(RadioChannelCommonMethod::rowText(manualRows_[size_t(ip.row)], "uid"));
      if (nav)
        nav->pushViewController_animated(form, true);
      setEditingMode(false);
    }
  } else if (size_t(ip.row) >= manualRows_.size()) {
    auto form = make<RadioAddChannelSubViewController>();
    form->initWithNewData();
    if (nav)
      nav->pushViewController_animated(form, true);
  } else {
    const auto &row = manualRows_[size_t(ip.row)];
    std::string url = RadioChannelCommonMethod::rowText(row, "url");
    if (!isPlayableChannelAddress(url)) {
      showUnplayableAddressAlert();
    } else {
      RadioChannelCommonMethod::startChannelWithID_url_name_checkURL_onView(
          RadioChannelCommonMethod::rowText(row, "uid"), url, RadioChannelCommonMethod::rowText(row, "name"),
          url, RadioChannelCommonMethod::navigationBarHost(*this));
      // Rows built by later scrolling compare against this value, so it follows the tap at once
      // instead of waiting for the next reload.
      currentPlayingID_ = url;
      RadioChannelCommonMethod::movePlayMark(table, playedIndexPath_, ip);
    }
  }
  table->deselectRowAtIndexPath_animated(ip, true);
}

TableViewCellEditingStyle
RadioAddChannelViewController::tableView_editingStyleForRowAtIndexPath(const Ref<TableView> &table,
                                                                       const IndexPath &) {
  return table->isEditing() ? TableViewCellEditingStyle::Delete : TableViewCellEditingStyle::None;
}

void RadioAddChannelViewController::tableView_commitEditingStyle_forRowAtIndexPath(
    const Ref<TableView> &table, TableViewCellEditingStyle style, const IndexPath &ip) {
  if (style == TableViewCellEditingStyle::Delete && size_t(ip.row) < manualRows_.size()) {
    // Before the last channel goes, edit mode ends while manualRows_ still has its one entry: the
    // add row is inserted at index 1, giving 2 rows, and deleting row 0 leaves the 1 row that an
    // empty list reports. Without this step the table would go from 1 row to 0 while the count
    // still said 1.
    if (manualRows_.size() == 1)
      setEditingMode(false);
    // The uid is read while the row is still in manualRows_; the erase then comes before the
    // table's deletion, so that the table finds the shorter count.
    std::string uid = RadioChannelCommonMethod::rowText(manualRows_[size_t(ip.row)], "uid");
    CoreDataManager::sharedCoreDataManager()->deleteItemWithDatabase_withUid("ManualRadio", uid);
    manualRows_.erase(manualRows_.begin() + ip.row);
    table->deleteRowsAtIndexPaths_withRowAnimation({ip}, TableViewRowAnimation::Fade);
    RunLoop::main().performAfter(1.0, self<RadioAddChannelViewController>(), "syncRadioManualChannelToiCloud",
                                 [] { syncManualChannelsToCloud(); });
  }
  reloadManualRadioData();
}

// ==== the form ====

void RadioAddChannelSubViewController::initWithNewData() {
  init();
  currentView_ = kNewChannel;
  db_Manual_.reset();
}

void RadioAddChannelSubViewController::initWithModifyData(const std::string &uid) {
  init();
  currentView_ = kChangedChannel;
  auto found = CoreDataManager::sharedCoreDataManager()->retrieveAttributeData_attributeName_withValue(
      "ManualRadio", "uid", uid);
  // The last match is taken. Without one db_Manual_ is null: the form opens with the texts of a
  // new channel, and savedAddChannel takes its create branch in spite of kChangedChannel.
  db_Manual_ = found && !found->empty() ? found->back() : nullptr;
}

void RadioAddChannelSubViewController::loadView() {
  ViewController::loadView();
  isSavedData_ = false;
  setNavTitleText(LS("TYPE_NEW_CHANNEL_NAVI_TITLE"));
  setNavLeftBackButtonItem(LS("ADDALARM_NAVIBARBUTTON_BACK_WITHOUTSAVE"));
  createNavRightButton();
  createChannelListView();
  createDataTableView(Rect{0, 0, 320, 416});
  dataTableView_->setDataSource(self<RadioAddChannelSubViewController>());
  dataTableView_->setDelegate(self<RadioAddChannelSubViewController>());
  dataTableView_->setScrollEnabled(false);
}

void RadioAddChannelSubViewController::createNavRightButton() {
  if (saveBarButton_)
    return;
  saveBarButton_ = make<BarButtonItem>();
  Weak<RadioAddChannelSubViewController> weak = self<RadioAddChannelSubViewController>();
  saveBarButton_->initWithTitle_style_target_action(
      LS("ADDALARM_NAVIBARBUTTON_SAVE"), BarButtonItemStyle::Bordered,
      self<RadioAddChannelSubViewController>(), "saveBarButtonPressed:", [weak](const Ref<Object> &sender) {
        if (auto me = weak.lock())
          me->saveBarButtonPressed(sender);
      });
  navigationItem()->setRightBarButtonItem(saveBarButton_);
}

Ref<TableViewCell> RadioAddChannelSubViewController::tableView_cellForRowAtIndexPath(const Ref<TableView> &,
                                                                                     const IndexPath &ip) {
  // The two rows are made once, so that a new layout keeps what was typed.
  Ref<TextFieldCell> &cell = ip.row == 0 ? nameCell_ : addressCell_;
  if (cell)
    return cell;
  // cell is a reference to nameCell_ or addressCell_, so this fills the member that
  // savedAddChannel reads later.
  cell = make<TextFieldCell>();
  cell->initWithStyle_reuseIdentifier(TableViewCellStyle::Default, "TextFieldCellIdentifier");
  cell->setTextDelegate(
      std::static_pointer_cast<TextFieldCellDelegate>(self<RadioAddChannelSubViewController>()));
  cell->setTextIndexPath(ip);
  if (ip.row == 0) {
    cell->makeUpTitleLabel(LS("TYPE_NEW_CHANNEL_TABLEVIEW_CELL_RADIO_NAME"));
    cell->makeUpTextField(db_Manual_ ? RadioChannelCommonMethod::rowText(db_Manual_, "name")
                                     : LS("RADIO_CHANNEL_ADD_DEFAULT_NAME_PLACEHOLDER"));
    if (!nameTookKeyboard_) {
      nameTookKeyboard_ = true;
      cell->onTextFieldResponder();
    }
  } else {
    cell->makeUpTitleLabel(LS("TYPE_NEW_CHANNEL_TABLEVIEW_CELL_RADIO_ADDRESS"));
    cell->makeUpURLTextField(db_Manual_ ? RadioChannelCommonMethod::rowText(db_Manual_, "url") : "");
  }
  return cell;
}

// Finishing the name passes the keyboard to the address; finishing the address acts as a press of
// Save.
void RadioAddChannelSubViewController::textFieldCellIsInputtedText_withIndexPath(const std::string &,
                                                                                 const IndexPath &ip) {
  if (ip.row == 0) {
    if (addressCell_)
      addressCell_->onTextFieldResponder();
  } else {
    saveBarButtonPressed(nullptr);
  }
}

void RadioAddChannelSubViewController::saveBarButtonPressed(const Ref<Object> &) {
  SettingsAppearance::click();
  // The pop is animated, so another press can arrive before the form is gone; without this test a
  // new channel could be stored twice, each time under a fresh uid.
  if (!isSavedData_)
    savedAddChannel();
}

// The checks come first, then the store, the cloud, the flag and the pop, so a return of false
// leaves the form open and still unsaved. An empty name or address ends silently, an unplayable
// address with the notice.
bool RadioAddChannelSubViewController::savedAddChannel() {
  std::string name = nameCell_ ? nameCell_->getTextFieldText() : "";
  std::string address = addressCell_ ? strTrim(addressCell_->getTextFieldText()) : "";
  if (name.empty() || address.empty())
    return false;
  if (!RadioAddChannelViewController::isPlayableChannelAddress(address)) {
    RadioAddChannelViewController::showUnplayableAddressAlert();
    return false;
  }
  address = withLowerCaseScheme(address);
  std::string type = RadioDataManager::getRadioAddressTypeWithURL(address);
  if (currentView_ == kChangedChannel && db_Manual_) {
    // Both are copied before the update, since db_Manual_ may show the new address afterwards and
    // the favourite is looked up by the old one.
    std::string uid = RadioChannelCommonMethod::rowText(db_Manual_, "uid"),
                oldAddress = RadioChannelCommonMethod::rowText(db_Manual_, "url");
    ManualRadio::updateManualRadioDatabase_url_type_name_genre(uid, address, type, name, "RadioCountry");
    // The favourite made from the channel still has the address it was made with: it is found
    // by that one (or by the new one, when the address stayed).
    if (RadioDataManager::checkFavoriteRadioState_withURL(uid, oldAddress) ||
        RadioDataManager::checkFavoriteRadioState_withURL(uid, address))
      Radio::updateDatabaseWithRadioId_url_type_name_genre(uid, address, type, name, "RadioCountry");
  } else if (!ManualRadio::createDatabase_url_type_name_genre("Manual_" + BaseCommon::getUUID(), address,
                                                              type, name, "RadioCountry")) {
    // Not stored: the form stays with what was typed.
    return false;
  }
  syncManualChannelsToCloud();
  isSavedData_ = true;
  popForm();
  return true;
}

void RadioAddChannelSubViewController::popForm() {
  if (auto nav = navigationController())
    nav->popViewControllerAnimated(true);
}

void RadioAddChannelSubViewController::backBtnPressed(const Ref<Object> &) {
  SettingsAppearance::click();
  if (isSavedData_) {
    popForm();
    return;
  }
  // The question comes even when nothing was typed, as the form does not track changes; the answer
  // arrives in alertView_willDismissWithButtonIndex.
  auto alert = make<AlertView>();
  alert->initWithTitle_message_delegate_cancelButtonTitle_otherButtonTitles(
      LS("RADIO_CHANNEL_ADD_ALERTVIEW_NAVIBARBUTTON_BACK_WITHOUT_SAVE_TITLE"),
      LS("RADIO_CHANNEL_ADD_ALERTVIEW_NAVIBARBUTTON_BACK_WITHOUT_SAVE_MESSAGE"),
      self<RadioAddChannelSubViewController>(), LS("ADDALARM_ALERTVIEW_ALARM_NAVIBARBUTTON_BACK_OK"),
      {LS("ADDALARM_ALERTVIEW_ALARM_NAVIBARBUTTON_BACK_CANCEL")});
  alert->show();
}

void RadioAddChannelSubViewController::alertView_willDismissWithButtonIndex(const Ref<AlertView> &,
                                                                            long index) {
  // Saving can fail here just as from the Save button, and the form then stays open. On success
  // savedAddChannel pops the form itself, so popForm is called here for the other answer alone.
  if (index == 0)
    savedAddChannel();
  else
    popForm();
}
