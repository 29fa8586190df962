// A window: the root of a view tree shown on the screen. The key window receives touches
// (sendTouch), keyboard input (through the first responder) and remote-control events.
#pragma once

#include "Platform/ui/Orientation.h"
#include "Platform/ui/View.h"

#include <functional>
#include <map>
#include <vector>

class ScrollView;
class ViewController;

class Window : public View {
public:
  // Frame: the screen bounds when empty.
  void initWithFrame(const Rect &frame) override;

  static Ref<Window> keyWindow();
  // Every window made and not yet released, in order of level then of making.
  static std::vector<Ref<Window>> windows();
  void makeKeyWindow();
  void makeKeyAndVisible();

  // Optional: its view fills the window and gets the appearance calls.
  Ref<ViewController> rootViewController() const { return rootViewController_; }
  void setRootViewController(const Ref<ViewController> &vc);

  // Touches in window coordinates, one finger at a time: several fingers may rest on the
  // screen at once, each its own touch (finger 0 is the mouse and the console's taps). Began
  // hit-tests and keeps that view for the finger's touch until it ends; Moved/Ended go to the
  // same view. While user interaction is ignored (animations without AllowUserInteraction) new
  // touches are dropped. Returns the view that got the touch (null when none). `taps` is the
  // touch's tap count (2 for the second press of a double click), taken at its beginning.
  Ref<View> sendTouch(Point p, TouchPhase phase, int finger = 0, long taps = 1);
  // The fingers that rest on the screen now, and the touch of one of them (null when up).
  std::vector<int> fingersDown() const;
  Ref<Touch> touchOfFinger(int finger) const;
  // Down and up at one point.
  Ref<View> tap(Point p);
  // The mouse wheel at a point: dx, dy in points (positive dy scrolls towards the top).
  // Returns whether a scroll view moved.
  bool sendScrollWheel(Point p, double dx, double dy);

  // Lays out every view of the tree that needs it (the console and renderer call this first).
  void layoutTree();

  // Turns the interface to the orientation when the top controller allows it: rotation calls
  // on the controllers, then the root's bounds follow. Returns whether it turned. The key
  // window does this by itself when the device posts its orientation change.
  bool setInterfaceOrientation(InterfaceOrientation o);
  InterfaceOrientation interfaceOrientation() const { return orientation_; }
  // While the window asks a controller whether to turn and turns: a controller presented
  // meanwhile finishes appearing after the turn (afterTurn_), as it appears turned.
  static bool isAskingToTurn_();
  static void afterTurn_(std::function<void()> fn);
  // Turns the interface to the device's orientation when it stands otherwise and the top
  // controller allows it (a dismissal that uncovers a controller of other orientations).
  void followDeviceOrientation();
  // The orientation of the interface of the key window (portrait when none).
  static InterfaceOrientation currentInterfaceOrientation();

  // The view controller at the top (the presented one if any) — for the console's "nav".
  Ref<ViewController> topViewController() const;

  Responder *nextResponder() const override { return nullptr; }

private:
  // One finger on the screen: its touch, the view that took it, and the scroll view that may
  // take it over as a drag.
  struct Finger {
    Ref<Touch> touch;
    Weak<View> view;
    Weak<ScrollView> scroll;
    bool dragging = false;
    Point start;
  };
  Ref<ViewController> rootViewController_;
  double windowLevel_ = 0;
  std::map<int, Finger> fingers_;
  InterfaceOrientation orientation_ = InterfaceOrientation::Portrait;
};
