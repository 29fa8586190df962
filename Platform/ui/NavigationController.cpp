/*
 * Keeps a stack of view controllers and shows the view of the last one together with a navigation
 * bar and an optional toolbar. Pushes, pops and list changes follow one path: finishTransition()
 * completes a slide still running, the stack changes, refreshBar() passes the new items to the
 * bars, and transition() swaps the views and tells the delegate and the children. An animated
 * change leaves its closing steps in transitioning_, to be run by a timer or by the next change,
 * whichever comes first. Bars are made on first use, so the stack can be built before the view
 * loads.
 */
#include "Platform/ui/NavigationController.h"

#include "Platform/base/RunLoop.h"
#include "Platform/ui/Screen.h"
#include "Platform/ui/TabBarController.h"
#include "Platform/ui/Window.h"

#include <algorithm>

namespace {
// The navigation controller's own view: lays out the bar, the toolbar and the top view.
class NavigationContainerView : public View {
public:
  std::string className() const override { return "LayoutContainerView"; }
  Weak<NavigationController> owner;
  std::function<void()> layout;
  void layoutSubviews() override {
    if (layout)
      layout();
  }
};

class TransitionHolder : public Object {};
} // namespace

// The closing steps of an animated transition, shared by transitioning_ and the delayed callback.
// Whichever runs `finish` first empties it, so the steps run once.
struct NavigationController::Pending {
  std::function<void()> finish;
};

void NavigationController::initWithRootViewController(const Ref<ViewController> &root) {
  if (root) {
    stack_ = {root};
    root->setParentViewController_(self<ViewController>());
  }
  refreshBar();
}

void NavigationController::loadView() {
  auto v = make<NavigationContainerView>();
  v->initWithFrame(Screen::mainScreen()->applicationFrame());
  Weak<NavigationController> weak = self<NavigationController>();
  v->layout = [weak] {
    if (auto n = weak.lock())
      n->layoutChildren();
  };
  v->setBackgroundColor(Color::black());
  v->setClipsToBounds(true);
  setView(v);
  v->addSubview(navigationBar());
  refreshBar();
  layoutChildren();
}

Ref<NavigationBar> NavigationController::navigationBar() {
  if (!bar_) {
    bar_ = make<NavigationBar>();
    bar_->initWithFrame(rectMake(0, 0, Screen::mainScreen()->bounds().width(), NavigationBar::kHeight));
    Weak<NavigationController> weak = self<NavigationController>();
    bar_->onBack_ = [weak] {
      if (auto n = weak.lock())
        n->popViewControllerAnimated(true);
    };
  }
  return bar_;
}

Ref<Toolbar> NavigationController::toolbar() {
  if (!toolbar_) {
    toolbar_ = make<Toolbar>();
    toolbar_->initWithFrame(rectMake(0, 0, Screen::mainScreen()->bounds().width(), Toolbar::kHeight));
    toolbar_->setHidden(toolbarHidden_);
  }
  return toolbar_;
}

// Returns early so that a layout request does not load the container's view; the top controller's
// view, by contrast, is fetched here when needed. With an opaque bar and no toolbar, a container
// 320 by 460 gives the content y 44 and height 416.
void NavigationController::layoutChildren() {
  if (!isViewLoaded())
    return;
  Ref<View> v = view();
  Rect b = v->bounds();
  double top = 0, bottom = b.height();
  Ref<NavigationBar> bar = navigationBar();
  if (bar->superview() != v)
    v->addSubview(bar);
  bar->setHidden(barHidden_);
  if (!barHidden_) {
    bar->setFrame(rectMake(0, 0, b.width(), NavigationBar::kHeight));
    if (!bar->isTranslucent())
      top = NavigationBar::kHeight;
  }
  if (!toolbarHidden_) {
    Ref<Toolbar> tb = toolbar();
    if (tb->superview() != v)
      v->addSubview(tb);
    tb->setHidden(false);
    tb->setFrame(rectMake(0, b.height() - Toolbar::kHeight, b.width(), Toolbar::kHeight));
    if (!tb->isTranslucent())
      bottom -= Toolbar::kHeight;
  } else if (toolbar_) {
    toolbar_->setHidden(true);
  }
  if (auto topVc = topViewController()) {
    Ref<View> tv = topVc->view();
    Rect f = rectMake(0, top, b.width(), bottom - top);
    if (topVc->wantsFullScreenLayout())
      f = b;
    tv->setFrame(f);
    if (tv->superview() != v)
      v->insertSubview_belowSubview(tv, bar);
  }
  // Bars stay above the content.
  v->bringSubviewToFront(bar);
  if (toolbar_ && toolbar_->superview() == v)
    v->bringSubviewToFront(toolbar_);
}

void NavigationController::refreshBar() {
  std::vector<Ref<NavigationItem>> items;
  for (auto &vc : stack_)
    items.push_back(vc->navigationItem());
  navigationBar()->setItems(items);
  if (auto t = topViewController()) {
    // A toolbar is not made just to hold an empty list, but one that exists gets the empty list
    // too, or the previous controller's items would stay on it.
    if (toolbar_ || !t->toolbarItems().empty())
      toolbar()->setItems(t->toolbarItems());
  }
}

Ref<ViewController> NavigationController::visibleViewController() const {
  if (modalViewController())
    return std::const_pointer_cast<NavigationController>(self<NavigationController>())
        ->topPresentedViewController();
  auto top = topViewController();
  return top ? top->topPresentedViewController() : nullptr;
}

void NavigationController::finishTransition() {
  if (!transitioning_)
    return;
  auto p = transitioning_;
  // Cleared before the steps run: they call the delegate, and a push or pop made from there comes
  // back here and must find nothing pending.
  transitioning_.reset();
  if (p->finish) {
    auto fn = std::move(p->finish);
    p->finish = nullptr;
    fn();
  }
}

// Expects the stack and bars to be changed already, since layoutChildren() and the closing steps
// look at the new top. The delegate hears first, then both appearances begin, the new view is put
// in place, and `finish` runs at once or after the slide. `from` is null for a push onto an empty
// stack.
void NavigationController::transition(const Ref<ViewController> &from, const Ref<ViewController> &to,
                                      bool animated, bool push) {
  // Children get appearance calls only while the navigation controller itself is shown.
  bool shown = isAppeared_() || appearing_();
  if (!isViewLoaded() || !view()->window())
    animated = false;
  Ref<NavigationController> me = self<NavigationController>();
  if (auto d = delegate())
    d->navigationController_willShowViewController_animated(me, to, animated);
  if (shown && from)
    from->beginAppearance_(false, animated);
  if (shown && to)
    to->beginAppearance_(true, animated);
  if (isViewLoaded()) {
    layoutChildren();
    if (auto tab = tabBarController())
      tab->view()->setNeedsLayout();
  }
  Ref<View> fromView = from && from->isViewLoaded() ? from->view() : nullptr;
  Weak<NavigationController> weak = me;
  Weak<ViewController> weakTo = to;
  // The leaving controller is held until the transition ends (a popped one has no other owner),
  // so its view leaves the container and it hears that it disappeared.
  Ref<ViewController> leaving = from;
  auto finish = [weak, leaving, weakTo, shown, animated] {
    auto n = weak.lock();
    const auto &f = leaving;
    auto t = weakTo.lock();
    if (!n)
      return;
    // After a push the leaving controller is still on the stack: its view goes, its parent stays.
    // After a pop both go. The checks use the stack as it is when the steps run, so a controller
    // that is on top again keeps its view.
    if (f && f != n->topViewController() && f->isViewLoaded() && f->view()->superview() == n->view())
      f->view()->removeFromSuperview();
    if (f && std::find(n->stack_.begin(), n->stack_.end(), f) == n->stack_.end() &&
        f->parentViewController() == n)
      f->setParentViewController_(nullptr);
    // `shown` was captured at the start, so each begin gets its matching end even if the
    // navigation controller itself has disappeared in between.
    if (shown && f)
      f->endAppearance_(false, animated);
    if (shown && t)
      t->endAppearance_(true, animated);
    if (auto d = n->delegate())
      d->navigationController_didShowViewController_animated(n, t, animated);
  };
  if (!animated) {
    finish();
    return;
  }
  // The coming view slides in over the leaving one; both stay until the end.
  Ref<View> v = view();
  double w = v->bounds().width();
  if (fromView && fromView->superview() != v)
    v->insertSubview_belowSubview(fromView, to->view());
  if (to) {
    Ref<Layer> tl = to->view()->layer();
    auto slide = BasicAnimation::animationWithKeyPath("position");
    Point p = tl->position();
    // With a width of 320 and a resting x of 160, a push brings the new view from 480 to 160 and
    // moves the old one from 160 to -160. A pop brings the new view from -160 and sends the old
    // one to 480.
    slide->fromValue = Point{p.x + (push ? w : -w), p.y};
    slide->toValue = p;
    slide->duration = kTransitionDuration;
    slide->timingFunction = TimingFunction::easeInEaseOut();
    tl->addAnimation(slide, "navigationSlide");
  }
  if (fromView) {
    Ref<Layer> fl = fromView->layer();
    auto slide = BasicAnimation::animationWithKeyPath("position");
    Point p = fl->position();
    slide->fromValue = p;
    slide->toValue = Point{p.x + (push ? -w : w), p.y};
    slide->duration = kTransitionDuration;
    slide->timingFunction = TimingFunction::easeInEaseOut();
    fl->addAnimation(slide, "navigationSlide");
  }
  auto t = Transition::animation();
  t->type = "push";
  t->subtype = push ? "fromRight" : "fromLeft";
  t->duration = kTransitionDuration;
  v->layer()->addAnimation(t, "transition");
  transitioning_ = std::make_shared<Pending>();
  transitioning_->finish = finish;
  auto pending = transitioning_;
  RunLoop::main().performAfter(kTransitionDuration, make<TransitionHolder>(), "finishTransition",
                               [weak, pending] {
                                 auto n = weak.lock();
                                 // The timer may fire after finishTransition() has ended its slide
                                 // and another has begun; comparing with its own Pending keeps it
                                 // from clearing the newer one.
                                 if (n && n->transitioning_ == pending)
                                   n->transitioning_.reset();
                                 if (pending->finish) {
                                   auto fn = std::move(pending->finish);
                                   pending->finish = nullptr;
                                   fn();
                                 }
                               });
}

void NavigationController::pushViewController_animated(const Ref<ViewController> &vc, bool animated) {
  if (!vc || std::find(stack_.begin(), stack_.end(), vc) != stack_.end())
    return;
  // A child of another container is refused. A controller popped moments ago still has this one as
  // its parent until its slide ends, so it passes and can be pushed again at once.
  if (vc->parentViewController() && vc->parentViewController().get() != this)
    return;
  finishTransition();
  Ref<ViewController> from = topViewController();
  stack_.push_back(vc);
  vc->setParentViewController_(self<ViewController>());
  refreshBar();
  transition(from, vc, animated, true);
}

Ref<ViewController> NavigationController::popViewControllerAnimated(bool animated) {
  if (stack_.size() <= 1)
    return nullptr;
  finishTransition();
  Ref<ViewController> from = stack_.back();
  stack_.pop_back();
  refreshBar();
  transition(from, stack_.back(), animated, false);
  return from;
}

std::vector<Ref<ViewController>>
NavigationController::popToViewController_animated(const Ref<ViewController> &vc, bool animated) {
  auto it = std::find(stack_.begin(), stack_.end(), vc);
  if (it == stack_.end() || it + 1 == stack_.end())
    return {};
  finishTransition();
  std::vector<Ref<ViewController>> popped(it + 1, stack_.end());
  Ref<ViewController> from = stack_.back();
  stack_.erase(it + 1, stack_.end());
  // Popping from A, B, C, D to B returns C and D. C leaves here at once, as it takes no part in
  // the slide; D keeps its parent and view until the closing steps of transition().
  for (auto &p : popped)
    if (p != from) {
      if (p->isViewLoaded())
        p->view()->removeFromSuperview();
      p->setParentViewController_(nullptr);
    }
  refreshBar();
  transition(from, vc, animated, false);
  return popped;
}

std::vector<Ref<ViewController>> NavigationController::popToRootViewControllerAnimated(bool animated) {
  if (stack_.empty())
    return {};
  return popToViewController_animated(stack_.front(), animated);
}

void NavigationController::setViewControllers_animated(const std::vector<Ref<ViewController>> &list,
                                                       bool animated) {
  finishTransition();
  Ref<ViewController> from = topViewController();
  std::vector<Ref<ViewController>> old = stack_;
  stack_.clear();
  // Nulls and repeats are dropped, the first occurrence keeping its place: A, B, A becomes A, B
  // with B on top.
  for (auto &vc : list)
    if (vc && std::find(stack_.begin(), stack_.end(), vc) == stack_.end())
      stack_.push_back(vc);
  for (auto &vc : stack_)
    vc->setParentViewController_(self<ViewController>());
  // The old top is passed over because transition() still has to slide it away and detaches it
  // afterwards.
  for (auto &vc : old)
    if (std::find(stack_.begin(), stack_.end(), vc) == stack_.end() && vc != from) {
      if (vc->isViewLoaded() && isViewLoaded() && vc->view()->superview() == view())
        vc->view()->removeFromSuperview();
      vc->setParentViewController_(nullptr);
    }
  refreshBar();
  Ref<ViewController> to = topViewController();
  // With the same top there is no slide, and neither the delegate nor the children are called; the
  // bar is already up to date.
  if (to == from) {
    if (isViewLoaded())
      layoutChildren();
    return;
  }
  // A top that was not in the old stack comes in as a push, one that was as a pop: from A, B,
  // setting A, C pushes and setting A pops.
  bool push = std::find(old.begin(), old.end(), to) == old.end();
  transition(from, to, animated, push);
}

void NavigationController::setNavigationBarHidden_animated(bool hidden, bool animated) {
  if (hidden == barHidden_)
    return;
  // Kept even before the view loads: loadView() ends in layoutChildren(), which applies it.
  barHidden_ = hidden;
  if (!isViewLoaded())
    return;
  if (animated && view()->window())
    View::animateWithDuration(0.2, [this] { layoutChildren(); });
  else
    layoutChildren();
}

void NavigationController::setToolbarHidden_animated(bool hidden, bool animated) {
  if (hidden == toolbarHidden_)
    return;
  toolbarHidden_ = hidden;
  // Made before the view check, so that later refreshBar() calls fill it even while no view is
  // loaded.
  if (!hidden)
    toolbar();
  if (!isViewLoaded())
    return;
  if (animated && view()->window())
    View::animateWithDuration(0.2, [this] { layoutChildren(); });
  else
    layoutChildren();
}

// The top controller decides; an empty stack allows portrait only.
bool NavigationController::shouldAutorotateToInterfaceOrientation(InterfaceOrientation o) {
  auto top = topViewController();
  return top ? top->shouldAutorotateToInterfaceOrientation(o) : o == InterfaceOrientation::Portrait;
}
