/*
 * Shows a short text in a dimmed box, faded in over another view, with one static slot holding the
 * toast on show. Making a toast empties the slot, takes it over, joins the host view and starts
 * the fade; the layout pass then fits the toast to its host and centres the box. Removal goes
 * through the slot too, at once or after a fade whose end checks whether this toast is still
 * current.
 */
#include "Classes/mainscreen/MessageView.h"

#include "Classes/mainscreen/LayerView.h"
#include "Platform/ui/Font.h"
#include "Platform/ui/ImageView.h"
#include "Platform/ui/Label.h"
#include "XRProjectSetting/Components/XRProjectSetting.h"

#include <cmath>

namespace {

// Returned by reference so that callers can fill or reset the slot. Its strong reference keeps a
// toast alive until it is removed, even one without a superview.
Ref<MessageView> &currentToast() {
  static Ref<MessageView> toast;
  return toast;
}

constexpr double kBoxWidth = 180, kBoxHeight = 80;

} // namespace

Ref<MessageView> MessageView::newMessageViewForView_withText(const Ref<View> &view, const std::string &text) {
  return make<MessageView>()->initForMessageView_withText(view, text);
}

Ref<MessageView> MessageView::currentMessageView() { return currentToast(); }

Ref<MessageView> MessageView::initForMessageView_withText(const Ref<View> &view, const std::string &text) {
  initWithFrame(Rect{});
  // This has to precede the assignment below: removeView() takes down whatever the slot holds,
  // which would then be the new toast.
  if (currentToast())
    removeView();
  currentToast() = self<MessageView>();
  setupBackground();
  strMessage_ = text;
  originalView_ = view;
  if (auto host = viewForView(view))
    host->addSubview(self<MessageView>());
  addSubview(borderView());
  borderView()->addSubview(bgImageView());
  borderView()->addSubview(messageLabel());
  setNeedsLayout();
  animateShow();
  return self<MessageView>();
}

void MessageView::makeUpMessageText(const std::string &text) {
  if (auto toast = currentToast()) {
    // The stored text changes along with the label, because layoutSubviews() writes strMessage_
    // into the label again.
    toast->strMessage_ = text;
    toast->messageLabel()->setText(text);
  }
}

void MessageView::setupBackground() {
  setOpaque(false);
  setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
  setBackgroundColor(Color::clear());
}

Ref<View> MessageView::borderView() {
  if (!borderView_)
    borderView_ = makeDimmedBoxView();
  return borderView_;
}

Ref<Label> MessageView::messageLabel() {
  if (!messageLabel_) {
    messageLabel_ = make<Label>();
    messageLabel_->initWithFrame(Rect{});
    messageLabel_->setFont(Font::boldSystemFontOfSize(15));
    messageLabel_->setTextAlignment(TextAlignment::Center);
    messageLabel_->setTextColor(XRProjectSetting::xrCommonHexColor("FFFFFF"));
    messageLabel_->setNumberOfLines(3);
    messageLabel_->setLineBreakMode(LineBreakMode::CharacterWrap);
    messageLabel_->setBackgroundColor(Color::clear());
  }
  return messageLabel_;
}

Ref<ImageView> MessageView::bgImageView() {
  if (!bgImageView_) {
    bgImageView_ = make<ImageView>();
    bgImageView_->initWithFrame(Rect{});
    bgImageView_->setBackgroundColor(Color::clear());
  }
  return bgImageView_;
}

void MessageView::removeView() {
  // The local reference keeps the toast alive after the slot is cleared, until it has left its
  // superview.
  auto toast = currentToast();
  if (!toast)
    return;
  currentToast().reset();
  toast->removeFromSuperview();
}

void MessageView::removeViewAnimated(bool animated) {
  auto toast = currentToast();
  if (!toast)
    return;
  if (animated)
    toast->animateRemove();
  else
    removeView();
}

void MessageView::animateShow() {
  setAlpha(0);
  auto box = borderView();
  box->setTransform(AffineTransform::identity());
  auto self_ = self<MessageView>();
  View::animateWithDuration(0.35, [self_, box] {
    box->setTransform(AffineTransform::identity());
    self_->setAlpha(1.0);
  });
}

void MessageView::animateRemove() {
  borderView()->setTransform(AffineTransform::identity());
  auto self_ = self<MessageView>();
  View::animateWithDuration(
      0.5, [self_] { self_->setAlpha(0); },
      [self_](bool finished) { self_->removeAnimationDidStop_finished_context(finished); });
}

void MessageView::removeAnimationDidStop_finished_context(bool) {
  // A new toast may take the slot during the half-second fade. Then this one just leaves its own
  // superview, as removeView() would take down the new one.
  if (currentToast().get() == this)
    removeView();
  else
    removeFromSuperview();
}

Rect MessageView::enclosingFrame() const {
  auto sup = superview();
  if (!sup)
    return Rect{};
  if (originalView_ && sup != originalView_)
    return originalView_->convertRect_toView(originalView_->bounds(), sup.get());
  return sup->bounds();
}

void MessageView::layoutSubviews() {
  setFrame(enclosingFrame());
  auto box = borderView();
  if (!box->transform().isIdentity())
    return;
  double w = bounds().size.width, h = bounds().size.height;
  auto image = bgImageView();
  image->setFrame(Rect{image->frame().origin, {kBoxWidth, kBoxHeight}});
  // In a view of 320 by 480 the box lands at x 70, y 200; floor keeps it on whole points.
  box->setFrame(Rect{{std::floor((w - kBoxWidth) / 2), std::floor((h - kBoxHeight) / 2)}, {kBoxWidth, kBoxHeight}});
  double x = box->frame().size.width - image->frame().size.width;
  // Box and image are both 80 high, so y is floor(5 / 2) = 2 and the text sits slightly low.
  double y = std::floor((box->frame().size.height - image->frame().size.height + 5) / 2);
  auto label = messageLabel();
  label->setFrame(Rect{{x, y}, {kBoxWidth, kBoxHeight}});
  label->setText(strMessage_);
}
