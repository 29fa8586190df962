/*
 * Covers a view with a half-transparent black overlay that shows a bar gliding between random
 * places and a close button. A static reference holds the current overlay, and making a new one
 * takes down the former. Setup attaches the overlay, lays it out, starts the bar and fades it in;
 * removal stops the bar, detaches the overlay and clears the reference and the callback, at once
 * or after a fade. The close button runs the caller's action and leaves the removal to it.
 */
#include "Classes/radio/RadioLoadingView.h"

#include "Classes/alarm/ShakeSoundPlayer.h"
#include "Platform/base/RunLoop.h"
#include "Platform/device/Application.h"
#include "Platform/ui/Button.h"
#include "Platform/ui/ImageView.h"

#include <cmath>
#include <random>

namespace {
uint32_t random32() {
  static std::mt19937 gen{std::random_device{}()};
  return uint32_t(gen());
}
} // namespace

// This reference keeps the overlay alive by itself, so a caller need not hold one; once removeView
// clears it, the overlay can be destroyed.
Ref<RadioLoadingView> &RadioLoadingView::current() {
  static Ref<RadioLoadingView> view;
  return view;
}

// Gives whole steps from kBarX up to kBarX + kBarPositions - 1. kBarPositions must not be 0, since
// it is the divisor.
double RadioLoadingView::randomBarX() { return kBarX + double(random32() % kBarPositions); }

Ref<RadioLoadingView> RadioLoadingView::newRadioLoadingWithView_withWidth_withHeight_target_selector(
    const Ref<View> &view, double width, double height, const Ref<Object> &target, const std::string &selector,
    std::function<void()> action) {
  auto overlay = make<RadioLoadingView>();
  overlay->initRadioLoadingWithView_withWidth_withHeight_target_selector(view, width, height, target, selector,
                                                                         std::move(action));
  return overlay;
}

Ref<RadioLoadingView> RadioLoadingView::currentRadioLoadingView() { return current(); }

void RadioLoadingView::initRadioLoadingWithView_withWidth_withHeight_target_selector(
    const Ref<View> &view, double width, double height, const Ref<Object> &target, const std::string &selector,
    std::function<void()> action) {
  initWithFrame(Rect{});
  // Has to come before the assignment below: removeView acts on whatever current() holds and would
  // take down the new overlay instead.
  if (current())
    removeView();
  current() = self<RadioLoadingView>();
  closeCallBackSelector_ = selector;
  closeCallBackTarget_ = target;
  closeAction_ = std::move(action);
  setOpaque(false);
  setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
  setBackgroundColor(Color{0, 0, 0, 0.5});
  originalView_ = view;
  if (view)
    view->addSubview(self<View>());
  addSubview(borderView());
  viewWidth_ = width;
  viewHeight_ = height;
  createImageView();
  // Added after the images, so that the button lies above them.
  borderView()->addSubview(barCloseBtn());
  // The superview and the box size must be set by now, because layoutSubviews computes both frames
  // from them.
  setNeedsLayout();
  layoutIfNeeded();
  animateShow();
}

RadioLoadingView::~RadioLoadingView() {
  if (barMoveTimer_)
    barMoveTimer_->invalidate();
}

Ref<View> RadioLoadingView::borderView() {
  if (!borderView_) {
    borderView_ = make<View>();
    borderView_->initWithFrame(Rect{});
    borderView_->setOpaque(false);
    borderView_->setBackgroundColor(Color{0, 0, 0, 0});
    borderView_->setAutoresizingMask(AutoresizingFlexibleLeftMargin | AutoresizingFlexibleRightMargin |
                                     AutoresizingFlexibleTopMargin | AutoresizingFlexibleBottomMargin);
  }
  return borderView_;
}

Ref<Button> RadioLoadingView::barCloseBtn() {
  if (!barCloseBtn_) {
    barCloseBtn_ = Button::buttonWithType(ButtonType::Custom);
    barCloseBtn_->setBackgroundColor(Color{0, 0, 0, 0});
    barCloseBtn_->setImage_forState(Image::imageNamed(kCancelImage), ControlStateNormal);
    // The overlay owns the button and the button keeps this closure, so a strong capture would
    // keep the overlay alive for good.
    Weak<RadioLoadingView> weak = self<RadioLoadingView>();
    barCloseBtn_->addTarget(
        self<Object>(), "barCloseBtnPressed:",
        [weak](const Ref<Object> &) {
          if (auto me = weak.lock())
            me->barCloseBtnPressed();
        },
        ControlEventTouchUpInside);
  }
  return barCloseBtn_;
}

Rect RadioLoadingView::enclosingFrame() const {
  auto host = superview();
  return host ? host->bounds() : Rect{};
}

void RadioLoadingView::layoutSubviews() {
  setFrame(enclosingFrame());
  // A view's frame is not meaningful while a transform other than the identity applies, so the box
  // is left alone then.
  if (!borderView_ || !borderView_->transform().isIdentity())
    return;
  Rect f = frame();
  // The box sits 10 points above the centre: in a 320 by 480 frame, a box of 280 by 300 goes to x
  // 20 and y (480 - 300 - 20) / 2 = 80, not 90. Rounding down keeps it on whole points.
  borderView_->setFrame(Rect{std::floor((f.size.width - viewWidth_) * 0.5),
                             std::floor((f.size.height - viewHeight_ - 20) * 0.5), viewWidth_, viewHeight_});
  if (barCloseBtn_) {
    Ref<Image> cancel = Image::imageNamed(kCancelImage);
    Size s = cancel ? cancel->size() : Size{};
    // The position is relative to the box: with a width of 280 the button starts at x 238.
    barCloseBtn_->setFrame(Rect{viewWidth_ - 42, 22, s.width, s.height});
  }
}

void RadioLoadingView::createImageView() {
  backgroundImageView_ = make<ImageView>();
  backgroundImageView_->initWithImage(Image::imageNamed(kBackgroundImage));
  barImageView_ = make<ImageView>();
  barImageView_->initWithImage(Image::imageNamed(kBarImage));
  borderView()->addSubview(backgroundImageView_);
  borderView()->addSubview(barImageView_);
  Rect bar = barImageView_->frame();
  barImageView_->setFrame(Rect{randomBarX(), kBarY, bar.size.width, bar.size.height});
  Weak<RadioLoadingView> weak = self<RadioLoadingView>();
  // Fires once; makeUpBarImageView then schedules its own successor, which keeps the bar going
  // until the timer is stopped.
  barMoveTimer_ = Timer::scheduledTimer(0.1, nullptr, "makeUpBarImageView", [weak] {
    if (auto me = weak.lock())
      me->makeUpBarImageView();
  }, false);
}

void RadioLoadingView::makeUpBarImageView() {
  if (!barImageView_)
    return;
  Ref<ImageView> bar = barImageView_;
  // The slide lasts as long as the timer set below, so the next move starts about when this one
  // ends. Only x changes.
  View::animateWithDuration(0.5, 0, ViewAnimationOptionCurveEaseInOut, [bar] {
    Rect f = bar->frame();
    bar->setFrame(Rect{randomBarX(), kBarY, f.size.width, f.size.height});
  });
  stopBarTimer();
  Weak<RadioLoadingView> weak = self<RadioLoadingView>();
  barMoveTimer_ = Timer::scheduledTimer(0.5, nullptr, "makeUpBarImageView", [weak] {
    if (auto me = weak.lock())
      me->makeUpBarImageView();
  }, false);
}

void RadioLoadingView::stopBarTimer() {
  if (barMoveTimer_)
    barMoveTimer_->invalidate();
  barMoveTimer_.reset();
}

bool RadioLoadingView::isBarMoving() const { return barMoveTimer_ && barMoveTimer_->isValid(); }

void RadioLoadingView::animateShow() {
  setAlpha(0);
  Ref<View> me = self<View>();
  View::animateWithDuration(0.1, [me] { me->setAlpha(1); });
}

void RadioLoadingView::animateRemove() {
  Ref<RadioLoadingView> me = self<RadioLoadingView>();
  // Both closures hold the overlay strongly, so it lasts until the fade is over even if another
  // overlay replaces it meanwhile.
  View::animateWithDuration(View::kDefaultAnimationDuration, 0, 0, [me] { me->setAlpha(0); },
                            [me](bool finished) { me->removeAnimationDidStop_finished_context("", finished, nullptr); });
}

void RadioLoadingView::removeAnimationDidStop_finished_context(const std::string &, bool, void *) {
  closeCallBackTarget_.reset();
  closeAction_ = nullptr;
  // When a new overlay took over during the fade, current() is no longer this one, and removeView
  // would take down the newcomer.
  if (current().get() == this)
    removeView();
}

void RadioLoadingView::barCloseBtnPressed() {
  Application::shared().setNetworkActivityIndicatorVisible(false);
  // Local copies, because the action may call removeView, which clears these members and the
  // static reference while the action is still running.
  Ref<Object> target = closeCallBackTarget_;
  std::function<void()> action = closeAction_;
  Ref<RadioLoadingView> keep = self<RadioLoadingView>();
  if (target && action && target->respondsToSelector(closeCallBackSelector_))
    action();
}

void RadioLoadingView::removeView() {
  // The local reference keeps the overlay valid after current() is reset, as its members are still
  // cleared below.
  Ref<RadioLoadingView> view = current();
  if (!view)
    return;
  ShakeSoundPlayer::stopRadioConnectionSoundPlayer();
  view->stopBarTimer();
  view->removeFromSuperview();
  current().reset();
  view->closeCallBackTarget_.reset();
  view->closeAction_ = nullptr;
  view->originalView_.reset();
}

void RadioLoadingView::removeViewAnimated(bool animated) {
  Ref<RadioLoadingView> view = current();
  if (!view)
    return;
  // The bar stops at once, but in the animated case current() goes on returning this overlay until
  // the fade has ended.
  view->stopBarTimer();
  if (animated)
    view->animateRemove();
  else
    removeView();
}
