/*
 * Shows the time by rotating picture layers about a common centre. Set-up creates the parts, turns
 * the hands to the present time, then starts the timer and lays the pictures out. Each tick passes
 * through updateClock to setClockWithDate, where each slower hand adds a share of the next faster
 * one's angle. While the screen is not shown the timer is parked, and the screen's notice wakes it
 * again.
 */
#include "Classes/mainscreen/AnalogClockView.h"

#include "Platform/base/NotificationCenter.h"
#include "Platform/base/RunLoop.h"
#include "Platform/base/StringUtil.h"
#include "Platform/device/Application.h"
#include "Platform/device/Device.h"
#include "Platform/ui/Image.h"
#include "Platform/ui/ImageView.h"
#include "Platform/ui/Screen.h"

#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;

// The face follows the foreground notice (on systems before 5.0: becoming active).
const char *foregroundNotice() {
  // The versions are compared as numbers, since as plain text "10.0" would sort before "5.0".
  return strNumericCompare(Device::current().systemVersion(), "5.0") >= 0
             ? kApplicationWillEnterForegroundNotification
             : kApplicationDidBecomeActiveNotification;
}

// A missing picture still gives a view, with an empty frame, so the layout and the hand setters
// can use the parts without null checks.
Ref<ImageView> imageViewWith(const Ref<Image> &image) {
  auto v = make<ImageView>();
  if (image)
    v->initWithImage(image);
  else
    v->initWithFrame(Rect{});
  return v;
}

} // namespace

AnalogClockView::~AnalogClockView() {
  NotificationCenter::defaultCenter().removeObserver(this);
  if (clockTimer_)
    clockTimer_->invalidate();
}

void AnalogClockView::initWithFrame_amPmGap(const Rect &frame, double gap) {
  View::initWithFrame(frame);
  setOpaque(false);
  setBackgroundColor(Color::clear());
  amPmLocY_ = gap;
  // The observers hold the face weakly, so being registered does not keep it alive.
  Weak<AnalogClockView> weak = self<AnalogClockView>();
  NotificationCenter::defaultCenter().addObserver(this, foregroundNotice(), [weak](const Notification &) {
    if (auto face = weak.lock())
      face->layoutToInterfaceOrientation();
  });
  // The hands turn only while someone may see them; shown again, they show the time at once
  // and the resting timer ticks again.
  NotificationCenter::defaultCenter().addObserver(this, Screen::kDidShowNotification,
                                                  [weak](const Notification &) {
                                                    auto face = weak.lock();
                                                    if (!face)
                                                      return;
                                                    face->updateClock();
                                                    if (face->clockTimer_)
                                                      face->clockTimer_->fireOnTheClock();
                                                  });
  // The parts must exist first: the two calls after this one use them unchecked.
  createClock();
  setClockWithDate(Clock::now());
  layoutToInterfaceOrientation();
}

std::string AnalogClockView::getAMPMPathWithHour(unsigned hour) {
  return hour < 12 ? "images/analogclock/icon_am.png" : "images/analogclock/icon_pm.png";
}

Ref<Image> AnalogClockView::getImageWithTag(long tag) {
  switch (tag) {
  case 0:
    return Image::imageNamed("images/analogclock/clock_hour.png");
  case 1:
    return Image::imageNamed("images/analogclock/clock_minute.png");
  case 2:
    return Image::imageNamed("images/analogclock/clock_second.png");
  default:
    return nullptr;
  }
}

Ref<Image> AnalogClockView::getImageShadowWithTag(long tag) {
  switch (tag) {
  case 0:
    return Image::imageNamed("images/analogclock/clock_hour_shadow.png");
  case 1:
    return Image::imageNamed("images/analogclock/clock_minute_shadow.png");
  case 2:
    return Image::imageNamed("images/analogclock/clock_second_shadow.png");
  default:
    return nullptr;
  }
}

Ref<Image> AnalogClockView::getDotImage() { return Image::imageNamed("images/analogclock/clock_dot.png"); }

DateComponents AnalogClockView::getDateComponets() const { return Calendar().components(Clock::now()); }

void AnalogClockView::createClock() {
  // Hours 0 and 12 merely stand for the two halves of the day.
  amIcon_ = Image::imageNamed(getAMPMPathWithHour(0));
  pmIcon_ = Image::imageNamed(getAMPMPathWithHour(12));
  // Lowest first: icon, shadows, hands, cap.
  if (!clockampm_) {
    clockampm_ = make<ImageView>();
    clockampm_->initWithFrame(Rect{});
    addSubview(clockampm_);
  }
  // Makes only parts that are still missing, so a second call adds no duplicates. Each new part
  // lands on top, which makes the order of the calls below the stacking order.
  auto add = [this](Ref<ImageView> &v, const Ref<Image> &image) {
    if (!v) {
      v = imageViewWith(image);
      addSubview(v);
    }
  };
  add(hourShadow_, getImageShadowWithTag(0));
  add(minuteShadow_, getImageShadowWithTag(1));
  add(secondShadow_, getImageShadowWithTag(2));
  add(hourHand_, getImageWithTag(0));
  add(minuteHand_, getImageWithTag(1));
  add(secondHand_, getImageWithTag(2));
  add(clockCap_, getDotImage());
}

void AnalogClockView::layoutClock() {
  double w = bounds().size.width, h = bounds().size.height;
  // The dial's centre lies 3 left of and 2 below the view's middle: a 320 x 200 view gives (157,
  // 102).
  double cx = w / 2 - 3, cy = h / 2 + 2;

  amIcon_ = Image::imageNamed(getAMPMPathWithHour(0));
  pmIcon_ = Image::imageNamed(getAMPMPathWithHour(12));
  const Ref<Image> &icon = getDateComponets().hour < 12 ? amIcon_ : pmIcon_;
  clockampm_->setImage(icon);
  if (icon) {
    double iw = icon->size().width, ih = icon->size().height;
    // Rounded down to whole points. With the centre at (157, 102), a 21 x 15 icon and a gap of 40,
    // the origin is x = 157 - 10 = 147 and y = 102 - (7 + 40) = 55.
    Rect f{{std::floor(cx - std::floor(iw / 2)), std::floor(cy - (std::floor(ih / 2) + amPmLocY_))},
           {iw, ih}};
    // The frame of an untransformed view; the icon never turns.
    clockampm_->setFrame(f);
  }

  // Hands and shadows turn about their anchor; the centre is set with the anchor in place.
  auto place = [](const Ref<ImageView> &v, const Ref<Image> &image, Point anchor, Point centre) {
    v->setImage(image);
    Size s = image ? image->size() : Size{};
    // Size and place go through bounds and position, not the frame, because the frame of a rotated
    // view is only its enclosing box.
    v->setBounds(Rect{{0, 0}, s});
    v->layer()->setAnchorPoint(anchor);
    v->layer()->setPosition(centre);
  };
  // Shadows turn about a point 4 right of and 4 below the hands' centre. Anchor y 1.0 pivots a
  // picture at its bottom edge; 0.8 leaves a tail, so a second hand 100 high has 20 beyond the
  // pivot.
  Point shadowCentre{cx + 4, cy + 4}, centre{cx, cy};
  place(hourShadow_, getImageShadowWithTag(0), {0.5, 1.0}, shadowCentre);
  place(minuteShadow_, getImageShadowWithTag(1), {0.5, 1.0}, shadowCentre);
  place(secondShadow_, getImageShadowWithTag(2), {0.5, 0.8}, shadowCentre);
  place(hourHand_, getImageWithTag(0), {0.5, 1.0}, centre);
  place(minuteHand_, getImageWithTag(1), {0.5, 1.0}, centre);
  place(secondHand_, getImageWithTag(2), {0.5, 0.8}, centre);
  auto dot = getDotImage();
  clockCap_->setImage(dot);
  clockCap_->setBounds(Rect{{0, 0}, dot ? dot->size() : Size{}});
  clockCap_->setCenter(centre);
}

// One second is 2 pi / 60 = pi / 30, so 15 gives pi / 2, a quarter turn. The angle is kept for
// setMinute.
void AnalogClockView::setSecond(long second) {
  secondRad_ = float(double(second) * kPi / 30);
  Transform3D t = Transform3D::makeRotation(secondRad_, 0, 0, 1).scale(1.0, 1.0, 1.0);
  secondHand_->layer()->setTransform(t);
  secondShadow_->layer()->setTransform(t);
}

void AnalogClockView::setMinute(long minute) {
  // The second hand's angle divided by 60 moves the hand on between minutes: at 30 min 30 s it
  // stands at 180 + 3 = 183 degrees.
  minuteRad_ = float(double(minute) * kPi / 30 + double(secondRad_ / 60.0f));
  // Turned each second; the renderer draws it anew once its turn moves it by a step it can see.
  Transform3D t = Transform3D::makeRotation(minuteRad_, 0, 0, 1).scale(0.7, 0.7, 1.0);
  minuteHand_->layer()->setTransform(t);
  minuteShadow_->layer()->setTransform(t);
}

void AnalogClockView::setHour(long hour) {
  // The hour may be 0-23 without reduction, as a full turn changes nothing: 15:30 gives 450 + 15 =
  // 465 degrees, which looks like 105, the place of 3:30.
  double angle = double(hour) * kPi / 6 + double(minuteRad_ / 12.0f);
  Transform3D t = Transform3D::makeRotation(angle, 0, 0, 1).scale(0.7, 0.7, 1.0);
  hourHand_->layer()->setTransform(t);
  hourShadow_->layer()->setTransform(t);
}

void AnalogClockView::setClockWithDate(double date) {
  DateComponents c = Calendar().components(date);
  // In another order a hand would use the previous tick's angle: at 10:01:00 the minute hand would
  // still add 59 seconds and stand almost at 2 minutes.
  setSecond(c.second);
  setMinute(c.minute);
  setHour(c.hour);
  clockampm_->setImage(unsigned(c.hour) < 12 ? amIcon_ : pmIcon_);
}

void AnalogClockView::updateClock() {
  // Parking moves only the fire date. The timer stays valid and clockTimer_ stays set, which the
  // screen notice's handler relies on to start it again.
  if (Screen::mainScreen()->isShown())
    setClockWithDate(Clock::now());
  else if (clockTimer_)
    clockTimer_->setFireDate(HUGE_VAL); // no one sees the hands: no tick until the screen shows again
}

void AnalogClockView::restartAnalogClock() {
  // The old timer goes first, so that repeated calls never leave two timers ticking on one face.
  pauseAnalogClock();
  clockTimer_ = Timer::scheduledTimer(
      1.0, self<AnalogClockView>(), "updateClock:",
      [](Timer &t) {
        if (auto face = std::dynamic_pointer_cast<AnalogClockView>(t.target()))
          face->updateClock();
      },
      true);
  clockTimer_->fireOnTheClock(); // with the other clocks, as each second begins
}

void AnalogClockView::pauseAnalogClock() {
  if (clockTimer_) {
    // Dropping the reference alone would not stop a scheduled timer, which would go on firing and
    // holding the face.
    clockTimer_->invalidate();
    clockTimer_.reset();
  }
}

// The hands keep their angles here, since layout leaves the transforms alone; the next tick turns
// them to the time.
void AnalogClockView::layoutToInterfaceOrientation() {
  restartAnalogClock();
  layoutClock();
}
