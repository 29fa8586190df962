/*
 * Lays a dimming view with a spinner and a caption over another view and takes it away at once or
 * with a fade. The host view's subview list is the sole record of an overlay: lookups search it
 * instead of a registry. A flag marks overlays on their way out, so a fading one no longer counts
 * as shown although it is still in the tree.
 */
#include "Platform/ui/ActivityOverlay.h"

#include "Platform/ui/ActivityIndicatorView.h"
#include "Platform/ui/Label.h"

#include <algorithm>

namespace {
// Searches direct subviews only, and also finds an overlay that is fading out.
Ref<ActivityOverlay> findIn(const Ref<View> &view) {
  if (!view)
    return nullptr;
  for (auto &s : view->subviews())
    if (auto o = std::dynamic_pointer_cast<ActivityOverlay>(s))
      return o;
  return nullptr;
}
} // namespace

Ref<ActivityOverlay> ActivityOverlay::overlayInView(const Ref<View> &view) {
  auto o = findIn(view);
  return o && !o->removing_ ? o : nullptr;
}

bool ActivityOverlay::isShown(const Ref<View> &view) { return overlayInView(view) != nullptr; }

Ref<ActivityOverlay> ActivityOverlay::showInView(const Ref<View> &view, const std::string &label) {
  if (!view)
    return nullptr;
  // Uses findIn and not overlayInView, so that a fading overlay is cleared away too before the new
  // one goes on.
  if (auto old = findIn(view))
    old->removeImmediately();
  auto o = make<ActivityOverlay>();
  o->initWithFrame(view->bounds());
  o->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
  o->setBackgroundColor(Color::rgba(0, 0, 0, 0.3));
  o->box_ = make<View>();
  o->box_->initWithFrame(rectMake(0, 0, 160, 110));
  o->box_->setBackgroundColor(Color::rgba(0, 0, 0, 0.75));
  o->box_->layer()->setCornerRadius(10);
  o->addSubview(o->box_);
  o->indicator_ = make<ActivityIndicatorView>();
  o->indicator_->initWithActivityIndicatorStyle(ActivityIndicatorViewStyle::WhiteLarge);
  o->indicator_->startAnimating();
  o->box_->addSubview(o->indicator_);
  o->label_ = make<Label>();
  o->label_->initWithFrame(Rect{});
  o->label_->setBackgroundColor(Color::clear());
  o->label_->setTextColor(Color::whiteColor());
  o->label_->setFont(Font::boldSystemFontOfSize(14));
  o->label_->setTextAlignment(TextAlignment::Center);
  o->label_->setAdjustsFontSizeToFitWidth(true);
  o->label_->setMinimumFontSize(9);
  o->label_->setText(label);
  o->box_->addSubview(o->label_);
  // Places the box and its contents before the overlay joins the host view.
  o->layoutSubviews();
  view->addSubview(o);
  return o;
}

void ActivityOverlay::setText(const std::string &t) {
  if (label_)
    label_->setText(t);
}

std::string ActivityOverlay::consoleText() const { return label_ ? label_->text() : ""; }

void ActivityOverlay::layoutSubviews() {
  // Layout may be asked for before showInView has made the box; the other two children are made
  // right after it.
  if (!box_)
    return;
  Rect b = bounds();
  // Floor keeps the origin on whole units: in 320 by 480 the box sits at 80, 185.
  box_->setFrame(rectMake(std::floor((b.width() - 160) / 2), std::floor((b.height() - 110) / 2), 160, 110));
  indicator_->setFrame(rectMake(std::floor((160 - 37) / 2.0), 20, 37, 37));
  label_->setFrame(rectMake(8, 70, 144, 24));
}

void ActivityOverlay::removeAnimated() {
  if (removing_)
    return;
  // Set before the fade starts, so a second call does nothing and isShown turns false at once.
  removing_ = true;
  // The closures hold this strong reference, which keeps the overlay alive until the fade has
  // ended.
  Ref<ActivityOverlay> me = self<ActivityOverlay>();
  View::animateWithDuration(
      0.3, 0, ViewAnimationOptionAllowUserInteraction, [me] { me->setAlpha(0); },
      [me](bool) { me->removeFromSuperview(); });
}

void ActivityOverlay::removeImmediately() {
  removing_ = true;
  // Drops a fade that may be under way before the view leaves its parent.
  layer()->removeAllAnimations();
  removeFromSuperview();
}
