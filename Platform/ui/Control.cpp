/*
 * Turns the touches on a view into control events and runs the actions registered for them. A
 * touch that begins is remembered and drives highlight, tracking hooks and events until it ends or
 * is cancelled; other touches are ignored meanwhile. The enabled, selected and highlighted flags
 * combine into state(), and a change to one calls stateDidChange() so that a subclass can update
 * what it shows.
 */
#include "Platform/ui/Control.h"

#include <algorithm>

void Control::addTarget(const Ref<Object> &target, const std::string &selector, ActionFn fn,
                        unsigned events) {
  if (!fn || events == 0)
    return;
  // The same target and selector for the same events is registered once.
  for (auto &a : actions_)
    if (a.targetPtr == target.get() && a.hasTarget == (target != nullptr) && !selector.empty() &&
        a.selector == selector && a.events == events) {
      // Replaced in place, so the action keeps its turn in the sending order.
      a.fn = std::move(fn);
      return;
    }
  // An empty selector does not count as a repeat, so such an action is added each time.
  actions_.emplace_back(target, selector, std::move(fn), events);
}

void Control::removeTarget(const Object *target, const std::string &selector, unsigned events) {
  for (auto it = actions_.begin(); it != actions_.end();) {
    bool match =
        (target == nullptr || it->targetPtr == target) && (selector.empty() || it->selector == selector);
    if (match) {
      // Only the given events go: an action for 65 (touch down 1 and up inside 64) keeps 1 when 64
      // is removed. It is erased once none are left.
      it->events &= ~events;
      if (it->events == 0) {
        it = actions_.erase(it);
        continue;
      }
    }
    ++it;
  }
}

std::vector<TargetAction> Control::actionsForEvents(unsigned events) const {
  std::vector<TargetAction> out;
  for (auto &a : actions_)
    if (a.events & events)
      out.push_back(a);
  return out;
}

void Control::sendActionsForControlEvents(unsigned events) {
  // An action may drop the last outside reference to the control.
  Ref<Object> keep = shared_from_this();
  // A copy: an action may add or remove actions.
  auto list = actionsForEvents(events);
  for (auto &a : list)
    a.send(keep);
}

void Control::setEnabled(bool b) {
  if (b == enabled_)
    return;
  enabled_ = b;
  // Set directly rather than by setHighlighted(), so stateDidChange() runs once for both changes.
  if (!b)
    highlighted_ = false;
  stateDidChange();
}

void Control::setSelected(bool b) {
  if (b == selected_)
    return;
  selected_ = b;
  stateDidChange();
}

void Control::setHighlighted(bool b) {
  if (b == highlighted_)
    return;
  highlighted_ = b;
  stateDidChange();
}

unsigned Control::state() const {
  unsigned s = ControlStateNormal;
  if (highlighted_)
    s |= ControlStateHighlighted;
  if (!enabled_)
    s |= ControlStateDisabled;
  if (selected_)
    s |= ControlStateSelected;
  return s;
}

bool Control::beginTrackingWithTouch(const Touch &, const Event *) { return true; }
bool Control::continueTrackingWithTouch(const Touch &, const Event *) { return true; }
void Control::endTrackingWithTouch(const Touch &, const Event *) {}
void Control::cancelTrackingWithEvent(const Event *) {}

bool Control::isTrackedTouch(const Ref<Touch> &t) const { return t && trackedTouch_.lock() == t; }

void Control::touchesBegan(const TouchSet &touches, const Event *event) {
  auto t = touches.anyObject();
  if (!t || !enabled_)
    return;
  // A control follows one finger: another one that lands on it while it is held is ignored.
  if (auto held = trackedTouch_.lock(); held && held != t)
    return;
  // Held weakly: if the touch object goes away without an end or cancel, lock() gives null and the
  // next touch is taken.
  trackedTouch_ = t;
  Ref<Object> keep = shared_from_this();
  touchInside_ = true;
  // A false result stops only continueTrackingWithTouch(); highlight and events go on.
  tracking_ = beginTrackingWithTouch(*t, event);
  setHighlighted(true);
  sendActionsForControlEvents(ControlEventTouchDown);
}

void Control::touchesMoved(const TouchSet &touches, const Event *event) {
  auto t = touches.anyObject();
  if (!isTrackedTouch(t) || !enabled_)
    return;
  Ref<Object> keep = shared_from_this();
  Point p = t->locationInView(this);
  // The negative inset widens the bounds: a control 100 wide counts x from -70 to 170 as inside.
  bool inside = bounds().insetBy(-kTouchSlop, -kTouchSlop).contains(p);
  if (inside != touchInside_) {
    touchInside_ = inside;
    setHighlighted(inside);
    sendActionsForControlEvents(inside ? ControlEventTouchDragEnter : ControlEventTouchDragExit);
  }
  sendActionsForControlEvents(inside ? ControlEventTouchDragInside : ControlEventTouchDragOutside);
  if (tracking_)
    tracking_ = continueTrackingWithTouch(*t, event);
}

void Control::touchesEnded(const TouchSet &touches, const Event *event) {
  auto t = touches.anyObject();
  if (!isTrackedTouch(t))
    return;
  // Let go before the enabled check, so a control disabled during the touch is still reset and can
  // take a new one later.
  trackedTouch_.reset();
  Ref<Object> keep = shared_from_this();
  Point p = t->locationInView(this);
  bool inside = bounds().insetBy(-kTouchSlop, -kTouchSlop).contains(p);
  touchInside_ = inside;
  endTrackingWithTouch(*t, event);
  tracking_ = false;
  setHighlighted(false);
  if (!enabled_)
    return;
  sendActionsForControlEvents(inside ? ControlEventTouchUpInside : ControlEventTouchUpOutside);
}

void Control::touchesCancelled(const TouchSet &touches, const Event *event) {
  auto t = touches.anyObject();
  // A set with no touch cancels too; a touch other than the tracked one is ignored.
  if (t && !isTrackedTouch(t))
    return;
  trackedTouch_.reset();
  Ref<Object> keep = shared_from_this();
  cancelTrackingWithEvent(event);
  tracking_ = false;
  setHighlighted(false);
  sendActionsForControlEvents(ControlEventTouchCancel);
}

Ref<View> Control::hitTest(Point p, const Event *event) {
  // A disabled control lets touches through to what lies beneath.
  Ref<View> hit = View::hitTest(p, event);
  // Only a hit on the control itself is dropped; a subview found by View::hitTest is still
  // returned.
  if (hit.get() == this && !enabled_)
    return nullptr;
  return hit;
}

std::vector<std::string> Control::consoleFlags() const {
  std::vector<std::string> f;
  if (selected_)
    f.push_back("selected");
  if (highlighted_)
    f.push_back("highlighted");
  if (!enabled_)
    f.push_back("disabled");
  return f;
}
