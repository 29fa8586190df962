/*
 * Keeps two stored flags and their copies in the screen in step, and hands both to the
 * ScreenControlTower after each change. The base class builds the table and calls loadSettings
 * before its reload, so the rows come up with the stored state.
 */
#include "Classes/more/MoreScreenLockViewController.h"

#include "Classes/alarm/RowDataGenerator.h"
#include "Classes/alarm/ScreenControlTower.h"
#include "Classes/more/SelectCell.h"
#include "Classes/settings/SettingsAppearance.h"
#include "Platform/base/Settings.h"

Value MoreScreenLockViewController::dataList() const {
  return RowDataGenerator::createMoreScreenLockDataList();
}

void MoreScreenLockViewController::loadSettings() {
  isScreenLock_ = Settings::standard().get("screenLock").boolValue();
  currentSelectedIndex_ = Settings::standard().get("screenLockAlwaysUse").boolValue() ? 1 : 0;
}

void MoreScreenLockViewController::apply() {
  ScreenControlTower::defaultScreenControlTower()->screenLockUseState_withAlwayUseState(
      isScreenLock_, currentSelectedIndex_ == 1);
}

void MoreScreenLockViewController::onOffBaseCellButtonClickWithIndexPath_withState(const IndexPath &,
                                                                                   bool state) {
  Settings::standard().set("screenLock", state);
  // The table takes its number of sections from this field, so it must change before the reload
  // below.
  isScreenLock_ = state;
  apply();
  if (dataTableView_)
    dataTableView_->reloadData(); // the choices come or go
}

void MoreScreenLockViewController::didSelectChoice(const Ref<TableView> &, long row) {
  SettingsAppearance::click();
  // The old mark is found by the old index, so it is cleared before the index changes; a tap on
  // the marked row clears and sets it again.
  if (auto old = choiceCell(currentSelectedIndex_))
    old->accessCheckOnState(false);
  if (auto cell = choiceCell(row))
    cell->accessCheckOnState(true);
  currentSelectedIndex_ = row == 1 ? 1 : 0;
  Settings::standard().set("screenLockAlwaysUse", currentSelectedIndex_ == 1);
  apply();
}
