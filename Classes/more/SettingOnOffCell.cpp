/*
 * Handles a settings row whose switch acts as soon as it is tapped. The screen gives the row its
 * title, index path, icon, state and tap action; the index path matters because the general action
 * picks the setting from it. That action flips the stored value and then sets the switch to match.
 * The remote-control action turns the mode off directly but asks through an alert before turning
 * it on, so that path continues in the alert callback. Both end by storing the value, and the
 * remote path also posts a notification and reloads the enclosing table.
 */
#include "Classes/more/SettingOnOffCell.h"

#include "Classes/alarm/EffectSoundPlayer.h"
#include "Classes/alarm/TimerManager.h"
#include "Classes/core/BaseCommon.h"
#include "Classes/core/Connection.h"
#include "Classes/more/MoreLook.h"
#include "Classes/radio/RadioPlayer.h"
#include "Platform/base/Localization.h"
#include "Platform/base/NotificationCenter.h"
#include "Platform/device/Device.h"
#include "Platform/ui/Button.h"
#include "Platform/ui/Font.h"
#include "Platform/ui/Image.h"
#include "XRProjectSetting/Components/XRProjectSetting.h"

namespace {

// The alert has no delegate, so it only informs: whatever the caller does next happens without
// waiting for an answer.
void showCellAlert(const std::string &title, const std::string &message, const std::string &cancel) {
  auto alert = make<AlertView>();
  alert->initWithTitle_message_delegate_cancelButtonTitle_otherButtonTitles(title, message, nullptr, cancel,
                                                                            {});
  alert->show();
}

bool cellSettingIsOn(const char *key) { return BaseCommon::loadedUserDefault(key).boolValue(); }

} // namespace

void SettingOnOffCell::initWithStyle_reuseIdentifier(TableViewCellStyle style,
                                                     const std::string &reuseIdentifier) {
  TableViewCell::initWithStyle_reuseIdentifier(style, reuseIdentifier);
  setSelectionStyle(TableViewCellSelectionStyle::None);
  createOnOffCell();
}

// Makes new subviews on each call, with no test for existing ones, so it is meant to run once per
// cell, from the initialiser.
void SettingOnOffCell::createOnOffCell() {
  setBackgroundColor(SettingsAppearance::cellBackgroundColor());
  titleLabel_ = SettingsAppearance::cellLabel("Helvetica", 16, 10);
  contentView()->addSubview(titleLabel_);
  auto on = Image::imageNamed(more_look::picturePath("%@/common/btn_switch_on.png"));
  // The switch takes its size from the "on" picture; when that cannot be loaded the size is 0 by
  // 0. The x of 220 holds only until layoutSubviews places the switch by the real width.
  Size s = on ? on->size() : Size{0, 0};
  onOffButton_ = Button::buttonWithType(ButtonType::Custom);
  onOffButton_->setFrame(Rect{220, 6, s.width, s.height});
  onOffButton_->setImage_forState(Image::imageNamed(more_look::picturePath("%@/common/btn_switch_off.png")),
                                  ControlStateNormal);
  onOffButton_->setImage_forState(on, ControlStateSelected);
  contentView()->addSubview(onOffButton_);
  leftImgView_ = make<ImageView>();
  leftImgView_->initWithFrame(Rect{});
  contentView()->addSubview(leftImgView_);
}

void SettingOnOffCell::setOnOffButtonSelector(Action action) {
  // Without this a reused row would run its former action as well as the new one on a single tap.
  onOffButton_->removeTarget(this);
  std::string selector =
      action == &SettingOnOffCell::remoteOnOffBtnPressed ? "remoteOnOffBtnPressed:" : "onOffBtnPressed:";
  // The cell owns the button and the button keeps this closure, so a strong reference here would
  // keep the cell alive for good.
  Weak<SettingOnOffCell> weak = self<SettingOnOffCell>();
  onOffButton_->addTarget(
      self<SettingOnOffCell>(), selector,
      [weak, action](const Ref<Object> &sender) {
        if (auto me = weak.lock())
          ((*me).*action)(sender);
      },
      ControlEventTouchUpInside);
}

void SettingOnOffCell::makeUpOnOffButtonState(bool on) { onOffButton_->setSelected(on); }

void SettingOnOffCell::makeUpImageView(const std::string &path) { more_look::setIcon(leftImgView_, path); }

void SettingOnOffCell::makeUpTitleLabel_withIndexPath(const std::string &title, const IndexPath &indexPath) {
  // onOffBtnPressed works out its setting from this path, so a reused row must get its new path
  // before it can be tapped.
  indexPath_ = indexPath;
  titleLabel_->setText(title);
  titleLabel_->setFont(Font::fontWithName("HelveticaNeue-Bold", 17));
  titleLabel_->setAdjustsFontSizeToFitWidth(true);
  titleLabel_->setMinimumFontSize(10);
}

void SettingOnOffCell::layoutSubviews() {
  TableViewCell::layoutSubviews();
  double width = contentView()->bounds().size.width;
  Rect sw = onOffButton_->frame();
  // With a content width of 300 and a switch 80 wide, x becomes 210, which leaves 10 at the right.
  sw.origin.x = width - (sw.size.width + 10);
  onOffButton_->setFrame(sw);
  // With the same 300 and 80 and an icon 30 wide, the width is 300 - (30 + 20 + 80) = 170, so the
  // title runs from 40 to 210, where the switch begins. The icon must have its frame by now for
  // this to come out.
  titleLabel_->setFrame(Rect{40, 0, width - (leftImgView_->frame().size.width + 20 + sw.size.width), 44});
}

void SettingOnOffCell::onOffBtnPressed(const Ref<Object> &) {
  EffectSoundPlayer::sharedEffectSoundPlayer()->clickSoundPlayer();
  // Brings both row layouts to one numbering: row 1 on an iPhone gives 1, the proximity sensor,
  // while row 1 elsewhere gives 2, the touch click. Adding or moving a row in the section means
  // changing these cases too.
  long index = indexPath_.row + (XRProjectSetting::xrCommonCurrentDeviceIsiPhone() ? 0 : 1);
  switch (index) {
  case 1: { // the proximity sensor
    bool was = cellSettingIsOn("GLOBALProximityMonitoringEnabled");
    // The guide text appears only when the sensor is being turned on, and the change below goes
    // ahead whatever the user does with the alert.
    if (!was)
      showCellAlert("",
                    LS(XRProjectSetting::xrCommonCurrentDeviceIsOveriPhone4()
                           ? "SETTING_PROXIMITY_SENSOR_GUIDE_MSG_OVER_iPhone4"
                           : "SETTING_PROXIMITY_SENSOR_GUIDE_MSG"),
                    LS("OK"));
    BaseCommon::savedUserDefault_withValue("GLOBALProximityMonitoringEnabled", Value(!was));
    Device::current().setProximityMonitoringEnabled(!was);
    onOffButton_->setSelected(!was);
    break;
  }
  case 2: { // the touch click; the click above sounded with the old value
    bool was = cellSettingIsOn("clickSoundLock");
    BaseCommon::savedUserDefault_withValue("clickSoundLock", Value(!was));
    onOffButton_->setSelected(!was);
    break;
  }
  case 3: { // radio over Wi-Fi only
    auto radio = RadioPlayer::sharedRadioPlayer();
    // Applies only while the radio is playing, the switch is about to go on and there is no Wi-Fi:
    // the new rule would forbid the current stream, so it is stopped. When isTimerManagerState
    // holds, stopTimerManager is called in place of the radio's own stop.
    if (radio->checkRadioPlayingState() && !onOffButton_->isSelected() && !Connection::canConnectViaWifi()) {
      showCellAlert(LS("ALERTVIEW_WIFI_CONNECTION_LOST_TITLE"), LS("ALERTVIEW_WIFI_CONNECTION_LOST_MESSAGE"),
                    LS("ALERTVIEW_BUTTON_OK"));
      auto timer = TimerManager::sharedTimerManager();
      if (timer->isTimerManagerState())
        timer->stopTimerManager();
      else
        radio->stopRadioPlayStreamer();
    }
    // The new value comes from the stored setting, not from the switch, so the switch is brought
    // into line with the store even if the two differed.
    bool was = cellSettingIsOn("wifiOnly");
    BaseCommon::savedUserDefault_withValue("wifiOnly", Value(!was));
    onOffButton_->setSelected(!was);
    break;
  }
  default:
    break;
  }
}

void SettingOnOffCell::remoteOnOffBtnPressed(const Ref<Object> &) {
  EffectSoundPlayer::sharedEffectSoundPlayer()->clickSoundPlayer();
  // Turning the mode off needs no consent. For turning it on, the switch stays as it is until the
  // alert is answered.
  if (onOffButton_->isSelected()) {
    doChangeRemoteControlState(true);
    return;
  }
  auto alert = make<AlertView>();
  alert->initWithTitle_message_delegate_cancelButtonTitle_otherButtonTitles(
      LS("SETTING_REMOTE_CONTROL"), LS("SETTING_REMOTE_CONTRL_ALERT_MESSAGE"),
      std::static_pointer_cast<AlertViewDelegate>(self<SettingOnOffCell>()), LS("SETTING_ASK_TO_APP_CANCEL"),
      {LS("ALERTVIEW_BUTTON_OK")});
  alert->setTag(kRemoteAlertTag);
  alert->show();
}

void SettingOnOffCell::alertView_willDismissWithButtonIndex(const Ref<AlertView> &alert, long index) {
  // Index 1 is the OK button, since the cancel button counts as 0. The tag keeps answers to other
  // alerts from changing the mode.
  if (!alert || alert->tag() != kRemoteAlertTag || index != 1)
    return;
  auto timer = TimerManager::sharedTimerManager();
  if (timer->isTimerManagerState())
    timer->stopTimerManager();
  // The tap left the switch off, so its false is passed as the current state and the mode goes on.
  doChangeRemoteControlState(onOffButton_->isSelected());
}

void SettingOnOffCell::doChangeRemoteControlState(bool currentState) {
  bool on = !currentState;
  onOffButton_->setSelected(on);
  BaseCommon::savedUserDefault_withValue("remoteMode", Value(on));
  NotificationCenter::defaultCenter().post("RemoteControlStateNotification", nullptr, Value(on));
  // The table is not necessarily the direct parent, so the search climbs until it finds one; a
  // cell outside a table reloads nothing. The value is stored before this point, so rows rebuilt
  // by the reload can read the new one.
  for (Ref<View> v = superview(); v; v = v->superview()) {
    if (auto table = cast<TableView>(v)) {
      table->reloadData();
      break;
    }
  }
}
