/*
 * Loads a controller's view on demand, passes appearance and rotation calls down to the visible
 * child, and presents and dismisses modal controllers. A presentation works on two levels: the
 * links run between the presenter and the presented controller, while the view that gets covered
 * is that of the presenter's root ancestor. Both directions send the begin calls, change the
 * window's views, and leave the end calls to a finish function. That function runs at once, or is
 * kept in pending_ until the transition's time is up or another transition needs it done. The
 * file-wide suppression count is raised around the view changes, because the appearance calls are
 * sent by hand here.
 */
#include "Platform/ui/ViewController.h"

#include "Platform/base/RunLoop.h"
#include "Platform/ui/BarButtonItem.h"
#include "Platform/ui/NavigationController.h"
#include "Platform/ui/NavigationItem.h"
#include "Platform/ui/Screen.h"
#include "Platform/ui/TabBarController.h"
#include "Platform/ui/View.h"
#include "Platform/ui/Window.h"

namespace {
// A count and not a flag, so that suppressed stretches can nest; a true must be matched by a
// false.
int suppressAppearance = 0;
constexpr double kModalDuration = 0.35;

// Holds a pending transition for the run loop.
class PendingHolder : public Object {};

const char *transitionTypeFor(ModalTransitionStyle s) {
  switch (s) {
  case ModalTransitionStyle::FlipHorizontal:
    return "flipFromRight";
  case ModalTransitionStyle::CrossDissolve:
    return "fade";
  case ModalTransitionStyle::PartialCurl:
    return "curlUp";
  case ModalTransitionStyle::CoverVertical:
    break;
  }
  return "moveIn";
}
} // namespace

ViewController::ViewController() = default;
ViewController::~ViewController() = default;

void ViewController::suppressWindowAppearance_(bool s) { suppressAppearance += s ? 1 : -1; }
bool ViewController::windowAppearanceSuppressed_() { return suppressAppearance > 0; }

Ref<View> ViewController::view() {
  // While loadView runs, a nested call to view() returns the still empty view_ instead of loading
  // again. The flag is cleared before viewDidLoad, which can use view() normally. After
  // setView(nullptr) the next call loads afresh and sends viewDidLoad again.
  if (!view_ && !loadingView_) {
    loadingView_ = true;
    loadView();
    // An override of loadView may return without setting a view; a plain one stands in.
    if (!view_) {
      auto v = make<View>();
      v->initWithFrame(Screen::mainScreen()->applicationFrame());
      setView(v);
    }
    loadingView_ = false;
    viewDidLoad();
  }
  return view_;
}

void ViewController::setView(const Ref<View> &v) {
  // The old view's link is cut only if it still points here; a view already handed to another
  // controller keeps its new owner.
  if (view_ && view_->viewController().get() == this)
    view_->setViewController_(nullptr);
  view_ = v;
  if (v)
    v->setViewController_(self<ViewController>());
}

void ViewController::loadView() {
  auto v = make<View>();
  v->initWithFrame(Screen::mainScreen()->applicationFrame());
  setView(v);
}

void ViewController::viewWillAppear(bool) {}
void ViewController::viewDidAppear(bool) {}
void ViewController::viewWillDisappear(bool) {}
void ViewController::viewDidDisappear(bool) {}

// Only items that already exist are updated; those made later take title_ when they are created.
void ViewController::setTitle(const std::string &t) {
  title_ = t;
  if (navigationItem_)
    navigationItem_->setTitle(t);
  if (tabBarItem_)
    tabBarItem_->setTitle(t);
}

Ref<NavigationItem> ViewController::navigationItem() {
  if (!navigationItem_) {
    navigationItem_ = make<NavigationItem>();
    navigationItem_->initWithTitle(title_);
  }
  return navigationItem_;
}

Ref<TabBarItem> ViewController::tabBarItem() {
  if (!tabBarItem_) {
    tabBarItem_ = make<TabBarItem>();
    tabBarItem_->initWithTitle_image_tag(title_, nullptr, 0);
  }
  return tabBarItem_;
}

void ViewController::setTabBarItem(const Ref<TabBarItem> &item) {
  tabBarItem_ = item;
  if (auto tab = tabBarController())
    tab->tabBar()->refresh();
}

void ViewController::setToolbarItems(const std::vector<Ref<BarButtonItem>> &items) {
  toolbarItems_ = items;
  // Only the top controller may touch the shared toolbar; for others the items are just stored.
  if (auto nav = navigationController(); nav && nav->topViewController().get() == this)
    nav->toolbar()->setItems(items);
}

void ViewController::setEditing_animated(bool editing, bool) {
  editing_ = editing;
  if (editButtonItem_)
    editButtonItem_->setTitle(editing ? "Done" : "Edit");
  if (editButtonItem_)
    editButtonItem_->setStyle(editing ? BarButtonItemStyle::Done : BarButtonItemStyle::Bordered);
}

// The search starts at the parent, so a navigation controller does not find itself, and it follows
// parent links only, not the link to a presenter.
Ref<NavigationController> ViewController::navigationController() const {
  for (auto p = parentViewController(); p; p = p->parentViewController())
    if (auto nav = std::dynamic_pointer_cast<NavigationController>(p))
      return nav;
  return nullptr;
}

Ref<TabBarController> ViewController::tabBarController() const {
  for (auto p = parentViewController(); p; p = p->parentViewController())
    if (auto tab = std::dynamic_pointer_cast<TabBarController>(p))
      return tab;
  return nullptr;
}

Ref<ViewController> ViewController::rootAncestor_() {
  Ref<ViewController> v = self<ViewController>();
  while (auto p = v->parentViewController())
    v = p;
  return v;
}

// If A shows child B, B presented C and C presented D, the walk goes from A down to B, finds C,
// starts over there, finds D and returns it. With nothing presented it returns this controller.
Ref<ViewController> ViewController::topPresentedViewController() {
  // A controller presented by this one or by one of its shown children, then whatever that
  // one presents in turn.
  Ref<ViewController> top = self<ViewController>();
  for (;;) {
    Ref<ViewController> found;
    for (Ref<ViewController> v = top; v && !found; v = v->visibleChild_())
      if (v->modal_)
        found = v->modal_;
    if (!found)
      return top;
    top = found;
  }
}

// ---- Appearance ----------------------------------------------------------------------------

void ViewController::beginAppearance_(bool appearing, bool animated) {
  // The overridable calls below may drop the last outside reference to this controller; keep holds
  // it until the child has been told too.
  Ref<ViewController> keep = self<ViewController>();
  if (appearing) {
    if (appearState_ == 1 || appearState_ == 2)
      return;
    // The state changes before the hook runs, so a repeated call from inside the hook returns
    // early. Coming back from state 3 is allowed: a controller that was disappearing gets
    // viewWillAppear again.
    appearState_ = 1;
    view();
    viewWillAppear(animated);
  } else {
    if (appearState_ == 0 || appearState_ == 3)
      return;
    appearState_ = 3;
    viewWillDisappear(animated);
  }
  if (auto child = visibleChild_())
    child->beginAppearance_(appearing, animated);
}

// Only the final state is checked here, so beginAppearance_ has to come first; otherwise
// viewDidAppear would be sent without viewWillAppear. A controller already in the final state
// returns early, and its child is not visited either.
void ViewController::endAppearance_(bool appearing, bool animated) {
  Ref<ViewController> keep = self<ViewController>();
  if (appearing) {
    if (appearState_ == 2)
      return;
    appearState_ = 2;
    viewDidAppear(animated);
  } else {
    if (appearState_ == 0)
      return;
    appearState_ = 0;
    viewDidDisappear(animated);
  }
  if (auto child = visibleChild_())
    child->endAppearance_(appearing, animated);
}

// ---- Modal presentation --------------------------------------------------------------------

void ViewController::finishPendingTransition_() {
  if (!pending_)
    return;
  auto p = pending_;
  pending_.reset();
  if (*p) {
    auto fn = std::move(*p);
    *p = nullptr;
    fn();
  }
}

void ViewController::presentModalViewController_animated(const Ref<ViewController> &vc, bool animated) {
  if (!vc || vc.get() == this || vc->presentingViewController())
    return;
  // Presenting over something that already presents goes on top of the stack.
  if (modal_)
    return topPresentedViewController()->presentModalViewController_animated(vc, animated);
  // The end steps of an earlier transition take views out of the window, so they must run before
  // this one arranges its own.
  finishPendingTransition_();
  Ref<ViewController> me = self<ViewController>();
  Ref<ViewController> host = rootAncestor_();
  // The presenter owns the presented controller; the way back is weak, so the two do not keep each
  // other alive.
  modal_ = vc;
  vc->presenter_ = me;
  // view() would load a missing view, so isViewLoaded is asked first.
  Ref<View> hostView = host->isViewLoaded() ? host->view() : nullptr;
  Ref<Window> window = hostView ? hostView->window() : nullptr;
  if (!window)
    return; // not on screen: the views change when the host appears
  // Read before beginAppearance_ moves the host to state 3; finish uses it to send the host's end
  // call only if its begin call was sent.
  bool shown = host->appearState_ == 1 || host->appearState_ == 2;
  Ref<View> modalView = vc->view();
  suppressWindowAppearance_(true);
  if (shown)
    host->beginAppearance_(false, animated);
  vc->beginAppearance_(true, animated);
  modalView->setFrame(vc->wantsFullScreenLayout() ? window->bounds()
                                                  : Screen::mainScreen()->applicationFrame());
  // In a turned window the modal view copies the host's transform, size and centre. With a quarter
  // turn, bounds of 480 by 320 cover a window of 320 by 480, which a plain frame would not
  // express.
  if (window->interfaceOrientation() != InterfaceOrientation::Portrait) {
    modalView->setTransform(hostView->transform());
    modalView->setBounds({{0, 0}, hostView->bounds().size});
    modalView->setCenter(hostView->center());
  }
  window->addSubview(modalView);
  suppressWindowAppearance_(false);
  Weak<ViewController> weakHost = host, weakVc = vc;
  // Weak references keep a waiting finish from prolonging either controller's life. The host's
  // view is removed only while the modal controller is still presented; after a dismissal it has
  // to stay.
  auto finish = [weakHost, weakVc, animated, shown] {
    auto h = weakHost.lock();
    auto m = weakVc.lock();
    suppressWindowAppearance_(true);
    // The covered view leaves the window until the modal controller is dismissed.
    if (h && m && m->presentingViewController() && h->isViewLoaded())
      h->view()->removeFromSuperview();
    suppressWindowAppearance_(false);
    if (h && shown)
      h->endAppearance_(false, animated);
    if (m)
      m->endAppearance_(true, animated);
  };
  if (!animated) {
    // Presented while the window asks whether to turn: the controller appears turned.
    if (Window::isAskingToTurn_())
      return Window::afterTurn_(finish);
    return finish();
  }
  auto t = Transition::animation();
  t->type = transitionTypeFor(vc->modalTransitionStyle_);
  t->subtype = vc->modalTransitionStyle_ == ModalTransitionStyle::CoverVertical ? "fromTop" : "";
  t->duration = kModalDuration;
  modalView->layer()->addAnimation(t, "transition");
  pending_ = std::make_shared<std::function<void()>>(finish);
  auto pending = pending_;
  Weak<ViewController> weakMe = me;
  RunLoop::main().performAfter(kModalDuration, make<PendingHolder>(), "finishPresentation",
                               [pending, weakMe] {
                                 // pending_ may by now belong to a newer transition, so it is
                                 // cleared only if it is still this one.
                                 if (auto m = weakMe.lock(); m && m->pending_ == pending)
                                   m->pending_.reset();
                                 if (*pending) {
                                   auto fn = std::move(*pending);
                                   *pending = nullptr;
                                   fn();
                                 }
                               });
}

void ViewController::dismissModalViewControllerAnimated(bool animated) {
  if (!modal_) {
    // From the presented controller (or a child of it): its presenter dismisses.
    for (Ref<ViewController> v = self<ViewController>(); v; v = v->parentViewController()) {
      if (v->modal_)
        return v->dismissModalViewControllerAnimated(animated);
      if (auto p = v->presentingViewController())
        return p->dismissModalViewControllerAnimated(animated);
    }
    return;
  }
  finishPendingTransition_();
  if (modal_)
    modal_->finishPendingTransition_();
  Ref<ViewController> me = self<ViewController>();
  Ref<ViewController> host = rootAncestor_();
  // Everything presented above goes too; only the top one is seen leaving.
  std::vector<Ref<ViewController>> chain;
  // If this controller presented B and B presented C, the chain is B, C and top is C. The chain's
  // references keep both alive while the links between them are cut.
  for (Ref<ViewController> v = modal_; v; v = v->modal_)
    chain.push_back(v);
  Ref<ViewController> top = chain.back();
  for (auto &v : chain) {
    v->presenter_.reset();
    v->modal_.reset();
  }
  modal_.reset();
  Ref<View> topView = top->isViewLoaded() ? top->view() : nullptr;
  Ref<Window> window = topView ? topView->window() : nullptr;
  if (!window) {
    for (auto &v : chain)
      if (v->isViewLoaded())
        v->view()->removeFromSuperview();
    return;
  }
  suppressWindowAppearance_(true);
  // Like shown in a presentation: it has to be read before the begin call changes the state.
  bool topShown = top->appearState_ == 1 || top->appearState_ == 2;
  if (topShown)
    top->beginAppearance_(false, animated);
  host->beginAppearance_(true, animated);
  Ref<View> hostView = host->view();
  if (!hostView->superview())
    window->insertSubview_belowSubview(hostView, chain.front()->view());
  // Controllers between the host and the top one are set to gone directly, without appearance
  // calls; only the top one is told.
  for (auto &v : chain)
    if (v != top && v->isViewLoaded()) {
      v->view()->removeFromSuperview();
      v->appearState_ = 0;
    }
  suppressWindowAppearance_(false);
  Weak<ViewController> weakHost = host;
  // The dismissed controller is held until its transition ends (its presenter let it go), so
  // its view leaves the window and it hears that it disappeared.
  Ref<ViewController> leaving = top;
  auto finish = [weakHost, leaving, animated, topShown] {
    auto h = weakHost.lock();
    const auto &t = leaving;
    suppressWindowAppearance_(true);
    // If the controller was presented again before this runs, it has a presenter once more and its
    // view must stay in the window.
    if (t && t->isViewLoaded() && !t->presentingViewController())
      t->view()->removeFromSuperview();
    suppressWindowAppearance_(false);
    if (t && topShown)
      t->endAppearance_(false, animated);
    if (h)
      h->endAppearance_(true, animated);
    // The uncovered controller may stand in other orientations than the dismissed one did.
    if (h && h->isViewLoaded())
      if (auto w = h->view()->window())
        w->followDeviceOrientation();
  };
  if (!animated)
    return finish();
  auto tr = Transition::animation();
  // CoverVertical comes in as moveIn from the top subtype and leaves as reveal with the bottom
  // one; the other styles use the same type both ways, such as fade for CrossDissolve.
  tr->type = top->modalTransitionStyle_ == ModalTransitionStyle::CoverVertical
                 ? "reveal"
                 : transitionTypeFor(top->modalTransitionStyle_);
  tr->subtype = top->modalTransitionStyle_ == ModalTransitionStyle::CoverVertical ? "fromBottom" : "";
  tr->duration = kModalDuration;
  topView->layer()->addAnimation(tr, "transition");
  // Kept on the presenter, so its next presentation or dismissal finishes this one first. The
  // function also holds the leaving controller, which is let go once it has run.
  pending_ = std::make_shared<std::function<void()>>(finish);
  auto pending = pending_;
  Weak<ViewController> weakMe = me;
  RunLoop::main().performAfter(kModalDuration, make<PendingHolder>(), "finishDismissal", [pending, weakMe] {
    if (auto m = weakMe.lock(); m && m->pending_ == pending)
      m->pending_.reset();
    if (*pending) {
      auto fn = std::move(*pending);
      *pending = nullptr;
      fn();
    }
  });
}

// ---- Rotation ------------------------------------------------------------------------------

bool ViewController::shouldAutorotateToInterfaceOrientation(InterfaceOrientation o) {
  return o == InterfaceOrientation::Portrait;
}

InterfaceOrientation ViewController::interfaceOrientation() const {
  return Window::currentInterfaceOrientation();
}

// The controller is told before its visible child. In phases 0 and 1 o is the orientation being
// turned to; in the last phase it is passed on as the one being left.
void ViewController::rotationHook_(InterfaceOrientation o, double duration, int phase) {
  switch (phase) {
  case 0:
    willRotateToInterfaceOrientation_duration(o, duration);
    break;
  case 1:
    willAnimateRotationToInterfaceOrientation_duration(o, duration);
    break;
  default:
    didRotateFromInterfaceOrientation(o);
    break;
  }
  if (auto child = visibleChild_())
    child->rotationHook_(o, duration, phase);
}

// Reads view_ directly, because view() would load the view just to answer this. The returned
// pointer owns nothing and is good only while the superview lives.
Responder *ViewController::nextResponder() const {
  if (view_)
    if (auto sup = view_->superview())
      return sup.get();
  return nullptr;
}

std::string ViewController::description() const {
  std::string d = Object::description();
  // The title goes inside the closing bracket: <X> with the title Home becomes <X; title =
  // 'Home'>.
  if (!title_.empty()) {
    if (!d.empty() && d.back() == '>')
      d.pop_back();
    d += "; title = '" + title_ + "'>";
  }
  return d;
}
