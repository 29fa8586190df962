#include "Platform/ui/Window.h"

#include "Platform/base/NotificationCenter.h"
#include "Platform/base/RunLoop.h"
#include "Platform/device/Application.h"
#include "Platform/device/Device.h"
#include "Platform/ui/Control.h"
#include "Platform/ui/Screen.h"
#include "Platform/ui/ScrollView.h"
#include "Platform/ui/ViewController.h"

#include <algorithm>
#include <cmath>

namespace {
std::vector<Weak<Window>> &registry() {
  static std::vector<Weak<Window>> r;
  return r;
}
Weak<Window> &keyRef() {
  static Weak<Window> k;
  return k;
}
// A touch that moved this far inside a scroll view becomes a drag of its content.
constexpr double kDragThreshold = 10;
} // namespace

void Window::initWithFrame(const Rect &frame) {
  Rect f = frame;
  if (f.size.width == 0 && f.size.height == 0)
    f = Screen::mainScreen()->bounds();
  View::initWithFrame(f);
  auto &r = registry();
  r.erase(std::remove_if(r.begin(), r.end(), [](auto &w) { return w.expired(); }), r.end());
  r.push_back(self<Window>());
}

Ref<Window> Window::keyWindow() { return keyRef().lock(); }

std::vector<Ref<Window>> Window::windows() {
  std::vector<Ref<Window>> out;
  for (auto &w : registry())
    if (auto s = w.lock())
      out.push_back(s);
  std::stable_sort(out.begin(), out.end(),
                   [](auto &a, auto &b) { return a->windowLevel_ < b->windowLevel_; });
  return out;
}

void Window::makeKeyWindow() {
  keyRef() = self<Window>();
  // The interface follows the device when it turns (and the top controller allows it).
  static bool observing = false;
  if (!observing) {
    observing = true;
    static Object observer;
    NotificationCenter::defaultCenter().addObserver(&observer, kDeviceOrientationDidChangeNotification,
                                                    [](const Notification &) {
                                                      int o = int(Device::current().orientation());
                                                      auto w = Window::keyWindow();
                                                      if (w && o >= 1 && o <= 4)
                                                        w->setInterfaceOrientation(InterfaceOrientation(o));
                                                    });
  }
  // Remote-control events go to the first responder, else to the key window.
  Application::shared().setRemoteControlEventHandler([](const RemoteControlEvent &e) {
    Event ev;
    ev.type = EventType::RemoteControl;
    ev.subtype = EventSubtype(int(e.subtype));
    ev.timestamp = e.timestamp;
    return Responder::dispatchEvent(ev);
  });
}

void Window::makeKeyAndVisible() {
  makeKeyWindow();
  setHidden(false);
}

void Window::setRootViewController(const Ref<ViewController> &vc) {
  if (vc == rootViewController_)
    return;
  if (rootViewController_ && rootViewController_->isViewLoaded())
    rootViewController_->view()->removeFromSuperview();
  rootViewController_ = vc;
  if (!vc)
    return;
  Ref<View> v = vc->view();
  v->setFrame(vc->wantsFullScreenLayout() ? bounds() : Screen::mainScreen()->applicationFrame());
  addSubview(v);
}

Ref<ViewController> Window::topViewController() const {
  Ref<ViewController> base = rootViewController_;
  if (!base) {
    // The controller of the topmost subview that has one.
    for (auto it = subviews().rbegin(); it != subviews().rend() && !base; ++it)
      if (auto vc = (*it)->viewController(); vc && !vc->presentingViewController())
        base = vc;
  }
  if (!base)
    return nullptr;
  return base->topPresentedViewController();
}

void Window::layoutTree() { View::layoutTree(); }

Ref<View> Window::sendTouch(Point p, TouchPhase phase, int finger, long taps) {
  layoutTree();
  Event ev;
  ev.type = EventType::Touches;
  ev.timestamp = Clock::now();
  if (phase == TouchPhase::Began) {
    // A finger that is still down is lifted first (a lost release).
    if (fingers_.count(finger))
      sendTouch(fingers_[finger].touch->windowLocation_, TouchPhase::Cancelled, finger);
    Ref<View> hit = hitTest(p, &ev);
    if (!hit)
      return nullptr;
    Finger &f = fingers_[finger];
    f.view = hit;
    f.start = p;
    f.touch = make<Touch>();
    f.touch->phase_ = phase;
    f.touch->timestamp_ = ev.timestamp;
    f.touch->tapCount_ = std::max(1L, taps);
    f.touch->view_ = hit;
    f.touch->window_ = self<View>();
    f.touch->windowLocation_ = p;
    f.touch->previousWindowLocation_ = p;
    // The nearest scroll view above the touched view may take the touch over as a drag,
    // unless the touch began on a control between them that keeps its drags (a slider).
    for (Ref<View> v = hit; v; v = v->superview()) {
      if (auto s = std::dynamic_pointer_cast<ScrollView>(v)) {
        if (s->acceptsDrag_()) {
          f.scroll = s;
          break;
        }
        continue;
      }
      if (auto c = std::dynamic_pointer_cast<Control>(v); c && c->keepsDragsInScrollView_())
        break;
    }
    ev.touches = TouchSet({f.touch});
    hit->touchesBegan(ev.touches, &ev);
    return hit;
  }
  auto it = fingers_.find(finger);
  if (it == fingers_.end())
    return nullptr;
  // A copy: the handlers below may send touches of other fingers.
  Finger f = it->second;
  bool ends = phase == TouchPhase::Ended || phase == TouchPhase::Cancelled;
  if (ends)
    fingers_.erase(it);
  Ref<View> target = f.view.lock();
  Ref<Touch> touch = f.touch;
  touch->previousWindowLocation_ = touch->windowLocation_;
  touch->windowLocation_ = p;
  touch->phase_ = phase;
  touch->timestamp_ = ev.timestamp;
  ev.touches = TouchSet({touch});
  auto scroll = f.scroll.lock();
  if (scroll && !f.dragging && phase == TouchPhase::Moved &&
      std::hypot(p.x - f.start.x, p.y - f.start.y) >= kDragThreshold) {
    f.dragging = true;
    if (target && target != scroll) {
      Event cancel = ev;
      touch->phase_ = TouchPhase::Cancelled;
      target->touchesCancelled(cancel.touches, &cancel);
      touch->phase_ = phase;
    }
    scroll->handleDrag_(TouchPhase::Began, f.start);
  }
  if (!ends) {
    if (auto still = fingers_.find(finger); still != fingers_.end() && still->second.touch == touch)
      still->second.dragging = f.dragging;
  }
  if (f.dragging && scroll) {
    scroll->handleDrag_(phase, p);
    return scroll;
  }
  if (!target)
    return nullptr;
  switch (phase) {
  case TouchPhase::Moved:
  case TouchPhase::Stationary:
    target->touchesMoved(ev.touches, &ev);
    break;
  case TouchPhase::Ended:
    target->touchesEnded(ev.touches, &ev);
    break;
  case TouchPhase::Cancelled:
    target->touchesCancelled(ev.touches, &ev);
    break;
  case TouchPhase::Began:
    break;
  }
  return target;
}

std::vector<int> Window::fingersDown() const {
  std::vector<int> out;
  for (auto &[finger, f] : fingers_)
    out.push_back(finger);
  return out;
}

Ref<Touch> Window::touchOfFinger(int finger) const {
  auto it = fingers_.find(finger);
  return it == fingers_.end() ? nullptr : it->second.touch;
}

bool Window::sendScrollWheel(Point p, double dx, double dy) {
  layoutTree();
  Ref<View> hit = hitTest(p, nullptr);
  // The innermost view under the pointer that takes the wheel (a picker's wheel), or scroll
  // view that can still move that way.
  for (Ref<View> v = hit; v; v = v->superview()) {
    if (v->turnByWheel_(dx, dy))
      return true;
    if (auto s = std::dynamic_pointer_cast<ScrollView>(v); s && s->scrollByWheel_(dx, dy))
      return true;
  }
  return false;
}

Ref<View> Window::tap(Point p) {
  Ref<View> v = sendTouch(p, TouchPhase::Began);
  sendTouch(p, TouchPhase::Ended);
  return v;
}

InterfaceOrientation Window::currentInterfaceOrientation() {
  auto w = keyWindow();
  return w ? w->orientation_ : InterfaceOrientation::Portrait;
}

namespace {
int askingToTurn = 0;
std::vector<std::function<void()>> &afterTurn() {
  static std::vector<std::function<void()>> fns;
  return fns;
}
// Marks the question and the turn; the outermost one runs what waits for the turn.
struct TurnQuestion {
  TurnQuestion() { ++askingToTurn; }
  ~TurnQuestion() {
    if (--askingToTurn > 0)
      return;
    auto fns = std::move(afterTurn());
    afterTurn().clear();
    for (auto &fn : fns)
      fn();
  }
};
} // namespace

bool Window::isAskingToTurn_() { return askingToTurn > 0; }
void Window::afterTurn_(std::function<void()> fn) { afterTurn().push_back(std::move(fn)); }

bool Window::setInterfaceOrientation(InterfaceOrientation o) {
  if (o == orientation_)
    return false;
  TurnQuestion question;
  Ref<ViewController> top = topViewController();
  if (top && !top->shouldAutorotateToInterfaceOrientation(o)) {
    // Being asked may make the controller present or dismiss another one (a screen that
    // stands only sideways): the controller on top then is asked once more.
    Ref<ViewController> now = topViewController();
    if (o == orientation_)
      return true; // a dismissal inside the question turned the interface already
    if (!now || now == top || !now->shouldAutorotateToInterfaceOrientation(o))
      return false;
  }
  InterfaceOrientation old = orientation_;
  const double duration = 0.3;
  // The controllers whose views sit in the window turn; each forwards to its visible child.
  std::vector<Ref<ViewController>> turning;
  for (auto &sub : subviews())
    if (auto vc = sub->viewController())
      turning.push_back(vc);
  for (auto &vc : turning)
    vc->rotationHook_(o, duration, 0);
  orientation_ = o;
  Rect screen = Screen::mainScreen()->bounds();
  double angle = interfaceRotation(o);
  Rect app = Screen::mainScreen()->applicationFrame();
  double bar = screen.size.height - app.size.height;
  for (auto &vc : turning) {
    Ref<View> v = vc->view();
    bool full = vc->wantsFullScreenLayout();
    v->setTransform(AffineTransform::makeRotation(angle));
    // The status bar runs along the top edge of the turned interface.
    Size sz = isLandscape(o) ? Size{screen.size.height, screen.size.width - (full ? 0 : bar)}
                             : Size{screen.size.width, screen.size.height - (full ? 0 : bar)};
    v->setBounds({{0, 0}, sz});
    Point c{screen.size.width / 2, screen.size.height / 2};
    if (!full) {
      switch (o) {
      case InterfaceOrientation::Portrait:
        c.y += bar / 2;
        break;
      case InterfaceOrientation::PortraitUpsideDown:
        c.y -= bar / 2;
        break;
      case InterfaceOrientation::LandscapeLeft:
        c.x += bar / 2;
        break;
      case InterfaceOrientation::LandscapeRight:
        c.x -= bar / 2;
        break;
      }
    }
    v->setCenter(c);
  }
  for (auto &vc : turning)
    vc->rotationHook_(o, duration, 1);
  // The status bar runs along the top edge of the turned interface.
  Application::shared().setStatusBarOrientation(int(o));
  for (auto &vc : turning)
    vc->rotationHook_(old, duration, 2);
  return true;
}

void Window::followDeviceOrientation() {
  int device = int(Device::current().orientation());
  if (device >= 1 && device <= 4 && InterfaceOrientation(device) != orientation_)
    setInterfaceOrientation(InterfaceOrientation(device));
}
