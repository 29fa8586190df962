/*
 * Edits one alarm in a dictionary that the sub-screens write to as well, and hands it to the store
 * only on a save. The row number decides the kind of cell, the value text and the sub-screen, so a
 * new row has to be considered in each of these places. The table is reloaded whenever the screen
 * has appeared, which brings in what a sub-screen changed. Save and the alert behind the back
 * button both end in doSaveAlarm or doNotSaveAlarm. An empty alarm uid means a new alarm, any
 * other an update.
 */
#include "Classes/settings/AlarmSettingViewController.h"

#include "Classes/alarm/AlarmLocalNotification.h"
#include "Classes/alarm/AlarmManager.h"
#include "Classes/alarm/DataManager.h"
#include "Classes/alarm/NSDateModule.h"
#include "Classes/alarm/RemoteControlTower.h"
#include "Classes/alarm/RowDataGenerator.h"
#include "Classes/alarm/ShakeSoundPlayer.h"
#include "Classes/alarm/iPodLibrarySync.h"
#include "Classes/core/CoreDataManager.h"
#include "Classes/settings/AlarmSetNameViewController.h"
#include "Classes/settings/AlarmSetSelectViewController.h"
#include "Classes/settings/AlarmSetSoundViewController.h"
#include "Classes/settings/AlarmSetTableViewController.h"
#include "Classes/settings/AlarmSetTimeViewController.h"
#include "Classes/settings/SettingsAppearance.h"
#include "Platform/audio/SystemSound.h"
#include "Platform/base/Localization.h"
#include "Platform/base/StringUtil.h"
#include "Platform/device/Accelerometer.h"
#include "Platform/ui/Font.h"
#include "Platform/ui/NavigationController.h"

namespace {
// In row order, as the row constants index this table. A list shorter than kRowCount would still
// compile and leave null keys at its end.
const char *const kRowTitleKeys[AlarmSettingViewController::kRowCount] = {
    "ADDALARM_NAME",          "ADDALARM_TIME",       "ADDALARM_REPEAT",          "ADDALARM_SOUND",
    "ADDALARM_SNOOZE",        "ADDALARM_VOLUME",     "ADDALARM_INCREASE_VOLUME", "ADDALARM_VOLUME_FIX",
    "ADDALARM_WITHVIBRATION", "ADDALARM_SHAKING_OFF"};
} // namespace

// ---- the row cell ----

void AlarmSettingCell::initWithStyle_reuseIdentifier(TableViewCellStyle style,
                                                     const std::string &reuseIdentifier) {
  TableViewCell::initWithStyle_reuseIdentifier(style, reuseIdentifier);
  setSelectionStyle(TableViewCellSelectionStyle::Gray);
  setAccessoryType(TableViewCellAccessoryType::DisclosureIndicator);
  createBaseTextLabel();
  createAccessoryView();
}

void AlarmSettingCell::createBaseTextLabel() {
  setBackgroundColor(SettingsAppearance::cellBackgroundColor());
  baseTextLabel_ = SettingsAppearance::cellLabel("Helvetica", 16, 6);
  contentView()->addSubview(baseTextLabel_);
  rightTextLabel_ = SettingsAppearance::cellLabel("Helvetica", 16, 16);
  rightTextLabel_->setTextColor(SettingsAppearance::secondaryTextColor());
  rightTextLabel_->setTextAlignment(TextAlignment::Right);
  contentView()->addSubview(rightTextLabel_);
}

void AlarmSettingCell::createAccessoryView() {
  // The picture takes the place of the disclosure indicator set before.
  setAccessoryView(SettingsAppearance::pictureView("%@/common/icon_arrow.png"));
}

void AlarmSettingCell::makeUpBaseTextLabel(const std::string &text) {
  // The width is more than looks: layoutSubviews places the value text from it, so a title has to
  // be set before the value can find its place.
  baseTextLabel_->setFrame(Rect{10, 0, Font::fontWithName("Helvetica", 16)->widthOfText(text) + 5, 44});
  baseTextLabel_->setText(text);
}

void AlarmSettingCell::makeUpRightTextLabel(const std::string &text) {
  // A provisional frame. The layout asked for below works it out again from the title's width,
  // which matters when a reused cell gets a title of another length.
  rightTextLabel_->setFrame(Rect{70, 0, 195, 44});
  rightTextLabel_->setText(text);
  setNeedsLayout();
}

void AlarmSettingCell::layoutSubviews() {
  TableViewCell::layoutSubviews();
  if (!rightTextLabel_)
    return; // the table cell lays out while it is being made
  // The title starts at x = 10, so its width plus 10 is its right edge. A text 80 wide gets a
  // frame 85 wide, and the value begins at 95 and takes the rest of the row.
  double left = baseTextLabel_->frame().width() + 10;
  rightTextLabel_->setFrame(Rect{left, 0, contentView()->bounds().width() - left, 44});
}

// ---- the screen ----

AlarmSettingViewController::~AlarmSettingViewController() {
  // The sub-screens share the dictionary; it goes with this screen.
  alarmDic_.removeAll();
}

void AlarmSettingViewController::initWithAlarmDictonary_withAlarmUid(const Value &dictionary,
                                                                     const std::string &uid) {
  initWithAlarmDictonary(dictionary);
  strAlarmUid_ = uid;
}

void AlarmSettingViewController::loadView() {
  loadBaseView();
  cellTitleData_ = Value::array();
  // Shaking a machine without an accelerometer is shaking the mouse.
  bool mouse = !Accelerometer::sharedAccelerometer().hasSensor();
  // The comparison with the shake row's key is one of pointers, not of text; it works because key
  // is taken from the same array.
  for (const char *key : kRowTitleKeys)
    cellTitleData_.append(LS(mouse && key == kRowTitleKeys[kShakeRow] ? "ADDALARM_SHAKING_OFF_MOUSE" : key));
  setNavTitleText(LS("ALARMSET_TITLE"));
  setNavLeftBackButtonItem(LS("ADDALARM_NAVIBARBUTTON_BACK_WITHOUTSAVE"));
  // The screen's navigation item holds the button and its handler, so the handler must not hold
  // the screen in turn.
  Weak<AlarmSettingViewController> weak = self<AlarmSettingViewController>();
  SettingsAppearance::setNavRightTextButton(navigationItem(), LS("ADDALARM_NAVIBARBUTTON_SAVE"),
                                            self<AlarmSettingViewController>(), "saveBtnPressed:", [weak] {
                                              if (auto me = weak.lock())
                                                me->saveBtnPressed(nullptr);
                                            });
  createAlarmSettingView();
}

void AlarmSettingViewController::createAlarmSettingView() {
  dataTableView_ = SettingsAppearance::addGroupedTable(view(), Rect{0, 0, 320, 416});
  dataTableView_->setDataSource(self<AlarmSettingViewController>());
  dataTableView_->setDelegate(self<AlarmSettingViewController>());
}

void AlarmSettingViewController::viewWillAppear(bool animated) {
  AlarmBaseViewController::viewWillAppear(animated);
  if (auto nav = navigationController())
    nav->setNavigationBarHidden_animated(false, true);
}

void AlarmSettingViewController::viewDidAppear(bool animated) {
  AlarmBaseViewController::viewDidAppear(animated);
  // A preview from the sound screen may still be playing, as that screen's back button stops it on
  // the built-in tab only.
  ShakeSoundPlayer::stopRadioConnectionSoundPlayer();
  // The cells hold texts made from the dictionary at an earlier time; without the reload they
  // would go on showing the old choice after a return.
  dataTableView_->reloadData();
}

std::string AlarmSettingViewController::valueTextOfRow(long row) const {
  const Value &d = alarmDic_;
  // Looks the value up in the same option list that the choice screen offers, so both screens word
  // a choice alike.
  auto option = [&](const char *key, const Value &options) {
    return DataManager::getSelectTextWithValue_withData(d.get(key), options).stringValue();
  };
  switch (row) {
  case kNameRow:
    return d.get("alarmName").stringValue();
  case kTimeRow:
    return NSDateModule::getTimeState_withMin_withAMPM(d.get("alarmTimeHour"), d.get("alarmTimeMin"),
                                                       d.get("alarmTimeAMPM").stringValue());
  case kRepeatRow:
    return DataManager::getRepeatTextWithKeyIndex(d.get("alarmRepeat"));
  case kSoundRow: {
    // A built-in sound is shown by its own name, the other three sources just by their category.
    // An unknown mode leaves the text empty.
    std::string mode = d.get("alarmSoundMode").stringValue();
    if (mode == "basicMode")
      return RowDataGenerator::getBasicSoundTextWithKey(d.get("alarmSoundName").stringValue()).stringValue();
    if (mode == "radioMode")
      return LS("COMMON_SOUND_CATEGORY_RADIO");
    if (mode == "mp3Mode")
      return LS("COMMON_SOUND_CATEGORY_MP3");
    if (mode == "recordMode")
      return LS("COMMON_SOUND_CATEGORY_RECORD");
    return "";
  }
  case kSnoozeRow:
    return option("alarmSnooze", RowDataGenerator::getSnoozeCellData());
  case kVolumeRampRow:
    return option("alarmVolumeCount", RowDataGenerator::getVolumeCountCellData());
  case kShakeRow:
    return option("alarmShakeCount", RowDataGenerator::getShakeCountCellData());
  // The slider and switch rows end up with no text here; their cells show the value themselves.
  default:
    return "";
  }
}

Ref<TableViewCell> AlarmSettingViewController::tableView_cellForRowAtIndexPath(const Ref<TableView> &table,
                                                                               const IndexPath &ip) {
  std::string title = cellTitleData_.at(size_t(ip.row)).stringValue();
  // Three classes of cell share this table, each with its own reuse identifier, so that a dequeued
  // cell is of the class it is cast to. When there is none to reuse, a new one is made.
  if (ip.row == kVolumeRow) {
    auto cell = std::dynamic_pointer_cast<SliderBaseCell>(
        table->dequeueReusableCellWithIdentifier("SliderCellIdentifier"));
    if (!cell) {
      cell = make<SliderBaseCell>();
      cell->initAlarmSlider_reuseIdentifier(TableViewCellStyle::Default, "SliderCellIdentifier");
    }
    // Set on reused cells too, together with the title and the value, so nothing depends on what
    // the cell showed before.
    cell->setDataDelegate(self<AlarmSettingViewController>());
    cell->makeUpTitleLabel_sliderValue(title, alarmDic_.get("alarmVolumeLevel"));
    return cell;
  }
  if (ip.row == kVolumeFixRow || ip.row == kVibrationRow) {
    auto cell = std::dynamic_pointer_cast<OnOffBaseCell>(
        table->dequeueReusableCellWithIdentifier("onOffCellIdentifier"));
    if (!cell) {
      cell = make<OnOffBaseCell>();
      cell->initAlarmSetWithStyle_reuseIdentifier(TableViewCellStyle::Default, "onOffCellIdentifier");
    }
    cell->setEventDelegate(self<AlarmSettingViewController>());
    // The cell is given its index path and reports it with a click; that is how one handler tells
    // the two switches apart.
    cell->makeUpTitleLabel_withIndexPath(title, ip);
    cell->makeUpOnOffButtonState(
        alarmDic_.get(ip.row == kVolumeFixRow ? "alarmVolumeMode" : "alarmVibrate").boolValue());
    return cell;
  }
  auto cell = std::dynamic_pointer_cast<AlarmSettingCell>(
      table->dequeueReusableCellWithIdentifier("alarmCellIdentifier"));
  if (!cell) {
    cell = make<AlarmSettingCell>();
    cell->initWithStyle_reuseIdentifier(TableViewCellStyle::Default, "alarmCellIdentifier");
  }
  cell->makeUpBaseTextLabel(title);
  cell->makeUpRightTextLabel(valueTextOfRow(ip.row));
  return cell;
}

// Makes the screen that edits a row and gives it this screen's dictionary, so its choices are here
// on return without being passed back. The three single-choice rows share one class and differ in
// the mode text.
Ref<ViewController> AlarmSettingViewController::subScreenOfRow(long row) {
  auto choice = [this](const char *mode) {
    auto screen = make<AlarmSetSelectViewController>();
    screen->initWithAlarmDictonary_withMode(alarmDic_, mode);
    return screen;
  };
  auto plain = [this](Ref<AlarmBaseViewController> screen) {
    screen->initWithAlarmDictonary(alarmDic_);
    return screen;
  };
  switch (row) {
  case kNameRow:
    return plain(make<AlarmSetNameViewController>());
  case kTimeRow:
    return plain(make<AlarmSetTimeViewController>());
  case kRepeatRow:
    return plain(make<AlarmSetTableViewController>());
  case kSoundRow:
    return plain(make<AlarmSetSoundViewController>());
  case kSnoozeRow:
    return choice("n_snoozeMode");
  case kVolumeRampRow:
    return choice("v_volumeMode");
  case kShakeRow:
    return choice("s_shakeMode");
  // The slider and switch rows have no screen of their own, so a tap on them clicks and deselects
  // and pushes nothing.
  default:
    return nullptr;
  }
}

void AlarmSettingViewController::tableView_didSelectRowAtIndexPath(const Ref<TableView> &table,
                                                                   const IndexPath &ip) {
  SettingsAppearance::click();
  if (auto screen = subScreenOfRow(ip.row))
    if (auto nav = navigationController())
      nav->pushViewController_animated(screen, true);
  table->deselectRowAtIndexPath_animated(ip, true);
}

void AlarmSettingViewController::onOffBaseCellButtonClickWithIndexPath_withState(const IndexPath &ip,
                                                                                 bool state) {
  // The stored value is inverted: the switch is drawn from it and flips with it.
  if (ip.row == kVibrationRow) {
    // A sample of the vibration when it is switched on. The state passed in decides on this alone,
    // not on what is stored.
    if (state)
      SystemSound::play(SystemSound::kVibrate);
    // Because the value is toggled and not set, this must run once for each flip of the switch; a
    // second call would undo the first.
    alarmDic_.set("alarmVibrate", !alarmDic_.get("alarmVibrate").boolValue());
  } else if (ip.row == kVolumeFixRow) {
    if (state)
      alertMessageVolumeMode();
    alarmDic_.set("alarmVolumeMode", !alarmDic_.get("alarmVolumeMode").boolValue());
  }
}

void AlarmSettingViewController::sliderBaseCellChangedData(float value) {
  // Changes the dictionary alone; the alarm store sees the new level when the alarm is saved.
  alarmDic_.set("alarmVolumeLevel", Value(value));
}

void AlarmSettingViewController::alertMessageVolumeMode() {
  auto alert = make<AlertView>();
  alert->initWithTitle_message_delegate_cancelButtonTitle_otherButtonTitles(
      LS("ADDALARM_ALERTVIEW_VOLUME_FIX_ON_TITLE"), LS("ADDALARM_ALERTVIEW_VOLUME_FIX_ON_MESSAGE"), nullptr,
      LS("ADDALARM_ALERTVIEW_MODIFY_BUTTON_OK"), {});
  alert->show();
}

void AlarmSettingViewController::saveBtnPressed(const Ref<Object> &) {
  SettingsAppearance::click();
  doSaveAlarm();
}

// Does not go on to the base class, which would leave at once: the answer to the alert decides
// whether the alarm is saved and when the screen goes.
void AlarmSettingViewController::backBtnPressed(const Ref<Object> &) {
  SettingsAppearance::click();
  auto alert = make<AlertView>();
  alert->initWithTitle_message_delegate_cancelButtonTitle_otherButtonTitles(
      LS("ADDALARM_ALERTVIEW_ALARM_NAVIBARBUTTON_BACK_WITHOUTSAVE_TITLE"),
      LS("ADDALARM_ALERTVIEW_ALARM_NAVIBARBUTTON_BACK_WITHOUTSAVE_MESSAGE"),
      self<AlarmSettingViewController>(), LS("ADDALARM_ALERTVIEW_ALARM_NAVIBARBUTTON_BACK_OK"),
      {LS("ADDALARM_ALERTVIEW_ALARM_NAVIBARBUTTON_BACK_CANCEL")});
  // The tag lets the delegate method recognise this alert. The other alerts of this screen are
  // shown without a delegate.
  alert->setTag(kLeaveAlertTag);
  // Return keeps the edit: Save.
  alert->setDefaultButtonIndex(0);
  alert->show();
}

void AlarmSettingViewController::alertView_clickedButtonAtIndex(const Ref<AlertView> &alert, long index) {
  if (alert->tag() != kLeaveAlertTag)
    return;
  // Button 0 is the one passed as the cancel button, yet here it saves. The other button drops the
  // edit.
  if (index == 0)
    doSaveAlarm();
  else
    doNotSaveAlarm();
}

// Writes the alarm, brings the notifications in line with it, and then either leaves or reports
// the failure. The notification steps run after a refused write too.
void AlarmSettingViewController::doSaveAlarm() {
  bool saved = false;
  {
    // Held from the store change to the last renewal, so another thread that takes this lock
    // cannot come in while the old notifications are gone and the new ones not yet set. Being
    // recursive, it can be taken again by the thread that already has it.
    std::lock_guard<std::recursive_mutex> guard(saveLock_);
    if (strAlarmUid_.empty()) {
      // A new alarm has no earlier notifications to remove, so this branch goes straight to the
      // store.
      saved = DataManager::createAlarmData(alarmDic_);
      if (saved) {
        auto notice = make<AlertView>();
        notice->initWithTitle_message_delegate_cancelButtonTitle_otherButtonTitles(
            "", LS("ADDALARM_ALERTVIEW_TEXTVIEW_MESSAGE_VERSION_4"), nullptr,
            LS("ADDALARM_ALERTVIEW_SAVE_BUTTON_OK"), {});
        notice->show();
      }
    } else {
      // Removed before the update, so that none set for the former time or weekdays outlives the
      // change.
      AlarmLocalNotification::removeRepeatLocalNotificationWithUID(strAlarmUid_);
      // A change the store refuses leaves the row as it was: the renewal below gives it its
      // notifications back.
      saved = DataManager::updateAlarmData_withUid(alarmDic_, strAlarmUid_);
    }
    // With the remote control off the global alarm state becomes true, with it on false. The state
    // change has to come before the renewal, because the code it returns is what the last renewal
    // is given.
    bool remote = RemoteControlTower::isRemoteControlOn();
    AlarmManager::saveToGlobalAlarmState(!remote);
    long code = AlarmManager::doChangeAlarmStateWithMainButton(!remote);
    if (!remote) {
      // Every enabled alarm, the saved one too, ends with exactly one set of notifications.
      AlarmManager::doRenewalLocalNotificationWithIndex(4);
      AlarmManager::doRenewalLocalNotificationWithIndex(code);
    } else {
      AlarmManager::doRenewalLocalNotificationWithIndex(code);
    }
  }
  if (!saved) {
    // The user hears why, and the screen keeps what they set, to save again.
    auto alert = make<AlertView>();
    alert->initWithTitle_message_delegate_cancelButtonTitle_otherButtonTitles(
        LSOr("ADDALARM_ALERTVIEW_SAVE_FAILED_TITLE", "The change could not be saved"),
        strFormat(LSOr("ADDALARM_ALERTVIEW_SAVE_FAILED_MESSAGE",
                       "The alarm was not saved: %@. What you set is still here; try again later."),
                  CoreDataManager::lastSaveFailure()),
        nullptr, LSOr("ALERTVIEW_BUTTON_OK", "OK"), {});
    alert->show();
    // Skips the pop. Leaving would let the screen go, and its destructor empties the dictionary
    // with the user's edits.
    return;
  }
  if (auto nav = navigationController())
    nav->popViewControllerAnimated(true);
}

void AlarmSettingViewController::doNotSaveAlarm() {
  // The dictionary can carry a uid although the alarm was never stored. What was listed for music
  // updates under that uid would then belong to no alarm, so it is taken off the list. For an
  // existing alarm the list is left alone.
  std::string uid = alarmDic_.get("alarmUID").stringValue();
  if (strAlarmUid_.empty() && !uid.empty())
    iPodLibrarySync::removeiPodMP3UpdateListWithUID(uid);
  if (auto nav = navigationController())
    nav->popViewControllerAnimated(true);
}
