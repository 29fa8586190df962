// Transforms: a scale applied before a transform, bit for bit the product with the scale matrix.
#include "Platform/ui/Geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

TEST(UiGeometryTest, AScaleIsBitForBitTheProductWithTheScaleMatrix) {
  const double inf = std::numeric_limits<double>::infinity();
  Transform3D withInfinity = Transform3D::identity();
  // In the full product this infinity meets the scale matrix's zeros, and 0 times infinity is NaN,
  // so the shortcut has to yield NaN in those entries too.
  withInfinity.m12 = inf;
  struct Case {
    const char *name;
    Transform3D t;
    double sx, sy, sz;
  } cases[] = {
      {"a second hand", Transform3D::makeRotation(37 * M_PI / 30, 0, 0, 1), 1, 1, 1},
      {"an hour hand", Transform3D::makeRotation(7.3 * M_PI / 6, 0, 0, 1), 0.7, 0.7, 1},
      // Negative factors over zeros: the product's zeros are +0, not -0.
      {"a mirror", Transform3D::identity(), -1, -2, -0.5},
      {"a turn about a slanted axis and a move",
       Transform3D::makeRotation(1, 1, 2, 3).concat(Transform3D::makeTranslation(-4, 5, -6)), 3, -0.25, 0},
      {"an infinite entry", withInfinity, 2, 0, 1},
      {"an infinite factor", Transform3D::makeRotation(0.5, 0, 0, 1), inf, 1, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Transform3D fast = c.t.scale(c.sx, c.sy, c.sz);
    // The scale matrix stands on the left because it acts first; the other order would scale the
    // transform's result, moves included.
    Transform3D full = Transform3D::makeScale(c.sx, c.sy, c.sz).concat(c.t);
    const double *a = &fast.m11, *b = &full.m11;
    for (int i = 0; i < 16; ++i) {
      // A NaN's bits may vary, so there only being NaN counts. Elsewhere memcmp tells -0 from +0,
      // which == would take as equal.
      if (std::isnan(b[i]))
        EXPECT_TRUE(std::isnan(a[i])) << "entry " << i;
      else
        EXPECT_EQ(std::memcmp(&a[i], &b[i], sizeof(double)), 0) << "entry " << i << ": " << a[i] << " against " << b[i];
    }
  }
}

} // namespace
