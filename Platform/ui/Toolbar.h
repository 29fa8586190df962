// A toolbar: a row of bar button items (flexible and fixed spaces share out the width).
#pragma once

#include "Platform/ui/BarButtonItem.h"
#include "Platform/ui/NavigationBar.h"
#include "Platform/ui/View.h"

#include <vector>

class Toolbar : public View {
public:
  static constexpr double kHeight = 44;
  void initWithFrame(const Rect &frame) override;
  void setBarStyle(BarStyle s) {
    barStyle_ = s;
    refresh();
  }
  bool isTranslucent() const { return translucent_; }
  const std::vector<Ref<BarButtonItem>> &items() const { return items_; }
  void setItems(const std::vector<Ref<BarButtonItem>> &items);
  void setItems_animated(const std::vector<Ref<BarButtonItem>> &items, bool) { setItems(items); }
  // The view made for each item (null for spaces), in item order.
  const std::vector<Ref<View>> &itemViews() const { return itemViews_; }
  void refresh();
  void layoutSubviews() override;

private:
  BarStyle barStyle_ = BarStyle::Default;
  Color tintColor_;
  bool translucent_ = false;
  std::vector<Ref<BarButtonItem>> items_;
  std::vector<Ref<View>> itemViews_;
};
