// View controllers: appearance calls from windows, navigation and modal presentation;
// alert and action-sheet registries.
#include "Platform/base/RunLoop.h"
#include "Platform/device/Application.h"
#include "Platform/device/Device.h"
#include "Platform/ui/ActionSheet.h"
#include "Platform/ui/ActivityOverlay.h"
#include "Platform/ui/AlertView.h"
#include "Platform/ui/BarButtonItem.h"
#include "Platform/ui/Keyboard.h"
#include "Platform/ui/Label.h"
#include "Platform/ui/NavigationController.h"
#include "Platform/ui/TabBarController.h"
#include "Platform/ui/Window.h"

#include "UiTestKit.h"

#include <gtest/gtest.h>

namespace {

using Log = std::vector<std::string>;

// Writes each appearance call as "name.event". Controllers in a test share one log, so a
// comparison checks the order between controllers as well as within one.
class Recorder : public ViewController {
public:
  // Not owned. It must be set before the view loads, because the callbacks write through it
  // without a null check.
  Log *log = nullptr;
  std::string name;
  void viewDidLoad() override { log->push_back(name + ".load"); }
  void viewWillAppear(bool) override { log->push_back(name + ".willAppear"); }
  void viewDidAppear(bool) override { log->push_back(name + ".didAppear"); }
  void viewWillDisappear(bool) override { log->push_back(name + ".willDisappear"); }
  void viewDidDisappear(bool) override { log->push_back(name + ".didDisappear"); }
};

// Gives the tests a window, one shared log and a way to make recorders that write to it.
class UiControllerTest : public ui_test::WindowFixture {
protected:
  // Alerts and sheets are found through static registries, not through the fixture's window, so
  // any left open would still be listed in the next test. They are dismissed before the base
  // fixture takes its own things down.
  void TearDown() override {
    AlertView::dismissAllForTesting();
    ActionSheet::dismissAllForTesting();
    WindowFixture::TearDown();
  }
  // The log and the name are set before init, so a callback has both however early it comes.
  Ref<Recorder> controller(const std::string &name) {
    auto vc = make<Recorder>();
    vc->log = &log;
    vc->name = name;
    vc->init();
    vc->setTitle(name);
    return vc;
  }
  // Recorders point here, so it has to outlive any callback they send. Tests clear it after the
  // setup to compare only the calls that follow.
  Log log;
};

TEST_F(UiControllerTest, NavigationPushAndPopSendAppearanceCallsInOrder) {
  auto a = controller("A");
  auto b = controller("B");
  auto nav = make<NavigationController>();
  nav->initWithRootViewController(a);
  window->setRootViewController(nav);
  // The root controller gets its did-call at once: nothing has to run on the run loop first.
  EXPECT_EQ(log, (Log{"A.load", "A.willAppear", "A.didAppear"}));
  EXPECT_EQ(a->navigationController(), nav);

  log.clear();
  nav->pushViewController_animated(b, false);
  // The calls interleave: both will-calls come before both did-calls. B's view is loaded only
  // after A has been told it will disappear, and before B is told it will appear.
  EXPECT_EQ(log, (Log{"A.willDisappear", "B.load", "B.willAppear", "A.didDisappear", "B.didAppear"}));
  EXPECT_EQ(nav->topViewController(), b);
  EXPECT_EQ(b->view()->superview(), nav->view());
  // The covered controller stays on the stack but its view leaves the container.
  EXPECT_EQ(a->view()->superview(), nullptr);
  // The bar shows the title and a back button named after the controller below.
  EXPECT_EQ(nav->navigationBar()->titleLabel()->text(), "B");
  ASSERT_NE(nav->navigationBar()->leftView(), nullptr);
  EXPECT_EQ(nav->navigationBar()->leftView()->consoleText(), "A");

  // Animated: the will-calls now, the did-calls when the transition ends on the run loop.
  log.clear();
  nav->popViewControllerAnimated(true);
  EXPECT_EQ(log, (Log{"B.willDisappear", "A.willAppear"}));
  EXPECT_EQ(nav->topViewController(), a);
  ASSERT_FALSE(Transition::recorded().empty());
  // A pop is recorded as a "push" transition too; only the subtype "fromLeft" gives its direction.
  EXPECT_EQ(Transition::recorded().back().type, "push");
  EXPECT_EQ(Transition::recorded().back().subtype, "fromLeft");
  // The two steps bracket the end of the transition: at 0.34 s the log still holds just the two
  // will-calls, and by 0.36 s the did-calls have come.
  RunLoop::main().advance(0.34);
  EXPECT_EQ(log.size(), 2u);
  RunLoop::main().advance(0.02);
  EXPECT_EQ(log, (Log{"B.willDisappear", "A.willAppear", "B.didDisappear", "A.didAppear"}));
  // Popping also cuts the link back to the container, even though the test still holds B.
  EXPECT_EQ(b->parentViewController(), nullptr);
}

// The navigation controller must keep a popped controller going long enough to finish its
// transition, then let it go together with its view.
TEST_F(UiControllerTest, AnimatedPopOfAControllerNobodyElseHoldsTakesItsViewAway) {
  auto a = controller("A");
  auto nav = make<NavigationController>();
  nav->initWithRootViewController(a);
  window->setRootViewController(nav);
  // Weak, so that watching the view does not keep it alive.
  Weak<View> leavingView;
  {
    // This reference ends with the block, which leaves the navigation controller's side as the
    // holder of B when the pop starts.
    auto b = controller("B");
    nav->pushViewController_animated(b, false);
    leavingView = b->view();
  }
  log.clear();
  nav->popViewControllerAnimated(true);
  RunLoop::main().advance(1);
  // B still gets its did-call, although the stack has dropped it and the test holds no reference.
  EXPECT_EQ(log, (Log{"B.willDisappear", "A.willAppear", "B.didDisappear", "A.didAppear"}));
  EXPECT_FALSE(leavingView.lock()) << "the popped screen's view stayed in the container";
  EXPECT_EQ(nav->view()->subviews().size(), 2u) << "the top view and the bar";
}

// The same rule for a modal screen: the presenter's side holds B after the block, and the
// dismissal has to deliver B.didDisappear before B and its view go.
TEST_F(UiControllerTest, AnimatedDismissalOfAControllerNobodyElseHoldsTakesItsViewAway) {
  auto a = controller("A");
  window->setRootViewController(a);
  Weak<View> leavingView;
  {
    auto b = controller("B");
    a->presentModalViewController_animated(b, false);
    leavingView = b->view();
  }
  log.clear();
  a->dismissModalViewControllerAnimated(true);
  // One second is well past the end of the transition, so the did-calls are due by now.
  RunLoop::main().advance(1);
  EXPECT_EQ(log, (Log{"B.willDisappear", "A.willAppear", "B.didDisappear", "A.didAppear"}));
  EXPECT_FALSE(leavingView.lock()) << "the dismissed screen's view stayed in the window";
}

TEST_F(UiControllerTest, BackButtonTapPopsAndHiddenBarGivesTheViewTheWholeHeight) {
  auto a = controller("A");
  auto b = controller("B");
  auto nav = make<NavigationController>();
  nav->initWithRootViewController(a);
  window->setRootViewController(nav);
  nav->pushViewController_animated(b, false);
  window->layoutTree();
  // Converting to a null view gives window coordinates, which is what the window's tap takes. The
  // layout above has to come first so that the button has its frame.
  Rect back = nav->navigationBar()->leftView()->convertRect_toView(nav->navigationBar()->leftView()->bounds(),
                                                                   nullptr);
  window->tap(back.center());
  EXPECT_EQ(nav->topViewController(), a);
  // Lets the transition finish, so that the height measured next is the settled one.
  RunLoop::main().advance(1);
  Rect withBar = a->view()->frame();
  nav->setNavigationBarHidden(true);
  // The view grows by exactly the bar's height as soon as the bar is hidden, without another
  // layout call here.
  EXPECT_EQ(a->view()->frame().height(), withBar.height() + NavigationBar::kHeight);
  EXPECT_TRUE(nav->navigationBar()->isHidden());
}

// The title is made 200 wide on a 320-wide bar, so centred it spans 60 to 260. A button reaching
// past 60 forces it to shrink on both sides to stay centred: one ending at 80, for instance, would
// leave at most 80 to 240, a width of 160.
TEST_F(UiControllerTest, AWideTitleViewIsCentredAndNarrowedToStayClearOfTheBarsButtons) {
  struct Case {
    bool left, right;
    bool fullWidth; // there is room for the title view as it was made
  } cases[] = {{false, false, true}, {true, false, false}, {true, true, false}};
  for (const Case &c : cases) {
    auto a = controller("A");
    auto title = make<Label>();
    title->initWithFrame(Rect{0, 0, 200, 44});
    title->setText("A title wider than the space");
    a->navigationItem()->setTitleView(title);
    auto button = [] {
      auto item = make<BarButtonItem>();
      item->initWithTitle_style_target_action("Back to", BarButtonItemStyle::Bordered, nullptr, "", nullptr);
      return item;
    };
    if (c.left)
      a->navigationItem()->setLeftBarButtonItem(button());
    if (c.right)
      a->navigationItem()->setRightBarButtonItem(button());
    auto nav = make<NavigationController>();
    nav->initWithRootViewController(a);
    window->setRootViewController(nav);
    window->layoutTree();
    auto bar = nav->navigationBar();
    // Names the failing case by its two flags: "10" is a left button alone.
    SCOPED_TRACE(std::to_string(c.left) + std::to_string(c.right));
    EXPECT_NEAR(title->frame().midX(), 160, 0.5);
    // Compares two booleans, so a title that should have been narrowed and still has its full 200
    // fails as well.
    EXPECT_EQ(title->frame().width() == 200, c.fullWidth);
    // A lower bound, so that narrowing the title to almost nothing does not pass as staying clear
    // of the buttons.
    EXPECT_GT(title->frame().width(), 100);
    // A side without a button item has a null view and is skipped.
    for (const auto &item : {bar->leftView(), bar->rightView()}) {
      if (item) {
        EXPECT_FALSE(item->frame().intersects(title->frame()));
      }
    }
  }
}

TEST_F(UiControllerTest, ModalPresentationCoversAndDismissalUncovers) {
  auto root = controller("Root");
  auto nav = make<NavigationController>();
  nav->initWithRootViewController(root);
  window->setRootViewController(nav);
  auto modal = controller("M");
  log.clear();
  root->presentModalViewController_animated(modal, false);
  // The order is that of an unanimated push, except that M's view is loaded before Root is told it
  // will disappear.
  EXPECT_EQ(log, (Log{"M.load", "Root.willDisappear", "M.willAppear", "Root.didDisappear", "M.didAppear"}));
  EXPECT_EQ(root->modalViewController(), modal);
  EXPECT_EQ(modal->presentingViewController(), root);
  // The modal was presented by Root, inside the navigation controller, yet both the navigation
  // controller and the window report it as the one on top.
  EXPECT_EQ(nav->visibleViewController(), modal);
  EXPECT_EQ(window->topViewController(), modal);
  EXPECT_EQ(modal->view()->window(), window);
  // The whole container leaves the window, not just Root's view, so the bar is covered too.
  EXPECT_EQ(nav->view()->window(), nullptr);

  // The presented controller dismisses itself through its presenter.
  log.clear();
  modal->dismissModalViewControllerAnimated(true);
  EXPECT_EQ(log, (Log{"M.willDisappear", "Root.willAppear"}));
  // Advancing by exactly the transition's length is enough for the did-calls to be sent.
  RunLoop::main().advance(NavigationController::kTransitionDuration);
  EXPECT_EQ(log, (Log{"M.willDisappear", "Root.willAppear", "M.didDisappear", "Root.didAppear"}));
  EXPECT_EQ(root->modalViewController(), nullptr);
  EXPECT_EQ(modal->view()->window(), nullptr);
  EXPECT_EQ(nav->view()->window(), window);
}

// Checks both ways out with the roles swapped from the two tests above: here the view is held and
// the controller is only watched, so the view's window can still be read after the controller has
// gone.
TEST_F(UiControllerTest, AScreenThatNobodyHoldsLeavesTheWindowAfterItsAnimatedPopOrDismissal) {
  auto root = controller("Root");
  auto nav = make<NavigationController>();
  nav->initWithRootViewController(root);
  window->setRootViewController(nav);
  // Both rounds use the same root and navigation controller, so the first must leave them in a
  // state from which the second can present.
  for (bool modal : {false, true}) {
    SCOPED_TRACE(modal ? "dismissed" : "popped");
    Weak<Recorder> gone;
    // Held on purpose: a view that had already been destroyed could not show whether it was taken
    // out of the window.
    Ref<View> view;
    {
      auto screen = controller("S");
      gone = screen;
      if (modal)
        root->presentModalViewController_animated(screen, false);
      else
        nav->pushViewController_animated(screen, false);
      view = screen->view();
      // Without this, a screen that never came up would pass the check for having left.
      ASSERT_EQ(view->window(), window);
    }
    if (modal)
      root->dismissModalViewControllerAnimated(true);
    else
      nav->popViewControllerAnimated(true);
    RunLoop::main().advance(1);
    EXPECT_EQ(view->window(), nullptr) << "its view is not left on screen";
    // The controller goes even though its view is still held here, so neither the transition nor
    // the view may keep a reference to it.
    EXPECT_TRUE(gone.expired());
    EXPECT_EQ(root->view()->window(), window);
  }
}

TEST_F(UiControllerTest, TabBarSwitchesChildrenWithAppearanceCalls) {
  auto a = controller("A");
  auto b = controller("B");
  auto tabs = make<TabBarController>();
  tabs->init();
  tabs->setViewControllers({a, b});
  window->setRootViewController(tabs);
  EXPECT_EQ(tabs->selectedViewController(), a);
  // Drops the calls A got as the first selected tab, so the log starts at the switch.
  log.clear();
  window->layoutTree();
  // Index 1 is B's button. The tap goes through the window at the button's centre, so the tab
  // bar's own handling makes the switch.
  auto tabButton = tabs->tabBar()->buttons()[1];
  window->tap(tabButton->convertRect_toView(tabButton->bounds(), nullptr).center());
  EXPECT_EQ(tabs->selectedIndex(), 1);
  // B's view is loaded on its first selection, not when the tabs are set, which is why B.load
  // appears here.
  EXPECT_EQ(log, (Log{"A.willDisappear", "B.load", "B.willAppear", "A.didDisappear", "B.didAppear"}));
}

// Accepts upright portrait at any time and both landscapes only while the flag is set, so a test
// can change its answer between two turns of the device.
class Turner : public Recorder {
public:
  bool landscape = false;
  bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation o) override {
    return o == InterfaceOrientation::Portrait || (landscape && isLandscape(o));
  }
  void willRotateToInterfaceOrientation_duration(InterfaceOrientation, double) override {
    log->push_back("willRotate");
  }
  void didRotateFromInterfaceOrientation(InterfaceOrientation) override { log->push_back("didRotate"); }
};

TEST_F(UiControllerTest, TheInterfaceTurnsWithTheDeviceWhenTheTopControllerAllows) {
  auto vc = make<Turner>();
  vc->log = &log;
  vc->name = "T";
  window->setRootViewController(vc);
  log.clear();
  Device::current().setOrientation(DeviceOrientation::LandscapeLeft);
  // The device has turned but the controller refused, so the interface stays and no rotation call
  // is sent.
  EXPECT_EQ(window->interfaceOrientation(), InterfaceOrientation::Portrait);
  EXPECT_TRUE(log.empty());
  vc->landscape = true;
  // Passing through portrait makes the next LandscapeLeft a real change of the device's
  // orientation. The interface is in portrait already, so this step logs nothing and the log ends
  // up with a single pair of calls.
  Device::current().setOrientation(DeviceOrientation::Portrait);
  Device::current().setOrientation(DeviceOrientation::LandscapeLeft);
  // Device and interface are named from opposite sides: with the device in LandscapeLeft the
  // interface is in LandscapeRight.
  EXPECT_EQ(window->interfaceOrientation(), InterfaceOrientation::LandscapeRight);
  EXPECT_EQ(log, (Log{"willRotate", "didRotate"}));
  EXPECT_EQ(vc->interfaceOrientation(), InterfaceOrientation::LandscapeRight);
  // The view is as wide as the screen is tall, under a status bar along the turned top edge.
  EXPECT_EQ(vc->view()->bounds().size, (Size{480, 320 - 20}));
  // The frame is in the coordinates of the portrait screen, so its sides are swapped against the
  // bounds: 480 by 300 inside is 300 by 480 here. A middle at x = 150 means it covers 0 to 300 and
  // leaves the last 20 for the status bar. The tolerance allows for rounding in the turn.
  Rect f = vc->view()->frame();
  EXPECT_NEAR(f.width(), 300, 1e-9);
  EXPECT_NEAR(f.height(), 480, 1e-9);
  EXPECT_NEAR(f.x() + f.width() / 2, 150, 1e-9); // the bar is on the right edge of the portrait screen
  Device::current().setOrientation(DeviceOrientation::Portrait);
  EXPECT_EQ(window->interfaceOrientation(), InterfaceOrientation::Portrait);
}

// A portrait screen that shows a sideways one when asked about landscape; the sideways one
// asks its presenter to take it away when asked about portrait, at once or 0.1 s later.
class Sideways : public Recorder {
public:
  // The question has a side effect: it may end the controller's own presentation. The check for a
  // presenter keeps it from asking for a dismissal when it is not presented.
  bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation o) override {
    if (isPortrait(o) && presentingViewController()) {
      if (later)
        RunLoop::main().performAfter(0.1, self<Sideways>(), "dismiss",
                                     [this] { dismissModalViewControllerAnimated(false); });
      else
        dismissModalViewControllerAnimated(false);
    }
    // Still refuses portrait while the dismissal is pending, so the interface stays sideways until
    // the presenter is back on top.
    return isLandscape(o);
  }
  // The base call goes first, so "S.didAppear" precedes this entry. The number is the interface
  // orientation at that moment; 3 is LandscapeRight, which shows that the turn came before the
  // appearance.
  void viewDidAppear(bool a) override {
    Recorder::viewDidAppear(a);
    log->push_back("appeared " + std::to_string(int(Window::currentInterfaceOrientation())));
  }
  void willRotateToInterfaceOrientation_duration(InterfaceOrientation, double) override {
    log->push_back(name + ".willRotate");
  }
  bool later = false;
};

// Never turns itself: it answers no to landscape even as it presents the screen that will. The
// sideways controller must be set before the first question about landscape.
class Upright : public Recorder {
public:
  bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation o) override {
    // The question can come again while the sideways screen is up; the check keeps it from being
    // presented twice.
    if (isLandscape(o) && !modalViewController())
      presentModalViewController_animated(sideways, false);
    return o == InterfaceOrientation::Portrait;
  }
  Ref<Sideways> sideways;
};

TEST_F(UiControllerTest, AScreenPresentedWhenAskedToTurnAppearsTurnedAndItsDismissalTurnsBack) {
  for (bool later : {false, true}) {
    SCOPED_TRACE(later ? "dismissed 0.1 s later" : "dismissed at once");
    auto upright = make<Upright>();
    upright->log = &log;
    upright->name = "U";
    upright->sideways = make<Sideways>();
    upright->sideways->log = &log;
    upright->sideways->name = "S";
    upright->sideways->later = later;
    window->setRootViewController(upright);
    log.clear();
    // One turn of the device does it all: U is asked about landscape, presents S from inside the
    // question and refuses, then S accepts and the interface turns for it.
    Device::current().setOrientation(DeviceOrientation::LandscapeLeft);
    EXPECT_EQ(upright->modalViewController(), upright->sideways);
    EXPECT_EQ(window->interfaceOrientation(), InterfaceOrientation::LandscapeRight);
    EXPECT_EQ(Application::shared().statusBarOrientation(), 3);
    // The turned screen is 480 wide and 320 tall, less 20 for the status bar.
    EXPECT_EQ(upright->sideways->view()->bounds().size, (Size{480, 300}));
    // It appears once the interface has turned.
    EXPECT_EQ(log, (Log{"S.load", "U.willDisappear", "S.willAppear", "S.willRotate", "U.didDisappear",
                        "S.didAppear", "appeared 3"}));

    // S is asked about portrait here. At once, it is gone when this call returns; otherwise the
    // interface must still be sideways until the 0.1 s have run.
    Device::current().setOrientation(DeviceOrientation::Portrait);
    if (later) {
      EXPECT_EQ(window->interfaceOrientation(), InterfaceOrientation::LandscapeRight);
      RunLoop::main().advance(0.1);
    }
    EXPECT_FALSE(upright->modalViewController());
    EXPECT_EQ(window->interfaceOrientation(), InterfaceOrientation::Portrait);
    // Back to the upright size: 320 by 480 less the status bar's 20. U has to be laid out again,
    // since the interface turned while its view was covered.
    EXPECT_EQ(upright->view()->bounds().size, (Size{320, 460}));
    EXPECT_EQ(Application::shared().statusBarOrientation(), 1);
    // Empties the window, so that the second round starts with a fresh pair and the device already
    // back in portrait.
    window->setRootViewController(nullptr);
  }
}

// Logs the alert's calls with the button index, in the order they arrive.
class AlertRecorder : public Object, public AlertViewDelegate {
public:
  Log log;
  void alertView_clickedButtonAtIndex(const Ref<AlertView> &, long i) override {
    log.push_back("clicked " + std::to_string(i));
  }
  void alertView_willDismissWithButtonIndex(const Ref<AlertView> &, long i) override {
    log.push_back("willDismiss " + std::to_string(i));
  }
  // Adds " visible" if the alert still counts as shown at this point. The expected logs have no
  // such mark, so an alert must be hidden before it sends its last call.
  void alertView_didDismissWithButtonIndex(const Ref<AlertView> &a, long i) override {
    log.push_back("didDismiss " + std::to_string(i) + (a->isVisible() ? " visible" : ""));
  }
};

// Return is the alert's default button: the one that is not the cancel button, the only button
// where there is one, or the one the alert sets; it goes to the alert in front and no further.
TEST_F(UiControllerTest, ReturnPressesTheDefaultButtonOfTheAlertInFront) {
  // A cancel title takes index 0 and the others follow, so "Cancel" with "OK" expects 1. An empty
  // cancel title makes no button, so "OK" before "Later" is at 0. "Save" with "Discard" would give
  // 1 by the same rule, but the alert sets 0.
  struct Case {
    const char *cancel;
    std::vector<std::string> others;
    long set;      // the default the alert sets (-1: none)
    long expected; // the button Return presses (-1: none)
  } cases[] = {
      {"OK", {}, -1, 0},           {"Cancel", {"OK"}, -1, 1}, {"", {"OK", "Later"}, -1, 0},
      {"Save", {"Discard"}, 0, 0}, {"", {}, -1, -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.cancel) + " + " + std::to_string(c.others.size()));
    auto d = make<AlertRecorder>();
    auto behind = make<AlertView>();
    // Has a button of its own, so a Return that got past the front alert would close it and be
    // noticed.
    behind->initWithTitle_message_delegate_cancelButtonTitle_otherButtonTitles("Behind", "", nullptr, "OK",
                                                                               {});
    behind->show();
    auto alert = make<AlertView>();
    alert->initWithTitle_message_delegate_cancelButtonTitle_otherButtonTitles("Front", "", d, c.cancel,
                                                                              c.others);
    if (c.set >= 0)
      alert->setDefaultButtonIndex(c.set);
    alert->show();
    // True is expected even for the alert without buttons: it takes the key although there is
    // nothing to press.
    EXPECT_TRUE(Keyboard::command("Return"));
    EXPECT_TRUE(behind->isVisible()) << "the key went behind the alert in front";
    if (c.expected >= 0) {
      ASSERT_FALSE(d->log.empty());
      // Only the first entry is compared, as the dismissal calls follow it in the log.
      EXPECT_EQ(d->log.front(), "clicked " + std::to_string(c.expected));
      EXPECT_FALSE(alert->isVisible());
    } else {
      EXPECT_TRUE(d->log.empty());
    }
    // The alert behind is still open in each round, and so is the front one when it has no
    // buttons. Both must go before the next round shows its own.
    AlertView::dismissAllForTesting();
  }
}

TEST_F(UiControllerTest, AlertsStackInTheRegistryAndPressTellsTheDelegate) {
  auto d = make<AlertRecorder>();
  auto first = make<AlertView>();
  first->initWithTitle_message_delegate_cancelButtonTitle_otherButtonTitles("Alarm", "Wake up", d, "Cancel",
                                                                            {"Snooze", "Stop"});
  auto second = make<AlertView>();
  second->initWithTitle_message_delegate_cancelButtonTitle_otherButtonTitles("Second", "", nullptr, "",
                                                                             {"OK"});
  EXPECT_EQ(first->cancelButtonIndex(), 0);
  EXPECT_EQ(first->firstOtherButtonIndex(), 1);
  // -1 stands for no cancel button, so "OK" is at index 0 here.
  EXPECT_EQ(second->cancelButtonIndex(), -1);
  EXPECT_EQ(first->buttonTitleAtIndex(2), "Stop");
  first->show();
  second->show();
  auto shown = AlertView::visibleAlerts();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(AlertView::topAlert(), second);
  // This alert has no delegate; pressing must still dismiss it and bring the first one to the
  // front.
  EXPECT_TRUE(second->pressButtonAtIndex(0));
  EXPECT_EQ(AlertView::topAlert(), first);
  // The three buttons are 0 to 2, so 3 is refused. The alert stays up and the delegate hears
  // nothing, as the log compared below starts with the tap.
  EXPECT_FALSE(first->pressButtonAtIndex(3));
  // A tap on the alert's button, as the console does.
  window->layoutTree();
  Ref<View> snooze;
  // A std::function, because the lambda has to call itself by name to walk down the tree. It
  // accepts only a Button with the text, since another view, such as a label, could report the
  // same words.
  std::function<void(const Ref<View> &)> find = [&](const Ref<View> &v) {
    if (v->consoleText() == "Snooze" && std::dynamic_pointer_cast<Button>(v))
      snooze = v;
    for (auto &s : v->subviews())
      find(s);
  };
  find(first);
  ASSERT_NE(snooze, nullptr);
  window->tap(snooze->convertRect_toView(snooze->bounds(), nullptr).center());
  // The tap takes the same path as a press by index: the click first, then the two dismissal
  // calls, each with index 1 for "Snooze".
  EXPECT_EQ(d->log, (Log{"clicked 1", "willDismiss 1", "didDismiss 1"}));
  EXPECT_TRUE(AlertView::visibleAlerts().empty());
  EXPECT_EQ(first->superview(), nullptr);
}

// Unlike an alert, a sheet puts its cancel button last: "Delete" is 0, the others are 1 and 2, and
// "Cancel" is 3.
TEST_F(UiControllerTest, ActionSheetOrdersDestructiveOthersCancel) {
  auto sheet = make<ActionSheet>();
  sheet->initWithTitle_delegate_cancelButtonTitle_destructiveButtonTitle_otherButtonTitles(
      "Share", nullptr, "Cancel", "Delete", {"Mail", "Twitter"});
  EXPECT_EQ(sheet->buttonTitles(), (std::vector<std::string>{"Delete", "Mail", "Twitter", "Cancel"}));
  EXPECT_EQ(sheet->destructiveButtonIndex(), 0);
  EXPECT_EQ(sheet->cancelButtonIndex(), 3);
  sheet->showInView(window);
  EXPECT_EQ(ActionSheet::topSheet(), sheet);
  // With no delegate set, the press still takes the sheet out of the registry.
  EXPECT_TRUE(sheet->pressButtonAtIndex(3));
  EXPECT_TRUE(ActionSheet::visibleSheets().empty());
}

TEST_F(UiControllerTest, ActivityOverlayShowsOncePerViewAndFadesAway) {
  auto host = make<View>();
  host->initWithFrame(rectMake(0, 0, 320, 480));
  window->addSubview(host);
  auto o1 = ActivityOverlay::showInView(host, "Loading");
  // The same host already has an overlay, so this one replaces it: the first is taken out at once,
  // without a fade.
  auto o2 = ActivityOverlay::showInView(host, "Connecting");
  EXPECT_EQ(o1->superview(), nullptr);
  EXPECT_TRUE(ActivityOverlay::isShown(host));
  EXPECT_EQ(ActivityOverlay::overlayInView(host)->consoleText(), "Connecting");
  o2->removeAnimated();
  // The overlay stops counting as shown when its removal begins, while its view stays in the host
  // until the fade ends. Code that needs the view to be gone cannot rely on isShown.
  EXPECT_FALSE(ActivityOverlay::isShown(host));
  EXPECT_EQ(o2->superview(), host); // still fading
  // The fade needs the run loop to advance; by 0.31 s it has ended and the view has left the host.
  RunLoop::main().advance(0.31);
  EXPECT_EQ(o2->superview(), nullptr);
}

} // namespace
