/*
 * Turns a list of bar button items into a row of views and places them. refresh discards the old
 * views and builds new ones, with a null entry for each space, so that itemViews_ runs parallel to
 * items_; layoutSubviews relies on that pairing by index. New items, a new style and an item's
 * change handler all lead back to refresh.
 */
#include "Platform/ui/Toolbar.h"

#include "Platform/ui/Button.h"

void Toolbar::initWithFrame(const Rect &frame) {
  View::initWithFrame(frame);
  refresh();
}

void Toolbar::setItems(const std::vector<Ref<BarButtonItem>> &items) {
  items_ = items;
  refresh();
}

void Toolbar::refresh() {
  switch (barStyle_) {
  case BarStyle::Default:
    setBackgroundColor(Color::rgba(0.43, 0.52, 0.64, 1));
    break;
  case BarStyle::Black:
    setBackgroundColor(Color::rgba(0.1, 0.1, 0.1, 1));
    break;
  case BarStyle::BlackTranslucent:
    setBackgroundColor(Color::rgba(0, 0, 0, 0.6));
    break;
  }
  // A tint with any opacity replaces the colour just chosen from the bar style.
  if (tintColor_.a > 0)
    setBackgroundColor(tintColor_);
  for (auto &v : itemViews_)
    if (v)
      v->removeFromSuperview();
  itemViews_.clear();
  Weak<Toolbar> weak = self<Toolbar>();
  for (auto &item : items_) {
    // The toolbar holds its items, so a strong reference in this handler would form a cycle and
    // keep both alive.
    item->onChange_ = [weak] {
      if (auto t = weak.lock())
        t->refresh();
    };
    if (item->isSystemItem() && (item->systemItem() == BarButtonSystemItem::FlexibleSpace ||
                                 item->systemItem() == BarButtonSystemItem::FixedSpace)) {
      itemViews_.push_back(nullptr);
      continue;
    }
    Ref<View> v = item->customView();
    if (!v) {
      auto b = Button::buttonWithType(ButtonType::Custom);
      std::string title = item->displayTitle();
      b->setTitle_forState(title, ControlStateNormal);
      if (item->image())
        b->setImage_forState(item->image(), ControlStateNormal);
      b->titleLabel()->setFont(Font::boldSystemFontOfSize(12));
      b->setTitleColor_forState(Color::whiteColor(), ControlStateNormal);
      // A positive item width wins; otherwise it is the title's width plus 20, or the image's
      // width plus 12 when there is no title. The frame is at least 32 wide: a 16-wide icon gives
      // 28, then 32.
      double w = item->width() > 0 ? item->width() : Font::boldSystemFontOfSize(12)->widthOfText(title) + 20;
      if (item->image() && title.empty() && item->width() <= 0)
        w = item->image()->size().width + 12;
      b->setFrame(rectMake(0, 0, std::max(w, 32.0), 30));
      b->setEnabled(item->isEnabled());
      Weak<BarButtonItem> wi = item;
      b->addTarget(
          nullptr, "itemPressed:",
          [wi](const Ref<Object> &) {
            if (auto i = wi.lock())
              i->sendAction();
          },
          ControlEventTouchUpInside);
      v = b;
    }
    addSubview(v);
    itemViews_.push_back(v);
  }
  layoutSubviews();
}

void Toolbar::layoutSubviews() {
  Rect b = bounds();
  const double margin = 6;
  double fixed = 0;
  int flex = 0;
  for (size_t i = 0; i < items_.size(); ++i) {
    auto &item = items_[i];
    if (itemViews_.size() <= i)
      break;
    if (!itemViews_[i]) {
      if (item->systemItem() == BarButtonSystemItem::FlexibleSpace)
        ++flex;
      else
        fixed += item->width();
    } else {
      fixed += itemViews_[i]->frame().width() + margin;
    }
  }
  // Each view counts a margin after it, and one more leads the row. In a 320-wide bar with two
  // 50-wide buttons around a flexible space, fixed is 112 and the space gets 202, so the second
  // button ends at 314.
  double extra = std::max(0.0, b.width() - margin - fixed);
  double flexWidth = flex > 0 ? extra / flex : 0;
  double x = margin;
  for (size_t i = 0; i < items_.size() && i < itemViews_.size(); ++i) {
    auto &item = items_[i];
    if (!itemViews_[i]) {
      x += item->systemItem() == BarButtonSystemItem::FlexibleSpace ? flexWidth : item->width();
      continue;
    }
    Rect f = itemViews_[i]->frame();
    itemViews_[i]->setFrame(rectMake(x, std::floor((b.height() - f.height()) / 2), f.width(), f.height()));
    x += f.width() + margin;
  }
}
