/*
 * Shows modal alerts and lets the application hold them back for a time. An alert moves between
 * two process-wide lists, shown and held, which own it while it is in them. Calling show either
 * queues it or tells the delegate, builds the box and adds it to the key window; taps and the
 * Return key meet in pressButtonAtIndex. Two flags steer this: visible_ says it is up now,
 * presented_ that its delegate has already been told of it, which decides whether a held alert
 * returns silently or is presented afresh.
 */
#include "Platform/ui/AlertView.h"

#include "Platform/ui/Button.h"
#include "Platform/ui/Label.h"
#include "Platform/ui/ModalButtons.h"
#include "Platform/ui/Screen.h"
#include "Platform/ui/Window.h"

#include <algorithm>
#include <utility>

namespace {
std::vector<Ref<AlertView>> &shownAlerts() {
  static std::vector<Ref<AlertView>> r;
  return r;
}
std::vector<Ref<AlertView>> &heldAlerts() {
  static std::vector<Ref<AlertView>> r;
  return r;
}
// Shared by every alert: while true, show queues instead of presenting.
bool heldBack = false;
constexpr double kAlertBoxWidth = 284;
constexpr double kAlertButtonHeight = 43;
} // namespace

void AlertView::initWithTitle_message_delegate_cancelButtonTitle_otherButtonTitles(
    const std::string &title, const std::string &message, const Ref<AlertViewDelegate> &delegate,
    const std::string &cancelButtonTitle, const std::vector<std::string> &otherButtonTitles) {
  initWithFrame(Screen::mainScreen()->bounds());
  title_ = title;
  message_ = message;
  delegate_ = delegate;
  // The cancel title must go in first, because its index is fixed at 0. This expects buttons_ to
  // be empty.
  if (!cancelButtonTitle.empty()) {
    buttons_.push_back(cancelButtonTitle);
    cancelIndex_ = 0;
  }
  for (auto &t : otherButtonTitles)
    buttons_.push_back(t);
}

long AlertView::addButtonWithTitle(const std::string &title) {
  buttons_.push_back(title);
  // Buttons are made from the title list, so an alert already up is rebuilt to gain the new one.
  if (visible_)
    buildContent();
  return long(buttons_.size()) - 1;
}

std::string AlertView::buttonTitleAtIndex(long index) const {
  if (index < 0 || index >= long(buttons_.size()))
    return "";
  return buttons_[size_t(index)];
}

long AlertView::firstOtherButtonIndex() const {
  for (long i = 0; i < long(buttons_.size()); ++i)
    if (i != cancelIndex_)
      return i;
  return -1;
}

long AlertView::defaultButtonIndex() const {
  // A preset index outside the list is ignored. Without a preset, Cancel and OK give 1, Cancel
  // alone gives 0, and no buttons give -1.
  if (defaultIndex_ >= 0 && defaultIndex_ < long(buttons_.size()))
    return defaultIndex_;
  long other = firstOtherButtonIndex();
  return other >= 0 ? other : cancelIndex_;
}

bool AlertView::keyCommand_(const std::string &key) {
  if (key != "Return")
    return false;
  // An alert without buttons still lies over what is behind it: the key goes no further.
  pressButtonAtIndex(defaultButtonIndex());
  return true;
}

std::vector<Ref<AlertView>> AlertView::visibleAlerts() { return shownAlerts(); }
Ref<AlertView> AlertView::topAlert() { return shownAlerts().empty() ? nullptr : shownAlerts().back(); }

std::vector<Ref<AlertView>> AlertView::waitingAlerts() { return heldAlerts(); }

void AlertView::holdBack(bool hold) {
  if (hold == heldBack)
    return;
  // Set before the loops: on release, show would otherwise put each alert straight back in the
  // queue.
  heldBack = hold;
  if (hold) {
    // The list is swapped out first, so the loop does not run over a list that changes beneath it.
    for (auto &a : std::exchange(shownAlerts(), {})) {
      a->visible_ = false;
      a->removeFromSuperview();
      // Alerts that were up enter the queue bottom first, which restores their stacking on
      // release.
      heldAlerts().push_back(a);
    }
    return;
  }
  for (auto &a : std::exchange(heldAlerts(), {})) {
    // This one was queued before it ever appeared, so it takes the full path with its delegate
    // calls.
    if (!a->presented_) {
      a->show();
      continue;
    }
    // Back where it was, as it was.
    a->visible_ = true;
    shownAlerts().push_back(a);
    if (auto w = Window::keyWindow()) {
      a->setFrame(w->bounds());
      w->addSubview(a);
    }
  }
}

void AlertView::dismissAllForTesting() {
  heldBack = false;
  heldAlerts().clear();
  // The copy keeps the alerts alive while the shared list is emptied ahead of the view removal.
  auto all = shownAlerts();
  shownAlerts().clear();
  for (auto &a : all) {
    a->visible_ = false;
    a->removeFromSuperview();
  }
}

void AlertView::show() {
  if (visible_)
    return;
  Ref<AlertView> me = self<AlertView>();
  if (heldBack) {
    // Calling show twice while held must not queue the alert twice, or it would be handled twice
    // on release.
    if (std::find(heldAlerts().begin(), heldAlerts().end(), me) == heldAlerts().end())
      heldAlerts().push_back(me);
    return;
  }
  // The delegate hears this before the alert is visible or listed; it is fetched anew for the
  // second call because it is held weakly.
  if (auto d = delegate())
    d->willPresentAlertView(me);
  visible_ = true;
  presented_ = true;
  shownAlerts().push_back(me);
  // Built before the window is looked up, so the content exists even when there is no key window.
  buildContent();
  if (auto w = Window::keyWindow()) {
    setFrame(w->bounds());
    w->addSubview(me);
  }
  if (auto d = delegate())
    d->didPresentAlertView(me);
}

void AlertView::dismissWithClickedButtonIndex_animated(long index, bool) {
  Ref<AlertView> me = self<AlertView>();
  // A held alert has visible_ false, so the queue must be checked before the visibility test
  // below, which would return early.
  if (auto &held = heldAlerts(); std::find(held.begin(), held.end(), me) != held.end()) {
    held.erase(std::remove(held.begin(), held.end(), me), held.end());
    if (!presented_)
      return;        // never seen: it goes without a word
    visible_ = true; // seen before it stepped aside: its delegate hears it go
  }
  if (!visible_)
    return;
  // The helper receives the flag, the list and both delegate methods, so alerts and action sheets
  // share one dismissal path.
  modal_buttons::dismiss(me, visible_, shownAlerts(), index,
                         &AlertViewDelegate::alertView_willDismissWithButtonIndex,
                         &AlertViewDelegate::alertView_didDismissWithButtonIndex);
}

bool AlertView::pressButtonAtIndex(long index) {
  return modal_buttons::press(self<AlertView>(), visible_, index,
                              &AlertViewDelegate::alertView_clickedButtonAtIndex);
}

// Makes the whole box anew from the title, message and button list. The running y is both the next
// free position and, at the end, the height of the box.
void AlertView::buildContent() {
  for (auto &s : std::vector<Ref<View>>(subviews()))
    s->removeFromSuperview();
  setBackgroundColor(Color::rgba(0, 0, 0, 0.4));
  auto box = make<View>();
  box->initWithFrame(Rect{});
  box->setBackgroundColor(Color::rgba(0.05, 0.12, 0.35, 0.92));
  box->layer()->setCornerRadius(10);
  box->layer()->setBorderWidth(2);
  box->layer()->setBorderColor(Color::rgba(1, 1, 1, 0.8));
  double y = 16;
  auto addText = [&](const std::string &text, Ref<Font> font) {
    // An empty text takes no label and no gap.
    if (text.empty())
      return;
    auto l = make<Label>();
    l->initWithFrame(Rect{});
    l->setText(text);
    l->setFont(font);
    l->setTextColor(Color::whiteColor());
    l->setBackgroundColor(Color::clear());
    l->setTextAlignment(TextAlignment::Center);
    l->setNumberOfLines(0);
    // The width is fixed at 260 and the height practically unlimited, so the text wraps and the
    // measured height sets the label's size.
    Size s = font->sizeWithFont_constrainedToSize_lineBreakMode(text, {kAlertBoxWidth - 24, 1e6},
                                                                LineBreakMode::WordWrap);
    l->setFrame(rectMake(12, y, kAlertBoxWidth - 24, s.height));
    box->addSubview(l);
    y += s.height + 8;
  };
  addText(title_, Font::boldSystemFontOfSize(18));
  addText(message_, Font::systemFontOfSize(16));
  y += 4;
  Ref<AlertView> me = self<AlertView>();
  // Weak, since the closure is owned by a button inside this alert.
  Weak<AlertView> weak = me;
  auto makeButton = [&](long index, Rect frame) {
    auto b = Button::buttonWithType(ButtonType::Custom);
    b->setTitle_forState(buttons_[size_t(index)], ControlStateNormal);
    b->setTitleColor_forState(Color::whiteColor(), ControlStateNormal);
    b->setBackgroundColor(index == cancelIndex_ ? Color::rgba(0.25, 0.3, 0.45, 1)
                                                : Color::rgba(0.35, 0.42, 0.6, 1));
    b->layer()->setCornerRadius(6);
    b->setFrame(frame);
    // The tag and the closure carry the index in buttons_, not the place on screen, which differs
    // when the cancel button is moved last.
    b->setTag(index);
    b->addTarget(
        nullptr, "alertButtonPressed:",
        [weak, index](const Ref<Object> &) {
          if (auto a = weak.lock())
            a->pressButtonAtIndex(index);
        },
        ControlEventTouchUpInside);
    box->addSubview(b);
  };
  long n = long(buttons_.size());
  if (n == 2) {
    // Margins of 12 at both sides and between leave (284 - 36) / 2 = 124 for each button, at x 12
    // and 148.
    double w = (kAlertBoxWidth - 36) / 2;
    // Two buttons sit side by side, the cancel button on the left.
    makeButton(0, rectMake(12, y, w, kAlertButtonHeight));
    makeButton(1, rectMake(24 + w, y, w, kAlertButtonHeight));
    y += kAlertButtonHeight + 12;
  } else {
    // With the cancel button at 0 and two others, the order down the box is 1, 2, 0.
    for (long i = 0; i < n; ++i) {
      // Stacked: the cancel button comes last.
      if (i == cancelIndex_)
        continue;
      makeButton(i, rectMake(12, y, kAlertBoxWidth - 24, kAlertButtonHeight));
      y += kAlertButtonHeight + 8;
    }
    if (cancelIndex_ >= 0 && cancelIndex_ < n) {
      makeButton(cancelIndex_, rectMake(12, y, kAlertBoxWidth - 24, kAlertButtonHeight));
      y += kAlertButtonHeight + 8;
    }
    // Adds to the last gap of 8, giving the same 12 below the buttons as the side-by-side layout.
    y += 4;
  }
  Rect b = bounds();
  box->setFrame(rectMake(std::floor((b.width() - kAlertBoxWidth) / 2), std::floor((b.height() - y) / 2),
                         kAlertBoxWidth, y));
  addSubview(box);
}

void AlertView::layoutSubviews() {
  if (subviews().empty())
    return;
  Rect b = bounds();
  // Relies on buildContent adding the box as the single direct child. It moves the box to the
  // middle of the new bounds and keeps its size.
  auto box = subviews().front();
  Rect f = box->frame();
  box->setFrame(rectMake(std::floor((b.width() - f.width()) / 2), std::floor((b.height() - f.height()) / 2),
                         f.width(), f.height()));
}

std::string AlertView::description() const {
  std::string d = Object::description();
  if (!d.empty() && d.back() == '>')
    d.pop_back();
  return d + "; title = '" + title_ + "'; message = '" + message_ + "'>";
}
