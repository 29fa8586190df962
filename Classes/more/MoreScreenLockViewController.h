// Keeping the screen from locking itself: the switch "screenLock" and, while it is on, the
// choice "screenLockAlwaysUse" of always (row 0) or only while the device charges (row 1). Each
// change applies the rule at once (ScreenControlTower).
#pragma once

#include "Classes/more/MoreSwitchSettingsViewController.h"

class MoreScreenLockViewController : public MoreSwitchSettingsViewController {
public:
  void onOffBaseCellButtonClickWithIndexPath_withState(const IndexPath &indexPath, bool state) override;

protected:
  std::string titleKey() const override { return "ALARMCONFIG_TABLEVIEW_CELL_SCREEN_AUTOLOCK"; }
  Value dataList() const override;
  void loadSettings() override;
  bool isSwitchOn() const override { return isScreenLock_; }
  const char *switchCellIdentifier() const override { return "screenLockCellIdentifier"; }
  const char *choiceCellIdentifier() const override { return "selectCellIdentifier"; }
  bool isChoiceChecked(long row) const override { return row == currentSelectedIndex_; }
  void didSelectChoice(const Ref<TableView> &tableView, long row) override;

private:
  void apply();
  bool isScreenLock_ = false;
  char currentSelectedIndex_ = 0;
};
