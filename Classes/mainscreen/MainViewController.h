// The main clock screen, the root of the application's navigation controller for the life of the
// process. It draws itself from the current theme's portrait layout list: the background, six
// buttons with on-lights beside three of them, the station and song-title bar and, by the
// theme's index, a clock face (1: analog clock and flip calendar with volume and brightness
// sliders; 2: the theme-two flip clock with a brightness slider) under a black dimming overlay.
// A theme change reaches it only through the setting "stateChangedThemeID", read each time the
// screen is about to appear.
#pragma once

#include "Classes/alarm/TimerManager.h"
#include "Classes/mainscreen/MainLandscapeViewController.h"
#include "Classes/mainscreen/SliderControl.h"
#include "Platform/ui/AlertView.h"
#include "Platform/ui/TabBarController.h"
#include "Platform/ui/ViewController.h"

#include <atomic>
#include <string>

class AnalogClockView;
class Button;
class CallCenter;
class CMarqueeTextView;
class FlipClockView;
class FlipClock_Th02;
class ImageView;
class Slider;
class SystemMusicPlayer;
class View;
struct Notification;

class MainViewController : public ViewController,
                           public SliderControlDelegate,
                           public AlertViewDelegate,
                           public TimerManagerDelegate,
                           public MainLandscapeModalViewDelegate,
                           public TabBarControllerDelegate {
public:
  ~MainViewController() override;

  // ---- life cycle ----
  void loadView() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void viewDidUnload() override;

  // ---- building from the theme ----
  void createCommonThemeView();
  void makeUpCommonThemeView();
  void createFirstThemeView();
  void makeUpFirstThemeView();
  void removeFirstThemeView();
  void createSecondThemeView();
  void makeUpSecondThemeView();
  void removeSecondThemeView();
  // Shows or hides an on-light (the buttons pass the negation of their selected state).
  void animationOnBrightImageWithView_withState(const Ref<View> &view, bool hidden);

  // Refreshes the alarm and sleep-timer buttons and restarts the alarm watcher (0.8 s later
  // while a notification launch is still handing over its ring, else at once).
  void reloadViewWillAppearMethods();
  // Where another screen may show a progress overlay over the presented settings tabs.
  Ref<View> accessLoadingSuperview();
  // The older-version migration trigger, 0.1 s after the screen came on screen.
  void doUpdate();
  void removeNotificationCenter();
  // Restarts the theme-two flip clock when there is one.
  void refreshFlipClock();

  // ---- buttons (their handlers are completed with the buttons' own behaviour) ----
  virtual void alarmBtnPressed(const Ref<Object> &sender);
  virtual void radioBtnPressed(const Ref<Object> &sender);
  virtual void sleepBtnPressed(const Ref<Object> &sender);
  virtual void powerBtnPressed(const Ref<Object> &sender);
  virtual void channelBtnPressed(const Ref<Object> &sender);
  virtual void settingBtnPressed(const Ref<Object> &sender);
  virtual void dismissModalViewPressed(bool animated);
  void timerManagerClickConnectToWifi() override;

  // ---- the channel button and the settings tabs ----
  // Closed while the device is held sideways, the tabs give way to the landscape clock this
  // much later.
  static constexpr double kLandscapeAfterSettingsDelay = 0.8;
  // The tab bar of the settings tabs: the click.
  void tabBarController_didSelectViewController(const Ref<TabBarController> &tabBarController,
                                                const Ref<ViewController> &viewController) override;
  void showLandscapeModalViewController();

  // ---- the alarm, radio, sleep and power buttons and the screen's alerts ----
  // The alerts' tags; an alert without a tag (no alarms) has no follow-up.
  static constexpr long kRemoteControlAlertTag = 666;
  static constexpr long kWifiOnlyAlertTag = 1111;
  static constexpr long kPowerAlertTag = 7777;
  static constexpr long kRadioGuideAlertTag = 8888;
  static constexpr long kChannelGuideAlertTag = 8889;
  // Switches every alarm with the alarm button (the no-alarm alert when there is none).
  void doChangeAlarmButtonState();
  // The first-use radio notice under that tag, shown once per installation.
  void doInitRadioGuideMessage(unsigned long tag);
  // The power button's question whether to end the program (one at a time); its confirmation
  // switches off.
  void showTerminateAlert();
  // The follow-up of each tagged alert, by the pressed button.
  void alertView_willDismissWithButtonIndex(const Ref<AlertView> &alert, long index) override;

  // ---- switching off ----
  // The power alert's confirmation: what plays stops, the screen shrinks to a line (0.5 s) and
  // to a dot (0.5 s more) over black, the scheduled notifications are saved and then the
  // process ends, 1.0 s after the confirmation.
  void doScreenOffAndTerminate();
  // The picture of the screen in the capture view, in front.
  void showOffAnimationCaptureImageView_iPhone();

  // ---- players, sleep timer, volume and brightness ----
  // The radio button follows "radioPlaystate" (a boolean in the user info; none toggles),
  // except while the sleep button is selected.
  void doRadioBtnStateWithNotification(const Notification &n);
  // The sleep button follows "timerPlayStateNotification" (a boolean in the user info; none
  // toggles).
  void doTimerBtnStateWithNotification(const Notification &n);
  void volumeControlMainVolume();
  // "volumeChangedNotification": the new volume as a number in the user info.
  void volumeControlFromSession(const Notification &n);
  void volumeChangeWithValue(float value);
  void volumeChanged(const Ref<Slider> &slider);
  void th02BrightControlSliderValueChange(const Ref<Slider> &slider);
  void sliderControlWithUpdateValue_withSeperator(float value, const std::string &seperator) override;

  // ---- remote-control mode and phone calls ----
  // "RemoteControlStateNotification": the mode was switched in the settings.
  void notificationAirPlayRemoteControlSetting(const Notification &n);
  void accessAirPlayRemoteControlWithState(bool state);
  // Entering the mode takes the remote-control events and switches the alarms off (remembering
  // that it did); leaving it gives the events back and switches them on again.
  void doTurnOnAirPlayRemoteControl();
  void doTurnOffAirPlayRemoteControl();
  // The user asked to leave the mode to switch the alarms on (alert 666, the alarm list).
  void doTurnOffAirPlayRemoteControlFromAlertView();
  void accessDoTurnOffAirPlayRemoteControlFromAlertView() { doTurnOffAirPlayRemoteControlFromAlertView(); }
  // "callStateNotification" (user info "callState"), sent from the call-event thread: an
  // incoming call stops the radio, its end resumes it; the work is done on the main thread.
  void callCenterValueChange(const Notification &n);
  // Resumes the address that played before the call, when the network allows a play.
  void callCenterTurnOnRadio();

  // ---- the landscape screen ----
  // Portrait only; asked about landscape while no alarm rings, the screen shows the landscape
  // clock (once, however often it is asked).
  bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation o) override;
  void showMainLandscapeView();
  // The landscape screen hands back the bar's text style when the device turns back.
  void dismissMainLandscapeViewControllerWithTextStyle(int textStyle) override;
  void dismiss();

  // ---- state ----
  // Read by the audio session's interruption listener on whatever thread it runs.
  bool isCallIncoming() const { return isCallIncoming_; }
  void setIsCallIncoming(bool b) { isCallIncoming_ = b; }
  Ref<CallCenter> callDetector() const { return callDetector_; }
  Ref<SystemMusicPlayer> ipodMusicPlayer() const { return ipodMusicPlayer_; }
  bool isWifiOnlyOn() const { return isWifiOnlyOn_; }
  void setIsWifiOnlyOn(bool b) { isWifiOnlyOn_ = b; }

  // The views (null while not made).
  Ref<CMarqueeTextView> marqueeTextView() const { return marqueeTextView_; }
  Ref<ImageView> alarmOnImgView() const { return alarmOnImgView_; }
  Ref<Button> alarmBtn() const { return alarmBtn_; }
  Ref<ImageView> radioOnImgView() const { return radioOnImgView_; }
  Ref<Button> radioBtn() const { return radioBtn_; }
  Ref<ImageView> sleepOnImgView() const { return sleepOnImgView_; }
  Ref<Button> sleepBtn() const { return sleepBtn_; }
  Ref<FlipClockView> th01_YearFlip() const { return th01_YearFlip_; }
  Ref<AnalogClockView> th01_AnlogClock() const { return th01_AnlogClock_; }
  Ref<FlipClock_Th02> th02_FilpClock() const { return th02_FilpClock_; }
  Ref<ImageView> backImgView() const { return backImgView_; }
  Ref<View> brightView() const { return brightView_; }
  Ref<Button> settingBtn() const { return settingBtn_; }
  Ref<Button> powerBtn() const { return powerBtn_; }
  Ref<Button> channelBtn() const { return channelBtn_; }
  Ref<ImageView> captureImgView() const { return captureImgView_; }
  Ref<Slider> th01_VolumeControl() const { return th01_VolumeControl_; }
  Ref<Slider> th01_BrightControl() const { return th01_BrightControl_; }
  Ref<Slider> th02_BrightControl() const { return th02_BrightControl_; }

  // The overlay's alpha for a brightness-slider value (0.8 - value, stored unchanged).
  static float brightnessForSliderValue(float value) { return 0.8f - value; }

private:
  Ref<Button> makeButton(const std::string &selector,
                         void (MainViewController::*action)(const Ref<Object> &));
  Ref<Slider> makeUprightSlider(const std::string &positionUID, const std::string &selector,
                                void (MainViewController::*action)(const Ref<Slider> &));
  void applyBrightness(float alpha);
  void addBrightOverlay();
  void removeCommonViews();
  void removeThemeViewsOfIndex(unsigned index);
  void restartClocks();
  void pauseClocks();
  void installObservers();
  void clickWithEvent(const char *event);
  void showAlert(long tag, const std::string &titleKey, const std::string &messageKey,
                 const std::string &cancelKey, const std::string &otherKey);
  // Alert 1111: radio plays over Wi-Fi only, with the button to the setting.
  void showWifiOnlyAlert();
  void setButtonSelected(const Ref<Button> &button, const Ref<ImageView> &light, bool selected);
  void saveBeforeTheEnd();
  void endAfterTheSave();
  bool turnOffRemoteControlAndRestoreAlarms();

  Ref<CMarqueeTextView> marqueeTextView_;
  Ref<ImageView> alarmOnImgView_;
  Ref<Button> alarmBtn_;
  Ref<ImageView> radioOnImgView_;
  Ref<Button> radioBtn_;
  Ref<ImageView> sleepOnImgView_;
  Ref<Button> sleepBtn_;
  Ref<FlipClockView> th01_YearFlip_;
  Ref<AnalogClockView> th01_AnlogClock_;
  Ref<FlipClock_Th02> th02_FilpClock_;
  Ref<ImageView> backImgView_;
  Ref<View> brightView_;
  Ref<Button> settingBtn_;
  Ref<Button> powerBtn_;
  Ref<Button> channelBtn_;
  Ref<ImageView> captureImgView_;
  bool isWifiOnlyOn_ = false;
  Ref<Slider> th01_VolumeControl_;
  Ref<Slider> th01_BrightControl_;
  Ref<Slider> th02_BrightControl_;
  Ref<SystemMusicPlayer> ipodMusicPlayer_;
  Ref<CallCenter> callDetector_;
  std::atomic<bool> isCallIncoming_{false};
  // The switch-off's save of the scheduled notifications ran.
  bool screenOffSaved_ = false;
  // The landscape screen while it is presented (it is owned by the navigation controller).
  Weak<MainLandscapeViewController> landscapeController_;
  // The settings closed sideways: the landscape clock waits for the black pause.
  bool landscapeAfterSettingsPending_ = false;
};
