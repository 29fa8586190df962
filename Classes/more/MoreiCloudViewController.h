// The iCloud backup of the favourite and manual channels: the switch "iCloudState" and, while it
// is on, two independent marks for the lists that take part ("iCloudFavoriteState",
// "iCloudManualChannelState"). The work is iCloudControlTower's; this screen shows an overlay
// for 2 s at each change and no error of its own.
#pragma once

#include "Classes/more/MoreSwitchSettingsViewController.h"

class MoreiCloudViewController : public MoreSwitchSettingsViewController {
public:
  static constexpr double kOverlaySeconds = 2.0;

  void onOffBaseCellButtonClickWithIndexPath_withState(const IndexPath &indexPath, bool state) override;
  void showiCloudLoadingView();
  void hideiCloudLoadingView();

protected:
  std::string titleKey() const override { return "SETTING_ICLOUD_SYNC"; }
  Value dataList() const override;
  void loadSettings() override;
  bool isSwitchOn() const override;
  const char *switchCellIdentifier() const override { return "iCloudCellIdentifier"; }
  const char *choiceCellIdentifier() const override { return "CheckedCellIdentifier"; }
  bool isChoiceChecked(long row) const override;
  void didSelectChoice(const Ref<TableView> &tableView, long row) override;
  Ref<View> footerView() override;

private:
  // The view over which the overlay shows: the navigation bar's superview, else the screen's view.
  Ref<View> overlayHost();
  bool isiCloudOn_ = false;
};
