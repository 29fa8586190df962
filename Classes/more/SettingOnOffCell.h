// A more-menu row with an icon, a title and a picture switch that changes its setting at once:
// remote-control mode ("remoteMode", confirmed by an alert before it goes on and announced by
// "RemoteControlStateNotification"), the proximity sensor ("GLOBALProximityMonitoringEnabled"),
// the touch click ("clickSoundLock") and radio over Wi-Fi only ("wifiOnly"). The switch index of
// the last three is the row in its section, one more where the proximity row is missing (an
// iPad).
#pragma once

#include "Platform/ui/AlertView.h"
#include "Platform/ui/TableView.h"
#include "Platform/ui/TableViewCell.h"

class SettingOnOffCell : public TableViewCell, public AlertViewDelegate {
public:
  static constexpr long kRemoteAlertTag = 9999;
  using Action = void (SettingOnOffCell::*)(const Ref<Object> &sender);

  void initWithStyle_reuseIdentifier(TableViewCellStyle style, const std::string &reuseIdentifier);
  void createOnOffCell();
  // The switch's touch-up action: onOffBtnPressed or remoteOnOffBtnPressed (replacing the one
  // set before, so a reused row keeps one action).
  void setOnOffButtonSelector(Action action);
  // Sets the switch only.
  void makeUpOnOffButtonState(bool on);
  void makeUpImageView(const std::string &path);
  void makeUpTitleLabel_withIndexPath(const std::string &title, const IndexPath &indexPath);
  void layoutSubviews() override;

  void onOffBtnPressed(const Ref<Object> &sender);
  void remoteOnOffBtnPressed(const Ref<Object> &sender);
  // Turns remote-control mode to the opposite of currentState: the switch, the setting, the
  // notification, then the whole table again.
  void doChangeRemoteControlState(bool currentState);
  void alertView_willDismissWithButtonIndex(const Ref<AlertView> &alert, long index) override;

  Ref<Label> titleLabel() const { return titleLabel_; }
  Ref<Button> onOffButton() const { return onOffButton_; }
  Ref<ImageView> leftImgView() const { return leftImgView_; }
  const IndexPath &indexPath() const { return indexPath_; }
  void setIndexPath(const IndexPath &ip) { indexPath_ = ip; }

private:
  Ref<Label> titleLabel_;
  Ref<Button> onOffButton_;
  Ref<ImageView> leftImgView_;
  IndexPath indexPath_;
};
