// Driving views in tests as a person does: a key window on the virtual clock, taps and drags at
// a view's centre (through the window's touches, like the console), keyboard input, and what a
// table shows.
#pragma once

#include "Platform/base/RunLoop.h"
#include "Platform/ui/Keyboard.h"
#include "Platform/ui/TableView.h"
#include "Platform/ui/TextField.h"
#include "Platform/ui/Window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ui_test {

// A 320 x 480 window made key and visible.
inline Ref<Window> makeKeyWindow() {
  auto window = make<Window>();
  window->initWithFrame(rectMake(0, 0, 320, 480));
  window->makeKeyAndVisible();
  return window;
}

// The first responder, if any, resigns (the keyboard goes).
inline void resignFirstResponder() {
  if (auto fr = Responder::currentFirstResponder())
    fr->resignFirstResponder();
}

// The centre of a view in window coordinates (after the window's layout).
inline Point centerOf(const Ref<View> &v) {
  if (auto w = v->window())
    w->layoutTree();
  return v->convertPoint_toView(v->bounds().center(), nullptr);
}

// A touch down and up at the view's centre; returns the view that got the touch.
inline Ref<View> tap(const Ref<View> &v) { return v->window()->tap(centerOf(v)); }

// A touch from the view's centre moved by dx, dy in steps, then lifted.
inline void drag(const Ref<View> &v, double dx, double dy, int steps = 10) {
  auto w = v->window();
  Point p = centerOf(v);
  w->sendTouch(p, TouchPhase::Began);
  for (int i = 1; i <= steps; ++i)
    w->sendTouch({p.x + dx * i / steps, p.y + dy * i / steps}, TouchPhase::Moved);
  w->sendTouch({p.x + dx, p.y + dy}, TouchPhase::Ended);
}

// The text labels of the cells in view, top to bottom.
inline std::vector<std::string> visibleRowTexts(const Ref<TableView> &t) {
  std::vector<std::string> out;
  for (const auto &ip : t->indexPathsForVisibleRows())
    if (auto c = t->cellForRowAtIndexPath(ip))
      out.push_back(c->textLabel()->text());
  return out;
}

// A 320 x 480 key window on the virtual clock; the first responder resigns at the end.
class WindowFixture : public ::testing::Test {
protected:
  void SetUp() override {
    RunLoop::setMainThread();
    Clock::useVirtual(700000000.0);
    window = ui_test::makeKeyWindow();
  }
  void TearDown() override {
    ui_test::resignFirstResponder();
    RunLoop::main().advance(60);
  }
  Ref<Window> window;
};

} // namespace ui_test
