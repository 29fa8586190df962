// Views: geometry through the layer, hierarchy, hit testing, touches and target-action.
#include "Platform/base/RunLoop.h"
#include "Platform/ui/Button.h"
#include "Platform/ui/Slider.h"
#include "Platform/ui/ViewController.h"
#include "Platform/ui/Window.h"

#include "UiTestKit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <utility>
#include <vector>

namespace {

class UiViewTest : public ui_test::WindowFixture {
protected:
  static Ref<View> view(Rect frame) {
    auto v = make<View>();
    v->initWithFrame(frame);
    return v;
  }
};

void expectRect(const Rect &r, double x, double y, double w, double h) {
  EXPECT_NEAR(r.x(), x, 1e-9);
  EXPECT_NEAR(r.y(), y, 1e-9);
  EXPECT_NEAR(r.width(), w, 1e-9);
  EXPECT_NEAR(r.height(), h, 1e-9);
}

TEST_F(UiViewTest, FrameBoundsCenterAndAnchorPointStayConsistent) {
  auto v = view(rectMake(10, 20, 100, 50));
  EXPECT_EQ(v->center(), (Point{60, 45}));
  expectRect(v->bounds(), 0, 0, 100, 50);

  v->setCenter({100, 100});
  expectRect(v->frame(), 50, 75, 100, 50);

  // Bounds keep the centre; the frame grows around it.
  v->setBounds(rectMake(0, 0, 200, 10));
  expectRect(v->frame(), 0, 95, 200, 10);

  // Moving the anchor point keeps the position and moves the frame.
  v->layer()->setAnchorPoint({0, 0});
  EXPECT_EQ(v->layer()->position(), (Point{100, 100}));
  expectRect(v->frame(), 100, 100, 200, 10);

  // Setting the frame then puts the anchor (the top-left corner) at the frame's origin.
  v->setFrame(rectMake(5, 6, 7, 8));
  EXPECT_EQ(v->layer()->position(), (Point{5, 6}));
  expectRect(v->bounds(), 0, 0, 7, 8);
}

TEST_F(UiViewTest, FrameOfATransformedViewIsItsBoundingBox) {
  auto v = view(rectMake(0, 0, 100, 20));
  v->setCenter({50, 50});
  v->setTransform(AffineTransform::makeRotation(M_PI / 2));
  Rect f = v->frame();
  EXPECT_NEAR(f.x(), 40, 1e-9);
  EXPECT_NEAR(f.y(), 0, 1e-9);
  EXPECT_NEAR(f.width(), 20, 1e-9);
  EXPECT_NEAR(f.height(), 100, 1e-9);
  // The bounds do not change with the transform.
  expectRect(v->bounds(), 0, 0, 100, 20);

  v->setTransform(AffineTransform::makeScale(2, 3));
  expectRect(v->frame(), -50, 20, 200, 60);
}

TEST_F(UiViewTest, SubviewOrderAndConversions) {
  auto parent = view(rectMake(10, 10, 200, 200));
  auto a = view(rectMake(0, 0, 10, 10));
  auto b = view(rectMake(0, 0, 10, 10));
  auto c = view(rectMake(0, 0, 10, 10));
  window->addSubview(parent);
  parent->addSubview(a);
  parent->addSubview(b);
  parent->insertSubview_belowSubview(c, a);
  ASSERT_EQ(parent->subviews().size(), 3u);
  EXPECT_EQ(parent->subviews()[0], c);
  parent->bringSubviewToFront(c);
  EXPECT_EQ(parent->subviews().back(), c);
  // Layers follow the subviews' order.
  EXPECT_EQ(parent->layer()->sublayers().back(), c->layer());
  EXPECT_EQ(a->window(), window);
  a->setTag(7);
  EXPECT_EQ(window->viewWithTag(7), a);

  b->setFrame(rectMake(50, 60, 10, 10));
  EXPECT_EQ(b->convertPoint_toView({1, 2}, nullptr), (Point{61, 72}));
  EXPECT_EQ(b->convertPoint_fromView({61, 72}, nullptr), (Point{1, 2}));
  EXPECT_EQ(b->convertPoint_toView({0, 0}, a.get()), (Point{50, 60}));

  b->removeFromSuperview();
  EXPECT_EQ(b->superview(), nullptr);
  EXPECT_EQ(b->window(), nullptr);
  EXPECT_EQ(parent->subviews().size(), 2u);
}

TEST_F(UiViewTest, HitTestingSkipsHiddenTransparentAndNonInteractiveViews) {
  struct Case {
    const char *name;
    std::function<void(View &)> change;
    bool hitsChild;
  } cases[] = {
      {"plain", [](View &) {}, true},
      {"hidden", [](View &v) { v.setHidden(true); }, false},
      {"alpha below 0.01", [](View &v) { v.setAlpha(0.005); }, false},
      {"alpha 0.5", [](View &v) { v.setAlpha(0.5); }, true},
      {"no interaction", [](View &v) { v.setUserInteractionEnabled(false); }, false},
  };
  for (auto &tc : cases) {
    auto back = view(rectMake(0, 0, 320, 480));
    auto child = view(rectMake(100, 100, 50, 50));
    back->addSubview(child);
    window->addSubview(back);
    tc.change(*child);
    Ref<View> hit = window->hitTest({120, 120});
    EXPECT_EQ(hit == child, tc.hitsChild) << tc.name;
    if (!tc.hitsChild) {
      EXPECT_EQ(hit, back) << tc.name;
    }
    back->removeFromSuperview();
  }
  // A point outside a view's bounds does not reach its subviews, even those sticking out.
  auto box = view(rectMake(0, 0, 50, 50));
  auto out = view(rectMake(60, 60, 10, 10));
  box->addSubview(out);
  window->addSubview(box);
  EXPECT_EQ(window->hitTest({5, 5}), box);
  EXPECT_EQ(window->hitTest({65, 65}), window);
}

TEST_F(UiViewTest, TapOnAButtonSendsItsActionsToLiveTargets) {
  auto button = Button::buttonWithType(ButtonType::Custom);
  button->setFrame(rectMake(10, 10, 100, 40));
  button->setTitle_forState("Play", ControlStateNormal);
  window->addSubview(button);
  std::vector<std::string> calls;
  auto target = make<Object>();
  button->addTarget(
      target, "playPressed:",
      [&](const Ref<Object> &sender) {
        EXPECT_EQ(sender, button);
        calls.push_back("up");
      },
      ControlEventTouchUpInside);
  button->addTarget(
      target, "down:", [&](const Ref<Object> &) { calls.push_back("down"); }, ControlEventTouchDown);

  EXPECT_EQ(window->tap({50, 30}), button);
  EXPECT_EQ(calls, (std::vector<std::string>{"down", "up"}));
  EXPECT_FALSE(button->isHighlighted());

  // Released far outside: no touch-up-inside.
  calls.clear();
  window->sendTouch({50, 30}, TouchPhase::Began);
  EXPECT_TRUE(button->isHighlighted());
  window->sendTouch({300, 400}, TouchPhase::Moved);
  window->sendTouch({300, 400}, TouchPhase::Ended);
  EXPECT_EQ(calls, (std::vector<std::string>{"down"}));

  // Disabled: the tap goes through to the window; a released target gets nothing.
  calls.clear();
  button->setEnabled(false);
  EXPECT_EQ(window->tap({50, 30}), window);
  button->setEnabled(true);
  target.reset();
  window->tap({50, 30});
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(button->consoleText(), "Play");
}

TEST_F(UiViewTest, SeveralFingersEachHoldTheirOwnButton) {
  std::vector<std::string> calls;
  auto button = [&](const char *name, Rect frame) {
    auto b = Button::buttonWithType(ButtonType::Custom);
    b->setFrame(frame);
    window->addSubview(b);
    b->addTarget(
        nullptr,
        "down:", [&calls, name](const Ref<Object> &) { calls.push_back(std::string(name) + " down"); },
        ControlEventTouchDown);
    b->addTarget(
        nullptr, "up:", [&calls, name](const Ref<Object> &) { calls.push_back(std::string(name) + " up"); },
        ControlEventTouchUpInside);
    return b;
  };
  auto a = button("a", rectMake(10, 10, 100, 40));
  auto b = button("b", rectMake(10, 100, 100, 40));
  // Finger 1 holds a while finger 0 taps b.
  EXPECT_EQ(window->sendTouch({50, 30}, TouchPhase::Began, 1), a);
  EXPECT_EQ(window->tap({50, 120}), b);
  EXPECT_TRUE(a->isHighlighted() && a->isTracking());
  EXPECT_FALSE(b->isHighlighted());
  EXPECT_EQ(window->fingersDown(), (std::vector<int>{1}));
  // A second finger on a held button is ignored; its lift does not release the first one.
  window->sendTouch({60, 30}, TouchPhase::Began, 2);
  window->sendTouch({60, 30}, TouchPhase::Ended, 2);
  EXPECT_TRUE(a->isHighlighted());
  window->sendTouch({50, 30}, TouchPhase::Ended, 1);
  EXPECT_FALSE(a->isHighlighted());
  EXPECT_EQ(calls, (std::vector<std::string>{"a down", "b down", "b up", "a up"}));
  EXPECT_TRUE(window->fingersDown().empty());
  // A finger that comes down again without having been lifted first cancels its old touch.
  calls.clear();
  window->sendTouch({50, 30}, TouchPhase::Began, 3);
  window->sendTouch({50, 120}, TouchPhase::Began, 3);
  EXPECT_FALSE(a->isHighlighted());
  EXPECT_TRUE(b->isHighlighted());
  window->sendTouch({50, 120}, TouchPhase::Ended, 3);
  EXPECT_EQ(calls, (std::vector<std::string>{"a down", "b down", "b up"}));
}

TEST_F(UiViewTest, ButtonStateValuesFallBackToNormal) {
  auto b = Button::buttonWithType(ButtonType::Custom);
  b->setTitle_forState("Off", ControlStateNormal);
  b->setTitle_forState("On", ControlStateSelected);
  b->setTitleColor_forState(Color::red(), ControlStateNormal);
  EXPECT_EQ(b->currentTitle(), "Off");
  b->setSelected(true);
  EXPECT_EQ(b->currentTitle(), "On");
  EXPECT_EQ(b->currentTitleColor(), Color::red());
  EXPECT_EQ(b->titleLabel()->text(), "On");
  b->setHighlighted(true);
  EXPECT_EQ(b->currentTitle(), "On"); // selected|highlighted falls back to selected
}

// A slider's pictures follow its state as a button's do: a disabled one shows its disabled thumb.
TEST_F(UiViewTest, ButtonAndSliderShowThePictureOfTheirState) {
  auto normal = make<Image>(), held = make<Image>(), off = make<Image>();
  auto b = Button::buttonWithType(ButtonType::Custom);
  auto s = make<Slider>();
  s->initWithFrame(rectMake(0, 0, 100, 23));
  for (auto [image, state] : {std::pair{normal, ControlStateNormal}, std::pair{held, ControlStateHighlighted},
                              std::pair{off, ControlStateDisabled}}) {
    b->setImage_forState(image, state);
    s->setThumbImage_forState(image, state);
  }
  struct Case {
    bool enabled, highlighted;
    Ref<Image> shown;
  } cases[] = {{true, false, normal}, {true, true, held}, {false, false, off}, {false, true, off}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.enabled ? "enabled" : "disabled") + (c.highlighted ? ", highlighted" : ""));
    for (Control *control : {static_cast<Control *>(b.get()), static_cast<Control *>(s.get())}) {
      control->setEnabled(c.enabled);
      control->setHighlighted(c.highlighted);
    }
    EXPECT_EQ(b->currentImage(), c.shown);
    EXPECT_EQ(s->currentThumbImage(), c.shown);
  }
}

TEST_F(UiViewTest, SliderFollowsADragAndClampsItsValue) {
  auto s = make<Slider>();
  s->initWithFrame(rectMake(0, 100, 223, 23));
  s->setMinimumValue(0);
  s->setMaximumValue(10);
  window->addSubview(s);
  int changes = 0;
  s->addTarget(
      nullptr, "changed:", [&](const Ref<Object> &) { ++changes; }, ControlEventValueChanged);
  window->sendTouch({11.5, 111}, TouchPhase::Began); // the thumb at 0
  window->sendTouch({111.5, 111}, TouchPhase::Moved);
  EXPECT_NEAR(s->value(), 5, 1e-9);
  window->sendTouch({400, 111}, TouchPhase::Moved);
  window->sendTouch({400, 111}, TouchPhase::Ended);
  EXPECT_DOUBLE_EQ(s->value(), 10);
  EXPECT_GE(changes, 2);
  s->setValue(-3);
  EXPECT_DOUBLE_EQ(s->value(), 0);
}

// A view that counts its layouts and may do one thing at its next one.
class CountingView : public View {
public:
  int layouts = 0;
  std::function<void()> atNextLayout;
  void layoutSubviews() override {
    ++layouts;
    if (auto fn = std::exchange(atNextLayout, {}))
      fn();
  }
};

class UiLayoutTest : public UiViewTest {
protected:
  // window > a > a1 > a2, window > b > b1; all laid out once.
  void SetUp() override {
    UiViewTest::SetUp();
    for (auto *v : {&a, &a1, &a2, &b, &b1})
      *v = counting();
    window->addSubview(a);
    a->addSubview(a1);
    a1->addSubview(a2);
    window->addSubview(b);
    b->addSubview(b1);
    window->layoutTree();
    resetCounts();
  }
  static Ref<CountingView> counting() {
    auto v = make<CountingView>();
    v->init();
    return v;
  }
  void resetCounts() {
    for (auto &v : all())
      v->layouts = 0;
  }
  std::vector<Ref<CountingView>> all() const { return {a, a1, a2, b, b1}; }
  // The layouts of a, a1, a2, b, b1 since the counts were reset.
  std::vector<int> counts() const {
    std::vector<int> out;
    for (auto &v : all())
      out.push_back(v->layouts);
    return out;
  }
  Ref<CountingView> a, a1, a2, b, b1;
};

TEST_F(UiLayoutTest, OnlyMarkedViewsAreLaidOutAndEachOnce) {
  window->layoutTree();
  EXPECT_EQ(counts(), (std::vector<int>{0, 0, 0, 0, 0}));

  // A mark deep in one subtree (and its controller's calls around the layout).
  struct Controller : ViewController {
    int will = 0, did = 0;
    void viewWillLayoutSubviews() override { ++will; }
    void viewDidLayoutSubviews() override { ++did; }
  };
  auto vc = make<Controller>();
  a2->setViewController_(vc);
  a2->setNeedsLayout();
  window->layoutTree();
  EXPECT_EQ(counts(), (std::vector<int>{0, 0, 1, 0, 0}));
  EXPECT_EQ(vc->will, 1);
  EXPECT_EQ(vc->did, 1);
  window->layoutTree();
  EXPECT_EQ(counts(), (std::vector<int>{0, 0, 1, 0, 0}));

  // Marks in both subtrees; a new view deep in one; layoutIfNeeded of a subtree leaves the other.
  resetCounts();
  a1->setNeedsLayout();
  b1->setNeedsLayout();
  auto fresh = counting();
  a2->addSubview(fresh);
  a->layoutIfNeeded();
  EXPECT_EQ(counts(), (std::vector<int>{0, 1, 1, 0, 0}));
  EXPECT_EQ(fresh->layouts, 1);
  window->layoutTree();
  EXPECT_EQ(counts(), (std::vector<int>{0, 1, 1, 0, 1}));
  EXPECT_EQ(fresh->layouts, 1);
}

TEST_F(UiLayoutTest, AMovedViewKeepsItsMarks) {
  // Marked under one superview, moved under another before the walk.
  a2->setNeedsLayout();
  b1->addSubview(a2);
  window->layoutTree();
  EXPECT_EQ(a2->layouts, 1);

  // A subtree taken out with a mark inside, walked while out, then put back elsewhere.
  resetCounts();
  a1->removeFromSuperview();
  auto inner = counting();
  a1->addSubview(inner);
  window->layoutTree();
  EXPECT_EQ(inner->layouts, 0);
  b->addSubview(a1);
  window->layoutTree();
  EXPECT_EQ(inner->layouts, 1);
  EXPECT_EQ(a1->layouts, 1);
}

TEST_F(UiLayoutTest, OnlyAMoveThatChangesTheOrderMarksTheSuperview) {
  // a1 is a's front subview already: bringing it to the front again changes nothing.
  a->bringSubviewToFront(a1);
  a->insertSubview_atIndex(a1, 5);
  window->layoutTree();
  EXPECT_EQ(a->layouts, 0);

  // A free layer above it: the move puts a1's layer back on top, as a move does.
  auto free = make<Layer>();
  a->layer()->addSublayer(free);
  a->bringSubviewToFront(a1);
  EXPECT_EQ(a->layer()->sublayers().back(), a1->layer());
  window->layoutTree();
  EXPECT_EQ(a->layouts, 1);

  // A real change of order.
  auto back = counting();
  b->insertSubview_atIndex(back, 0);
  window->layoutTree();
  resetCounts();
  b->sendSubviewToBack(back);
  window->layoutTree();
  EXPECT_EQ(b->layouts, 0);
  b->bringSubviewToFront(back);
  window->layoutTree();
  EXPECT_EQ(b->layouts, 1);
  EXPECT_EQ(b->subviews().back(), back);
  EXPECT_EQ(b->layer()->sublayers().back(), back->layer());
}

TEST_F(UiLayoutTest, ALayoutThatMarksOtherViews) {
  // a1 is laid out and marks another view: one after it in the walk is laid out in the same
  // walk, one already passed (or a1 itself) at the next.
  struct Case {
    const char *name;
    CountingView *marked;
    bool sameWalk;
  } cases[] = {
      {"a1's subview", a2.get(), true},
      {"the next subtree", b1.get(), true},
      {"a1 itself", a1.get(), false},
      {"its superview", a.get(), false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    resetCounts();
    CountingView *marked = c.marked;
    a1->atNextLayout = [marked] { marked->setNeedsLayout(); };
    a1->setNeedsLayout();
    window->layoutTree();
    int before = marked == a1.get() ? 1 : 0;
    EXPECT_EQ(marked->layouts, before + (c.sameWalk ? 1 : 0));
    window->layoutTree();
    EXPECT_EQ(marked->layouts, before + 1);
    window->layoutTree();
    EXPECT_EQ(marked->layouts, before + 1);
  }

  // A layout that lays out a subview of its own at once leaves nothing behind for the walk.
  resetCounts();
  a2->setNeedsLayout();
  a->atNextLayout = [this] {
    b1->setNeedsLayout();
    a1->layoutIfNeeded();
  };
  a->setNeedsLayout();
  window->layoutTree();
  EXPECT_EQ(counts(), (std::vector<int>{1, 0, 1, 0, 1}));
}

TEST(UiColorTest, FromHexReadsSixDigitsElseBlack) {
  struct Case {
    const char *text;
    Color expect;
  } cases[] = {
      {"ffe8af", {1, 0xe8 / 255.0, 0xaf / 255.0, 0.5}},
      {"#FF0000", {1, 0, 0, 0.5}},
      {"ff00", {0, 0, 0, 0.5}},
      {"zz0000", {0, 0, 0, 0.5}},
      {"", {0, 0, 0, 0.5}},
  };
  for (auto &c : cases)
    EXPECT_EQ(Color::fromHex(c.text, 0.5), c.expect) << c.text;
}

} // namespace
