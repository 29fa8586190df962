// What a navigation bar shows for one controller: title or title view, left and right items,
// the back item for the controller above.
#pragma once

#include "Platform/ui/BarButtonItem.h"

#include <functional>
#include <string>

class View;

class NavigationItem : public Object {
public:
  void initWithTitle(const std::string &title) { title_ = title; }

  std::string title() const { return title_; }
  void setTitle(const std::string &t) {
    title_ = t;
    changed();
  }
  Ref<View> titleView() const { return titleView_; }
  void setTitleView(const Ref<View> &v) {
    titleView_ = v;
    changed();
  }
  Ref<BarButtonItem> leftBarButtonItem() const { return left_; }
  void setLeftBarButtonItem(const Ref<BarButtonItem> &i) {
    left_ = i;
    changed();
  }
  Ref<BarButtonItem> rightBarButtonItem() const { return right_; }
  void setRightBarButtonItem(const Ref<BarButtonItem> &i) {
    right_ = i;
    changed();
  }

  // The bar showing the item refreshes on change.
  std::function<void()> onChange_;

private:
  void changed() {
    if (onChange_)
      onChange_();
  }
  std::string title_;
  Ref<View> titleView_;
  Ref<BarButtonItem> left_, right_;
};
