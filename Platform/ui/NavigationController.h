// A navigation controller: a stack of controllers under a navigation bar (and an optional
// toolbar). Push and pop send the appearance calls in the platform's order: the leaving
// controller's viewWillDisappear, the coming one's viewWillAppear, then viewDidDisappear and
// viewDidAppear. Animated changes finish on the run loop after 0.35 s; the stack and the
// shown view change at once.
#pragma once

#include "Platform/ui/NavigationBar.h"
#include "Platform/ui/Toolbar.h"
#include "Platform/ui/ViewController.h"

#include <vector>

class NavigationController;

// Optional operations.
class NavigationControllerDelegate {
public:
  virtual ~NavigationControllerDelegate() = default;
  virtual void navigationController_willShowViewController_animated(const Ref<NavigationController> &,
                                                                    const Ref<ViewController> &, bool) {}
  virtual void navigationController_didShowViewController_animated(const Ref<NavigationController> &,
                                                                   const Ref<ViewController> &, bool) {}
};

class NavigationController : public ViewController {
public:
  static constexpr double kTransitionDuration = 0.35;
  void initWithRootViewController(const Ref<ViewController> &root);
  void init() override {}

  void pushViewController_animated(const Ref<ViewController> &vc, bool animated);
  // Returns the popped controller (null at the root).
  Ref<ViewController> popViewControllerAnimated(bool animated);
  std::vector<Ref<ViewController>> popToRootViewControllerAnimated(bool animated);
  std::vector<Ref<ViewController>> popToViewController_animated(const Ref<ViewController> &vc, bool animated);
  const std::vector<Ref<ViewController>> &viewControllers() const { return stack_; }
  void setViewControllers(const std::vector<Ref<ViewController>> &list) {
    setViewControllers_animated(list, false);
  }
  void setViewControllers_animated(const std::vector<Ref<ViewController>> &list, bool animated);
  Ref<ViewController> topViewController() const { return stack_.empty() ? nullptr : stack_.back(); }
  // The presented controller of the top one wins.
  Ref<ViewController> visibleViewController() const;

  Ref<NavigationBar> navigationBar();
  bool isNavigationBarHidden() const { return barHidden_; }
  void setNavigationBarHidden(bool hidden) { setNavigationBarHidden_animated(hidden, false); }
  void setNavigationBarHidden_animated(bool hidden, bool animated);
  Ref<Toolbar> toolbar();
  void setToolbarHidden_animated(bool hidden, bool animated);

  Ref<NavigationControllerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const Ref<NavigationControllerDelegate> &d) { delegate_ = d; }

  void loadView() override;
  bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation o) override;
  Ref<ViewController> visibleChild_() const override { return topViewController(); }
  void setEditing_animated(bool, bool) override {}

private:
  Weak<NavigationControllerDelegate> delegate_;
  void transition(const Ref<ViewController> &from, const Ref<ViewController> &to, bool animated, bool push);
  void finishTransition();
  void layoutChildren();
  void refreshBar();
  std::vector<Ref<ViewController>> stack_;
  Ref<NavigationBar> bar_;
  Ref<Toolbar> toolbar_;
  bool barHidden_ = false;
  bool toolbarHidden_ = true;
  struct Pending;
  std::shared_ptr<Pending> transitioning_;
};
