/*
 * Runs the portrait clock screen: builds the theme's views, keeps its buttons and sliders in step
 * with the alarm, radio, sleep-timer and volume services, and ends the program behind a shrinking
 * picture. A press on the radio or sleep button acts on a player or timer, and the button's look
 * follows when that service's notification arrives; the alarm button is set directly from the
 * result. loadView builds the views and then installs the observers, and viewDidUnload takes both
 * down, so the two must stay a pair. The clock faces are restarted in viewWillAppear and paused in
 * viewWillDisappear. Tagged alerts interrupt an action, and alertView_willDismissWithButtonIndex
 * carries it on by tag and button.
 */
#include "Classes/mainscreen/MainViewController.h"

#include "Classes/alarm/AlarmLocalNotification.h"
#include "Classes/alarm/AlarmManager.h"
#include "Classes/alarm/AudioSessionControlTower.h"
#include "Classes/alarm/DataManager.h"
#include "Classes/alarm/DetailSet.h"
#include "Classes/alarm/EffectSoundPlayer.h"
#include "Classes/alarm/RemoteControlTower.h"
#include "Classes/alarm/SoundPlayerManager.h"
#include "Classes/alarm/TimerManager.h"
#include "Classes/alarm/TimerViewController.h"
#include "Classes/alarm/VolumePlayer.h"
#include "Classes/core/BaseCommon.h"
#include "Classes/core/Connection.h"
#include "Classes/core/LarkwaveAppDelegate.h"
#include "Classes/core/UpdateSyncLarkwave.h"
#include "Classes/core/UsageAnalytics.h"
#include "Classes/mainscreen/AnalogClockView.h"
#include "Classes/mainscreen/CMarqueeTextView.h"
#include "Classes/mainscreen/FlipClockView.h"
#include "Classes/mainscreen/FlipClock_Th02.h"
#include "Classes/more/MoreViewController.h"
#include "Classes/more/themes/ThemeMethods.h"
#include "Classes/radio/RadioPlayer.h"
#include "Classes/settings/AlarmViewController.h"
#include "Classes/settings/RadioViewController.h"
#include "Classes/settings/SettingsAppearance.h"
#include "Platform/base/Localization.h"
#include "Platform/base/Log.h"
#include "Platform/base/NotificationCenter.h"
#include "Platform/base/RunLoop.h"
#include "Platform/base/Settings.h"
#include "Platform/base/StringUtil.h"
#include "Platform/device/Application.h"
#include "Platform/device/CallCenter.h"
#include "Platform/device/Device.h"
#include "Platform/device/UserServiceManager.h"
#include "Platform/ui/ActivityOverlay.h"
#include "Platform/ui/Button.h"
#include "Platform/ui/Image.h"
#include "Platform/ui/ImageView.h"
#include "Platform/ui/NavigationBar.h"
#include "Platform/ui/NavigationController.h"
#include "Platform/ui/Screen.h"
#include "Platform/ui/Slider.h"
#include "Platform/ui/TabBarController.h"
#include "Platform/ui/View.h"
#include "Platform/ui/Window.h"
#include "XRProjectSetting/Components/XRProjectSetting.h"

#include <algorithm>

namespace {

// The system music player's notice that its volume changed.
constexpr const char *kMusicPlayerVolumeDidChangeNotification = "MusicPlayerVolumeDidChangeNotification";

// Looked up afresh at each call, so a setting changed on another screen counts from the next use.
Value setting(const std::string &key) { return Settings::standard().get(key); }

// A boolean state carried by a notification, or none.
std::optional<bool> notifiedState(const Notification &n) {
  // A plain number is the state itself, so 0 gives a present false. That differs from no state,
  // which the radio and sleep handlers answer by toggling.
  if (n.userInfo.isNumber())
    return n.userInfo.boolValue();
  if (n.userInfo.isDictionary() && n.userInfo.get("state").isNumber())
    return n.userInfo.get("state").boolValue();
  return std::nullopt;
}

} // namespace

MainViewController::~MainViewController() {
  // The observers are registered under this raw pointer, so they must be gone before the address
  // becomes invalid.
  removeNotificationCenter();
  // The running clock timers hold the faces; stop them so the faces go with the screen.
  pauseClocks();
  ipodMusicPlayer_.reset();
}

// ---- building ----

void MainViewController::loadView() {
  auto v = make<View>();
  v->initWithFrame(Screen::mainScreen()->bounds());
  v->setBackgroundColor(Color::black());
  setView(v);
  setWantsFullScreenLayout(true);

  // Fetched before installObservers, which uses this very player as the object its volume observer
  // listens to.
  ipodMusicPlayer_ = VolumePlayer::defaultVolumePlayer()->getVolumePlayer();

  createCommonThemeView();
  makeUpCommonThemeView();
  // An index other than 1 or 2 leaves the screen with the common views and no clock face.
  switch (ThemeMethods::currentThemeIndex()) {
  case 1:
    createFirstThemeView();
    break;
  case 2:
    createSecondThemeView();
    break;
  default:
    break;
  }
  // Comes last because it may apply remote-control mode at once, and by then the buttons have been
  // built.
  installObservers();
}

// Each handler holds the screen weakly, so a notice arriving after the screen is gone does nothing
// and the observers never keep it alive. Calling this twice without removeNotificationCenter in
// between would register the handlers twice.
void MainViewController::installObservers() {
  auto &nc = NotificationCenter::defaultCenter();
  Weak<MainViewController> weak = self<MainViewController>();
  auto forward = [weak](void (MainViewController::*fn)(const Notification &)) {
    return [weak, fn](const Notification &n) {
      if (auto me = weak.lock())
        ((*me).*fn)(n);
    };
  };
  nc.addObserver(this, "radioPlaystate", forward(&MainViewController::doRadioBtnStateWithNotification));
  nc.addObserver(this, "timerPlayStateNotification",
                 forward(&MainViewController::doTimerBtnStateWithNotification));
  nc.addObserver(
      this, kMusicPlayerVolumeDidChangeNotification,
      [weak](const Notification &) {
        if (auto me = weak.lock())
          me->volumeControlMainVolume();
      },
      ipodMusicPlayer_.get());
  nc.addObserver(this, "volumeChangedNotification", forward(&MainViewController::volumeControlFromSession));

  AudioSessionControlTower::sharedAudioSessionControlTower()->baseAudioSession();
  // Runs off the main thread, and again at each load for as long as the setting is not true.
  if (!setting("globalChangeSound").boolValue())
    detachNewThread([] { DetailSet::changeLocalNotificationDefaultSound(); }, "notification sound");

  nc.addObserver(this, "RemoteControlStateNotification",
                 forward(&MainViewController::notificationAirPlayRemoteControlSetting));
  // The observer above hears only later switches, so a mode that is already on when the view loads
  // has to be applied here.
  if (RemoteControlTower::isRemoteControlOn())
    accessAirPlayRemoteControlWithState(true);

  nc.addObserver(this, "callStateNotification", forward(&MainViewController::callCenterValueChange));
  callDetector_ = make<CallCenter>();
  // On the call-event thread: the call's state goes out as "callStateNotification", whose
  // handler passes the work on to the main thread.
  callDetector_->setCallEventHandler([weak](const Call &call) {
    if (auto me = weak.lock())
      NotificationCenter::defaultCenter().post("callStateNotification", me,
                                               Value::dictionary({{"callState", Value(call.callState)}}));
  });
}

// The action captures the screen weakly: the screen owns its buttons, and a strong capture would
// form a cycle that frees neither.
Ref<Button> MainViewController::makeButton(const std::string &selector,
                                           void (MainViewController::*action)(const Ref<Object> &)) {
  auto b = Button::buttonWithType(ButtonType::Custom);
  b->setBackgroundColor(Color::clear());
  Weak<MainViewController> weak = self<MainViewController>();
  b->addTarget(
      self<MainViewController>(), selector,
      [weak, action](const Ref<Object> &sender) {
        if (auto me = weak.lock())
          ((*me).*action)(sender);
      },
      ControlEventTouchUpInside);
  return b;
}

// ---- appearing ----

void MainViewController::viewWillAppear(bool animated) {
  ViewController::viewWillAppear(animated);
  // The view must be loaded by here, because marqueeTextView_ and the alarm, radio and sleep
  // buttons are used below without a null check.
  view();
  // Rebuilds only when a theme change was flagged. The flag is cleared at the end of the block, so
  // one change costs one rebuild however often the screen appears.
  if (setting("stateChangedThemeID").boolValue()) {
    // The bar is detached from the player while it is made up again; registPlayDelegate further
    // down attaches it once more.
    marqueeTextView_->removePlayDelegate();
    makeUpCommonThemeView();
    // The faces are made again for the new theme's layout. A theme without a face of its own
    // keeps none of the old theme's faces, sliders or overlay.
    switch (ThemeMethods::currentThemeIndex()) {
    case 2:
      removeFirstThemeView();
      removeSecondThemeView();
      createSecondThemeView();
      break;
    case 1:
      removeSecondThemeView();
      removeFirstThemeView();
      createFirstThemeView();
      break;
    default:
      removeFirstThemeView();
      removeSecondThemeView();
      if (brightView_)
        brightView_->removeFromSuperview();
      break;
    }
    // The lights are set again from the buttons' selected state, so none disagrees with its button
    // after the rebuild.
    animationOnBrightImageWithView_withState(alarmOnImgView_, !alarmBtn_->isSelected());
    animationOnBrightImageWithView_withState(radioOnImgView_, !radioBtn_->isSelected());
    animationOnBrightImageWithView_withState(sleepOnImgView_, !sleepBtn_->isSelected());
    Settings::standard().set("stateChangedThemeID", false);
  }
  Application::shared().setStatusBarHidden(true, true);
  if (auto nav = navigationController()) {
    nav->setNavigationBarHidden_animated(true, true);
    // The screen lies under the hidden status bar: the window's root takes the whole screen.
    if (auto root = nav->view();
        root->superview() && root->superview().get() == static_cast<View *>(root->window().get()))
      root->setFrame(Screen::mainScreen()->applicationFrame());
  }
  // A theme without a face only takes the overlay out of its superview. The field stays set, so
  // this line can also run for a detached overlay.
  if (brightView_)
    brightView_->setFrame(Screen::mainScreen()->applicationFrame());
  // Runs at every appearance, with or without a theme change.
  marqueeTextView_->registPlayDelegate();
  marqueeTextView_->accessControlChangeCenter();
  restartClocks();
}

void MainViewController::viewDidAppear(bool animated) {
  ViewController::viewDidAppear(animated);
  // Reads the button states now; doUpdate reads them again if it calls the migration, since they
  // may differ afterwards.
  reloadViewWillAppearMethods();
  Weak<MainViewController> weak = self<MainViewController>();
  RunLoop::main().performAfter(0.1, self<MainViewController>(), "doUpdate", [weak] {
    if (auto me = weak.lock())
      me->doUpdate();
  });
}

void MainViewController::viewWillDisappear(bool animated) {
  ViewController::viewWillDisappear(animated);
  // Counterpart of restartClocks in viewWillAppear, so the faces do not tick while another screen
  // covers this one.
  pauseClocks();
}

void MainViewController::restartClocks() {
  if (th01_YearFlip_)
    th01_YearFlip_->restartFlipClock();
  if (th01_AnlogClock_)
    th01_AnlogClock_->restartAnalogClock();
  if (th02_FilpClock_)
    th02_FilpClock_->restartFlipClock();
}

void MainViewController::pauseClocks() {
  if (th01_YearFlip_)
    th01_YearFlip_->pauseFlipClock();
  if (th01_AnlogClock_)
    th01_AnlogClock_->pauseAnalogClock();
  if (th02_FilpClock_)
    th02_FilpClock_->pauseFlipClock();
}

void MainViewController::refreshFlipClock() {
  if (th02_FilpClock_)
    th02_FilpClock_->restartFlipClock();
}

void MainViewController::reloadViewWillAppearMethods() {
  if (alarmBtn_) {
    // The state comes from the alarm manager, not from the button's earlier look, so changes made
    // on other screens show on return.
    alarmBtn_->setSelected(AlarmManager::doCheckGlobalAlarmState());
    animationOnBrightImageWithView_withState(alarmOnImgView_, !alarmBtn_->isSelected());
  }
  auto alarms = AlarmManager::sharedAlarmManager();
  auto app = LarkwaveAppDelegate::shared();
  if (app && app->isHavingLaunchOptions()) {
    // A notification launch hands its ring over first; the watcher starts after it.
    RunLoop::main().performAfter(0.8, alarms, "startAlarmManager", [alarms] { alarms->startAlarmManager(); });
  } else {
    performOnMainThread([alarms] { alarms->startAlarmManager(); }, true);
  }
  if (sleepBtn_) {
    sleepBtn_->setSelected(TimerManager::sharedTimerManager()->isTimerManagerState());
    animationOnBrightImageWithView_withState(sleepOnImgView_, !sleepBtn_->isSelected());
  }
}

// Gives null when nothing is presented. For a presented navigation controller it prefers the view
// holding the navigation bar, and if there is no bar or superview it falls back to the presented
// controller's own view.
Ref<View> MainViewController::accessLoadingSuperview() {
  auto presented = modalViewController();
  if (!presented)
    return nullptr;
  if (auto nav = std::dynamic_pointer_cast<NavigationController>(presented))
    if (auto bar = nav->navigationBar())
      if (auto sup = bar->superview())
        return sup;
  return presented->view();
}

void MainViewController::doUpdate() {
  // An older version's data moves in once; the migration marks itself done when it succeeded,
  // so one that did not finish runs again.
  if (UpdateSyncLarkwave::isNeedToUpdate() && !Settings::standard().get("updateState").boolValue()) {
    // doUpdate is scheduled at each appearance, so an overlay from an earlier pass may still be
    // up; a second one is not stacked on it.
    if (!ActivityOverlay::isShown(view()))
      ActivityOverlay::showInView(view(), "Update...");
    UpdateSyncLarkwave::updateBeforeVersionLarkwave(view());
    reloadViewWillAppearMethods();
    return;
  }
  // Reached when no migration is needed or one is already marked done. While the setting stays
  // true, the check above fails whatever isNeedToUpdate answers.
  Settings::standard().set("updateState", true);
}

// ---- unloading ----

void MainViewController::removeCommonViews() {
  // The list holds the addresses of the fields, so reset empties the members themselves. The null
  // checks elsewhere, such as the one on radioBtn_ in the radio handler, rely on that.
  for (Ref<ImageView> *v :
       {&backImgView_, &alarmOnImgView_, &radioOnImgView_, &sleepOnImgView_, &captureImgView_}) {
    if (*v) {
      (*v)->removeFromSuperview();
      v->reset();
    }
  }
  for (Ref<Button> *b : {&alarmBtn_, &radioBtn_, &sleepBtn_, &powerBtn_, &channelBtn_, &settingBtn_}) {
    if (*b) {
      (*b)->removeFromSuperview();
      b->reset();
    }
  }
  if (marqueeTextView_) {
    marqueeTextView_->removeFromSuperview();
    marqueeTextView_.reset();
  }
  if (brightView_) {
    brightView_->removeFromSuperview();
    brightView_.reset();
  }
}

void MainViewController::viewDidUnload() {
  ViewController::viewDidUnload();
  removeThemeViewsOfIndex(ThemeMethods::currentThemeIndex());
  // Faces of another index (left from before a theme change) go too.
  removeFirstThemeView();
  removeSecondThemeView();
  removeCommonViews();
  // The call detector and the observers were made by installObservers and go together here; the
  // next loadView makes both anew, with no duplicates.
  callDetector_.reset();
  removeNotificationCenter();
}

void MainViewController::removeNotificationCenter() {
  NotificationCenter::defaultCenter().removeObserver(this);
}

// ---- players, timer, remote-control mode, volume, brightness ----

void MainViewController::doRadioBtnStateWithNotification(const Notification &n) {
  // A notice that arrives while the sleep button is selected is dropped, not kept for later. Code
  // that starts the radio must therefore end the sleep timer first, as radioBtnPressed does.
  if (!radioBtn_ || (sleepBtn_ && sleepBtn_->isSelected()))
    return;
  auto state = notifiedState(n);
  radioBtn_->setSelected(state ? *state : !radioBtn_->isSelected());
  animationOnBrightImageWithView_withState(radioOnImgView_, !radioBtn_->isSelected());
}

void MainViewController::doTimerBtnStateWithNotification(const Notification &n) {
  if (!sleepBtn_)
    return;
  auto state = notifiedState(n);
  sleepBtn_->setSelected(state ? *state : !sleepBtn_->isSelected());
  animationOnBrightImageWithView_withState(sleepOnImgView_, !sleepBtn_->isSelected());
}

void MainViewController::notificationAirPlayRemoteControlSetting(const Notification &n) {
  auto state = notifiedState(n);
  // A notice without a usable state counts as switching the mode off; unlike the two buttons
  // above, it does not toggle.
  accessAirPlayRemoteControlWithState(state.value_or(false));
}

void MainViewController::volumeControlMainVolume() {
  // The notice's own content is ignored and the volume is read from the player, so the slider gets
  // the value current at this moment.
  if (ipodMusicPlayer_)
    volumeChangeWithValue(ipodMusicPlayer_->volume());
}

void MainViewController::volumeControlFromSession(const Notification &n) {
  if (n.userInfo.isNumber())
    volumeChangeWithValue(n.userInfo.floatValue());
}

void MainViewController::volumeChangeWithValue(float value) {
  // Without the theme-one volume slider there is nothing to update, and the value is dropped.
  if (!th01_VolumeControl_)
    return;
  auto slider = th01_VolumeControl_;
  View::beginAnimations();
  slider->setValue(value);
  View::commitAnimations();
}

void MainViewController::volumeChanged(const Ref<Slider> &slider) {
  if (slider && ipodMusicPlayer_)
    ipodMusicPlayer_->setVolume(float(slider->value()));
}

void MainViewController::th02BrightControlSliderValueChange(const Ref<Slider> &slider) {
  if (!slider)
    return;
  // The result is the alpha of the black overlay, so a higher slider value means a brighter
  // screen: 0.3 gives 0.5, and 0 gives the darkest, 0.8.
  float b = brightnessForSliderValue(float(slider->value()));
  applyBrightness(b);
  // What is stored is the overlay's alpha, not the slider's value; whoever reads it back for a
  // slider has to convert it.
  Settings::standard().set("mainBrightValue", b);
}

// Any name other than "volume" and "bright" is ignored.
void MainViewController::sliderControlWithUpdateValue_withSeperator(float value,
                                                                    const std::string &seperator) {
  if (seperator == "volume") {
    if (ipodMusicPlayer_)
      ipodMusicPlayer_->setVolume(value);
  } else if (seperator == "bright") {
    // Values above 0.8 would give a negative alpha, so the result is held at 0: a slider at 0.9
    // yields -0.1 and becomes 0.
    float b = std::max(0.0f, brightnessForSliderValue(value));
    applyBrightness(b);
    Settings::standard().set("mainBrightValue", b);
  }
}

// ---- the alarm, radio, sleep and power buttons ----

void MainViewController::clickWithEvent(const char *event) {
  // The sound plays even without an event. The power button passes null to get the click with
  // nothing logged.
  EffectSoundPlayer::sharedEffectSoundPlayer()->clickSoundPlayer();
  if (event)
    UsageAnalytics::logEvent(event);
}

void MainViewController::setButtonSelected(const Ref<Button> &button, const Ref<ImageView> &light,
                                           bool selected) {
  // Without a button its light is left alone too, so the two never change separately here.
  if (!button)
    return;
  button->setSelected(selected);
  animationOnBrightImageWithView_withState(light, !selected);
}

// The texts are passed as localization keys and translated here. Tag 0 sets no delegate, so the
// answer to such an alert goes nowhere; an empty otherKey leaves only the cancel button.
void MainViewController::showAlert(long tag, const std::string &titleKey, const std::string &messageKey,
                                   const std::string &cancelKey, const std::string &otherKey) {
  auto alert = make<AlertView>();
  std::vector<std::string> others;
  if (!otherKey.empty())
    others.push_back(Localization::localizedString(otherKey));
  alert->initWithTitle_message_delegate_cancelButtonTitle_otherButtonTitles(
      Localization::localizedString(titleKey), Localization::localizedString(messageKey),
      tag ? std::static_pointer_cast<AlertViewDelegate>(self<MainViewController>()) : nullptr,
      Localization::localizedString(cancelKey), others);
  alert->setTag(tag);
  alert->show();
}

void MainViewController::showWifiOnlyAlert() {
  showAlert(kWifiOnlyAlertTag, "RADIOCONNECTION_ALERTVIEW_CANNOT_CONNECT_VIA_WIFI_TITLE",
            "RADIOCONNECTION_ALERTVIEW_CANNOT_CONNECT_VIA_WIFI_MESSAGE_TO_CONFIG",
            "RADIOCONNECTION_ALERTVIEW_CANNOT_CONNECT_VIA_WIFI_BUTTON_CANCEL",
            "RADIOCONNECTION_ALERTVIEW_CANNOT_CONNECT_VIA_WIFI_BUTTON_CONNECT");
}

void MainViewController::alarmBtnPressed(const Ref<Object> &) {
  clickWithEvent("main-alarm");
  // Remote-control mode keeps the alarms off: switching them on first asks to leave it.
  if (RemoteControlTower::isRemoteControlOn() && alarmBtn_ && !alarmBtn_->isSelected()) {
    showAlert(kRemoteControlAlertTag, "SETTING_REMOTE_CONTROL", "ALARM_REMOTE_CONTROL_ALERT_MESSAGE",
              "RADIOCONNECTION_ALERTVIEW_CANNOT_CONNECT_VIA_WIFI_BUTTON_CANCEL",
              "HOME_ALERTVIEW_NO_ALARM_BUTTON_OK");
    // Nothing has changed at this point. Only button 1 of the alert leads on, through
    // doTurnOffAirPlayRemoteControlFromAlertView.
    return;
  }
  doChangeAlarmButtonState();
}

void MainViewController::doChangeAlarmButtonState() {
  // The target is the opposite of what the button shows; a missing button counts as off, so the
  // target is then on.
  bool state = !(alarmBtn_ && alarmBtn_->isSelected());
  long code = AlarmManager::doChangeAlarmStateWithMainButton(state);
  // Code 0 means there is no alarm to switch. Leaving before the save keeps both the stored state
  // and the button as they were.
  if (code == 0) {
    showAlert(0, "HOME_ALERTVIEW_NO_ALARM_TITLE", "HOME_ALERTVIEW_NO_ALARM_MESSAGE",
              "HOME_ALERTVIEW_NO_ALARM_BUTTON_OK", "");
    return;
  }
  AlarmManager::saveToGlobalAlarmState(state);
  // Only codes 1 and 2 write the new state to all alarms. Any other non-zero code skips this step
  // but still gets the global state, the renewal and the button.
  if (code == 1 || code == 2)
    DataManager::updateAllAlarmState(state);
  AlarmManager::doRenewalLocalNotificationWithIndex(code);
  setButtonSelected(alarmBtn_, alarmOnImgView_, state);
  auto alarms = AlarmManager::sharedAlarmManager();
  // The watcher is restarted last, once the new state is saved and the notifications are renewed.
  performOnMainThread([alarms] { alarms->startAlarmManager(); }, true);
}

void MainViewController::radioBtnPressed(const Ref<Object> &) {
  // A press while the sleep button is held down is no press at all.
  if (sleepBtn_ && sleepBtn_->isHighlighted())
    return;
  clickWithEvent("main-radio");
  // Tested before the guide notice, which is marked as seen as soon as it is shown; a press
  // without a connection must not use it up.
  if (!Connection::checkConnectInternet())
    return;
  // The first press only shows the notice. Dismissing it calls this method again if there is a
  // station, and by then the setting is true, so it does not loop.
  if (!setting("radioGuideMsgState").boolValue()) {
    doInitRadioGuideMessage(kRadioGuideAlertTag);
    return;
  }
  auto radio = RadioPlayer::sharedRadioPlayer();
  // A selected button means stop. The button is not touched here; it changes when "radioPlaystate"
  // arrives.
  if (radioBtn_ && radioBtn_->isSelected()) {
    if (radio->checkRadioPlayingState())
      radio->stopRadioPlayStreamer();
    return;
  }
  if (setting("wifiOnly").boolValue() && !Connection::canConnectViaWifi()) {
    showWifiOnlyAlert();
    return;
  }
  // The sleep timer has to end before the radio starts: while the sleep button is selected, the
  // radio's state notice is ignored and its button would stay dark.
  TimerManager::sharedTimerManager()->stopTimerManager();
  radio->searchLastPlayedURL(view());
}

void MainViewController::sleepBtnPressed(const Ref<Object> &) {
  // A press while the radio button is held down is no press at all.
  if (radioBtn_ && radioBtn_->isHighlighted())
    return;
  clickWithEvent("main-sleeptimer");
  auto timer = TimerManager::sharedTimerManager();
  // Set before the queued start runs, so the timer already has its delegate then; when switching
  // off it is cleared again below.
  timer->setTimerManagerDelegate(self<MainViewController>());
  // Queued on the main run loop: the radio below stops before the timer's own sound starts.
  if (!(sleepBtn_ && sleepBtn_->isSelected())) {
    // Called at once with this view, whereas the start itself waits for the run loop. The sleep
    // button is not set here but follows "timerPlayStateNotification".
    timer->timerOnView(view());
    RunLoop::main().post([timer] { timer->startTimerManager(); });
  } else {
    timer->setTimerManagerDelegate(nullptr);
    RunLoop::main().post([timer] { timer->stopTimerManager(); });
  }
  SoundPlayerManager::doTimerButtonManager();
  // Switched off by hand, because the radio's own stop notice is dropped once the sleep button is
  // selected.
  if (radioBtn_ && radioBtn_->isSelected())
    setButtonSelected(radioBtn_, radioOnImgView_, false);
}

void MainViewController::powerBtnPressed(const Ref<Object> &) {
  clickWithEvent(nullptr);
  // The highlight marks the open question; cancelling the alert clears it.
  if (powerBtn_)
    powerBtn_->setHighlighted(!powerBtn_->isHighlighted());
  showTerminateAlert();
}

void MainViewController::showTerminateAlert() {
  // Looks for the tag among the visible alerts, so repeated presses do not pile up questions.
  for (const auto &shown : AlertView::visibleAlerts())
    if (shown->tag() == kPowerAlertTag)
      return;
  // The version alone picks the title. The message also depends on the service manager, but only
  // when this is true.
  bool os4 = BaseCommon::checkCurrentiOSis4Version();
  // The program ends: its alarms still ring only where the user's service manager starts it.
  const char *message = !os4 ? "ALERTVIEW_APP_TERMINATE_MESSAGE_UNDER_OS4"
                        : UserServiceManager::shared().isReachable()
                            ? "ALERTVIEW_APP_TERMINATE_MESSAGE_OVER_OS4"
                            : "ALERTVIEW_APP_TERMINATE_MESSAGE_NO_SERVICE_MANAGER";
  showAlert(kPowerAlertTag,
            os4 ? "ALERTVIEW_APP_TERMINATE_TITLE_OVER_OS4" : "ALERTVIEW_APP_TERMINATE_TITLE_UNDER_OS4",
            message, "RADIOCONNECTION_ALERTVIEW_CANNOT_CONNECT_VIA_WIFI_BUTTON_CANCEL",
            "ADDALARM_ALERTVIEW_MODIFY_BUTTON_OK");
}

// The tag decides what follows the notice: the radio tag goes on with the radio press, the channel
// tag with the channel press.
void MainViewController::doInitRadioGuideMessage(unsigned long tag) {
  showAlert(long(tag), "ALERTVIEW_APP_FIRST_EXECUTION_RADIO_TITLE",
            "ALERTVIEW_APP_FIRST_EXECUTION_RADIO_MESSAGE", "ALERTVIEW_APP_FIRST_EXECUTION_RADIO_BUTTON_OK",
            "");
  // Once per installation: the press that follows the notice goes on to play.
  Settings::standard().set("radioGuideMsgState", true);
}

void MainViewController::alertView_willDismissWithButtonIndex(const Ref<AlertView> &alert, long index) {
  if (!alert)
    return;
  switch (alert->tag()) {
  case kRemoteControlAlertTag:
    if (index == 1)
      doTurnOffAirPlayRemoteControlFromAlertView();
    break;
  case kWifiOnlyAlertTag:
    // The settings tabs open on their third tab, where the Wi-Fi-only switch is.
    if (index == 1) {
      // Set before the call, so the flag is already in place when settingBtnPressed runs.
      isWifiOnlyOn_ = true;
      settingBtnPressed(settingBtn_);
    }
    break;
  case kPowerAlertTag:
    if (index == 1)
      doScreenOffAndTerminate();
    else if (powerBtn_)
      powerBtn_->setHighlighted(false); // cancelled: the button as it was
    break;
  case kRadioGuideAlertTag:
    // The notice said what to do when there is no station yet: nothing to play after it.
    if (RadioPlayer::hasStationToPlay())
      radioBtnPressed(radioBtn_);
    break;
  case kChannelGuideAlertTag:
    // Goes on with the press that the notice interrupted.
    channelBtnPressed(channelBtn_);
    break;
  default:
    break;
  }
}

// ---- switching off ----

void MainViewController::showOffAnimationCaptureImageView_iPhone() {
  // Taken before the capture view is put in front, so the picture shows the screen and not that
  // view. Without a picture the view gets the size 0 by 0.
  auto picture = XRProjectSetting::xrCommonCaptureView(view());
  if (!captureImgView_) {
    captureImgView_ = make<ImageView>();
    captureImgView_->initWithFrame(Rect{});
  }
  Size size = picture ? picture->size() : Size{};
  captureImgView_->setFrame(Rect{{0, 0}, size});
  captureImgView_->setImage(picture);
  // The capture view is kept between calls, so it is added only when it is not already in this
  // view.
  if (captureImgView_->superview() != view())
    view()->addSubview(captureImgView_);
  view()->bringSubviewToFront(captureImgView_);
}

void MainViewController::doScreenOffAndTerminate() {
  SoundPlayerManager::stopOtherSoundPlayer();
  showOffAnimationCaptureImageView_iPhone();
  Size screen = Screen::mainScreen()->bounds().size;
  double w = screen.width, h = screen.height;
  auto black = make<View>();
  black->initWithFrame(Rect{{0, 0}, {w, h}});
  black->setBackgroundColor(Color::black());
  // The black view covers the screen and the picture is then raised above it, so black appears
  // around the picture as it shrinks. In the opposite order the animation would be hidden.
  view()->addSubview(black);
  view()->bringSubviewToFront(captureImgView_);

  // The animation blocks share this reference, so the picture outlives the field should the views
  // be removed meanwhile.
  auto capture = captureImgView_;
  Weak<MainViewController> weak = self<MainViewController>();
  // A line across the middle, then a dot in the centre.
  View::animateWithDuration(
      0.5,
      [capture, w, h] {
        capture->setFrame(Rect{{0, std::floor(h * 0.5)}, {w, 1}});
      },
      [weak, capture, w](bool) {
        // Started from the first step's completion, so the two halves run one after the other and
        // together take the 1.0 s that the end below waits for.
        View::animateWithDuration(
            0.5,
            [capture, w] {
              Rect f = capture->frame();
              // Only x and the width change; the line's y and height are kept. In the same example
              // the dot lies at x 160, y 240 and measures 1 by 1.
              capture->setFrame(Rect{{std::floor(w * 0.5), f.origin.y}, {1, f.size.height}});
            },
            [weak](bool) {
              if (auto me = weak.lock())
                me->saveBeforeTheEnd();
            });
      });
  // The end falls due with the animation's; it makes sure the save has run before it.
  RunLoop::main().performAfter(1.0, self<MainViewController>(), "forceApplicationTerminate", [weak] {
    if (auto me = weak.lock())
      me->endAfterTheSave();
  });
}

void MainViewController::saveBeforeTheEnd() {
  // Both the animation's completion and the timed end call this, in whichever order they fall due;
  // the flag lets only the first one save.
  if (screenOffSaved_)
    return;
  screenOffSaved_ = true;
  // Stopped a second time, which also catches a player that started while the animation ran.
  SoundPlayerManager::stopOtherSoundPlayer();
  AlarmLocalNotification::saveScheduledLocalNotification();
}

void MainViewController::endAfterTheSave() {
  // Does nothing if the animation's completion has already saved. Otherwise the save happens now,
  // since nothing can be written after the next line ends the process.
  saveBeforeTheEnd();
  BaseCommon::forceApplicationTerminate();
}
