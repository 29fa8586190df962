/*
 * Two screens of check-marked rows on top of SelectViewController, each of which stores the key of
 * the tapped row through DetailSet. The first serves two settings with one class: its mode picks
 * the row list, the footer text, the explaining alerts and the setter, and its init methods must
 * run before the view loads. The second lists notification sounds in titled sections and reads its
 * own stored key as the view loads. In both, strSelectedKey_ carries the choice from the stored
 * value to the marked row and back to the store.
 */
#include "Classes/more/MoreSelectViewController.h"

#include "Classes/alarm/DataManager.h"
#include "Classes/alarm/DetailSet.h"
#include "Classes/alarm/EffectSoundPlayer.h"
#include "Classes/alarm/RowDataGenerator.h"
#include "Classes/core/BaseCommon.h"
#include "Classes/more/MailControlTower.h"
#include "Classes/more/SelectCell.h"
#include "Classes/settings/SettingsAppearance.h"
#include "Platform/base/Localization.h"
#include "Platform/base/StringUtil.h"
#include "Platform/base/Log.h"
#include "Platform/ui/Font.h"
#include "Platform/ui/NavigationController.h"
#include "Platform/ui/NavigationItem.h"
#include "Platform/ui/Screen.h"

namespace {

// Shared by both back buttons. The choice was already stored at the tap, so leaving has nothing to
// save; outside a navigation controller only the click is heard.
void clickAndPop(ViewController &screen) {
  SettingsAppearance::click();
  if (auto nav = screen.navigationController())
    nav->popViewControllerAnimated(true);
}

} // namespace

// ---- MoreSelectViewController ----

void MoreSelectViewController::initWithMode(char mode, const std::string &title, const std::string &prefix,
                                            const std::string &selected) {
  init();
  currentViewMode_ = mode;
  strTitle_ = title;
  strKeyPreFix_ = prefix;
  strSelectedKey_ = selected;
}

// The prefix must fit the stored keys: row 1 stands for "howToAlarm_1", and the stored key passed
// here decides which row starts with the mark.
void MoreSelectViewController::initAlarmSoundWithTitle(const std::string &title) {
  initWithMode('a', title, "howToAlarm", DetailSet::getSetHowToPlayAlarm());
}

void MoreSelectViewController::initBackgroundWithTitle(const std::string &title) {
  initWithMode('b', title, "background", DetailSet::getSetBackgroundAlarm());
}

void MoreSelectViewController::createBackgroundView() {
  SettingsAppearance::addBackgroundView(view(), Screen::mainScreen()->bounds());
}

void MoreSelectViewController::loadView() {
  // The base class comes first because it makes dataTableView_, which gets its footer below.
  SelectViewController::loadView();
  setNavTitleText(strTitle_);
  setNavLeftBackButtonItem(LS("ADDALARM_NAVIBARBUTTON_BACK_WITHOUTSAVE"));
  dataTableView_->setTableFooterView(BaseCommon::createTableFooterGuideView(
      LS(currentViewMode_ == 'a' ? "SETTING_ALARM_BOX_MESSAGE" : "SETTING_BACKGROUND_BOX_MESSAGE")));
}

void MoreSelectViewController::viewWillAppear(bool animated) {
  SelectViewController::viewWillAppear(animated);
  // The list is made again at each appearance, so the rows and their mark are rebuilt from the
  // current key.
  makeUpData();
}

// Can run before the table exists; then only the list is filled, and the table reads it when it
// first loads.
void MoreSelectViewController::makeUpData() {
  dataArray_ = currentViewMode_ == 'a' ? RowDataGenerator::createMoreHowToPlayAlarmDataList()
                                       : RowDataGenerator::createMoreBackgroundAlarmDataList();
  if (dataTableView_)
    dataTableView_->reloadData();
}

void MoreSelectViewController::backBtnPressed() { clickAndPop(*this); }

void MoreSelectViewController::tableView_didSelectRowAtIndexPath(const Ref<TableView> &tableView,
                                                                 const IndexPath &indexPath) {
  SettingsAppearance::click();
  // The base class handles the tap before anything is stored, since the saves below read
  // strSelectedKey_ and not the row.
  SelectViewController::tableView_didSelectRowAtIndexPath(tableView, indexPath);
  // Every tap explains the way, the marked row's too, and stores it.
  if (currentViewMode_ == 'a') {
    // Row 0 is the earphone way and every other row the speaker way, so the order of the rows in
    // the generated list must stay in step with this test.
    indexPath.row == 0 ? alarmEarphonePlayMessage() : alarmSpeakerPlayMessage();
    DetailSet::saveSetHowToPlayAlarm(strSelectedKey_);
    Log::line("MoreSelectViewController howToPlayAlarm " + strSelectedKey_);
  } else {
    // The same pairing for the background: row 0 explains multitasking, the other row
    // notification.
    indexPath.row == 0 ? backgroundMultitaskingModeMessage() : backgroundNotificationModeMessage();
    DetailSet::saveSetBackgroundAlarm(strSelectedKey_);
    Log::line("MoreSelectViewController backgroundAlarm " + strSelectedKey_);
  }
}

void MoreSelectViewController::alarmEarphonePlayMessage() {
  showMessageAlert(LS("SETTING_ALARM_EARPHONE_MODE_MESSAGE"),
                   "ALERTVIEW_APP_FIRST_EXECUTION_RADIO_BUTTON_OK");
}

void MoreSelectViewController::alarmSpeakerPlayMessage() {
  showMessageAlert(LS("SETTING_ALARM_SPEAKER_MODE_MESSAGE"), "ALERTVIEW_APP_FIRST_EXECUTION_RADIO_BUTTON_OK");
}

void MoreSelectViewController::backgroundMultitaskingModeMessage() {
  showMessageAlert(LS("SETTING_BACKGROUND_MULTI_MODE_MESSAGE"),
                   "ALERTVIEW_APP_FIRST_EXECUTION_RADIO_BUTTON_OK");
}

void MoreSelectViewController::backgroundNotificationModeMessage() {
  showMessageAlert(LS("SETTING_BACKGROUND_NOTIFI_MODE_MESSAGE"),
                   "ALERTVIEW_APP_FIRST_EXECUTION_RADIO_BUTTON_OK");
}

// ---- MoreDetailSelectViewController ----

void MoreDetailSelectViewController::createBackgroundView() {
  SettingsAppearance::addBackgroundView(view(), Screen::mainScreen()->bounds());
}

void MoreDetailSelectViewController::loadView() {
  // Must precede the base call: that already runs makeUpData, and the rows built from it compare
  // their keys with strSelectedKey_ to place the mark.
  strSelectedKey_ = DetailSet::getSetBackgroundAlarmSound();
  SelectViewController::loadView(); // makeUpData too
  setNavTitleText(LS("ADDALARMSOUND_TITLE"));
  setNavLeftBackButtonItem(LS("ADDALARM_NAVIBARBUTTON_BACK_WITHOUTSAVE"));
}

void MoreDetailSelectViewController::makeUpData() {
  dataArray_ = DataManager::createMoreNotificationSoundList();
  if (dataTableView_)
    dataTableView_->reloadData();
}

void MoreDetailSelectViewController::backBtnPressed() { clickAndPop(*this); }

// Each entry of dataArray_ is one section, with its heading under "title" and its sounds under
// "data"; the methods below read the same two fields.
long MoreDetailSelectViewController::numberOfSectionsInTableView(const Ref<TableView> &) {
  return long(dataArray_.count());
}

long MoreDetailSelectViewController::tableView_numberOfRowsInSection(const Ref<TableView> &, long section) {
  return long(dataArray_.at(size_t(section)).get("data").count());
}

double MoreDetailSelectViewController::tableView_heightForHeaderInSection(const Ref<TableView> &, long) {
  return 40;
}

Ref<View> MoreDetailSelectViewController::tableView_viewForHeaderInSection(const Ref<TableView> &,
                                                                           long section) {
  return createTableViewHeaderWithTitle(dataArray_.at(size_t(section)).get("title").stringValue());
}

Ref<View> MoreDetailSelectViewController::createTableViewHeaderWithTitle(const std::string &title) {
  // An empty title gives a header and label of no height; any other text gives 40, the same height
  // the table is told for a header.
  double height = title.empty() ? 0 : 40;
  auto header = make<View>();
  header->initWithFrame(Rect{0, 0, 320, height});
  header->setBackgroundColor(Color::clear());
  auto label = make<Label>();
  label->initWithFrame(Rect{15, 5, 280, height});
  label->setFont(Font::fontWithName("Helvetica", 16));
  label->setTextColor(Color::whiteColor());
  label->setBackgroundColor(Color::clear());
  label->setText(title);
  header->addSubview(label);
  return header;
}

Ref<TableViewCell>
MoreDetailSelectViewController::tableView_cellForRowAtIndexPath(const Ref<TableView> &tableView,
                                                                const IndexPath &indexPath) {
  auto cell = selectCell(tableView);
  // The sounds of a section are looked up by key, which gives them no row order, so this table
  // fixes it: row 0 shows "A_08" and row 1 "A_13". A further sound needs its key added here and
  // the limit of 2 raised; until then its row gets a null key.
  static const char *const keys[] = {"A_08", "A_13"};
  Value key = indexPath.row >= 0 && indexPath.row < 2 ? Value(keys[indexPath.row]) : Value();
  Value data = dataArray_.at(size_t(indexPath.section)).get("data");
  // The cell receives the key along with the visible name, since the name is only display text
  // while the key is what the choice is known by.
  cell->makeUpTextLabel_withKey(data.get(key.stringValue()).stringValue(), key);
  markSelectionCell(cell, indexPath, strSelectedKey_, selectIndexPath_);
  return cell;
}

void MoreDetailSelectViewController::tableView_didSelectRowAtIndexPath(const Ref<TableView> &tableView,
                                                                       const IndexPath &indexPath) {
  SettingsAppearance::click();
  // As in the other screen, the base class goes first and the key it leaves in strSelectedKey_ is
  // then stored.
  SelectViewController::tableView_didSelectRowAtIndexPath(tableView, indexPath);
  DetailSet::saveSetBackgroundAlarmSound(strSelectedKey_);
  Log::line("MoreDetailSelectViewController backgroundAlarmSound " + strSelectedKey_);
}
