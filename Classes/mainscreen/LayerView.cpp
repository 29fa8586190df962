/*
 * Covers a view with a dimming layer and keeps one shared hold on the overlay now on show. A new
 * overlay takes off the old one, makes itself current and attaches itself; layoutSubviews then
 * fits it to its superview and places the box. The static removers act on the current overlay,
 * whichever object that is, while the fades act on the object they are called on.
 */
#include "Classes/mainscreen/LayerView.h"

#include <cmath>

namespace {

Ref<LayerView> &current() {
  static Ref<LayerView> overlay;
  return overlay;
}

} // namespace

Ref<View> makeDimmedBoxView() {
  auto box = make<View>();
  box->initWithFrame(Rect{});
  box->setOpaque(false);
  box->setAutoresizingMask(AutoresizingFlexibleLeftMargin | AutoresizingFlexibleRightMargin |
                           AutoresizingFlexibleTopMargin | AutoresizingFlexibleBottomMargin);
  box->setBackgroundColor(Color::black().withAlpha(0.7));
  box->layer()->setCornerRadius(10);
  return box;
}

Ref<LayerView> LayerView::currentLayerView() { return current(); }

Ref<LayerView> LayerView::newLayerViewWithView_withWidth_withHeight(const Ref<View> &view, double width,
                                                                    double height) {
  initWithFrame(Rect{});
  if (current())
    removeView();
  current() = self<LayerView>();
  setupBackground();
  originalView_ = view;
  if (view)
    view->addSubview(self<LayerView>());
  addSubview(borderView());
  viewWidth_ = width;
  viewHeight_ = height;
  setNeedsLayout();
  return self<LayerView>();
}

void LayerView::setupBackground() {
  setOpaque(false);
  setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
  setBackgroundColor(Color::black().withAlpha(0.5));
}

Ref<View> LayerView::borderView() {
  if (!borderView_)
    borderView_ = makeDimmedBoxView();
  return borderView_;
}

void LayerView::removeView() {
  auto overlay = current();
  if (!overlay)
    return;
  // The local hold keeps the object alive once the shared one is dropped, until it has left its
  // superview.
  current().reset();
  overlay->removeFromSuperview();
}

void LayerView::removeViewAnimated(bool animated) {
  auto overlay = current();
  if (!overlay)
    return;
  if (animated)
    overlay->animateRemove();
  else
    removeView();
}

void LayerView::animateShow() {
  setAlpha(0);
  auto self_ = self<LayerView>();
  View::animateWithDuration(0.5, [self_] { self_->setAlpha(1.0); });
}

void LayerView::animateRemove() {
  auto self_ = self<LayerView>();
  // Both blocks hold the overlay, so it lives through the fade. It stays the current one until the
  // fade ends, unless a new overlay replaces it meanwhile.
  View::animateWithDuration(
      0.5, [self_] { self_->setAlpha(0); },
      [self_](bool finished) { self_->removeAnimationDidStop_finished_context(finished); });
}

void LayerView::removeAnimationDidStop_finished_context(bool) {
  // Only the overlay still on show is taken away; a newer one stays.
  if (current().get() == this)
    removeView();
  else
    removeFromSuperview();
}

Rect LayerView::enclosingFrame() const {
  auto sup = superview();
  return sup ? sup->bounds() : Rect{};
}

void LayerView::layoutSubviews() {
  setFrame(enclosingFrame());
  auto box = borderView();
  // A frame is no sound way to place a transformed view, so a turned or scaled box is left as it
  // is.
  if (box->transform().isIdentity()) {
    double w = bounds().size.width, h = bounds().size.height;
    // The extra 20 lifts the box 10 points above the middle: in a height of 480, a box 100 high
    // starts at 180 instead of 190. Rounding down keeps its corner on whole points.
    box->setFrame(Rect{{std::floor((w - viewWidth_) / 2), std::floor((h - viewHeight_ - 20) / 2)},
                       {viewWidth_, viewHeight_}});
  }
}
