// A tab-bar controller: a row of tabs at the bottom, one child shown at a time.
#pragma once

#include "Platform/ui/BarButtonItem.h"
#include "Platform/ui/Button.h"
#include "Platform/ui/ViewController.h"

#include <functional>
#include <vector>

class TabBarController;

// A bar of tab buttons (one per item); tapping one selects it.
class TabBar : public View {
public:
  static constexpr double kHeight = 49;
  void initWithFrame(const Rect &frame) override;
  const std::vector<Ref<TabBarItem>> &items() const { return items_; }
  void setItems(const std::vector<Ref<TabBarItem>> &items);
  void setSelectedItem(const Ref<TabBarItem> &item);
  // The button made for each item, in order.
  const std::vector<Ref<Button>> &buttons() const { return buttons_; }
  std::function<void(long index)> onSelect_;
  void refresh();
  void layoutSubviews() override;

private:
  std::vector<Ref<TabBarItem>> items_;
  std::vector<Ref<Button>> buttons_;
  Ref<TabBarItem> selected_;
};

// Optional operations.
class TabBarControllerDelegate {
public:
  virtual ~TabBarControllerDelegate() = default;
  virtual bool tabBarController_shouldSelectViewController(const Ref<TabBarController> &,
                                                           const Ref<ViewController> &) {
    return true;
  }
  virtual void tabBarController_didSelectViewController(const Ref<TabBarController> &,
                                                        const Ref<ViewController> &) {}
};

class TabBarController : public ViewController {
public:
  const std::vector<Ref<ViewController>> &viewControllers() const { return children_; }
  void setViewControllers(const std::vector<Ref<ViewController>> &list) {
    setViewControllers_animated(list, false);
  }
  void setViewControllers_animated(const std::vector<Ref<ViewController>> &list, bool animated);
  long selectedIndex() const { return selectedIndex_; }
  // Shows that child (with its appearance calls when the tab controller is on screen).
  void setSelectedIndex(long index);
  Ref<ViewController> selectedViewController() const;
  Ref<TabBar> tabBar();

  Ref<TabBarControllerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const Ref<TabBarControllerDelegate> &d) { delegate_ = d; }

  void loadView() override;
  bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation o) override;
  Ref<ViewController> visibleChild_() const override { return selectedViewController(); }
  // A tap on a tab (asks the delegate first).
  void userSelectedIndex_(long index);

private:
  Weak<TabBarControllerDelegate> delegate_;
  void layoutChildren();
  std::vector<Ref<ViewController>> children_;
  long selectedIndex_ = -1;
  Ref<TabBar> tabBar_;
};
