// The screens the main screen opens: the channels, the settings tabs, and the landscape screen.
#include "Classes/mainscreen/MainViewController.h"

#include "Classes/alarm/AlarmManager.h"
#include "Classes/alarm/EffectSoundPlayer.h"
#include "Classes/alarm/TimerManager.h"
#include "Classes/alarm/TimerViewController.h"
#include "Classes/core/BaseCommon.h"
#include "Classes/core/Connection.h"
#include "Classes/core/LarkwaveAppDelegate.h"
#include "Classes/mainscreen/AnalogClockView.h"
#include "Classes/mainscreen/CMarqueeTextView.h"
#include "Classes/more/MoreViewController.h"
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
#include "Platform/ui/Image.h"
#include "Platform/ui/NavigationBar.h"
#include "Platform/ui/NavigationController.h"
#include "Platform/ui/TabBarController.h"
#include "Platform/ui/View.h"
#include "Platform/ui/Window.h"
#include "XRProjectSetting/Components/XRProjectSetting.h"

// ---- the channel button and the settings tabs ----

void MainViewController::channelBtnPressed(const Ref<Object> &) {
  // Runs ahead of the checks below, so a press that is then turned away still goes through it.
  clickWithEvent("main-channel");
  // The checks stand in order of need: without a network the press ends here with no alert from
  // this method, and the Wi-Fi rule is looked at only once there is some connection.
  if (!Connection::checkConnectInternet())
    return;
  if (Settings::standard().get("wifiOnly").boolValue() && !Connection::canConnectViaWifi()) {
    showWifiOnlyAlert();
    return;
  }
  // Until this setting is true the press leads to the guide instead of the channels. The tag says
  // that the guide was asked for from the channel button. Nothing here sets the flag, so this
  // branch is taken again until other code does.
  if (!Settings::standard().get("radioGuideMsgState").boolValue()) {
    doInitRadioGuideMessage(kChannelGuideAlertTag);
    return;
  }
  // A new list is made for each press that gets this far. With no navigation controller it is
  // dropped when the method returns.
  auto favorites = make<RadioViewController>();
  favorites->init();
  if (auto nav = navigationController())
    nav->pushViewController_animated(favorites, true);
}

// Builds the settings afresh each time, from the inside out: each screen gets its own navigation
// controller, the tab bar holds those three, and one more navigation controller holds the tab bar.
// timerManagerClickConnectToWifi also comes through here, with isWifiOnlyOn_ set beforehand.
void MainViewController::settingBtnPressed(const Ref<Object> &) {
  clickWithEvent("main-settings");
  Application::shared().setStatusBarHidden(false, false);
  auto tabs = make<TabBarController>();
  tabs->init();
  tabs->setDelegate(self<MainViewController>());
  auto alarms = make<AlarmViewController>();
  alarms->init();
  alarms->setModalDelegate(self<MainViewController>());
  auto timer = make<TimerViewController>();
  timer->init();
  timer->setModalDelegate(self<MainViewController>());
  auto more = make<MoreViewController>();
  more->init();
  more->setModalDelegate(self<MainViewController>());
  struct Tab {
    Ref<ViewController> root;
    const char *titleKey;
    int number;
  };
  std::vector<Ref<ViewController>> children;
  // The order here is the order of the tabs, and the Wi-Fi case below selects index 2. If the
  // third entry moves, that index has to move with it.
  for (const Tab &t : {Tab{alarms, "ALARMSET_TITLE", 1}, Tab{timer, "SLEEPTIMER_TITLE", 2},
                       Tab{more, "ALARMCONFIG_TITLE", 3}}) {
    auto nav = make<NavigationController>();
    nav->initWithRootViewController(t.root);
    nav->navigationBar()->setBarStyle(BarStyle::Black);
    auto item = make<TabBarItem>();
    // The tag is the count of tabs made so far, so it starts at 0 while the picture numbers start
    // at 1: the sleep timer gets tag 1 and tab_btn_2_off.png.
    item->initWithTitle_image_tag(LS(t.titleKey),
                                  Image::imageNamed(strFormat("images/common/tab_btn_%d_off.png", t.number)),
                                  long(children.size()));
    item->setSelectedImage(Image::imageNamed(strFormat("images/common/tab_btn_%d_on.png", t.number)));
    nav->setTabBarItem(item);
    children.push_back(nav);
  }
  tabs->setViewControllers(children);
  UITabBarColorExtensions::fixTabBarBackground(tabs->tabBar());
  // Asked to change the Wi-Fi-only setting: the third tab, where its switch is.
  tabs->setSelectedIndex(isWifiOnlyOn_ ? 2 : 0);
  auto outer = make<NavigationController>();
  outer->initWithRootViewController(tabs);
  // Every tab already has a navigation bar of its own; the outer one would be a second bar above
  // it.
  outer->setNavigationBarHidden(true);
  outer->setModalTransitionStyle(ModalTransitionStyle::FlipHorizontal);
  // Presented by the screen itself, so that accessLoadingSuperview and dismissModalViewPressed:
  // find the tabs as the screen's presented controller.
  presentModalViewController_animated(outer, true);
  // The request is used up once the tab is chosen, otherwise the next ordinary press would open
  // the third tab too.
  isWifiOnlyOn_ = false;
}

void MainViewController::tabBarController_didSelectViewController(const Ref<TabBarController> &,
                                                                  const Ref<ViewController> &) {
  EffectSoundPlayer::sharedEffectSoundPlayer()->clickSoundPlayer();
}

// The orientation check runs even when nothing is presented, so a call with no settings open can
// still lead to the landscape clock.
void MainViewController::dismissModalViewPressed(bool animated) {
  if (modalViewController())
    dismissModalViewControllerAnimated(animated);
  // Closed while the device is held sideways: black for a moment, then the landscape clock.
  auto o = Device::current().orientation();
  // Any other reading, such as upright or lying flat, ends here with the brightness untouched.
  if (o != DeviceOrientation::LandscapeLeft && o != DeviceOrientation::LandscapeRight)
    return;
  if (brightView_)
    brightView_->setBackgroundColor(Color::black());
  // The turn the closing brings does not show the landscape clock before the pause is over.
  landscapeAfterSettingsPending_ = true;
  // The delayed block holds the screen weakly and does nothing if the screen is gone when the
  // pause ends.
  Weak<MainViewController> weak = self<MainViewController>();
  RunLoop::main().performAfter(kLandscapeAfterSettingsDelay, self<MainViewController>(),
                               "showLandscapeModalViewController", [weak] {
                                 if (auto me = weak.lock())
                                   me->showLandscapeModalViewController();
                               });
}

void MainViewController::showLandscapeModalViewController() {
  // Cleared first, so that from now on a turn of the device can open the landscape clock by itself
  // again.
  landscapeAfterSettingsPending_ = false;
  showMainLandscapeView();
  // Takes away the black that dismissModalViewPressed laid over the screen. It runs even when
  // showMainLandscapeView refuses to show anything, or the main screen would stay black.
  applyBrightness(Settings::standard().get("mainBrightValue").floatValue());
  // The window turned nowhere while the settings closed (this screen stands upright only): the
  // landscape clock turns it to the way the device is held.
  if (auto landscape = landscapeController_.lock(); landscape && landscape->isViewLoaded())
    if (auto w = landscape->view()->window())
      w->followDeviceOrientation();
}

void MainViewController::timerManagerClickConnectToWifi() {
  isWifiOnlyOn_ = true;
  settingBtnPressed(settingBtn_);
}

// ---- the landscape screen ----

bool MainViewController::shouldAutorotateToInterfaceOrientation(InterfaceOrientation o) {
  // The question about turning is also the trigger: a sideways turn opens the landscape clock as a
  // separate screen, unless an alarm state is set or the pause after the settings is running. The
  // answer stays yes for portrait alone, so this screen never turns itself.
  if (isLandscape(o) && !Settings::standard().get("globelNowAlarmState").boolValue() &&
      !landscapeAfterSettingsPending_)
    showMainLandscapeView();
  return o == InterfaceOrientation::Portrait;
}

void MainViewController::showMainLandscapeView() {
  auto nav = navigationController();
  // Asked again while it shows (or while something else is presented), nothing more is shown.
  if (!nav || landscapeController_.lock() || nav->modalViewController() || modalViewController())
    return;
  auto landscape = make<MainLandscapeViewController>();
  // The landscape screen starts with the text the marquee shows now; without a marquee it gets
  // style 0 and an empty title.
  landscape->initWithTextStyle_withSongTitle(marqueeTextView_ ? marqueeTextView_->textStyle() : 0,
                                             marqueeTextView_ ? marqueeTextView_->strSongTitle() : "");
  landscape->setModalDelegate(self<MainViewController>());
  // Stored before presenting, so that a turn asked about during the presenting finds it and does
  // not start a second one. The reference is weak: the presenting keeps the screen alive, not this
  // member.
  landscapeController_ = landscape;
  nav->presentModalViewController_animated(landscape, false);
}

void MainViewController::dismissMainLandscapeViewControllerWithTextStyle(int textStyle) {
  // With proximity monitoring on, the closing waits a tenth of a second, so the marquee work below
  // is done before the landscape screen goes; otherwise it is done after.
  if (Settings::standard().get("GLOBALProximityMonitoringEnabled").boolValue()) {
    Weak<MainViewController> weak = self<MainViewController>();
    RunLoop::main().performAfter(0.1, self<MainViewController>(), "dismiss", [weak] {
      if (auto me = weak.lock())
        me->dismiss();
    });
  } else {
    dismiss();
  }
  if (!marqueeTextView_)
    return;
  marqueeTextView_->registPlayDelegate();
  marqueeTextView_->accessReloadMarqueeText();
  // The marquee takes over the style the landscape screen ended with: 1 shows the song title, 0
  // the station, and any other value leaves it as reloaded.
  if (textStyle == 1) {
    marqueeTextView_->accessResetLabelWithSongTitleText(marqueeTextView_->strSongTitle());
    marqueeTextView_->accessControlChangeSongTitle();
  } else if (textStyle == 0) {
    marqueeTextView_->accessControlChangeStation();
  }
}

void MainViewController::dismiss() {
  // The local reference keeps the screen alive while the member is emptied. After that
  // showMainLandscapeView may open a new one, and a second call here finds nothing to close.
  auto landscape = landscapeController_.lock();
  landscapeController_.reset();
  if (landscape && landscape->presentingViewController())
    landscape->dismissModalViewControllerAnimated(false);
}
