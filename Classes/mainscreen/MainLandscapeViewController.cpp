/*
 * Builds the landscape main screen from the current theme: a background, a bar with two buttons
 * and a running text, a clock for some themes, and a dimming cover on top. Loading the view
 * creates the parts, fills them with the theme's frames and pictures, and queues a short delayed
 * call that selects what the bar shows first. The buttons later switch the bar between station and
 * song title. When portrait is proposed, the bar's current style goes back to the delegate. The
 * clocks have to be stopped before they are let go.
 */
#include "Classes/mainscreen/MainLandscapeViewController.h"

#include "Classes/alarm/EffectSoundPlayer.h"
#include "Classes/mainscreen/AnalogClockView.h"
#include "Classes/mainscreen/CMarqueeTextView.h"
#include "Classes/mainscreen/FlipClockLand_Th02.h"
#include "Classes/more/themes/ThemeImageManager.h"
#include "Classes/more/themes/ThemeMethods.h"
#include "Platform/base/RunLoop.h"
#include "Platform/base/Settings.h"
#include "Platform/device/Application.h"
#include "Platform/ui/Button.h"
#include "Platform/ui/Image.h"
#include "Platform/ui/ImageView.h"
#include "Platform/ui/Screen.h"

#include <algorithm>

namespace {

// The bar's interface orientation on this screen (landscape right).
constexpr int kLandscapeOrientation = 3;

Ref<ThemeImageManager> themes() { return ThemeImageManager::defaultThemeImageManager(); }

Rect landscapeFrame(const std::string &uid) { return themes()->getLandscapeCGRectWithUID(uid); }

Ref<Image> landscapePicture(const std::string &uid) {
  std::string path = themes()->getLandscapeImagePathWithUID(uid);
  return path.empty() ? nullptr : Image::imageWithContentsOfFile(path);
}

} // namespace

MainLandscapeViewController::~MainLandscapeViewController() {
  RunLoop::main().cancelPreviousPerformRequests(this);
  // The running clock timers hold the faces; stop them so the faces go with the screen.
  if (flipClock_)
    flipClock_->cancelFlipTimer();
  if (analogClock_)
    analogClock_->pauseAnalogClock();
}

// Just stores the two values; the delayed call queued while the view loads reads them to choose
// the bar's first text. Style 0 stands for the station and 1 for the song title.
void MainLandscapeViewController::initWithTextStyle_withSongTitle(int textStyle,
                                                                  const std::string &songTitle) {
  init();
  marqueeTextStyle_ = textStyle;
  strSongTitle_ = songTitle;
}

// ---- building ----

void MainLandscapeViewController::viewDidLoad() {
  ViewController::viewDidLoad();
  setWantsFullScreenLayout(true);
  view()->setBackgroundColor(Color::black());
  createCommonThemeView();
  makeUpCommonThemeView();
  // Theme indexes other than 1 and 2 get the background and the bar but no clock.
  switch (ThemeMethods::currentThemeIndex()) {
  case 2:
    createSecondThemeView();
    break;
  case 1:
    createFirstThemeView();
    break;
  default:
    break;
  }
  // Added last, so that it lies over the clock and the bar and dims them too.
  createBrightView();
}

void MainLandscapeViewController::createCommonThemeView() {
  auto root = view();
  Weak<MainLandscapeViewController> weak = self<MainLandscapeViewController>();
  auto addButton = [&](Ref<Button> &b, const std::string &selector,
                       void (MainLandscapeViewController::*action)(const Ref<Object> &)) {
    if (b)
      return;
    b = Button::buttonWithType(ButtonType::Custom);
    b->setBackgroundColor(Color::clear());
    b->addTarget(
        self<MainLandscapeViewController>(), selector,
        [weak, action](const Ref<Object> &sender) {
          // The action holds the controller weakly: the controller keeps the button, and a strong
          // hold here would close a circle that keeps both alive.
          if (auto me = weak.lock())
            ((*me).*action)(sender);
        },
        ControlEventTouchUpInside);
    root->addSubview(b);
  };
  // Added before the buttons and the text so that it stays behind them.
  if (!bgImgView_) {
    bgImgView_ = make<ImageView>();
    bgImgView_->initWithFrame(Rect{});
    root->addSubview(bgImgView_);
  }
  addButton(btnStation_, "stationButtonPressed:", &MainLandscapeViewController::stationButtonPressed);
  addButton(btnTitle_, "titleButtonPressed:", &MainLandscapeViewController::titleButtonPressed);
  if (!marqueeTextView_) {
    marqueeTextView_ = make<CMarqueeTextView>();
    marqueeTextView_->initWithFrame_viewStyle(landscapeFrame("text_background"), 1);
    root->addSubview(marqueeTextView_);
  }
}

// Must run after createCommonThemeView, whose views it places and fills.
void MainLandscapeViewController::makeUpCommonThemeView() {
  bgImgView_->setFrame(landscapeFrame("background"));
  bgImgView_->setImage(landscapePicture("background"));
  for (auto [button, uid] :
       {std::pair{btnStation_, std::string("btn_station")}, {btnTitle_, std::string("btn_title")}}) {
    button->setFrame(landscapeFrame(uid));
    button->setImage_forState(landscapePicture(uid), ControlStateNormal);
    button->setImage_forState(landscapePicture(uid + "_on"), ControlStateSelected);
  }
  marqueeTextView_->setInterfaceOrientation(kLandscapeOrientation);
  marqueeTextView_->setFrame(landscapeFrame("text_background"));
  marqueeTextView_->registPlayDelegate();
  Weak<MainLandscapeViewController> weak = self<MainLandscapeViewController>();
  // The controller is the key under which its destructor cancels this call.
  RunLoop::main().performAfter(0.1, self<MainLandscapeViewController>(), "marqueeBtnController", [weak] {
    if (auto me = weak.lock())
      me->marqueeBtnController();
  });
}

void MainLandscapeViewController::createSecondThemeView() {
  if (flipClock_)
    return;
  flipClock_ = make<FlipClockLand_Th02>();
  flipClock_->initWithFrame(landscapeFrame("flip_clock"));
  view()->addSubview(flipClock_);
}

void MainLandscapeViewController::createFirstThemeView() {
  if (analogClock_)
    return;
  analogClock_ = make<AnalogClockView>();
  analogClock_->initWithFrame_amPmGap(landscapeFrame("analog_clock"), 30);
  analogClock_->setMultipleTouchEnabled(true);
  analogClock_->setBackgroundColor(Color::clear());
  view()->addSubview(analogClock_);
}

void MainLandscapeViewController::createBrightView() {
  if (!brightView_) {
    // The whole landscape screen: the device's screen turned on its side.
    Size screen = Screen::mainScreen()->bounds().size;
    brightView_ = make<View>();
    // Width and height change places: a screen of 320 by 480 gives a cover of 480 by 320.
    brightView_->initWithFrame(Rect{{0, 0}, {screen.height, screen.width}});
    // The cover lies over the whole screen, so touches have to pass through it to reach the
    // buttons.
    brightView_->setUserInteractionEnabled(false);
    view()->addSubview(brightView_);
  }
  // The setting is read on each call while the view is made once, so a repeated call just updates
  // the dimming. The value is the opacity of the black: 0.4 is used as it is, -0.2 becomes 0 and
  // 1.3 becomes 1.
  float alpha = Settings::standard().get("mainBrightValue").floatValue();
  // A stored value below 0 (the slider at its top) draws as no dimming.
  brightView_->setBackgroundColor(Color::black().withAlpha(std::clamp(double(alpha), 0.0, 1.0)));
}

// ---- the bar's two buttons ----

void MainLandscapeViewController::marqueeBtnController() {
  // Any other style leaves both buttons unselected and the bar's text untouched.
  if (marqueeTextStyle_ == 0)
    showStationInBar();
  else if (marqueeTextStyle_ == 1)
    showSongTitleInBar();
}

void MainLandscapeViewController::stationButtonPressed(const Ref<Object> &) {
  EffectSoundPlayer::sharedEffectSoundPlayer()->clickSoundPlayer();
  showStationInBar();
}

void MainLandscapeViewController::titleButtonPressed(const Ref<Object> &) {
  EffectSoundPlayer::sharedEffectSoundPlayer()->clickSoundPlayer();
  showSongTitleInBar();
}

void MainLandscapeViewController::showStationInBar() {
  btnStation_->setSelected(true);
  btnTitle_->setSelected(false);
  marqueeTextView_->accessControlChangeStation();
}

void MainLandscapeViewController::showSongTitleInBar() {
  btnTitle_->setSelected(true);
  btnStation_->setSelected(false);
  // The title is handed over before the bar switches, so that the bar already has its text when it
  // changes.
  marqueeTextView_->accessResetLabelWithSongTitleText(strSongTitle_);
  marqueeTextView_->accessControlChangeSongTitle();
}

// ---- turning and appearing ----

bool MainLandscapeViewController::shouldAutorotateToInterfaceOrientation(InterfaceOrientation o) {
  // The question about turning doubles as the signal to leave: when portrait is proposed, the
  // delegate's dismiss method receives the bar's current style. The question can come more than
  // once, so handedBack_ is set before the other calls and lets the hand-over happen only once.
  if (isPortrait(o) && !handedBack_) {
    handedBack_ = true;
    marqueeTextView_->removePlayDelegate();
    if (auto d = modalDelegate())
      d->dismissMainLandscapeViewControllerWithTextStyle(marqueeTextView_->textStyle());
  }
  return isLandscape(o);
}

void MainLandscapeViewController::viewDidAppear(bool animated) {
  ViewController::viewDidAppear(animated);
  // The proximity sensor works only with the status bar standing upright.
  if (Settings::standard().get("GLOBALProximityMonitoringEnabled").boolValue())
    Application::shared().setStatusBarOrientation(int(InterfaceOrientation::Portrait), false);
}

void MainLandscapeViewController::viewWillDisappear(bool animated) {
  ViewController::viewWillDisappear(animated);
  if (flipClock_)
    flipClock_->pauseFlipClock();
}

// Starts the flip clock again after viewWillDisappear or pauseClocks has paused it; under a theme
// without one it does nothing.
void MainLandscapeViewController::refreshFlipClock() {
  if (flipClock_)
    flipClock_->restartFlipClock();
}

void MainLandscapeViewController::pauseClocks() {
  if (flipClock_)
    flipClock_->pauseFlipClock();
  if (analogClock_)
    analogClock_->pauseAnalogClock();
}

// Every member is cleared at the end because the create methods skip a part whose member is still
// set; one left over would be missing from the newly loaded view.
void MainLandscapeViewController::viewDidUnload() {
  ViewController::viewDidUnload();
  // The clocks stop while the members still point to them; after the resets their timers could no
  // longer be reached from here.
  pauseClocks();
  // Asking for the view when none is loaded would load one just to empty it.
  if (isViewLoaded()) {
    // The loop walks a copy, because each removal changes the view's own list.
    auto subviews = view()->subviews();
    for (const auto &v : subviews)
      v->removeFromSuperview();
  }
  // A view loaded again builds them anew.
  flipClock_.reset();
  analogClock_.reset();
  bgImgView_.reset();
  btnTitle_.reset();
  btnStation_.reset();
  marqueeTextView_.reset();
  brightView_.reset();
}
