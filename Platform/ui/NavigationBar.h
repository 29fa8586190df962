// The bar at the top of a navigation controller: a stack of navigation items; shows the top
// item's title (or title view), its left item or a back button, and its right item.
#pragma once

#include "Platform/ui/Button.h"
#include "Platform/ui/NavigationItem.h"
#include "Platform/ui/View.h"

#include <functional>
#include <vector>

enum class BarStyle { Default = 0, Black = 1, BlackTranslucent = 2 };

class NavigationBar : public View {
public:
  static constexpr double kHeight = 44;
  void initWithFrame(const Rect &frame) override;

  BarStyle barStyle() const { return barStyle_; }
  void setBarStyle(BarStyle s) {
    barStyle_ = s;
    refresh();
  }
  bool isTranslucent() const { return translucent_ || barStyle_ == BarStyle::BlackTranslucent; }
  Ref<Image> backgroundImage() const { return backgroundImage_; }
  void setBackgroundImage(const Ref<Image> &i) {
    backgroundImage_ = i;
    refresh();
  }

  const std::vector<Ref<NavigationItem>> &items() const { return items_; }
  void setItems(const std::vector<Ref<NavigationItem>> &items);
  Ref<NavigationItem> topItem() const;
  Ref<NavigationItem> backItem() const;

  // Tapping the back button (a navigation controller pops).
  std::function<void()> onBack_;

  // The views made for the top item: title label (or the title view), left and right.
  Ref<Label> titleLabel() const { return titleLabel_; }
  Ref<View> leftView() const { return leftView_; }
  Ref<View> rightView() const { return rightView_; }
  // Rebuilds the views for the top item now.
  void refresh();
  void layoutSubviews() override;
  Size sizeThatFits(Size size) const override { return {size.width, kHeight}; }

private:
  Ref<View> viewForItem(const Ref<BarButtonItem> &item, bool back);
  BarStyle barStyle_ = BarStyle::Default;
  Color tintColor_;
  bool hasTint_ = false;
  bool translucent_ = false;
  Ref<Image> backgroundImage_;
  std::vector<Ref<NavigationItem>> items_;
  Ref<Label> titleLabel_;
  Ref<View> titleView_, leftView_, rightView_;
  double titleViewWidth_ = 0; // the title view's own width, before the bar narrowed it
};
