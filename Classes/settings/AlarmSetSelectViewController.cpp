/*
 * The mode character set by the initializer steers the screen: parallel switches turn it into a
 * dictionary key, a title and a list of options, so a new mode needs a case in each of them.
 * loadView fetches the options before it builds the table, because that call also notes the stored
 * value as the checked key, which the rows compare themselves with. A tap then moves the checked
 * key, the dictionary value and the remembered row together. These three must stay in step, or the
 * next tap would clear the check of the wrong row.
 */
#include "Classes/settings/AlarmSetSelectViewController.h"

#include "Classes/alarm/RowDataGenerator.h"
#include "Classes/alarm/TimerDataManager.h"
#include "Classes/alarm/TimerManager.h"
#include "Classes/settings/SettingsAppearance.h"
#include "Platform/base/Localization.h"
#include "Platform/base/StringUtil.h"
#include "Platform/ui/AlertView.h"
#include "Platform/ui/NavigationController.h"

void AlarmSetSelectViewController::initWithAlarmDictonary_withMode(const Value &dictionary,
                                                                   const std::string &mode) {
  initWithAlarmDictonary(dictionary);
  // The first character decides: "n_snoozeMode" gives 'n'. An empty text gives 0, which matches no
  // case, so the title and the dictionary key are then empty.
  currentViewMode_ = mode.empty() ? 0 : mode[0];
}

std::string AlarmSetSelectViewController::modeKey() const {
  switch (currentViewMode_) {
  case 'n':
    return "alarmSnooze";
  case 'v':
    return "alarmVolumeCount";
  case 's':
    return "alarmShakeCount";
  case 't':
    return "timerVolumeDecrease";
  default:
    return "";
  }
}

std::string AlarmSetSelectViewController::getViewTitleWithCurrentMode() const {
  switch (currentViewMode_) {
  case 'n':
    return LS("ADDALARMSNOOZE_TITLE");
  case 'v':
    return LS("ADDALARM_VOLUMEINCREASE_NAVIBAR_TITLE");
  case 's':
    return LS("ADDALARM_SHAKENUMBER_TITLE");
  case 't':
    return LS("SLEEPTIMER_DECREASEVOLUME_TITLE");
  default:
    return "";
  }
}

Value AlarmSetSelectViewController::getSelectDataWithCurrentMode() {
  Value options;
  switch (currentViewMode_) {
  case 'n':
    options = RowDataGenerator::getSnoozeCellData();
    break;
  case 'v':
    options = RowDataGenerator::getVolumeCountCellData();
    break;
  case 's':
    options = RowDataGenerator::getShakeCountCellData();
    break;
  case 't':
    options = RowDataGenerator::getTimerDecreaseVolumeData();
    break;
  default:
    return Value();
  }
  // The stored number is turned into text because the rows compare it with their own value text: a
  // stored 5 becomes "5" and matches the option whose second entry prints as "5".
  strCheckedKey_ = strFormat("%@", alarmDic_.get(modeKey()));
  return options;
}

void AlarmSetSelectViewController::savedDataWithCurrentMode(const std::string &valueText) {
  std::string key = modeKey();
  // An unknown mode has an empty key; without this test its value would be stored under that key.
  if (!key.empty())
    alarmDic_.set(key, Value(static_cast<long long>(strIntValue(valueText))));
}

void AlarmSetSelectViewController::loadView() {
  loadBaseView();
  dataArray_ = getSelectDataWithCurrentMode();
  setNavTitleText(getViewTitleWithCurrentMode());
  setNavLeftBackButtonItem(LS("ADDALARM_NAVIBARBUTTON_BACK_WITHOUTSAVE"));
  createSetSelectView();
}

void AlarmSetSelectViewController::createSetSelectView() {
  dataTableView_ = SettingsAppearance::addGroupedTable(view(), Rect{0, 0, 320, 416});
  dataTableView_->setDelegate(self<AlarmSetSelectViewController>());
  dataTableView_->setDataSource(self<AlarmSetSelectViewController>());
}

void AlarmSetSelectViewController::viewWillAppear(bool animated) {
  AlarmBaseViewController::viewWillAppear(animated);
  if (currentViewMode_ != 't')
    return;
  // Pushed over the settings tabs, whose outer bar is hidden under them.
  if (auto nav = navigationController()) {
    nav->navigationBar()->setBarStyle(BarStyle::Black);
    nav->setNavigationBarHidden_animated(false, true);
  }
}

void AlarmSetSelectViewController::viewWillDisappear(bool animated) {
  AlarmBaseViewController::viewWillDisappear(animated);
  if (currentViewMode_ != 's')
    return;
  // The checked key holds the stored count even when nothing was tapped, so the notice also comes
  // up when the user leaves the count as it was. A count of 0 says nothing.
  long long count = strIntValue(strCheckedKey_);
  if (count == 0)
    return;
  auto alert = make<AlertView>();
  alert->initWithTitle_message_delegate_cancelButtonTitle_otherButtonTitles(
      "", strFormatCount(LS("ADDALARM_ALERTVIEW_SHAKEOFF_WARNING_MESSAGE"), count), nullptr,
      LS("ADDALARM_ALERTVIEW_MODIFY_BUTTON_OK"), {});
  alert->show();
}

void AlarmSetSelectViewController::backBtnPressed(const Ref<Object> &sender) {
  if (currentViewMode_ == 't') {
    auto timer = TimerManager::sharedTimerManager();
    // The new value is passed in first, since the two calls after it take no argument and depend
    // on what is already set. When no timer is running these steps are skipped, but the dictionary
    // is still saved below, before the base class leaves the screen.
    if (timer->isTimerManagerState()) {
      timer->makeUpDecreaseTime(alarmDic_.get("timerVolumeDecrease"));
      timer->makeUpSetDecreaseTime();
      timer->decreaseTimeChangeDuringTimerOn();
    }
    TimerDataManager::saveToTimerDataDic(alarmDic_);
  }
  AlarmBaseViewController::backBtnPressed(sender);
}

long AlarmSetSelectViewController::tableView_numberOfRowsInSection(const Ref<TableView> &, long) {
  return long(dataArray_.count());
}

Ref<TableViewCell> AlarmSetSelectViewController::tableView_cellForRowAtIndexPath(const Ref<TableView> &table,
                                                                                 const IndexPath &ip) {
  auto cell = std::dynamic_pointer_cast<AlarmSetSelectCell>(
      table->dequeueReusableCellWithIdentifier("CellIdentifier"));
  if (!cell) {
    cell = make<AlarmSetSelectCell>();
    cell->initWithStyle_reuseIdentifier(TableViewCellStyle::Default, "CellIdentifier");
  }
  Value option = dataArray_.at(size_t(ip.row));
  cell->setStrKey(strFormat("%@", option.at(1)));
  // Both branches set the check, because a reused cell may still show the one of its former row.
  // The checked row's position is learned here, as its cell is made.
  if (cell->strKey() == strCheckedKey_) {
    cell->doCheckMarkOn();
    lastIndexPath_ = ip;
  } else {
    cell->doRemoveCheckMark();
  }
  cell->makeUpBaseTextLabel(option.at(0).stringValue());
  return cell;
}

void AlarmSetSelectViewController::tableView_didSelectRowAtIndexPath(const Ref<TableView> &table,
                                                                     const IndexPath &ip) {
  SettingsAppearance::click();
  // -1 equals no row, so the first tap counts as a change when no checked row is known yet. A tap
  // on the row already checked writes nothing.
  long previous = lastIndexPath_.isNone() ? -1 : lastIndexPath_.row;
  if (ip.row != previous) {
    auto cell = std::dynamic_pointer_cast<AlarmSetSelectCell>(table->cellForRowAtIndexPath(ip));
    // Without a cell the key is formatted from the option just as the cell's own key is, so both
    // ways give the same text.
    std::string key = cell ? cell->strKey() : strFormat("%@", dataArray_.at(size_t(ip.row)).at(1));
    if (cell)
      cell->doCheckMarkOn();
    strCheckedKey_ = key;
    savedDataWithCurrentMode(key);
    // The old row may have no cell at the moment. It needs no clearing then, since its next cell
    // is drawn from the checked key, which has already moved.
    if (!lastIndexPath_.isNone())
      if (auto old =
              std::dynamic_pointer_cast<AlarmSetSelectCell>(table->cellForRowAtIndexPath(lastIndexPath_)))
        old->doRemoveCheckMark();
    lastIndexPath_ = ip;
  }
  table->deselectRowAtIndexPath_animated(ip, true);
}
