// Where the device's screen sits in the desktop window: the first size on a display, and the
// transform of its points to the window's pixels, upright for every orientation.
#include "Platform/host/WindowFit.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(WindowFitTest, TheFirstSizeShowsTheWholeScreenWithinMostOfTheDisplay) {
  struct Case {
    Size screen, usable, expected;
  } cases[] = {
      {{320, 480}, {1024, 768}, {460, 691}},   // a small laptop: 90 % of the height
      {{320, 480}, {1920, 1050}, {630, 945}},  // a panel takes some of the height
      {{768, 1024}, {1920, 1080}, {729, 972}}, // the tablet's screen
      {{320, 480}, {200, 150}, {90, 135}},     // a tiny display: scaled down, still whole
  };
  for (const auto &c : cases) {
    Size s = WindowFit::initialSize(c.screen, c.usable, 0.9);
    EXPECT_EQ(s.width, c.expected.width) << c.usable.width << "x" << c.usable.height;
    EXPECT_EQ(s.height, c.expected.height) << c.usable.width << "x" << c.usable.height;
  }
}

TEST(WindowFitTest, TheScreenStandsUprightCentredAndWholeInAnyWindow) {
  using O = InterfaceOrientation;
  struct Case {
    O o;
    Size window;
    Point topLeft; // where the upright interface's top left corner lands
    double scale;
  } cases[] = {
      {O::Portrait, {640, 960}, {0, 0}, 2},
      {O::Portrait, {400, 400}, {(400 - 400 * 320.0 / 480) / 2, 0}, 400 / 480.0},
      {O::LandscapeRight, {720, 480}, {0, 0}, 1.5},
      {O::LandscapeLeft, {720, 480}, {0, 0}, 1.5},
      {O::LandscapeRight, {480, 720}, {0, (720 - 320) / 2.0}, 1},
      {O::PortraitUpsideDown, {320, 480}, {0, 0}, 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(int(c.o));
    AffineTransform t = WindowFit::screenToWindow({320, 480}, c.o, c.window);
    // The screen's point that the turned interface shows at its top left.
    Point corner = c.o == O::Portrait             ? Point{0, 0}
                   : c.o == O::PortraitUpsideDown ? Point{320, 480}
                   : c.o == O::LandscapeRight     ? Point{320, 0}
                                                  : Point{0, 480};
    Point p = t.apply(corner);
    EXPECT_NEAR(p.x, c.topLeft.x, 1e-9);
    EXPECT_NEAR(p.y, c.topLeft.y, 1e-9);
    EXPECT_NEAR(std::sqrt(std::fabs(t.a * t.d - t.b * t.c)), c.scale, 1e-9);
    // And back: a window point gives the screen point again.
    Point back = t.inverted().apply(p);
    EXPECT_NEAR(back.x, corner.x, 1e-9);
    EXPECT_NEAR(back.y, corner.y, 1e-9);
  }
}

// Ctrl+R: the turned window and its frame stay within the work area (a 20 px title bar, 1 px
// borders; a 19 px panel at the bottom of a 1024 x 768 display).
TEST(WindowFitTest, TheTurnedWindowWithItsFrameStaysInTheWorkArea) {
  Rect area{{0, 0}, {1024, 749}};
  WindowFit::Frame frame{1, 20, 1, 1};
  struct Case {
    const char *what;
    Rect window, expected;
  } cases[] = {
      {"fits as it is", {{100, 100}, {480, 320}}, {{100, 100}, {320, 480}}},
      {"too tall once turned: scaled down, below the title bar",
       {{10, 300}, {1000, 300}},
       {{10, 20}, {218, 728}}},
      {"near the right edge: moved in", {{900, 50}, {300, 200}}, {{823, 50}, {200, 300}}},
      {"above the top: the title bar comes back", {{50, -30}, {200, 100}}, {{50, 20}, {100, 200}}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    Rect r = WindowFit::turned(c.window, area, frame);
    EXPECT_EQ(r.origin.x, c.expected.origin.x);
    EXPECT_EQ(r.origin.y, c.expected.origin.y);
    EXPECT_EQ(r.size.width, c.expected.size.width);
    EXPECT_EQ(r.size.height, c.expected.size.height);
    EXPECT_GE(r.origin.y - frame.top, area.origin.y);
    EXPECT_LE(r.origin.y + r.size.height + frame.bottom, area.origin.y + area.size.height);
    EXPECT_LE(r.origin.x + r.size.width + frame.right, area.origin.x + area.size.width);
  }
}

} // namespace
