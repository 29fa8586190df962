/*
 * Shows the stored alarms as table rows and carries each tap through to the store, the local
 * notifications and the alarm manager. The controller keeps the fetched rows in dataArray_, and
 * the table's row counts and index paths are worked out from it, so the array must change before
 * the table is told. A row cell holds no logic beyond its own switch: it flips, then reports its
 * index path and new state to the controller through the event delegate. Fetching happens before
 * the screen appears and the table reload once it has appeared. Adding and editing are handed to
 * another screen, pushed on the outer navigation controller.
 */
#include "Classes/settings/AlarmViewController.h"

#include "Classes/alarm/Alarm.h"
#include "Classes/alarm/AlarmLocalNotification.h"
#include "Classes/alarm/AlarmManager.h"
#include "Classes/alarm/DataManager.h"
#include "Classes/alarm/NSDateModule.h"
#include "Classes/alarm/RemoteControlTower.h"
#include "Classes/alarm/iPodLibrarySync.h"
#include "Classes/core/BaseCommon.h"
#include "Classes/core/CoreDataManager.h"
#include "Classes/core/UsageAnalytics.h"
#include "Classes/mainscreen/MainViewController.h"
#include "Classes/settings/AlarmSettingViewController.h"
#include "Classes/settings/ImageBaseCell.h"
#include "Classes/settings/SettingsAppearance.h"
#include "Platform/base/Localization.h"
#include "Platform/base/RunLoop.h"
#include "Platform/base/StringUtil.h"
#include "Platform/device/Application.h"
#include "Platform/store/ManagedObject.h"
#include "Platform/ui/BarButtonItem.h"
#include "Platform/ui/ImageView.h"
#include "Platform/ui/Label.h"
#include "Platform/ui/NavigationController.h"
#include "Platform/ui/NavigationItem.h"
#include "Platform/ui/Screen.h"

// ---- the alarm row ----

void AlarmOnOffCell::initAlarmOnOffCell_reuseIdentifier(TableViewCellStyle style,
                                                        const std::string &reuseIdentifier) {
  // The cell itself is set up first, because both create steps below add their views to
  // contentView().
  TableViewCell::initWithStyle_reuseIdentifier(style, reuseIdentifier);
  setSelectionStyle(TableViewCellSelectionStyle::None);
  createAccessoryView();
  createOnOffCell();
}

// Puts two lines of text into a 44 point row: the title spans y 3 to 24 and the subtitle y 20 to
// 41. The base call comes first, since titleLabel_ is moved right after it.
void AlarmOnOffCell::createOnOffCell() {
  OnOffBaseCell::createOnOffCell();
  titleLabel_->setFrame(Rect{15, 3, 205, 21});
  subTitleLabel_ = SettingsAppearance::cellLabel("Helvetica", 14, 14);
  subTitleLabel_->setFrame(Rect{15, 20, 200, 21});
  subTitleLabel_->setTextColor(SettingsAppearance::secondaryTextColor());
  contentView()->addSubview(subTitleLabel_);
}

void AlarmOnOffCell::createAccessoryView() {
  accImgView_ = SettingsAppearance::pictureView("%@/common/icon_arrow.png");
  Rect f = accImgView_->frame();
  // The x of 240 is only a starting place: layoutSubviews moves the arrow to the right edge and
  // keeps the y of 5.
  accImgView_->setFrame(Rect{240, 5, f.width(), f.height()});
  accImgView_->setHidden(true);
  contentView()->addSubview(accImgView_);
}

// Cells are reused, so the switch, both texts and the index path are all set again here. The index
// path is what the cell later reports to the controller, so it goes stale when rows above are
// deleted, until the table is reloaded.
void AlarmOnOffCell::makeUpCellData_withIndexPath(const Ref<ManagedObject> &alarm, const IndexPath &ip) {
  db_alramData_ = alarm;
  indexPath_ = ip;
  // This is the alarm's own stored state; the controller may override it right afterwards when
  // alarms are off globally.
  makeUpOnOffButtonState(alarm->valueForKey("alarmState").boolValue());
  std::string time = NSDateModule::getTimeState_withMin_withAMPM(
      alarm->valueForKey("timeHour"), alarm->valueForKey("timeMin"),
      alarm->valueForKey("timeAMPM").stringValue());
  titleLabel_->setText(strFormat("%@ %@", time, alarm->valueForKey("name")));
  subTitleLabel_->setText(DataManager::getRepeatTextWithKeyIndex(alarm->valueForKey("repeat")));
  setNeedsLayout();
}

// Swaps the switch for the arrow in edit mode and back again, so the two never show together after
// this call.
void AlarmOnOffCell::setEditing_animated(bool editing, bool animated) {
  OnOffBaseCell::setEditing_animated(editing, animated);
  onOffButton_->setHidden(editing);
  accImgView_->setHidden(!editing);
  // The delete badge takes its own place at the left; the alarm's text moves over.
  setShouldIndentWhileEditing(true);
  setNeedsLayout();
  // A tap on an alarm row opens it only in edit mode, so only there does the row give a visible
  // highlight.
  setSelectionStyle(editing ? TableViewCellSelectionStyle::Gray : TableViewCellSelectionStyle::None);
}

void AlarmOnOffCell::layoutSubviews() {
  OnOffBaseCell::layoutSubviews();
  if (!accImgView_)
    return; // the table cell lays out while it is being made
  Rect f = accImgView_->frame();
  // Keeps the arrow 5 points from the right edge whatever the content width is: with a content
  // width of 320 and a picture 10 wide, x becomes 320 - 10 - 5 = 305.
  accImgView_->setFrame(Rect{contentView()->bounds().width() - f.width() - 5, f.y(), f.width(), f.height()});
}

// The button is flipped before the delegate is called, so the state passed on is the new one.
// Without a delegate the switch only changes its look and nothing is stored.
void AlarmOnOffCell::flipAndTell() {
  onOffButton_->setSelected(!onOffButton_->isSelected());
  if (auto d = eventDelegate())
    d->onOffBaseCellButtonClickWithIndexPath_withState(indexPath_, onOffButton_->isSelected());
}

void AlarmOnOffCell::onOffBtnPressed(const Ref<Object> &) {
  SettingsAppearance::click();
  // isSelected() still holds the state before the tap, so "not selected" means the user is
  // switching the alarm on. Switching off goes straight to flipAndTell.
  if (RemoteControlTower::isRemoteControlOn() && !onOffButton_->isSelected()) {
    auto alert = make<AlertView>();
    alert->initWithTitle_message_delegate_cancelButtonTitle_otherButtonTitles(
        LS("SETTING_REMOTE_CONTROL"), LS("ALARM_REMOTE_CONTROL_ALERT_MESSAGE"), self<AlarmOnOffCell>(),
        LS("RADIOCONNECTION_ALERTVIEW_CANNOT_CONNECT_VIA_WIFI_BUTTON_CANCEL"),
        {LS("HOME_ALERTVIEW_NO_ALARM_BUTTON_OK")});
    // The switch stays unflipped while the alert is open; the answer arrives in
    // alertView_willDismissWithButtonIndex, which knows the alert by this tag.
    alert->setTag(kRemoteControlAlertTag);
    alert->show();
    return;
  }
  flipAndTell();
}

// Index 0 is the cancel button and index 1 the single other button. Cancelling therefore needs no
// undoing, as the switch was not flipped yet.
void AlarmOnOffCell::alertView_willDismissWithButtonIndex(const Ref<AlertView> &alert, long index) {
  if (alert->tag() == kRemoteControlAlertTag && index == 1)
    flipAndTell();
}

// ---- the list ----

void AlarmViewController::fetchAlarms() {
  auto rows = Alarm::retrieveAlarm("Alarm");
  // A fetch without a result becomes an empty list, so the rest of the class can count and index
  // without a null check.
  dataArray_ = rows ? *rows : std::vector<Ref<ManagedObject>>{};
}

void AlarmViewController::viewDidLoad() {
  ViewController::viewDidLoad();
  // Fetched before the table gets its data source, so the first row count already matches the
  // store.
  fetchAlarms();
  dataTotalCount_ = long(dataArray_.size());
  SettingsAppearance::addBackgroundView(view(), Screen::mainScreen()->bounds());
  SettingsAppearance::setNavTitleText(navigationItem(), LS("ALARMSET_TITLE"));
  dataTableView_ = SettingsAppearance::addGroupedTable(view(), Rect{0, 0, 320, 372});
  dataTableView_->setDelegate(self<AlarmViewController>());
  dataTableView_->setDataSource(self<AlarmViewController>());
  // Selection comes on when the add row is first made.
  dataTableView_->setAllowsSelection(false);
  // Needed because tapping an alarm in edit mode is the way to open it for editing.
  dataTableView_->setAllowsSelectionDuringEditing(true);
  dataTableView_->setTableFooterView(BaseCommon::createTableFooterGuideView(LS("NOTICEBOARD_ALARM")));
  setNavRightDisMissButton();
}

// The editing screen is pushed on the outer navigation controller, so on return its bar is hidden
// again. It is left alone when it is this screen's own controller.
void AlarmViewController::viewWillAppear(bool animated) {
  ViewController::viewWillAppear(animated);
  auto outer = SettingsAppearance::outerNavigationController(self<AlarmViewController>());
  if (outer && outer != navigationController() && !outer->isNavigationBarHidden())
    outer->setNavigationBarHidden_animated(true, true);
  // Picks up alarms added or changed while another screen was in front; the count and the table
  // follow in viewDidAppear.
  fetchAlarms();
}

void AlarmViewController::viewDidAppear(bool animated) {
  ViewController::viewDidAppear(animated);
  dataTotalCount_ = long(dataArray_.size());
  dataTableView_->reloadData();
  refreshLeftButton();
  restartWatcher();
}

void AlarmViewController::restartWatcher() {
  performOnMainThread([] { AlarmManager::sharedAlarmManager()->startAlarmManager(); }, true);
}

// Decides from dataArray_, so call it after the array has been changed or fetched.
void AlarmViewController::refreshLeftButton() {
  if (dataArray_.empty())
    navigationItem()->setLeftBarButtonItem(nullptr);
  else
    createLeftEditBarButton();
}

// The full refresh, for when the array can't be trusted to match the store. The fetch must come
// first, as the count, the table and the left button all read its result.
void AlarmViewController::reloadAlarmData() {
  fetchAlarms();
  dataTotalCount_ = long(dataArray_.size());
  dataTableView_->reloadData();
  refreshLeftButton();
  restartWatcher();
}

// The button is held only weakly here, while the navigation item keeps it alive. Once
// refreshLeftButton has taken it off the bar it may be gone, and then a new one is made with the
// Edit title.
void AlarmViewController::createLeftEditBarButton() {
  if (editBarButton() && navigationItem()->leftBarButtonItem() == editBarButton())
    return;
  auto button = editBarButton();
  if (!button) {
    // The action captures the controller weakly: a strong reference would form a cycle from the
    // controller through its navigation item and button back to itself.
    Weak<AlarmViewController> weak = self<AlarmViewController>();
    button = make<BarButtonItem>();
    button->initWithTitle_style_target_action(LS("ADDALARMSOUND_NAVIBAR_RIGHTBUTTON_EDIT"),
                                              BarButtonItemStyle::Bordered, self<AlarmViewController>(),
                                              "editBarButtonPressed:", [weak](const Ref<Object> &sender) {
                                                if (auto me = weak.lock())
                                                  me->editBarButtonPressed(sender);
                                              });
    editBarButton_ = button;
  }
  navigationItem()->setLeftBarButtonItem(button);
}

// Does nothing when the table is already in the wanted mode; otherwise the add row would be
// inserted or deleted twice.
void AlarmViewController::setEditMode(bool editing) {
  if (dataTableView_->isEditing() == editing)
    return;
  // The add row sits just after the alarms: with three alarms in rows 0 to 2 it is row 3.
  IndexPath addRow = IndexPath::indexPathForRow_inSection(long(dataArray_.size()), 0);
  // The mode must change before the row is inserted or deleted below, because the row count
  // depends on isEditing() and has to agree with that change.
  dataTableView_->setEditing_animated(editing, true);
  if (auto button = editBarButton())
    button->setTitle(LS(editing ? "ALARMSET_TABLEVIEW_EDIT_DONE" : "ADDALARMSOUND_NAVIBAR_RIGHTBUTTON_EDIT"));
  // While editing, the bar's one "Done" ends the editing; the settings' own button comes back after.
  if (editing)
    navigationItem()->setRightBarButtonItem(nullptr);
  else
    setNavRightDisMissButton();
  if (editing)
    dataTableView_->deleteRowsAtIndexPaths_withRowAnimation({addRow}, TableViewRowAnimation::Fade);
  else
    dataTableView_->insertRowsAtIndexPaths_withRowAnimation({addRow}, TableViewRowAnimation::Fade);
}

void AlarmViewController::editBarButtonPressed(const Ref<Object> &) {
  SettingsAppearance::click();
  if (dataArray_.empty())
    return;
  setEditMode(!dataTableView_->isEditing());
}

void AlarmViewController::setNavRightDisMissButton() {
  Weak<AlarmViewController> weak = self<AlarmViewController>();
  SettingsAppearance::setNavRightTextButton(navigationItem(), LS("ALARMSET_NAVIBARBUTTON_CONFIRM"),
                                            self<AlarmViewController>(), "confirmBtnPressed:", [weak] {
                                              if (auto me = weak.lock())
                                                me->confirmBtnPressed(nullptr);
                                            });
}

void AlarmViewController::confirmBtnPressed(const Ref<Object> &) {
  SettingsAppearance::click();
  // The status bar is hidden at once, without animation, before the main screen closes the tabs.
  // If the main screen is gone, the weak delegate gives null and nothing is closed.
  Application::shared().setStatusBarHidden(true, false);
  if (auto main = modalDelegate())
    main->dismissModalViewPressed(true);
}

// Three alarms give four rows normally and three in edit mode; an empty list still gives one row,
// the add row.
long AlarmViewController::tableView_numberOfRowsInSection(const Ref<TableView> &table, long) {
  long alarms = long(dataArray_.size());
  return table->isEditing() ? alarms : alarms + 1;
}

Ref<TableViewCell> AlarmViewController::tableView_cellForRowAtIndexPath(const Ref<TableView> &table,
                                                                        const IndexPath &ip) {
  // A row past the last alarm is the add row; with no alarms that is row 0. It has its own reuse
  // identifier because its cell class differs from the alarm rows'.
  if (ip.row >= long(dataArray_.size())) {
    auto cell = std::dynamic_pointer_cast<ImageBaseCell>(
        table->dequeueReusableCellWithIdentifier("addTextCellIdentifier"));
    if (!cell) {
      cell = make<ImageBaseCell>();
      cell->initWithStyle_reuseIdentifier(TableViewCellStyle::Default, "addTextCellIdentifier");
    }
    cell->makeUpBaseImageView(strFormat("%@/common/icon_4.png", BaseCommon::getImagePath()));
    cell->makeUpBaseTextLabel(LS("ALARMSET_TABLEVIEW_CELL_ADD"));
    table->setAllowsSelection(true);
    return cell;
  }
  auto cell =
      std::dynamic_pointer_cast<AlarmOnOffCell>(table->dequeueReusableCellWithIdentifier("cellIdentifier"));
  if (!cell) {
    cell = make<AlarmOnOffCell>();
    cell->initAlarmOnOffCell_reuseIdentifier(TableViewCellStyle::Default, "cellIdentifier");
  }
  cell->setEventDelegate(self<AlarmViewController>());
  cell->makeUpCellData_withIndexPath(dataArray_.at(size_t(ip.row)), ip);
  // With alarms off globally each switch shows off, though the stored alarmState is left as it is.
  // This must follow makeUpCellData_withIndexPath, which sets the switch from the row.
  if (!AlarmManager::checkGlobalAlarmState())
    cell->makeUpOnOffButtonState(false);
  return cell;
}

// An empty uid marks a new alarm. Without an outer navigation controller nothing is opened.
void AlarmViewController::openEditingScreen(const Value &dictionary, const std::string &uid) {
  auto editing = make<AlarmSettingViewController>();
  editing->initWithAlarmDictonary_withAlarmUid(dictionary, uid);
  if (auto outer = SettingsAppearance::outerNavigationController(self<AlarmViewController>()))
    outer->pushViewController_animated(editing, true);
}

void AlarmViewController::tableView_didSelectRowAtIndexPath(const Ref<TableView> &table,
                                                            const IndexPath &ip) {
  table->deselectRowAtIndexPath_animated(ip, true);
  // The add row exists only outside edit mode, so both the mode and the index are checked.
  bool addRow = !table->isEditing() && ip.row == long(dataArray_.size());
  if (addRow) {
    SettingsAppearance::click();
    UsageAnalytics::logEvent("add alarm");
    openEditingScreen(DataManager::getTempAlarmData(), "");
    return;
  }
  // Once the add row has switched selection on for the table, alarm rows can be tapped outside
  // edit mode too; those taps end here.
  if (!table->isEditing() || ip.row >= long(dataArray_.size()))
    return;
  SettingsAppearance::click();
  const auto &alarm = dataArray_.at(size_t(ip.row));
  openEditingScreen(DataManager::getModifyDataForUpdate(alarm), alarm->valueForKey("uid").stringValue());
  // Edit mode ends as the editing screen opens, so the user comes back to the normal list with its
  // add row.
  setEditMode(false);
  refreshLeftButton();
}

TableViewCellEditingStyle
AlarmViewController::tableView_editingStyleForRowAtIndexPath(const Ref<TableView> &table, const IndexPath &) {
  // Offers deletion only while the table is in edit mode.
  return table->isEditing() ? TableViewCellEditingStyle::Delete : TableViewCellEditingStyle::None;
}

void AlarmViewController::tableView_commitEditingStyle_forRowAtIndexPath(const Ref<TableView> &table,
                                                                         TableViewCellEditingStyle style,
                                                                         const IndexPath &ip) {
  if (style == TableViewCellEditingStyle::Delete && ip.row < long(dataArray_.size())) {
    // Deleting the last alarm leaves edit mode first, while the array still holds it. The add row
    // goes in as row 1, making two rows; erasing the alarm and deleting row 0 then leaves one,
    // which matches the count for an empty list.
    if (dataArray_.size() == 1)
      setEditMode(false);
    Ref<ManagedObject> alarm = dataArray_.at(size_t(ip.row));
    // The uid is copied out before the stored row is deleted, since the snooze clean-up and the
    // check below still need it.
    std::string uid = alarm->valueForKey("uid").stringValue();
    AlarmLocalNotification::removeRepeatLocalNotificationWithUID(uid);
    iPodLibrarySync::removeiPodMP3UpdateListWithUID(uid);
    CoreDataManager::sharedCoreDataManager()->deleteItemWithDatabase_withUid("Alarm", uid);
    // Its snooze goes with it: the watcher would ring it from its row.
    DataManager::deleteSnoozesOfAlarmWithUID(uid);
    // The array shrinks before the table deletes the row, so the row count the table asks for
    // already fits.
    dataArray_.erase(dataArray_.begin() + ip.row);
    table->deleteRowsAtIndexPaths_withRowAnimation({ip}, TableViewRowAnimation::Fade);
    // The list is the fetched one less the row, unless the store kept it (its save failed): then
    // it is read again. Either way the shown rows are made again, their index paths moved.
    auto kept = CoreDataManager::sharedCoreDataManager()->retrieveAttributeData_attributeName_withValue(
        "Alarm", "uid", Value(uid));
    // Only an empty result proves that the row is gone. A null result, like a row still found,
    // falls through to the full reload.
    if (kept && kept->empty()) {
      dataTotalCount_ = long(dataArray_.size());
      dataTableView_->reloadData();
      refreshLeftButton();
      restartWatcher();
      return;
    }
  }
  // Also reached for another editing style or an index out of range, where the list is simply read
  // again.
  reloadAlarmData();
}

// The commit method is answered for by its selector name; other names are left to the base class.
bool AlarmViewController::respondsToSelector(const std::string &selector) const {
  return selector == "tableView:commitEditingStyle:forRowAtIndexPath:" ||
         ViewController::respondsToSelector(selector);
}

void AlarmViewController::onOffBaseCellButtonClickWithIndexPath_withState(const IndexPath &ip, bool state) {
  // The index path comes from a cell, so it is checked against the current array before use.
  if (ip.row < 0 || ip.row >= long(dataArray_.size()))
    return;
  // Leaving remote-control mode comes first because the mode is read again below: only when it is
  // off may the global state be switched on. The user has already agreed in the cell's alert.
  if (state && RemoteControlTower::isRemoteControlOn())
    if (auto main = BaseCommon::searchMainViewController())
      main->accessDoTurnOffAirPlayRemoteControlFromAlertView();
  Ref<ManagedObject> alarm = dataArray_.at(size_t(ip.row));
  std::string uid = alarm->valueForKey("uid").stringValue();
  // Alarms switched off globally come on, with the notifications of the enabled ones; not in
  // remote-control mode, which keeps every alarm off (switching one off there arms no other).
  if (!AlarmManager::checkGlobalAlarmState() && !RemoteControlTower::isRemoteControlOn()) {
    // Without this the reload below would show the switch as off again, because the cells are
    // forced off while the global state is off.
    AlarmManager::saveToGlobalAlarmState(true);
    AlarmManager::doRenewalLocalNotificationWithIndex(3);
  }
  // The alarm's notifications go and come back as one change of the kept ones.
  Application::shared().performLocalNotificationChanges([&] {
    // The old notifications are removed even when switching on, so that none are left beside the
    // newly made ones.
    AlarmLocalNotification::removeRepeatLocalNotificationWithUID(uid);
    if (state)
      AlarmLocalNotification::makeUpLocalNotificationWithName_withUID_time_withRepeat(
          alarm->valueForKey("name").stringValue(), uid,
          AlarmLocalNotification::notificationTimeOfAlarm(*alarm), alarm->valueForKey("repeat"));
  });
  // The new state is stored before the table is reloaded, as the cells take their switch from
  // alarmState. The array is not fetched again, because the set of alarms stays the same.
  DataManager::updateAlarmStateWithUID_withState(uid, state);
  dataTableView_->reloadData();
  restartWatcher();
}
