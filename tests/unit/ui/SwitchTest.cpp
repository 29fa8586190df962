/*
 * Puts a switch in a test window and checks that it takes its fixed size whatever frame it is
 * given, that a tap turns it on with one value-changed action, and that its captured picture has
 * that same size.
 */
#include "Platform/ui/Switch.h"

#include "Platform/ui/Renderer.h"
#include "UiTestKit.h"

#include <gtest/gtest.h>

namespace {

using SwitchTest = ui_test::WindowFixture;

TEST_F(SwitchTest, SwitchFlipsOnTapAndCaptureMakesAPicture) {
  auto sw = make<Switch>();
  sw->initWithFrame(rectMake(100, 100, 10, 10));
  EXPECT_EQ(sw->frame().size, (Size{Switch::kWidth, Switch::kHeight}));
  window->addSubview(sw);
  int changes = 0;
  sw->addTarget(
      nullptr, "flip:", [&](const Ref<Object> &) { ++changes; }, ControlEventValueChanged);
  window->tap(sw->frame().center());
  EXPECT_TRUE(sw->isOn());
  EXPECT_EQ(changes, 1);
  sw->setOn(false); // in code: no action
  EXPECT_EQ(changes, 1);
  auto pic = Renderer::captureView(*sw);
  ASSERT_NE(pic, nullptr);
  EXPECT_EQ(pic->size(), (Size{Switch::kWidth, Switch::kHeight}));
}

} // namespace
