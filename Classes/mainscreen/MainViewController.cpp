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
#include "Classes/more/themes/ThemeImageManager.h"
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

#include <cairo.h>
#include <numbers>

#include <algorithm>
#include <cmath>

namespace {

// The theme-one sliders stand 133 points tall.
constexpr double kUprightSliderLength = 133;
// The system music player's notice that its volume changed.
constexpr const char *kMusicPlayerVolumeDidChangeNotification = "MusicPlayerVolumeDidChangeNotification";

Ref<ThemeImageManager> themeImages() { return ThemeImageManager::defaultThemeImageManager(); }

Ref<Image> portraitPicture(const std::string &uid) {
  std::string path = themeImages()->getPortraitImagePathWithUID(uid);
  return path.empty() ? nullptr : Image::imageWithContentsOfFile(path);
}

Rect portraitFrame(const std::string &uid) { return themeImages()->getPortraitCGRectWithUID(uid); }

Value setting(const std::string &key) { return Settings::standard().get(key); }

// A picture turned by a multiple of 90 degrees (clockwise for positive degrees).
Ref<Image> rotatedPicture(const Ref<Image> &image, double degrees) {
  if (!image || !image->surface())
    return image;
  int quarter = (int(std::lround(degrees / 90)) % 4 + 4) % 4;
  int pw = image->pixelWidth(), ph = image->pixelHeight();
  int ow = quarter % 2 ? ph : pw, oh = quarter % 2 ? pw : ph;
  cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, ow, oh);
  cairo_t *cr = cairo_create(s);
  cairo_translate(cr, ow / 2.0, oh / 2.0);
  cairo_rotate(cr, quarter * std::numbers::pi / 2);
  cairo_translate(cr, -pw / 2.0, -ph / 2.0);
  cairo_set_source_surface(cr, image->surface(), 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  Ref<Image> out = Image::imageWithSurface(s, image->scale());
  cairo_surface_destroy(s);
  if (out)
    out->setName(image->name());
  return out;
}

// A boolean state carried by a notification, or none.
std::optional<bool> notifiedState(const Notification &n) {
  if (n.userInfo.isNumber())
    return n.userInfo.boolValue();
  if (n.userInfo.isDictionary() && n.userInfo.get("state").isNumber())
    return n.userInfo.get("state").boolValue();
  return std::nullopt;
}

void showTheme(const Ref<ImageView> &v, const std::string &uid) {
  v->setFrame(portraitFrame(uid));
  v->setImage(portraitPicture(uid));
}

} // namespace

MainViewController::~MainViewController() {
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

  ipodMusicPlayer_ = VolumePlayer::defaultVolumePlayer()->getVolumePlayer();

  createCommonThemeView();
  makeUpCommonThemeView();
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
  installObservers();
}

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
  if (!setting("globalChangeSound").boolValue())
    detachNewThread([] { DetailSet::changeLocalNotificationDefaultSound(); }, "notification sound");

  nc.addObserver(this, "RemoteControlStateNotification",
                 forward(&MainViewController::notificationAirPlayRemoteControlSetting));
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

void MainViewController::createCommonThemeView() {
  auto root = view();
  auto addImageView = [&root](Ref<ImageView> &v) {
    if (!v) {
      v = make<ImageView>();
      v->initWithFrame(Rect{});
      root->addSubview(v);
    }
  };
  auto addButton = [&](Ref<Button> &b, const std::string &selector,
                       void (MainViewController::*action)(const Ref<Object> &)) {
    if (!b) {
      b = makeButton(selector, action);
      root->addSubview(b);
    }
  };
  addImageView(backImgView_);
  addButton(alarmBtn_, "alarmBtnPressed:", &MainViewController::alarmBtnPressed);
  addImageView(alarmOnImgView_);
  addButton(radioBtn_, "radioBtnPressed:", &MainViewController::radioBtnPressed);
  addImageView(radioOnImgView_);
  addButton(sleepBtn_, "sleepBtnPressed:", &MainViewController::sleepBtnPressed);
  addImageView(sleepOnImgView_);
  addButton(powerBtn_, "powerBtnPressed:", &MainViewController::powerBtnPressed);
  if (!marqueeTextView_) {
    marqueeTextView_ = make<CMarqueeTextView>();
    marqueeTextView_->initWithFrame_viewStyle(portraitFrame("text_background"), 1);
    root->addSubview(marqueeTextView_);
  }
  addButton(channelBtn_, "channelBtnPressed:", &MainViewController::channelBtnPressed);
  if (!settingBtn_) {
    settingBtn_ = makeButton("settingBtnPressed:", &MainViewController::settingBtnPressed);
    settingBtn_->setShowsTouchWhenHighlighted(true);
    root->addSubview(settingBtn_);
  }
  if (!brightView_) {
    brightView_ = make<View>();
    brightView_->initWithFrame(Screen::mainScreen()->applicationFrame());
    brightView_->setUserInteractionEnabled(false);
    brightView_->setBackgroundColor(Color::clear());
  }
  if (!captureImgView_) {
    captureImgView_ = make<ImageView>();
    captureImgView_->initWithFrame(Rect{});
  }
}

void MainViewController::makeUpCommonThemeView() {
  showTheme(backImgView_, "background");
  backImgView_->setUserInteractionEnabled(true);

  auto setButton = [](const Ref<Button> &b, const std::string &frameUID, const std::string &normal) {
    b->setFrame(portraitFrame(frameUID));
    b->setImage_forState(portraitPicture(normal), ControlStateNormal);
  };
  setButton(settingBtn_, "btn_setting", "btn_setting");
  setButton(channelBtn_, "btn_channel", "btn_channel");

  // The radio and sleep buttons and their lights show the alarm button's pictures.
  auto alarmOff = portraitPicture("btn_alarm"), alarmOn = portraitPicture("btn_alarm_on");
  auto light = portraitPicture("img_alarm_on");
  for (auto [button, uid] :
       {std::pair{alarmBtn_, "btn_alarm"}, {radioBtn_, "btn_radio"}, {sleepBtn_, "btn_sleep"}}) {
    button->setFrame(portraitFrame(uid));
    button->setImage_forState(alarmOff, ControlStateNormal);
    button->setImage_forState(alarmOn, ControlStateSelected);
  }
  for (auto [lightView, uid] : {std::pair{alarmOnImgView_, "img_alarm_on"},
                                {radioOnImgView_, "img_radio_on"},
                                {sleepOnImgView_, "img_sleep_on"}}) {
    lightView->setFrame(portraitFrame(uid));
    lightView->setImage(light);
  }
  bool alarmsOn = AlarmManager::checkGlobalAlarmState();
  alarmBtn_->setSelected(alarmsOn);
  alarmOnImgView_->setHidden(!alarmsOn);
  radioOnImgView_->setHidden(true);
  sleepOnImgView_->setHidden(true);

  powerBtn_->setFrame(portraitFrame("btn_power"));
  powerBtn_->setImage_forState(portraitPicture("btn_power_on"), ControlStateNormal);
  powerBtn_->setImage_forState(portraitPicture("btn_power"), ControlStateHighlighted);

  marqueeTextView_->setFrame(portraitFrame("text_background"));
  marqueeTextView_->setInterfaceOrientation(int(interfaceOrientation()));
}

Ref<Slider> MainViewController::makeUprightSlider(const std::string &positionUID, const std::string &selector,
                                                  void (MainViewController::*action)(const Ref<Slider> &)) {
  auto thumbPicture = portraitPicture("slide_volume");
  auto slider = make<Slider>();
  slider->initWithFrame(Rect{});
  slider->setBackgroundColor(Color::clear());
  slider->setThumbImage_forState(rotatedPicture(thumbPicture, 90), ControlStateNormal);
  auto track = Image::imageNamed("images/common/transparent.png");
  slider->setMinimumTrackImage_forState(track, ControlStateNormal);
  slider->setMaximumTrackImage_forState(track, ControlStateNormal);
  slider->setMinimumValue(0);
  slider->setMaximumValue(1);
  Weak<MainViewController> weak = self<MainViewController>();
  slider->addTarget(
      self<MainViewController>(), selector,
      [weak, action](const Ref<Object> &sender) {
        if (auto me = weak.lock())
          ((*me).*action)(std::dynamic_pointer_cast<Slider>(sender));
      },
      ControlEventValueChanged);
  view()->addSubview(slider);
  // Turned to stand upright, minimum at the bottom, in the frame (origin of the theme's slider
  // element, thumb width x 133): the unturned slider is 133 long and one thumb high.
  slider->setTransform(AffineTransform::makeRotation(-std::numbers::pi / 2));
  Rect at = portraitFrame(positionUID);
  double thumbWidth = thumbPicture ? thumbPicture->size().width : 0;
  slider->setBounds(Rect{{0, 0}, {kUprightSliderLength, thumbWidth}});
  slider->setCenter({at.origin.x + thumbWidth / 2, at.origin.y + kUprightSliderLength / 2});
  return slider;
}

void MainViewController::createFirstThemeView() {
  if (!th01_VolumeControl_)
    th01_VolumeControl_ =
        makeUprightSlider("slide_volume", "volumeChanged:", &MainViewController::volumeChanged);
  if (!th01_BrightControl_)
    th01_BrightControl_ = makeUprightSlider("slide_bright", "th02BrightControlSliderValueChange:",
                                            &MainViewController::th02BrightControlSliderValueChange);
  if (!th01_AnlogClock_) {
    th01_AnlogClock_ = make<AnalogClockView>();
    th01_AnlogClock_->initWithFrame_amPmGap(portraitFrame("analog_clock"), 26);
    th01_AnlogClock_->setMultipleTouchEnabled(true);
    view()->addSubview(th01_AnlogClock_);
  }
  if (!th01_YearFlip_) {
    th01_YearFlip_ = make<FlipClockView>();
    th01_YearFlip_->initWithFrame(portraitFrame("flip_clock"));
    view()->addSubview(th01_YearFlip_);
  }
  makeUpFirstThemeView();
}

void MainViewController::makeUpFirstThemeView() {
  float a = setting("mainBrightValue").floatValue();
  th01_BrightControl_->setValue(a == 0 ? 1.0 : double(0.8f - a));
  if (th01_VolumeControl_ && ipodMusicPlayer_)
    th01_VolumeControl_->setValue(ipodMusicPlayer_->volume());
  applyBrightness(a);
  addBrightOverlay();
}

void MainViewController::removeFirstThemeView() {
  for (Ref<Slider> *s : {&th01_VolumeControl_, &th01_BrightControl_}) {
    if (*s) {
      (*s)->removeFromSuperview();
      s->reset();
    }
  }
  if (th01_YearFlip_) {
    th01_YearFlip_->pauseFlipClock();
    th01_YearFlip_->removeFromSuperview();
    th01_YearFlip_.reset();
  }
  if (th01_AnlogClock_) {
    th01_AnlogClock_->pauseAnalogClock();
    th01_AnlogClock_->removeFromSuperview();
    th01_AnlogClock_.reset();
  }
}

void MainViewController::createSecondThemeView() {
  if (!th02_FilpClock_) {
    th02_FilpClock_ = make<FlipClock_Th02>();
    th02_FilpClock_->initWithFrame(portraitFrame("flip_clock"));
    th02_FilpClock_->setBackgroundColor(Color::clear());
    view()->addSubview(th02_FilpClock_);
  }
  if (!th02_BrightControl_) {
    th02_BrightControl_ = make<Slider>();
    th02_BrightControl_->initWithFrame(Rect{});
    view()->addSubview(th02_BrightControl_);
  }
  makeUpSecondThemeView();
}

void MainViewController::makeUpSecondThemeView() {
  auto slider = th02_BrightControl_;
  slider->setFrame(portraitFrame("slide_bright"));
  slider->setThumbImage_forState(portraitPicture("slide_bright"), ControlStateNormal);
  auto bar = portraitPicture("slide_brightbar");
  slider->setMinimumTrackImage_forState(bar, ControlStateNormal);
  slider->setMaximumTrackImage_forState(bar, ControlStateNormal);
  slider->setBackgroundColor(Color::clear());
  slider->removeTarget(this);
  Weak<MainViewController> weak = self<MainViewController>();
  slider->addTarget(
      self<MainViewController>(), "th02BrightControlSliderValueChange:",
      [weak](const Ref<Object> &s) {
        if (auto me = weak.lock())
          me->th02BrightControlSliderValueChange(std::dynamic_pointer_cast<Slider>(s));
      },
      ControlEventValueChanged);
  slider->setMinimumValue(0);
  slider->setMaximumValue(1);
  float a = setting("mainBrightValue").floatValue();
  slider->setValue(double(0.8f - a));
  applyBrightness(a);
  addBrightOverlay();
}

void MainViewController::removeSecondThemeView() {
  if (th02_FilpClock_) {
    // The running timer holds the face; stop it before letting the face go.
    th02_FilpClock_->pauseFlipClock();
    th02_FilpClock_->removeFromSuperview();
    th02_FilpClock_.reset();
  }
  if (th02_BrightControl_) {
    th02_BrightControl_->removeFromSuperview();
    th02_BrightControl_.reset();
  }
}

void MainViewController::removeThemeViewsOfIndex(unsigned index) {
  if (index == 1)
    removeFirstThemeView();
  else if (index == 2)
    removeSecondThemeView();
}

void MainViewController::applyBrightness(float alpha) {
  if (brightView_)
    brightView_->setBackgroundColor(Color::black().withAlpha(std::clamp(double(alpha), 0.0, 1.0)));
}

void MainViewController::addBrightOverlay() {
  if (!brightView_)
    return;
  if (brightView_->superview() != view())
    view()->addSubview(brightView_);
  view()->bringSubviewToFront(brightView_);
}

void MainViewController::animationOnBrightImageWithView_withState(const Ref<View> &v, bool hidden) {
  if (v)
    v->setHidden(hidden);
}

// ---- appearing ----

void MainViewController::viewWillAppear(bool animated) {
  ViewController::viewWillAppear(animated);
  view();
  if (setting("stateChangedThemeID").boolValue()) {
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
  if (brightView_)
    brightView_->setFrame(Screen::mainScreen()->applicationFrame());
  marqueeTextView_->registPlayDelegate();
  marqueeTextView_->accessControlChangeCenter();
  restartClocks();
}

void MainViewController::viewDidAppear(bool animated) {
  ViewController::viewDidAppear(animated);
  reloadViewWillAppearMethods();
  Weak<MainViewController> weak = self<MainViewController>();
  RunLoop::main().performAfter(0.1, self<MainViewController>(), "doUpdate", [weak] {
    if (auto me = weak.lock())
      me->doUpdate();
  });
}

void MainViewController::viewWillDisappear(bool animated) {
  ViewController::viewWillDisappear(animated);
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
    if (!ActivityOverlay::isShown(view()))
      ActivityOverlay::showInView(view(), "Update...");
    UpdateSyncLarkwave::updateBeforeVersionLarkwave(view());
    reloadViewWillAppearMethods();
    return;
  }
  Settings::standard().set("updateState", true);
}

// ---- unloading ----

void MainViewController::removeCommonViews() {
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
  callDetector_.reset();
  removeNotificationCenter();
}

void MainViewController::removeNotificationCenter() {
  NotificationCenter::defaultCenter().removeObserver(this);
}

// ---- the channel button and the settings tabs ----

void MainViewController::channelBtnPressed(const Ref<Object> &) {
  clickWithEvent("main-channel");
  if (!Connection::checkConnectInternet())
    return;
  if (setting("wifiOnly").boolValue() && !Connection::canConnectViaWifi()) {
    showWifiOnlyAlert();
    return;
  }
  if (!setting("radioGuideMsgState").boolValue()) {
    doInitRadioGuideMessage(kChannelGuideAlertTag);
    return;
  }
  auto favorites = make<RadioViewController>();
  favorites->init();
  if (auto nav = navigationController())
    nav->pushViewController_animated(favorites, true);
}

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
  for (const Tab &t : {Tab{alarms, "ALARMSET_TITLE", 1}, Tab{timer, "SLEEPTIMER_TITLE", 2},
                       Tab{more, "ALARMCONFIG_TITLE", 3}}) {
    auto nav = make<NavigationController>();
    nav->initWithRootViewController(t.root);
    nav->navigationBar()->setBarStyle(BarStyle::Black);
    auto item = make<TabBarItem>();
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
  outer->setNavigationBarHidden(true);
  outer->setModalTransitionStyle(ModalTransitionStyle::FlipHorizontal);
  // Presented by the screen itself, so that accessLoadingSuperview and dismissModalViewPressed:
  // find the tabs as the screen's presented controller.
  presentModalViewController_animated(outer, true);
  isWifiOnlyOn_ = false;
}

void MainViewController::tabBarController_didSelectViewController(const Ref<TabBarController> &,
                                                                  const Ref<ViewController> &) {
  EffectSoundPlayer::sharedEffectSoundPlayer()->clickSoundPlayer();
}

void MainViewController::dismissModalViewPressed(bool animated) {
  if (modalViewController())
    dismissModalViewControllerAnimated(animated);
  // Closed while the device is held sideways: black for a moment, then the landscape clock.
  auto o = Device::current().orientation();
  if (o != DeviceOrientation::LandscapeLeft && o != DeviceOrientation::LandscapeRight)
    return;
  if (brightView_)
    brightView_->setBackgroundColor(Color::black());
  // The turn the closing brings does not show the landscape clock before the pause is over.
  landscapeAfterSettingsPending_ = true;
  Weak<MainViewController> weak = self<MainViewController>();
  RunLoop::main().performAfter(kLandscapeAfterSettingsDelay, self<MainViewController>(),
                               "showLandscapeModalViewController", [weak] {
                                 if (auto me = weak.lock())
                                   me->showLandscapeModalViewController();
                               });
}

void MainViewController::showLandscapeModalViewController() {
  landscapeAfterSettingsPending_ = false;
  showMainLandscapeView();
  applyBrightness(setting("mainBrightValue").floatValue());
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

// ---- players, timer, volume, brightness ----

void MainViewController::doRadioBtnStateWithNotification(const Notification &n) {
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

void MainViewController::volumeControlMainVolume() {
  if (ipodMusicPlayer_)
    volumeChangeWithValue(ipodMusicPlayer_->volume());
}

void MainViewController::volumeControlFromSession(const Notification &n) {
  if (n.userInfo.isNumber())
    volumeChangeWithValue(n.userInfo.floatValue());
}

void MainViewController::volumeChangeWithValue(float value) {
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
  float b = brightnessForSliderValue(float(slider->value()));
  applyBrightness(b);
  Settings::standard().set("mainBrightValue", b);
}

void MainViewController::sliderControlWithUpdateValue_withSeperator(float value,
                                                                    const std::string &seperator) {
  if (seperator == "volume") {
    if (ipodMusicPlayer_)
      ipodMusicPlayer_->setVolume(value);
  } else if (seperator == "bright") {
    float b = std::max(0.0f, brightnessForSliderValue(value));
    applyBrightness(b);
    Settings::standard().set("mainBrightValue", b);
  }
}

// ---- the alarm, radio, sleep and power buttons ----

void MainViewController::clickWithEvent(const char *event) {
  EffectSoundPlayer::sharedEffectSoundPlayer()->clickSoundPlayer();
  if (event)
    UsageAnalytics::logEvent(event);
}

void MainViewController::setButtonSelected(const Ref<Button> &button, const Ref<ImageView> &light,
                                           bool selected) {
  if (!button)
    return;
  button->setSelected(selected);
  animationOnBrightImageWithView_withState(light, !selected);
}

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
    return;
  }
  doChangeAlarmButtonState();
}

void MainViewController::doChangeAlarmButtonState() {
  bool state = !(alarmBtn_ && alarmBtn_->isSelected());
  long code = AlarmManager::doChangeAlarmStateWithMainButton(state);
  if (code == 0) {
    showAlert(0, "HOME_ALERTVIEW_NO_ALARM_TITLE", "HOME_ALERTVIEW_NO_ALARM_MESSAGE",
              "HOME_ALERTVIEW_NO_ALARM_BUTTON_OK", "");
    return;
  }
  AlarmManager::saveToGlobalAlarmState(state);
  if (code == 1 || code == 2)
    DataManager::updateAllAlarmState(state);
  AlarmManager::doRenewalLocalNotificationWithIndex(code);
  setButtonSelected(alarmBtn_, alarmOnImgView_, state);
  auto alarms = AlarmManager::sharedAlarmManager();
  performOnMainThread([alarms] { alarms->startAlarmManager(); }, true);
}

void MainViewController::radioBtnPressed(const Ref<Object> &) {
  // A press while the sleep button is held down is no press at all.
  if (sleepBtn_ && sleepBtn_->isHighlighted())
    return;
  clickWithEvent("main-radio");
  if (!Connection::checkConnectInternet())
    return;
  if (!setting("radioGuideMsgState").boolValue()) {
    doInitRadioGuideMessage(kRadioGuideAlertTag);
    return;
  }
  auto radio = RadioPlayer::sharedRadioPlayer();
  if (radioBtn_ && radioBtn_->isSelected()) {
    if (radio->checkRadioPlayingState())
      radio->stopRadioPlayStreamer();
    return;
  }
  if (setting("wifiOnly").boolValue() && !Connection::canConnectViaWifi()) {
    showWifiOnlyAlert();
    return;
  }
  TimerManager::sharedTimerManager()->stopTimerManager();
  radio->searchLastPlayedURL(view());
}

void MainViewController::sleepBtnPressed(const Ref<Object> &) {
  // A press while the radio button is held down is no press at all.
  if (radioBtn_ && radioBtn_->isHighlighted())
    return;
  clickWithEvent("main-sleeptimer");
  auto timer = TimerManager::sharedTimerManager();
  timer->setTimerManagerDelegate(self<MainViewController>());
  // Queued on the main run loop: the radio below stops before the timer's own sound starts.
  if (!(sleepBtn_ && sleepBtn_->isSelected())) {
    timer->timerOnView(view());
    RunLoop::main().post([timer] { timer->startTimerManager(); });
  } else {
    timer->setTimerManagerDelegate(nullptr);
    RunLoop::main().post([timer] { timer->stopTimerManager(); });
  }
  SoundPlayerManager::doTimerButtonManager();
  if (radioBtn_ && radioBtn_->isSelected())
    setButtonSelected(radioBtn_, radioOnImgView_, false);
}

void MainViewController::powerBtnPressed(const Ref<Object> &) {
  clickWithEvent(nullptr);
  if (powerBtn_)
    powerBtn_->setHighlighted(!powerBtn_->isHighlighted());
  showTerminateAlert();
}

void MainViewController::showTerminateAlert() {
  for (const auto &shown : AlertView::visibleAlerts())
    if (shown->tag() == kPowerAlertTag)
      return;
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
    channelBtnPressed(channelBtn_);
    break;
  default:
    break;
  }
}

// ---- switching off ----

void MainViewController::showOffAnimationCaptureImageView_iPhone() {
  auto picture = XRProjectSetting::xrCommonCaptureView(view());
  if (!captureImgView_) {
    captureImgView_ = make<ImageView>();
    captureImgView_->initWithFrame(Rect{});
  }
  Size size = picture ? picture->size() : Size{};
  captureImgView_->setFrame(Rect{{0, 0}, size});
  captureImgView_->setImage(picture);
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
  view()->addSubview(black);
  view()->bringSubviewToFront(captureImgView_);

  auto capture = captureImgView_;
  Weak<MainViewController> weak = self<MainViewController>();
  // A line across the middle, then a dot in the centre.
  View::animateWithDuration(
      0.5,
      [capture, w, h] {
        capture->setFrame(Rect{{0, std::floor(h * 0.5)}, {w, 1}});
      },
      [weak, capture, w](bool) {
        View::animateWithDuration(
            0.5,
            [capture, w] {
              Rect f = capture->frame();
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
  if (screenOffSaved_)
    return;
  screenOffSaved_ = true;
  SoundPlayerManager::stopOtherSoundPlayer();
  AlarmLocalNotification::saveScheduledLocalNotification();
}

void MainViewController::endAfterTheSave() {
  saveBeforeTheEnd();
  BaseCommon::forceApplicationTerminate();
}

// ---- remote-control mode ----

void MainViewController::notificationAirPlayRemoteControlSetting(const Notification &n) {
  auto state = notifiedState(n);
  accessAirPlayRemoteControlWithState(state.value_or(false));
}

void MainViewController::accessAirPlayRemoteControlWithState(bool state) {
  if (state)
    doTurnOnAirPlayRemoteControl();
  else
    doTurnOffAirPlayRemoteControl();
}

void MainViewController::doTurnOnAirPlayRemoteControl() {
  if (!RemoteControlTower::isRemoteControlOn())
    return;
  RemoteControlTower::doChangeRemoteControlWithState(true);
  if (alarmBtn_->isSelected() || AlarmManager::doCheckGlobalAlarmState()) {
    // Only alarms that are really on are remembered to come back on: the button's look alone
    // (the global switch on while every alarm is off, as at launch) would switch every alarm
    // on when the mode ends.
    if (AlarmManager::doCheckGlobalAlarmState())
      Settings::standard().set("alarmOffAsRemoteControl", true);
    RemoteControlTower::doChangeAlarmWithState(false);
  }
  RemoteControlTower::doChangeNoSoundWithState(false);
}

void MainViewController::doTurnOffAirPlayRemoteControl() { turnOffRemoteControlAndRestoreAlarms(); }

bool MainViewController::turnOffRemoteControlAndRestoreAlarms() {
  RemoteControlTower::doChangeRemoteControlWithState(false);
  bool restored = setting("alarmOffAsRemoteControl").boolValue();
  if (restored) {
    RemoteControlTower::doChangeAlarmWithState(true);
    Settings::standard().set("alarmOffAsRemoteControl", false);
  }
  RemoteControlTower::doChangeNoSoundWithState(true);
  return restored;
}

void MainViewController::doTurnOffAirPlayRemoteControlFromAlertView() {
  RemoteControlTower::doChangeRemoteControlModeWithState(false);
  turnOffRemoteControlAndRestoreAlarms();
  // Making notifications never cancels first: the enabled alarms lose theirs before they are
  // made once more, so each keeps exactly one set.
  AlarmManager::doRenewalLocalNotificationWithIndex(4);
  if (RemoteControlTower::doChangeAlarmBtnAsRemteControlWithAlarmBtnState(true) == 0)
    return;
  setButtonSelected(alarmBtn_, alarmOnImgView_, true);
  auto alarms = AlarmManager::sharedAlarmManager();
  performOnMainThread([alarms] { alarms->startAlarmManager(); }, true);
}

// ---- phone calls ----

void MainViewController::callCenterValueChange(const Notification &n) {
  // On the call-event thread: what the radio does is decided and done on the main thread.
  std::string state = n.userInfo.get("callState").stringValue();
  Weak<MainViewController> weak = self<MainViewController>();
  if (state == kCallStateIncoming) {
    performOnMainThread(
        [weak] {
          auto me = weak.lock();
          auto radio = RadioPlayer::sharedRadioPlayer();
          if (!me || !radio->checkRadioPlayingState())
            return;
          me->isCallIncoming_ = true;
          radio->stopRadioPlayStreamer();
        },
        true);
  } else if (state == kCallStateDisconnected) {
    performOnMainThread(
        [weak] {
          auto me = weak.lock();
          if (me && me->isCallIncoming_.exchange(false))
            me->callCenterTurnOnRadio();
        },
        true);
  }
}

void MainViewController::callCenterTurnOnRadio() {
  auto radio = RadioPlayer::sharedRadioPlayer();
  std::string url = strTrim(radio->strRadioURL());
  // The resume is a play like any other: it needs an address, the network, and Wi-Fi when the
  // radio may only play over Wi-Fi.
  if (url.empty()) {
    Log::line("MainViewController nothing to resume after the call");
  } else if (!Connection::checkConnectInternet()) {
    Log::line("MainViewController no network to resume the radio after the call");
  } else if (setting("wifiOnly").boolValue() && !Connection::canConnectViaWifi()) {
    showWifiOnlyAlert();
  } else if (strContains(url, "mms://")) {
    radio->doMMSPlayStreamer(url);
  } else {
    radio->playStreamer(url);
  }
  if (Application::shared().applicationState() != ApplicationState::Active) {
    auto alarms = AlarmManager::sharedAlarmManager();
    performOnMainThread([alarms] { alarms->startAlarmManager(); }, true);
  }
}

// ---- the landscape screen ----

bool MainViewController::shouldAutorotateToInterfaceOrientation(InterfaceOrientation o) {
  if (isLandscape(o) && !setting("globelNowAlarmState").boolValue() && !landscapeAfterSettingsPending_)
    showMainLandscapeView();
  return o == InterfaceOrientation::Portrait;
}

void MainViewController::showMainLandscapeView() {
  auto nav = navigationController();
  // Asked again while it shows (or while something else is presented), nothing more is shown.
  if (!nav || landscapeController_.lock() || nav->modalViewController() || modalViewController())
    return;
  auto landscape = make<MainLandscapeViewController>();
  landscape->initWithTextStyle_withSongTitle(marqueeTextView_ ? marqueeTextView_->textStyle() : 0,
                                             marqueeTextView_ ? marqueeTextView_->strSongTitle() : "");
  landscape->setModalDelegate(self<MainViewController>());
  landscapeController_ = landscape;
  nav->presentModalViewController_animated(landscape, false);
}

void MainViewController::dismissMainLandscapeViewControllerWithTextStyle(int textStyle) {
  if (setting("GLOBALProximityMonitoringEnabled").boolValue()) {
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
  if (textStyle == 1) {
    marqueeTextView_->accessResetLabelWithSongTitleText(marqueeTextView_->strSongTitle());
    marqueeTextView_->accessControlChangeSongTitle();
  } else if (textStyle == 0) {
    marqueeTextView_->accessControlChangeStation();
  }
}

void MainViewController::dismiss() {
  auto landscape = landscapeController_.lock();
  landscapeController_.reset();
  if (landscape && landscape->presentingViewController())
    landscape->dismissModalViewControllerAnimated(false);
}
