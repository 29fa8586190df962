// A shake of the pointer over the window: quick strokes left and right of at least a sixth of
// the window's width shake, one shake a turn; slow, small, rested or trembling movements do not.
#include "Platform/host/PointerShake.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

// The pointer's way: x and the moment, evenly spaced from `from` to `to` in `steps` moves.
void stroke(std::vector<std::pair<double, double>> &way, double from, double to, int steps, double &t,
            double stepSeconds) {
  for (int i = 1; i <= steps; ++i) {
    t += stepSeconds;
    way.push_back({from + (to - from) * i / steps, t});
  }
}

int shakes(const std::vector<std::pair<double, double>> &way, double width) {
  PointerShake shake;
  int n = 0;
  for (auto [x, t] : way)
    n += shake.move(x, t, width) ? 1 : 0;
  return n;
}

// Strokes back and forth between two points: `count` strokes of `steps` moves each.
std::vector<std::pair<double, double>> strokes(double a, double b, int count, int steps, double stepSeconds) {
  std::vector<std::pair<double, double>> way{{a, 0}};
  double t = 0;
  for (int i = 0; i < count; ++i)
    stroke(way, i % 2 ? b : a, i % 2 ? a : b, steps, t, stepSeconds);
  return way;
}

TEST(PointerShakeTest, QuickLongStrokesShakeOnceATurnAndNothingElseDoes) {
  struct Case {
    const char *what;
    std::vector<std::pair<double, double>> way;
    double width;
    int expected;
  } cases[] = {
      // four strokes of half the window, 60 ms each: three turns
      {"quick strokes across the window", strokes(100, 400, 4, 3, 0.02), 600, 3},
      // a turn ends a stroke: there and back is one shake
      {"one nudge there and back", strokes(100, 400, 2, 3, 0.02), 600, 1},
      {"quick strokes shorter than a sixth", strokes(100, 190, 6, 3, 0.02), 600, 0},
      {"the same strokes in a window half as wide", strokes(100, 190, 6, 3, 0.02), 300, 5},
      {"long strokes of 0.6 s each", strokes(100, 400, 6, 12, 0.05), 600, 0},
      {"small slow movements", strokes(300, 330, 8, 10, 0.1), 600, 0},
      // the pointer stands still at each end for half a second: every stroke starts afresh
      {"strokes with rests at the ends",
       [] {
         std::vector<std::pair<double, double>> way{{100, 0}};
         double t = 0;
         for (int i = 0; i < 4; ++i) {
           stroke(way, i % 2 ? 400 : 100, i % 2 ? 100 : 400, 3, t, 0.02);
           t += 0.5;
         }
         return way;
       }(),
       600, 0},
      // a tremble of 5 points on the way is not a turn (which would have made two short strokes)
      {"a stroke with a tremble on the way",
       {{100, 0}, {200, 0.02}, {195, 0.04}, {300, 0.06}, {400, 0.08}, {250, 0.1}, {100, 0.12}},
       600,
       1},
  };
  for (const auto &c : cases)
    EXPECT_EQ(shakes(c.way, c.width), c.expected) << c.what;
}

} // namespace
