// The main screen's themes: the views of the theme in use, made, fitted to its pictures and taken down.
#include "Classes/mainscreen/MainViewController.h"

#include "Classes/alarm/AlarmManager.h"
#include "Classes/alarm/TimerManager.h"
#include "Classes/alarm/TimerViewController.h"
#include "Classes/alarm/VolumePlayer.h"
#include "Classes/core/BaseCommon.h"
#include "Classes/core/LarkwaveAppDelegate.h"
#include "Classes/core/UpdateSyncLarkwave.h"
#include "Classes/mainscreen/AnalogClockView.h"
#include "Classes/mainscreen/CMarqueeTextView.h"
#include "Classes/mainscreen/FlipClockView.h"
#include "Classes/mainscreen/FlipClock_Th02.h"
#include "Classes/more/MoreViewController.h"
#include "Classes/more/themes/ThemeImageManager.h"
#include "Classes/radio/RadioPlayer.h"
#include "Classes/settings/AlarmViewController.h"
#include "Classes/settings/SettingsAppearance.h"
#include "Platform/base/Localization.h"
#include "Platform/base/Log.h"
#include "Platform/base/NotificationCenter.h"
#include "Platform/base/RunLoop.h"
#include "Platform/base/Settings.h"
#include "Platform/base/StringUtil.h"
#include "Platform/device/Application.h"
#include "Platform/device/CallCenter.h"
#include "Platform/device/UserServiceManager.h"
#include "Platform/ui/Button.h"
#include "Platform/ui/Image.h"
#include "Platform/ui/ImageView.h"
#include "Platform/ui/NavigationBar.h"
#include "Platform/ui/Screen.h"
#include "Platform/ui/Slider.h"
#include "Platform/ui/TabBarController.h"
#include "Platform/ui/View.h"
#include "Platform/ui/Window.h"
#include "XRProjectSetting/Components/XRProjectSetting.h"

#include <cairo.h>
#include <numbers>

#include <algorithm>

namespace {

// The theme-one sliders stand 133 points tall.
constexpr double kUprightSliderLength = 133;

Ref<ThemeImageManager> themeImages() { return ThemeImageManager::defaultThemeImageManager(); }

Ref<Image> portraitPicture(const std::string &uid) {
  std::string path = themeImages()->getPortraitImagePathWithUID(uid);
  // A theme without this picture gives null, which the callers hand on as the image;
  // makeUprightSlider checks for it before asking for a size.
  return path.empty() ? nullptr : Image::imageWithContentsOfFile(path);
}

Rect portraitFrame(const std::string &uid) { return themeImages()->getPortraitCGRectWithUID(uid); }

// A picture turned by a multiple of 90 degrees (clockwise for positive degrees).
Ref<Image> rotatedPicture(const Ref<Image> &image, double degrees) {
  if (!image || !image->surface())
    return image;
  // Brings any angle to 0 to 3 clockwise quarter turns. The added 4 is for negative angles, whose
  // remainder is negative in C++: -90 gives -1, then 3, and 450 gives 5, then 1.
  int quarter = (int(std::lround(degrees / 90)) % 4 + 4) % 4;
  int pw = image->pixelWidth(), ph = image->pixelHeight();
  // An odd number of quarter turns swaps the sides: a 40 x 20 picture needs a 20 x 40 surface.
  int ow = quarter % 2 ? ph : pw, oh = quarter % 2 ? pw : ph;
  cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, ow, oh);
  cairo_t *cr = cairo_create(s);
  // Cairo applies these to the picture from the last to the first: its centre goes to the origin,
  // it is turned there, and it is moved to the centre of the new surface. For 40 x 20 and one
  // quarter turn, the corner (0, 0) becomes (-20, -10), then (10, -20), then (20, 0): top left has
  // become top right.
  cairo_translate(cr, ow / 2.0, oh / 2.0);
  cairo_rotate(cr, quarter * std::numbers::pi / 2);
  cairo_translate(cr, -pw / 2.0, -ph / 2.0);
  cairo_set_source_surface(cr, image->surface(), 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  // The scale is carried over with the pixels, so the picture keeps its size in points, apart from
  // the swapped sides.
  Ref<Image> out = Image::imageWithSurface(s, image->scale());
  cairo_surface_destroy(s);
  if (out)
    out->setName(image->name());
  return out;
}

void showTheme(const Ref<ImageView> &v, const std::string &uid) {
  v->setFrame(portraitFrame(uid));
  v->setImage(portraitPicture(uid));
}

} // namespace

// Makes only the views that are still missing, so it can run again without doubling any. The order
// of adding is the stacking order: the background comes first, and each light lies over its
// button. Pictures and most frames come from makeUpCommonThemeView, which uses these views without
// checking them and so must run after this.
void MainViewController::createCommonThemeView() {
  auto root = view();
  // Takes the member by reference, so that the new view is stored in the member itself and the
  // next call finds it.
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
  // Made here but not yet added to the screen: addBrightOverlay does that once the theme's own
  // views are in place, as the overlay has to lie above them.
  if (!brightView_) {
    brightView_ = make<View>();
    brightView_->initWithFrame(Screen::mainScreen()->applicationFrame());
    // The overlay covers the whole screen, so it must let touches through to the buttons and
    // sliders beneath.
    brightView_->setUserInteractionEnabled(false);
    brightView_->setBackgroundColor(Color::clear());
  }
  if (!captureImgView_) {
    captureImgView_ = make<ImageView>();
    captureImgView_->initWithFrame(Rect{});
  }
}

// Dresses the views that exist already, so it can be run again to fit them to another theme's
// frames and pictures without making new ones.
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
  // The button and its light take the state from the alarm manager, not from what they showed
  // before.
  bool alarmsOn = AlarmManager::checkGlobalAlarmState();
  alarmBtn_->setSelected(alarmsOn);
  alarmOnImgView_->setHidden(!alarmsOn);
  // These two lights go dark on each run, even if the radio or the sleep timer is on; whatever
  // lights them has to come afterwards.
  radioOnImgView_->setHidden(true);
  sleepOnImgView_->setHidden(true);

  powerBtn_->setFrame(portraitFrame("btn_power"));
  powerBtn_->setImage_forState(portraitPicture("btn_power_on"), ControlStateNormal);
  powerBtn_->setImage_forState(portraitPicture("btn_power"), ControlStateHighlighted);

  marqueeTextView_->setFrame(portraitFrame("text_background"));
  marqueeTextView_->setInterfaceOrientation(int(interfaceOrientation()));
}

// Builds the slider lying down, turns it and adds it to the screen. positionUID gives only the
// place; the thumb is the volume picture for both sliders. Values run from 0 to 1, and changes go
// to the given action.
Ref<Slider> MainViewController::makeUprightSlider(const std::string &positionUID, const std::string &selector,
                                                  void (MainViewController::*action)(const Ref<Slider> &)) {
  auto thumbPicture = portraitPicture("slide_volume");
  auto slider = make<Slider>();
  slider->initWithFrame(Rect{});
  slider->setBackgroundColor(Color::clear());
  // The slider is turned a quarter anticlockwise below, and its thumb with it. Turning the picture
  // clockwise first makes it come out upright.
  slider->setThumbImage_forState(rotatedPicture(thumbPicture, 90), ControlStateNormal);
  // A see-through track on both sides of the thumb leaves only the thumb to be seen.
  auto track = Image::imageNamed("images/common/transparent.png");
  slider->setMinimumTrackImage_forState(track, ControlStateNormal);
  slider->setMaximumTrackImage_forState(track, ControlStateNormal);
  slider->setMinimumValue(0);
  slider->setMaximumValue(1);
  // The screen holds the slider, so a strong reference in the handler would let the two keep each
  // other alive.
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
  // Without a picture the width is 0, and the slider's centre then lies right on the left edge of
  // the frame.
  double thumbWidth = thumbPicture ? thumbPicture->size().width : 0;
  // Bounds and centre are set instead of the frame, because a frame is no longer a plain measure
  // once a view is turned. With the theme's origin at (20, 100) and a thumb 30 wide, the bounds
  // are 133 x 30 and the centre is (35, 166.5), so the turned slider covers x 20 to 50 and y 100
  // to 233.
  slider->setBounds(Rect{{0, 0}, {kUprightSliderLength, thumbWidth}});
  slider->setCenter({at.origin.x + thumbWidth / 2, at.origin.y + kUprightSliderLength / 2});
  return slider;
}

// Adds what is missing of the first theme on top of the common views, which should be there
// already: the overlay that makeUpFirstThemeView raises at the end is made in
// createCommonThemeView.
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
  float a = Settings::standard().get("mainBrightValue").floatValue();
  // The setting holds the darkness of the overlay, and the slider runs the other way: a stored 0.3
  // puts it at 0.5, and 0.8 at the bottom. A stored 0 is taken by itself, since the subtraction
  // would stop at 0.8 and not at the top.
  th01_BrightControl_->setValue(a == 0 ? 1.0 : double(0.8f - a));
  // The volume is read from the music player; while there is none, the slider stays where it is.
  if (th01_VolumeControl_ && ipodMusicPlayer_)
    th01_VolumeControl_->setValue(ipodMusicPlayer_->volume());
  applyBrightness(a);
  // Comes last, since views added after the overlay would lie above it and not be dimmed.
  addBrightOverlay();
}

void MainViewController::removeFirstThemeView() {
  // Goes through pointers to the members, so that the reset empties the members and not copies.
  // createFirstThemeView makes a view only where the member is empty.
  for (Ref<Slider> *s : {&th01_VolumeControl_, &th01_BrightControl_}) {
    if (*s) {
      (*s)->removeFromSuperview();
      s->reset();
    }
  }
  if (th01_YearFlip_) {
    // The clock is stopped before it is taken down and let go, in the same order as in
    // removeSecondThemeView.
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

// The slider is made bare here; its frame, pictures, range and action all come from
// makeUpSecondThemeView, which can therefore be run again on the same slider.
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
  // The same bar is used on both sides of the thumb, so the track looks alike wherever the thumb
  // stands.
  auto bar = portraitPicture("slide_brightbar");
  slider->setMinimumTrackImage_forState(bar, ControlStateNormal);
  slider->setMaximumTrackImage_forState(bar, ControlStateNormal);
  slider->setBackgroundColor(Color::clear());
  // This method may run more than once on one slider. Without taking the old action off first,
  // each run would add another, and one move of the thumb would be handled several times.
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
  float a = Settings::standard().get("mainBrightValue").floatValue();
  // Darkness turned into a slider position, as in the first theme: a stored 0.5 gives 0.3.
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

// Takes down only what belongs to theme 1 or 2. The common views stay for the next theme to dress,
// and any other index does nothing.
void MainViewController::removeThemeViewsOfIndex(unsigned index) {
  if (index == 1)
    removeFirstThemeView();
  else if (index == 2)
    removeSecondThemeView();
}

// Sets how dark the overlay is: 0 leaves the screen clear and 1 makes it black. Values outside are
// brought to the nearest end, so -0.2 counts as 0. Before the overlay has been made, the call has
// no effect.
void MainViewController::applyBrightness(float alpha) {
  if (brightView_)
    brightView_->setBackgroundColor(Color::black().withAlpha(std::clamp(double(alpha), 0.0, 1.0)));
}

void MainViewController::addBrightOverlay() {
  if (!brightView_)
    return;
  // The overlay is added only when it is not yet in this view, but it is brought to the front each
  // time, because a theme made later puts its views above it.
  if (brightView_->superview() != view())
    view()->addSubview(brightView_);
  view()->bringSubviewToFront(brightView_);
}

// The change is immediate, with no fade, and true means hidden. A null view is passed over.
void MainViewController::animationOnBrightImageWithView_withState(const Ref<View> &v, bool hidden) {
  if (v)
    v->setHidden(hidden);
}
