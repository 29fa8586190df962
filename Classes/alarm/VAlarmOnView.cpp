/*
 * Builds and lays out the ringing screen and passes its button presses on to a weakly held
 * delegate. Initialising creates the snooze plate, the clock and the stop plate; the shake plates
 * come from a separate call, which takes its frames from the snooze views and so belongs after it.
 * Each layout pass then puts the plates at fixed points. Hiding the shake plates slides them off
 * and leaves the plates beneath them in view. Handlers hold the view weakly, because the view owns
 * the buttons that own the handlers.
 */
#include "VAlarmOnView.h"

#include "Classes/mainscreen/AlarmFlipClockView.h"
#include "Platform/base/Bundle.h"
#include "Platform/base/FileManager.h"
#include "Platform/base/Localization.h"
#include "Platform/device/Accelerometer.h"
#include "Platform/ui/Animation.h"
#include "Platform/ui/Button.h"
#include "Platform/ui/Color.h"
#include "Platform/ui/Font.h"
#include "Platform/ui/Image.h"
#include "Platform/ui/Label.h"
#include "Platform/ui/Layer.h"

namespace {

// Takes a path relative to the resource folder, without a leading slash. The result goes through
// plateSize, which copes with a null picture.
Ref<Image> resourceImage(const std::string &relative) {
  return Image::imageWithContentsOfFile(Bundle::resourcePath() + "/" + relative);
}

// The plates of the screen are pictures 296 points wide. Without its picture (a bundle that is
// missing) a plate keeps its size and gets a plain colour, so that its button is still there to
// press.
Size plateSize(const Ref<Button> &button, const Ref<Image> &picture, double height, const Color &plain) {
  // A picture brings its own size, so the height and colour passed in count only without one.
  if (picture)
    return Image::sizeOf(picture);
  button->setBackgroundColor(plain);
  return Size{296, height};
}

// The label starts with an empty frame, so the caller has to give it one. Its clear background
// lets the plate behind it show through.
Ref<Label> whiteLabel(double size) {
  auto label = make<Label>();
  label->initWithFrame(Rect{});
  label->setFont(Font::fontWithName("Helvetica", size));
  label->setTextColor(Color::whiteColor());
  label->setBackgroundColor(Color::clear());
  label->setTextAlignment(TextAlignment::Center);
  return label;
}

} // namespace

VAlarmOnView::~VAlarmOnView() { cancelClocks(); }

// The clock may still be null here, since the destructor also runs for a view that was never
// initialised.
void VAlarmOnView::cancelClocks() {
  if (filpiPhoneClock_)
    filpiPhoneClock_->cancelAlarmFlipClock();
}

// The style is only stored: the same views are built for every value.
void VAlarmOnView::initWithFrame_alarmStyle(const Rect &frame, long style) {
  View::initWithFrame(frame);
  alarmStyle_ = style;
  createiPhoneStyle();
}

void VAlarmOnView::createiPhoneStyle() {
  Weak<VAlarmOnView> weak = self<VAlarmOnView>();
  Ref<Object> target = self<Object>();
  // Each part is built only while its member is empty, so a repeated call adds no second copy. The
  // label comes before the button because the button's block adds it as a subview.
  if (!snoozeLabel_) {
    snoozeLabel_ = whiteLabel(24);
    snoozeLabel_->setAdjustsFontSizeToFitWidth(true);
    snoozeLabel_->setMinimumFontSize(15);
  }
  if (!snoozeBtn_) {
    Ref<Image> image = Image::imageNamed("images/alarm/bg_snooze.jpg");
    snoozeBtn_ = Button::buttonWithType(ButtonType::Custom);
    Size s = plateSize(snoozeBtn_, image, 200, Color::rgba(0.24, 0.2, 0.16, 1));
    snoozeBtn_->setImage_forState(image, ControlStateNormal);
    snoozeBtn_->setFrame(Rect{0, 0, s.width, s.height});
    snoozeBtn_->addTarget(
        target, "snoozeBtnPressed:",
        [weak](const Ref<Object> &sender) {
          if (auto me = weak.lock())
            me->snoozeBtnPressed(cast<Button>(sender));
        },
        ControlEventTouchUpInside);
    // A provisional frame: the layout pass replaces it.
    snoozeLabel_->setFrame(Rect{0, 0, s.width - 10, s.height});
    snoozeBtn_->addSubview(snoozeLabel_);
    addSubview(snoozeBtn_);
  }
  if (!filpiPhoneClock_) {
    filpiPhoneClock_ = make<AlarmFlipClockView>();
    filpiPhoneClock_->initWithFrame(Rect{12, 223, 320, 163});
    addSubview(filpiPhoneClock_);
  }
  if (!closeBtn_) {
    Ref<Image> image = resourceImage("images/alarm/bg_stop.jpg");
    closeBtn_ = Button::buttonWithType(ButtonType::Custom);
    Size s = plateSize(closeBtn_, image, 72, Color::rgba(0.72, 0.4, 0.1, 1));
    // Set as the background, not as the image, so that the title is drawn over the picture.
    closeBtn_->setBackgroundImage_forState(image, ControlStateNormal);
    closeBtn_->setFrame(Rect{0, 0, s.width, s.height});
    closeBtn_->addTarget(
        target, "closeAlarmButtonPressed:",
        [weak](const Ref<Object> &sender) {
          if (auto me = weak.lock())
            me->closeAlarmButtonPressed(cast<Button>(sender));
        },
        ControlEventTouchUpInside);
    closeBtn_->setTitle_forState(LSOr("ALARMING_STOP_ALARM", "Stop"), ControlStateNormal);
    closeBtn_->setTitleColor_forState(Color::whiteColor(), ControlStateNormal);
    closeBtn_->titleLabel()->setFont(Font::fontWithName("Helvetica", 24));
    addSubview(closeBtn_);
  }
  // The folder is looked for only while the views are being built; one that appears later does not
  // remove the line.
  if (!missingLabel_ && !FileManager::fileExists(Bundle::resourcePath())) {
    // What is missing, in one line between the snooze plate and the clock.
    missingLabel_ = whiteLabel(12);
    missingLabel_->setAdjustsFontSizeToFitWidth(true);
    missingLabel_->setMinimumFontSize(8);
    missingLabel_->setText("Larkwave's bundle is missing: " + Bundle::resourcePath());
    missingLabel_->setFrame(Rect{12, 200, 296, 20});
    addSubview(missingLabel_);
  }
}

// Added after the snooze and stop plates, the shake plates lie above them. A second call neither
// rebuilds plates that exist nor shows hidden ones again.
void VAlarmOnView::createShakeButton() {
  if (!shakeTopBtn_) {
    Ref<Image> image = resourceImage("images/alarm/bg_shake.jpg");
    shakeTopBtn_ = Button::buttonWithType(ButtonType::Custom);
    // Called just for the fallback colour; the size it returns is dropped, as the frame comes from
    // the snooze plate.
    plateSize(shakeTopBtn_, image, 200, Color::rgba(0.17, 0.15, 0.13, 1));
    shakeTopBtn_->setBackgroundImage_forState(image, ControlStateNormal);
    shakeTopBtn_->setBackgroundImage_forState(image, ControlStateHighlighted);
    shakeTopBtn_->setFrame(snoozeBtn_ ? snoozeBtn_->frame() : Rect{});
    shakeTopLabel_ = whiteLabel(22);
    // Copies the snooze label's frame as it is at this moment; later layout passes move the button
    // but not this label.
    shakeTopLabel_->setFrame(snoozeLabel_ ? snoozeLabel_->frame() : Rect{});
    shakeTopLabel_->setNumberOfLines(5);
    shakeTopLabel_->setLineBreakMode(LineBreakMode::CharacterWrap);
    // What makes a shake on this machine: the device itself where it has an accelerometer.
    shakeTopLabel_->setText(
        Accelerometer::sharedAccelerometer().hasSensor()
            ? LSOr("ALARMING_SHAKINGOFF_SHAKE_YOUR_DEVICE", "Shake your device to stop the alarm")
            : LSOr("ALARMING_SHAKINGOFF_SHAKE_THE_MOUSE",
                   "Shake the mouse over the window to stop the alarm"));
    shakeTopBtn_->addSubview(shakeTopLabel_);
    addSubview(shakeTopBtn_);
  }
  if (!shakeBottomBtn_) {
    Ref<Image> image = resourceImage("images/alarm/bg_bottom_shake.jpg");
    shakeBottomBtn_ = Button::buttonWithType(ButtonType::Custom);
    Size s = plateSize(shakeBottomBtn_, image, 72, Color::rgba(0.17, 0.15, 0.13, 1));
    shakeBottomBtn_->setBackgroundImage_forState(image, ControlStateNormal);
    shakeBottomBtn_->setBackgroundImage_forState(image, ControlStateHighlighted);
    shakeBottomBtn_->setFrame(Rect{12, 399, s.width, s.height});
    shakeBottomBtn_->setTitleColor_forState(Color::whiteColor(), ControlStateNormal);
    shakeBottomBtn_->titleLabel()->setFont(Font::fontWithName("Helvetica", 24));
    Weak<VAlarmOnView> weak = self<VAlarmOnView>();
    shakeBottomBtn_->addTarget(
        self<Object>(), "shakeBottomBtnPressed:",
        [weak](const Ref<Object> &sender) {
          if (auto me = weak.lock())
            me->shakeBottomBtnPressed(cast<Button>(sender));
        },
        ControlEventTouchUpInside);
    addSubview(shakeBottomBtn_);
  }
}

void VAlarmOnView::layoutSubviews() {
  View::layoutSubviews();
  layoutStyleiPhone();
}

// Moves plates without resizing them. With a snooze plate 200 high the column runs from 13 to 213,
// the clock from 223 to 386, and the stop plate starts at 395. The clock and the lower shake plate
// keep the frames they were created with.
void VAlarmOnView::layoutStyleiPhone() {
  auto place = [](const Ref<View> &v, double x, double y) {
    if (!v)
      return;
    Rect f = v->frame();
    v->setFrame(Rect{x, y, f.size.width, f.size.height});
  };
  place(closeBtn_, 12, 395);
  place(snoozeBtn_, 12, 13);
  if (snoozeBtn_ && snoozeLabel_) {
    Rect b = snoozeBtn_->frame();
    // Leaves the top 90 points of the plate free. A plate of 296 by 200 gives a label of 281 by
    // 110 at (7, 90).
    snoozeLabel_->setFrame(Rect{7, 90, b.size.width - 15, b.size.height - 90});
  }
  // Has to follow the placing of the snooze plate, whose frame it copies.
  if (shakeTopBtn_ && snoozeBtn_)
    shakeTopBtn_->setFrame(snoozeBtn_->frame());
}

Ref<View> VAlarmOnView::clockView() const { return filpiPhoneClock_; }

void VAlarmOnView::animationHideShakeButtons() {
  accessHideAnimationWithView_subtype(shakeTopBtn_, "fromTop");
  accessHideAnimationWithView_subtype(shakeBottomBtn_, "fromBottom");
}

void VAlarmOnView::accessHideAnimationWithView_subtype(const Ref<View> &view, const std::string &subtype) {
  animationHideWithView_withSubType(view, subtype);
}

void VAlarmOnView::animationHideWithView_withSubType(const Ref<View> &view, const std::string &subtype) {
  // Without shake plates there is nothing to hide, so animationHideShakeButtons may be called for
  // any alarm.
  if (!view)
    return;
  auto t = Transition::animation();
  t->type = "push";
  t->subtype = subtype;
  t->duration = 0.35;
  t->timingFunction = TimingFunction::easeOut();
  view->layer()->addAnimation(t, "");
  // The flag is set at once, not after the 0.35 seconds. The view stays a subview and its member
  // stays set.
  view->setHidden(true);
}

// Once the delegate is gone a press does nothing; while it exists, the lock keeps it alive during
// the call.
void VAlarmOnView::snoozeBtnPressed(const Ref<Button> &button) {
  if (auto d = alarmViewDelegate_.lock())
    d->VAlarmOnView_snoozeBtnPressed(*this, button);
}

void VAlarmOnView::closeAlarmButtonPressed(const Ref<Button> &button) {
  if (auto d = alarmViewDelegate_.lock())
    d->VAlarmOnView_closeAlarmButtonPressed(*this, button);
}

// A press has no effect; the plate lies over the stop plate.
void VAlarmOnView::shakeBottomBtnPressed(const Ref<Button> &) {}
