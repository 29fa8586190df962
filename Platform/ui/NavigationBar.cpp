/*
 * Turns the top items of a navigation stack into the views of a bar. The setters end in refresh(),
 * which drops the old side and title views, has viewForItem() build new ones and calls
 * layoutSubviews() to place them. The top item receives a callback that runs refresh() again when
 * the item changes. Taps go the other way: item buttons send their item's action, the back button
 * calls onBack_. initWithFrame() has to come before any setter, because refresh() uses the title
 * label made there.
 */
#include "Platform/ui/NavigationBar.h"

#include <algorithm>

namespace {
constexpr double kItemHeight = 30;
constexpr double kMargin = 5;

Color barColor(BarStyle s, bool hasTint, const Color &tint) {
  if (hasTint)
    return tint;
  switch (s) {
  case BarStyle::Black:
    return Color::rgba(0.1, 0.1, 0.1, 1);
  case BarStyle::BlackTranslucent:
    return Color::rgba(0, 0, 0, 0.6);
  case BarStyle::Default:
    break;
  }
  return Color::rgba(0.43, 0.52, 0.64, 1);
}
} // namespace

void NavigationBar::initWithFrame(const Rect &frame) {
  View::initWithFrame(frame);
  titleLabel_ = make<Label>();
  titleLabel_->initWithFrame(Rect{});
  titleLabel_->setFont(Font::boldSystemFontOfSize(20));
  titleLabel_->setTextColor(Color::whiteColor());
  titleLabel_->setShadowColor(Color::rgba(0, 0, 0, 0.5));
  titleLabel_->setTextAlignment(TextAlignment::Center);
  titleLabel_->setBackgroundColor(Color::clear());
  titleLabel_->setAdjustsFontSizeToFitWidth(true);
  titleLabel_->setMinimumFontSize(12);
  refresh();
}

void NavigationBar::setItems(const std::vector<Ref<NavigationItem>> &items) {
  items_ = items;
  refresh();
}

Ref<NavigationItem> NavigationBar::topItem() const { return items_.empty() ? nullptr : items_.back(); }
Ref<NavigationItem> NavigationBar::backItem() const {
  return items_.size() < 2 ? nullptr : items_[items_.size() - 2];
}

// A custom view is handed back as it is; the styling, minimum width and tap handling below apply
// to made buttons only. `back` sends taps to the bar instead of the item.
Ref<View> NavigationBar::viewForItem(const Ref<BarButtonItem> &item, bool back) {
  if (item && item->customView())
    return item->customView();
  auto b = Button::buttonWithType(ButtonType::Custom);
  std::string title = item ? item->displayTitle() : "";
  if (back && title.empty())
    title = "Back";
  b->setTitle_forState(title, ControlStateNormal);
  if (item && item->image())
    b->setImage_forState(item->image(), ControlStateNormal);
  b->titleLabel()->setFont(Font::boldSystemFontOfSize(12));
  b->setTitleColor_forState(Color::whiteColor(), ControlStateNormal);
  b->setTitleColor_forState(Color::rgba(1, 1, 1, 0.5), ControlStateDisabled);
  Color base = barColor(barStyle_, hasTint_, tintColor_);
  bool done = item && item->style() == BarButtonItemStyle::Done;
  // Other buttons are a darker shade of the bar: 0.43, 0.52, 0.64 becomes 0.344, 0.416, 0.512.
  // Alpha is raised to at least 0.8, so the button stands out on a bar of alpha 0.6.
  b->setBackgroundColor(done ? Color::rgba(0.2, 0.4, 0.9, 1)
                             : Color::rgba(base.r * 0.8, base.g * 0.8, base.b * 0.8, std::max(base.a, 0.8)));
  b->layer()->setCornerRadius(5);
  b->layer()->setBorderWidth(1);
  b->layer()->setBorderColor(Color::rgba(0, 0, 0, 0.35));
  // Later cases override earlier ones: text plus 20, an untitled image plus 12, then a positive
  // width set on the item. The floor of 32 comes last, so an item width of 20 still gives 32.
  double w = Font::boldSystemFontOfSize(12)->widthOfText(title) + 20;
  if (item && item->image() && title.empty())
    w = item->image()->size().width + 12;
  if (item && item->width() > 0)
    w = item->width();
  b->setFrame(rectMake(0, 0, std::max(w, 32.0), kItemHeight));
  if (item)
    b->setEnabled(item->isEnabled());
  // The bar owns the button and the button keeps this closure, so a strong reference to the bar
  // would form a cycle and keep it alive.
  Weak<BarButtonItem> weakItem = item;
  Weak<NavigationBar> weakBar = self<NavigationBar>();
  b->addTarget(
      nullptr, back ? "backButtonPressed:" : "itemPressed:",
      [weakItem, weakBar, back](const Ref<Object> &) {
        if (back) {
          auto bar = weakBar.lock();
          if (bar && bar->onBack_)
            bar->onBack_();
          return;
        }
        if (auto i = weakItem.lock())
          i->sendAction();
      },
      ControlEventTouchUpInside);
  return b;
}

void NavigationBar::refresh() {
  setBackgroundColor(barColor(barStyle_, hasTint_, tintColor_));
  layer()->setContents(backgroundImage_);
  if (leftView_)
    leftView_->removeFromSuperview();
  if (rightView_)
    rightView_->removeFromSuperview();
  if (titleView_)
    titleView_->removeFromSuperview();
  leftView_ = rightView_ = titleView_ = nullptr;
  auto top = topItem();
  Weak<NavigationBar> weak = self<NavigationBar>();
  auto onChange = [weak] {
    if (auto b = weak.lock())
      b->refresh();
  };
  if (top) {
    top->onChange_ = onChange;
    if (top->leftBarButtonItem())
      top->leftBarButtonItem()->onChange_ = onChange;
    if (top->rightBarButtonItem())
      top->rightBarButtonItem()->onChange_ = onChange;
  }
  if (!top) {
    titleLabel_->setText("");
    return;
  }
  if (top->titleView()) {
    titleView_ = top->titleView();
    titleViewWidth_ = titleView_->frame().width();
    titleLabel_->removeFromSuperview();
    addSubview(titleView_);
  } else {
    titleLabel_->setText(top->title());
    if (titleLabel_->superview().get() != this)
      addSubview(titleLabel_);
  }
  if (top->leftBarButtonItem()) {
    leftView_ = viewForItem(top->leftBarButtonItem(), false);
  } else if (auto back = backItem()) {
    // This item only carries a title and style into viewForItem(). It needs no target and need not
    // outlive refresh(), because the back branch of the tap handler does not touch it.
    Ref<BarButtonItem> backItem = make<BarButtonItem>();
    backItem->initWithTitle_style_target_action(back->title().empty() ? "Back" : back->title(),
                                                BarButtonItemStyle::Bordered, nullptr, "", nullptr);
    leftView_ = viewForItem(backItem, true);
  }
  if (top->rightBarButtonItem())
    rightView_ = viewForItem(top->rightBarButtonItem(), false);
  if (leftView_)
    addSubview(leftView_);
  if (rightView_)
    addSubview(rightView_);
  layoutSubviews();
}

void NavigationBar::layoutSubviews() {
  Rect b = bounds();
  double left = kMargin, right = b.width() - kMargin;
  if (leftView_) {
    Rect f = leftView_->frame();
    leftView_->setFrame(rectMake(kMargin, std::floor((b.height() - f.height()) / 2), f.width(), f.height()));
    left = kMargin + f.width() + kMargin;
  }
  if (rightView_) {
    Rect f = rightView_->frame();
    rightView_->setFrame(rectMake(b.width() - kMargin - f.width(), std::floor((b.height() - f.height()) / 2),
                                  f.width(), f.height()));
    right = b.width() - kMargin - f.width() - kMargin;
  }
  // The title is centred on the bar when it fits between the items, else in the space left.
  double side = std::max(left, b.width() - right);
  // The wider side is reserved on both sides to keep the title centred. On a bar 320 wide with a
  // left view of 60 and a right view of 40, left is 70 and right 270, so side is 70 and the title
  // gets 180. Zero stops the width going negative when the items meet.
  double w = std::max(0.0, b.width() - 2 * side);
  if (titleView_) {
    // A title view as wide as it was made, but never over the items.
    Rect f = titleView_->frame();
    // Uses the width noted in refresh(), not the current frame, so a view narrowed by one layout
    // can widen when the bar does.
    double tw = std::min(titleViewWidth_, w);
    titleView_->setFrame(rectMake(std::floor((b.width() - tw) / 2), std::floor((b.height() - f.height()) / 2),
                                  tw, f.height()));
  } else {
    titleLabel_->setFrame(rectMake(side, 0, w, b.height()));
  }
}
