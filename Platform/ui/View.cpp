/*
 * Keeps a tree of views in step with a tree of layers: geometry and appearance live in the layer,
 * while order, ownership and hooks live here. Insertions and moves go through insertSubviewImpl
 * and removals through removeFromSuperview, with "will" hooks before the change and "did" hooks
 * after it. Layout requests mark upwards through the superviews, and layoutTree later walks down
 * along the marks and clears them. Hit testing walks the same tree from front to back, and the
 * animation functions wrap property changes in ViewAnimation blocks.
 */
#include "Platform/ui/View.h"

#include "Platform/ui/Screen.h"
#include "Platform/ui/ViewAnimation.h"
#include "Platform/ui/ViewController.h"
#include "Platform/ui/Window.h"

#include <algorithm>
#include <cstdio>

View::View() : layer_(make<Layer>()) {}

View::~View() {
  // Subviews outlive their superview only when someone else holds them; their layers leave ours.
  for (auto &s : subviews_)
    s->layer_->removeFromSuperlayer();
}

void View::initWithFrame(const Rect &frame) {
  layer_->setDelegateView(self<View>());
  // The initial frame never animates, even inside an animation block.
  ViewAnimation::suspend(true);
  // setFrame is virtual, so a subclass override runs here, before the rest of that subclass's own
  // init.
  setFrame(frame);
  ViewAnimation::suspend(false);
}

// ---- Geometry ------------------------------------------------------------------------------

Rect View::frame() const { return layer_->frame(); }
void View::setFrame(const Rect &frame) { layer_->setFrame(frame); }
Rect View::bounds() const { return layer_->bounds(); }
void View::setBounds(const Rect &bounds) { layer_->setBounds(bounds); }
Point View::center() const { return layer_->position(); }
void View::setCenter(Point c) { layer_->setPosition(c); }
AffineTransform View::transform() const { return layer_->affineTransform(); }
void View::setTransform(const AffineTransform &t) { layer_->setAffineTransform(t); }

double View::alpha() const { return layer_->opacity(); }
void View::setAlpha(double a) { layer_->setOpacity(std::clamp(a, 0.0, 1.0)); }
bool View::isHidden() const { return layer_->isHidden(); }
void View::setHidden(bool h) {
  // With no change nothing is done, so the first responder check below runs only when a shown view
  // becomes hidden.
  if (h == layer_->isHidden())
    return;
  layer_->setHidden(h);
  if (h) {
    // A hidden first responder gives up its keyboard.
    if (auto fr = Responder::currentFirstResponder())
      if (auto v = std::dynamic_pointer_cast<View>(fr); v && v->isDescendantOfView(this))
        v->resignFirstResponder();
  }
}
Color View::backgroundColor() const { return layer_->backgroundColor(); }
void View::setBackgroundColor(const Color &c) { layer_->setBackgroundColor(c); }
bool View::clipsToBounds() const { return layer_->masksToBounds(); }
void View::setClipsToBounds(bool b) { layer_->setMasksToBounds(b); }

// The subviews are resized at once, but layoutSubviews runs only in a later walk, so a subclass
// that places its subviews there starts from the autoresized frames and has the last word.
void View::boundsSizeChanged_(Size oldSize) {
  if (autoresizesSubviews_)
    autoresizeSubviews(oldSize);
  setNeedsLayout();
}

// Needs the old size passed in because bounds() already gives the new one. Each axis is handled
// separately, and a subview without a mask keeps its frame, which pins it to the top left.
void View::autoresizeSubviews(Size oldSize) {
  Size newSize = bounds().size;
  double dw = newSize.width - oldSize.width, dh = newSize.height - oldSize.height;
  if (dw == 0 && dh == 0)
    return;
  // Shares a change out over the flexible parts, in proportion to their sizes (equally when
  // they are all zero).
  auto share = [](double delta, double total, bool fa, double a, bool fb, double b, bool fc, double c,
                  double out[3]) {
    (void)total;
    double parts[3] = {fa ? a : 0, fb ? b : 0, fc ? c : 0};
    bool flex[3] = {fa, fb, fc};
    int n = int(fa) + int(fb) + int(fc);
    double sum = parts[0] + parts[1] + parts[2];
    for (int i = 0; i < 3; ++i) {
      if (!flex[i]) {
        out[i] = 0;
        continue;
      }
      // Example: in a superview growing from 100 to 150, a subview at x 10, width 60, leaves 30 on
      // the right. With all three flexible the shares are 5, 30 and 15, giving x 15 and width 90.
      // Two flexible margins that are both zero get 25 each.
      out[i] = sum > 0 ? delta * parts[i] / sum : delta / n;
    }
  };
  for (auto &sub : subviews_) {
    unsigned m = sub->autoresizingMask_;
    if (m == AutoresizingNone)
      continue;
    Rect f = sub->frame();
    double out[3];
    bool fl = m & AutoresizingFlexibleLeftMargin, fw = m & AutoresizingFlexibleWidth,
         fr = m & AutoresizingFlexibleRightMargin;
    if (dw != 0 && (fl || fw || fr)) {
      share(dw, oldSize.width, fl, f.origin.x, fw, f.size.width, fr, oldSize.width - f.maxX(), out);
      // The third share is never applied: the right margin is simply what remains, so leaving it
      // out of the frame gives it its part. The width stops at zero when the superview shrinks a
      // lot.
      f.origin.x += out[0];
      f.size.width = std::max(0.0, f.size.width + out[1]);
    }
    bool ft = m & AutoresizingFlexibleTopMargin, fh = m & AutoresizingFlexibleHeight,
         fb = m & AutoresizingFlexibleBottomMargin;
    if (dh != 0 && (ft || fh || fb)) {
      share(dh, oldSize.height, ft, f.origin.y, fh, f.size.height, fb, oldSize.height - f.maxY(), out);
      f.origin.y += out[0];
      f.size.height = std::max(0.0, f.size.height + out[1]);
    }
    sub->setFrame(f);
  }
}

// ---- Hierarchy -----------------------------------------------------------------------------

bool View::isDescendantOfView(const View *view) const {
  // The walk starts at the view itself, so a view counts as its own descendant. Hiding and removal
  // depend on this to make the view itself, not just those below it, give up first responder.
  for (const View *v = this; v; v = v->superview_.lock().get())
    if (v == view)
      return true;
  return false;
}

Ref<Window> View::window() const {
  Ref<View> v = std::const_pointer_cast<View>(self<View>());
  while (v) {
    if (auto w = std::dynamic_pointer_cast<Window>(v))
      return w;
    v = v->superview();
  }
  return nullptr;
}

// Called twice for one change, before it with did false and after it with did true. The
// controller's begin comes before the view's "will" hook and its end after the "did" hook, so the
// appearance calls enclose the hooks. A null new window means disappearing.
void View::notifyWindowChange(const Ref<Window> &oldWindow, const Ref<Window> &newWindow, bool did) {
  (void)oldWindow;
  // A window-level controller (no container, not presented) appears with its view.
  Ref<ViewController> vc = viewController();
  if (vc && (vc->parentViewController() || vc->presentingViewController() ||
             ViewController::windowAppearanceSuppressed_()))
    vc = nullptr;
  if (did) {
    didMoveToWindow();
    if (vc)
      vc->endAppearance_(newWindow != nullptr, false);
  } else {
    if (vc)
      vc->beginAppearance_(newWindow != nullptr, false);
    willMoveToWindow(newWindow);
  }
  // A copy, since the hooks called on the way down may add or remove subviews.
  auto subs = subviews_;
  for (auto &s : subs)
    s->notifyWindowChange(oldWindow, newWindow, did);
}

// The index refers to the list as it is before the change. Null, the view itself and any of its
// superviews are refused, as inserting a superview would close the tree into a loop.
void View::insertSubviewImpl(const Ref<View> &view, long index) {
  if (!view || view.get() == this || isDescendantOfView(view.get()))
    return;
  Ref<View> keep = view;
  Ref<View> me = self<View>();
  Ref<View> oldSuper = view->superview();
  Ref<Window> oldWindow = view->window(), newWindow = window();
  if (oldSuper.get() == this) {
    // A move within this view: only the order changes.
    auto it = std::find(subviews_.begin(), subviews_.end(), view);
    long cur = long(it - subviews_.begin());
    // Taking the view out shifts later entries down by one, so a target beyond it is lowered. In
    // A, B, C, putting A above B arrives as index 2 and becomes 1, which gives B, A, C.
    long to = std::clamp(index > cur ? index - 1 : index, 0L, long(subviews_.size()) - 1);
    // Already there, with its layer in its place: nothing moves and nothing needs layout.
    if (to == cur && layerInSubviewOrder(long(cur)))
      return;
    subviews_.erase(it);
    index = to;
    subviews_.insert(subviews_.begin() + index, view);
  } else {
    // These hooks run while the view is still in its old place, so superview() and window() give
    // the old values inside them. Both windows were read earlier, because the link that leads to
    // them changes below.
    view->willMoveToSuperview(me);
    if (oldWindow != newWindow)
      view->notifyWindowChange(oldWindow, newWindow, false);
    if (oldSuper) {
      oldSuper->willRemoveSubview(view);
      auto &v = oldSuper->subviews_;
      v.erase(std::remove(v.begin(), v.end(), view), v.end());
    }
    // An index out of range is not an error: a negative one means the back and one that is too
    // large means the front.
    index = std::clamp(index, 0L, long(subviews_.size()));
    subviews_.insert(subviews_.begin() + index, view);
    view->superview_ = me;
    // Links the layer to its view when initWithFrame has not done so yet.
    if (view->layer_->delegateView() != view)
      view->layer_->setDelegateView(view);
  }
  // The layer goes just below the layer of the next subview, or on top.
  size_t pos = size_t(std::find(subviews_.begin(), subviews_.end(), view) - subviews_.begin());
  view->layer_->removeFromSuperlayer();
  if (pos + 1 < subviews_.size())
    layer_->insertSublayer_below(view->layer_, subviews_[pos + 1]->layer_);
  else
    layer_->addSublayer(view->layer_);
  // Only a change of superview reaches the "did" hooks; a move within the same view just asks for
  // layout.
  if (oldSuper.get() != this) {
    didAddSubview(view);
    view->didMoveToSuperview();
    if (oldWindow != newWindow)
      view->notifyWindowChange(oldWindow, newWindow, true);
  }
  setNeedsLayout();
  // A view that comes with marks of its own (a new one always does) is walked here next.
  if (view->superview_.lock().get() == this && view->hasLayoutMark())
    subviewNeedsLayout_ = true;
}

// The index must be valid. The next subview's layer has to follow directly: a foreign layer
// between the two makes this false, and insertSubviewImpl then places the layer again.
bool View::layerInSubviewOrder(long index) const {
  const Layer *own = subviews_[size_t(index)]->layer_.get();
  const auto &layers = layer_->sublayers();
  auto it = std::find_if(layers.begin(), layers.end(), [own](const Ref<Layer> &l) { return l.get() == own; });
  if (it == layers.end())
    return false;
  if (size_t(index) + 1 == subviews_.size())
    return it + 1 == layers.end();
  return it + 1 != layers.end() && *(it + 1) == subviews_[size_t(index) + 1]->layer_;
}

void View::addSubview(const Ref<View> &view) { insertSubviewImpl(view, long(subviews_.size())); }

void View::insertSubview_atIndex(const Ref<View> &view, long index) { insertSubviewImpl(view, index); }

void View::insertSubview_belowSubview(const Ref<View> &view, const Ref<View> &sibling) {
  auto it = std::find(subviews_.begin(), subviews_.end(), sibling);
  // An unknown sibling is no failure: the view goes on top instead.
  if (it == subviews_.end())
    return addSubview(view);
  insertSubviewImpl(view, long(it - subviews_.begin()));
}

void View::insertSubview_aboveSubview(const Ref<View> &view, const Ref<View> &sibling) {
  auto it = std::find(subviews_.begin(), subviews_.end(), sibling);
  if (it == subviews_.end())
    return addSubview(view);
  insertSubviewImpl(view, long(it - subviews_.begin()) + 1);
}

// Order matters here: the hooks and the first responder's resignation run while the view is still
// attached, then the list entry, the layer and the back reference go, and the "did" hooks see a
// detached view.
void View::removeFromSuperview() {
  Ref<View> sup = superview();
  if (!sup)
    return;
  // The superview's list may hold the last other reference, so this one keeps the object alive for
  // the calls after the erase.
  Ref<View> me = self<View>();
  Ref<Window> oldWindow = window();
  sup->willRemoveSubview(me);
  willMoveToSuperview(nullptr);
  if (oldWindow)
    notifyWindowChange(oldWindow, nullptr, false);
  if (auto fr = Responder::currentFirstResponder())
    if (auto v = std::dynamic_pointer_cast<View>(fr); v && v->isDescendantOfView(this))
      v->resignFirstResponder();
  auto &v = sup->subviews_;
  v.erase(std::remove(v.begin(), v.end(), me), v.end());
  layer_->removeFromSuperlayer();
  superview_.reset();
  didMoveToSuperview();
  if (oldWindow)
    notifyWindowChange(oldWindow, nullptr, true);
  sup->setNeedsLayout();
}

void View::bringSubviewToFront(const Ref<View> &view) {
  // Without this check insertSubviewImpl would take the view over from another superview instead
  // of only reordering it.
  if (!view || view->superview().get() != this)
    return;
  insertSubviewImpl(view, long(subviews_.size()));
}

void View::sendSubviewToBack(const Ref<View> &view) {
  if (!view || view->superview().get() != this)
    return;
  insertSubviewImpl(view, 0);
}

Ref<View> View::viewWithTag(long tag) {
  // The view itself is tested before its subviews. Tags start at 0, so searching for 0 usually
  // returns the view it was called on.
  if (tag_ == tag)
    return self<View>();
  for (auto &s : subviews_)
    if (auto v = s->viewWithTag(tag))
      return v;
  return nullptr;
}

void View::willMoveToSuperview(const Ref<View> &) {}
void View::didMoveToSuperview() {}
void View::willMoveToWindow(const Ref<Window> &) {}
void View::didMoveToWindow() {}
void View::didAddSubview(const Ref<View> &) {}
void View::willRemoveSubview(const Ref<View> &) {}

// ---- Layout --------------------------------------------------------------------------------

void View::setNeedsLayout() {
  needsLayout_ = true;
  markSuperviewsForLayout();
}

void View::markSuperviewsForLayout() {
  // Every superview of a marked view is marked too, but one that a walk is in (it cleared its
  // mark on entering, and enters each marked subview it has still to pass): so the marks stop
  // at the first marked superview.
  for (View *v = superview_.lock().get(); v && !v->subviewNeedsLayout_; v = v->superview_.lock().get())
    v->subviewNeedsLayout_ = true;
}

void View::layoutTree() {
  if (needsLayout_) {
    // Cleared before the layout runs, so that a setNeedsLayout made during it is not lost; that
    // mark waits for the next walk. Marks put on subviews by the layout are served just below, in
    // this one.
    needsLayout_ = false;
    auto vc = viewController();
    if (vc)
      vc->viewWillLayoutSubviews();
    layoutSubviews();
    if (vc)
      vc->viewDidLayoutSubviews();
  }
  if (subviewNeedsLayout_) {
    subviewNeedsLayout_ = false;
    // A copy: a layout may add or remove subviews. A view marked by an earlier one in this walk
    // is entered when its turn comes; a mark on one already passed waits for the next walk.
    auto subs = subviews_;
    for (auto &s : subs)
      if (s->hasLayoutMark())
        s->layoutTree();
  }
}

void View::layoutIfNeeded() { layoutTree(); }
void View::layoutSubviews() {}
Size View::sizeThatFits(Size) const { return bounds().size; }

// Keeps the origin and changes only the size. With the default sizeThatFits, which returns the
// current bounds size, an untransformed view stays as it is.
void View::sizeToFit() {
  Size s = sizeThatFits(bounds().size);
  Rect f = frame();
  setFrame({f.origin, s});
}

void View::drawRect(const Rect &) {}

// ---- Coordinates ---------------------------------------------------------------------------

Point View::convertPoint_toView(Point p, const View *view) const {
  return layer_->convertPoint_toLayer(p, view ? view->layer_.get() : nullptr);
}

Point View::convertPoint_fromView(Point p, const View *view) const {
  return layer_->convertPoint_fromLayer(p, view ? view->layer_.get() : nullptr);
}

namespace {
Rect boundingBox(const Point (&p)[4]) {
  double x0 = p[0].x, x1 = p[0].x, y0 = p[0].y, y1 = p[0].y;
  for (auto &q : p) {
    x0 = std::min(x0, q.x);
    x1 = std::max(x1, q.x);
    y0 = std::min(y0, q.y);
    y1 = std::max(y1, q.y);
  }
  return {{x0, y0}, {x1 - x0, y1 - y0}};
}
} // namespace

// All four corners are converted because a transform may turn the rectangle, and the box around
// them is returned. A 10 by 20 rectangle turned a quarter comes back as 20 by 10; at other angles
// the box is larger than the shape.
Rect View::convertRect_toView(const Rect &r, const View *view) const {
  Point p[4] = {
      convertPoint_toView({r.minX(), r.minY()}, view), convertPoint_toView({r.maxX(), r.minY()}, view),
      convertPoint_toView({r.minX(), r.maxY()}, view), convertPoint_toView({r.maxX(), r.maxY()}, view)};
  return boundingBox(p);
}

// ---- Hit testing ---------------------------------------------------------------------------

bool View::pointInside(Point p, const Event *) const { return bounds().contains(p); }

namespace {
// Set by a hit test that found the point on a view whose animation takes no touches: the touch
// goes nowhere, not to what lies beneath that view.
bool touchHeldOff = false;
} // namespace

Ref<View> View::hitTest(Point p, const Event *event) {
  if (isHidden() || !userInteractionEnabled_ || alpha() < 0.01)
    return nullptr;
  // A subview sticking out of its superview gets no touches there, since the search ends before
  // reaching it, unless pointInside is overridden.
  if (!pointInside(p, event))
    return nullptr;
  // A view on its way somewhere (a screen coming in, its bar sliding down) covers what it is
  // over: a click on it during the animation is not a click on the screen it leaves behind.
  if (layer_->blocksInteraction_()) {
    touchHeldOff = true;
    return nullptr;
  }
  auto subs = subviews_;
  // The last subview is in front, so the list is walked backwards and the first hit wins.
  for (auto it = subs.rbegin(); it != subs.rend(); ++it) {
    Point q = (*it)->layer_->pointFromSuperlayer(p);
    // Cleared for each subview, so that a flag left by an earlier test is not taken for this one's
    // answer. When the call returns null with the flag set, every level above sees it too and
    // stops, so no sibling or superview behind gets the touch.
    touchHeldOff = false;
    if (auto hit = (*it)->hitTest(q, event))
      return hit;
    if (touchHeldOff)
      return nullptr;
  }
  return self<View>();
}

// A controller's own view hands events to the controller first, other views to their superview.
// The raw pointer owns nothing, so it is good only while something else holds that responder; it
// is null at the top of a tree.
Responder *View::nextResponder() const {
  if (auto vc = viewController_.lock())
    return vc.get();
  return superview_.lock().get();
}

bool View::isVisibleOnScreen() const {
  const View *v = this;
  while (v) {
    // Each view's alpha is tested alone, not multiplied: 0.05 inside 0.05 still counts as visible.
    // A tree that does not end in a window gives false.
    if (v->isHidden() || v->alpha() < 0.01)
      return false;
    if (dynamic_cast<const Window *>(v))
      return true;
    v = v->superview_.lock().get();
  }
  return false;
}

std::string View::description() const {
  std::string d = Object::description();
  // The base text's closing bracket is taken off so that the details fit inside, and it is put
  // back at the end.
  if (!d.empty() && d.back() == '>')
    d.pop_back();
  char buf[160];
  Rect f = frame();
  std::snprintf(buf, sizeof buf, "; frame = (%g %g; %g %g)", f.origin.x, f.origin.y, f.size.width,
                f.size.height);
  d += buf;
  if (isHidden())
    d += "; hidden = YES";
  if (alpha() < 1) {
    std::snprintf(buf, sizeof buf, "; alpha = %g", alpha());
    d += buf;
  }
  if (tag_ != 0)
    d += "; tag = " + std::to_string(tag_);
  std::string text = consoleText();
  if (!text.empty())
    d += "; text = '" + text + "'";
  return d + ">";
}

// ---- Animations ----------------------------------------------------------------------------

void View::animateWithDuration(double duration, double delay, unsigned options,
                               const std::function<void()> &animations,
                               std::function<void(bool)> completion) {
  ViewAnimation::Options o = ViewAnimation::fromBits(duration, delay, options);
  // Transition bits in the options have no effect here; transitionWithView is the one that uses
  // them.
  o.transitionType.clear();
  o.completion = std::move(completion);
  ViewAnimation::begin(o);
  // An empty function is allowed: the block is still opened and committed with its completion.
  if (animations)
    animations();
  ViewAnimation::commit();
}

void View::animateWithDuration(double duration, const std::function<void()> &animations,
                               std::function<void(bool)> completion) {
  animateWithDuration(duration, 0, 0, animations, std::move(completion));
}

void View::transitionWithView(const Ref<View> &view, double duration, unsigned options,
                              const std::function<void()> &animations, std::function<void(bool)> completion) {
  ViewAnimation::Options o = ViewAnimation::fromBits(duration, 0, options);
  // A plain animation block has an empty type, so a transition without an effect is named "none"
  // to stay distinct from it.
  if (o.transitionType.empty())
    o.transitionType = "none";
  o.transitionView = view;
  o.completion = std::move(completion);
  ViewAnimation::begin(o);
  // The changes are shown by the transition, not animated one by one.
  ViewAnimation::suspend(true);
  if (animations)
    animations();
  // Each suspend(true) needs its suspend(false), and here it comes before the commit, so that the
  // block closes with the suspension lifted.
  ViewAnimation::suspend(false);
  ViewAnimation::commit();
}

// Opens a block that stays open until commitAnimations, so every call needs its partner. The
// setAnimation functions called in between adjust this block's options, including the default
// duration set here.
void View::beginAnimations(const std::string &animationID, void *context) {
  ViewAnimation::Options o;
  o.animationID = animationID;
  o.context = context;
  o.duration = kDefaultAnimationDuration;
  ViewAnimation::begin(o);
}

void View::commitAnimations() { ViewAnimation::commit(); }

// Runs the statement with o pointing to the current block's options. With no block open it does
// nothing, so a setting made before beginAnimations is silently dropped.
#define WITH_CURRENT(stmt)                                                                                   \
  do {                                                                                                       \
    if (auto *o = ViewAnimation::current()) {                                                                \
      stmt;                                                                                                  \
    }                                                                                                        \
  } while (0)

void View::setAnimationDuration(double d) { WITH_CURRENT(o->duration = d); }
void View::setAnimationDelegate(const Ref<Object> &delegate) { WITH_CURRENT(o->delegate = delegate); }
void View::setAnimationDidStopSelector(std::function<void(const std::string &, bool, void *)> fn) {
  WITH_CURRENT(o->didStop = std::move(fn));
}

void View::setAnimationsEnabled(bool enabled) { ViewAnimation::setEnabled(enabled); }
bool View::areAnimationsEnabled() { return ViewAnimation::isEnabled(); }
