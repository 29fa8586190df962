// A view controller: makes its view on first use (loadView, then viewDidLoad), gets the
// appearance calls from its container, presents modal controllers.
#pragma once

#include "Platform/ui/Orientation.h"
#include "Platform/ui/Responder.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class View;
class NavigationController;
class NavigationItem;
class TabBarController;
class TabBarItem;
class BarButtonItem;

enum class ModalTransitionStyle { CoverVertical = 0, FlipHorizontal = 1, CrossDissolve = 2, PartialCurl = 3 };
enum class ModalPresentationStyle { FullScreen = 0, PageSheet, FormSheet, CurrentContext };

class ViewController : public Responder {
public:
  ViewController();
  ~ViewController() override;
  // Set-up steps after make<T>(): a subclass's own init may call either; neither calls the
  // other (so an override of one may call the other without looping).
  virtual void init() {}

  // The view, made on first use: loadView (default: a plain view of the application frame),
  // then viewDidLoad.
  Ref<View> view();
  void setView(const Ref<View> &v);
  bool isViewLoaded() const { return view_ != nullptr; }
  virtual void loadView();
  virtual void viewDidLoad() {}
  virtual void viewDidUnload() {}
  virtual void viewWillAppear(bool animated);
  virtual void viewDidAppear(bool animated);
  virtual void viewWillDisappear(bool animated);
  virtual void viewDidDisappear(bool animated);
  virtual void didReceiveMemoryWarning() {}
  virtual void viewWillLayoutSubviews() {}
  virtual void viewDidLayoutSubviews() {}

  std::string title() const { return title_; }
  virtual void setTitle(const std::string &t);
  Ref<NavigationItem> navigationItem();
  Ref<TabBarItem> tabBarItem();
  void setTabBarItem(const Ref<TabBarItem> &item);
  bool hidesBottomBarWhenPushed() const { return hidesBottomBarWhenPushed_; }
  bool wantsFullScreenLayout() const { return wantsFullScreenLayout_; }
  void setWantsFullScreenLayout(bool b) { wantsFullScreenLayout_ = b; }

  // Editing: the Edit/Done item toggles it.
  bool isEditing() const { return editing_; }
  void setEditing(bool e) { setEditing_animated(e, false); }
  virtual void setEditing_animated(bool editing, bool animated);
  // Shown in the navigation controller's toolbar while this controller is on top.
  const std::vector<Ref<BarButtonItem>> &toolbarItems() const { return toolbarItems_; }
  void setToolbarItems(const std::vector<Ref<BarButtonItem>> &items);

  // Containers. navigationController: the nearest navigation controller up the parent chain.
  Ref<ViewController> parentViewController() const { return parent_.lock(); }
  Ref<NavigationController> navigationController() const;
  Ref<TabBarController> tabBarController() const;

  // Modal presentation. The presented controller's view covers the window; it gets the
  // appearance calls, the covered one the disappearing calls. Animated presentations finish on
  // the run loop after the transition's duration (0.35 s); others at once.
  void presentModalViewController_animated(const Ref<ViewController> &vc, bool animated);
  // On the presenter, or on the presented controller (forwarded to its presenter). Dismisses
  // every controller presented above too.
  void dismissModalViewControllerAnimated(bool animated);
  Ref<ViewController> modalViewController() const { return modal_; }
  // The controller that presented this one (null when not presented).
  Ref<ViewController> presentingViewController() const { return presenter_.lock(); }
  ModalTransitionStyle modalTransitionStyle() const { return modalTransitionStyle_; }
  void setModalTransitionStyle(ModalTransitionStyle s) { modalTransitionStyle_ = s; }
  ModalPresentationStyle modalPresentationStyle() const { return modalPresentationStyle_; }
  void setModalPresentationStyle(ModalPresentationStyle s) { modalPresentationStyle_ = s; }

  // Rotation. Default: portrait only.
  virtual bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation o);
  virtual void willRotateToInterfaceOrientation_duration(InterfaceOrientation, double) {}
  virtual void willAnimateRotationToInterfaceOrientation_duration(InterfaceOrientation, double) {}
  virtual void didRotateFromInterfaceOrientation(InterfaceOrientation) {}
  InterfaceOrientation interfaceOrientation() const;

  Responder *nextResponder() const override;
  std::string description() const override;

  // ---- Container plumbing (used by the containers and windows) --------------------------
  void setParentViewController_(const Ref<ViewController> &p) { parent_ = p; }
  // Appearance calls, each sent at most once per appearance (containers forward them to
  // their visible children).
  void beginAppearance_(bool appearing, bool animated);
  void endAppearance_(bool appearing, bool animated);
  bool isAppeared_() const { return appearState_ == 2; }
  bool appearing_() const { return appearState_ == 1; }
  // The controller whose view is on top for this one: itself, or the last one presented by
  // it or by its shown children.
  Ref<ViewController> topPresentedViewController();
  // Subclasses forward rotation and appearance to their visible child (containers).
  virtual Ref<ViewController> visibleChild_() const { return nullptr; }
  virtual void rotationHook_(InterfaceOrientation o, double duration, int phase);
  // While set, views entering or leaving a window do not send appearance calls to the
  // window-level controllers they belong to (containers send them themselves).
  static void suppressWindowAppearance_(bool s);
  static bool windowAppearanceSuppressed_();
  // The controller at the top of this one's parent chain (its view sits in the window).
  Ref<ViewController> rootAncestor_();
  // Finishes a presentation or dismissal still under way, at once.
  void finishPendingTransition_();

private:
  std::shared_ptr<std::function<void()>> pending_;
  std::vector<Ref<BarButtonItem>> toolbarItems_;
  Ref<View> view_;
  std::string title_;
  Ref<NavigationItem> navigationItem_;
  Ref<TabBarItem> tabBarItem_;
  Ref<BarButtonItem> editButtonItem_;
  Weak<ViewController> parent_;
  Ref<ViewController> modal_;
  Weak<ViewController> presenter_;
  ModalTransitionStyle modalTransitionStyle_ = ModalTransitionStyle::CoverVertical;
  ModalPresentationStyle modalPresentationStyle_ = ModalPresentationStyle::FullScreen;
  bool hidesBottomBarWhenPushed_ = false;
  bool wantsFullScreenLayout_ = false;
  bool editing_ = false;
  bool loadingView_ = false;
  int appearState_ = 0; // 0 gone, 1 appearing, 2 shown, 3 disappearing
};
