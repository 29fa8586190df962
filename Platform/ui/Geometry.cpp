/*
 * Works out rectangles, 2-D affine transforms and 4x4 transforms, and writes points, sizes and
 * rectangles as text. Both kinds of transform treat points as row vectors, so a.concat(b) is the
 * product a * b and applies a first. The methods are static or const and return new values.
 * Failure comes back as a value: disjoint or over-inset rectangles give the null one, and a matrix
 * with no inverse gives itself in 2-D but the identity in 3-D.
 */
#include "Platform/ui/Geometry.h"

#include <algorithm>
#include <cstdio>
#include <limits>

Rect Rect::null() {
  const double inf = std::numeric_limits<double>::infinity();
  return {{inf, inf}, {0, 0}};
}

// Turns negative sizes round: x 10 with width -4 becomes x 6 with width 4.
Rect Rect::standardized() const {
  return {{minX(), minY()}, {std::fabs(size.width), std::fabs(size.height)}};
}

// Rectangles that only share an edge count as intersecting: 0..10 and 10..20 meet in a zero-width
// rectangle, which is not null.
bool Rect::intersects(const Rect &o) const { return !intersection(o).isNull(); }

Rect Rect::intersection(const Rect &o) const {
  if (isNull() || o.isNull())
    return null();
  double x0 = std::max(minX(), o.minX()), y0 = std::max(minY(), o.minY());
  double x1 = std::min(maxX(), o.maxX()), y1 = std::min(maxY(), o.maxY());
  if (x1 < x0 || y1 < y0)
    return null();
  return {{x0, y0}, {x1 - x0, y1 - y0}};
}

Rect Rect::insetBy(double dx, double dy) const {
  Rect r = standardized();
  r.origin.x += dx;
  r.origin.y += dy;
  r.size.width -= 2 * dx;
  r.size.height -= 2 * dy;
  // A width of 10 inset by 5 leaves an empty rectangle that keeps its place; inset by 6 it gives
  // null. Negative insets grow the rectangle.
  if (r.size.width < 0 || r.size.height < 0)
    return null();
  return r;
}

Rect Rect::offsetBy(double dx, double dy) const { return {{origin.x + dx, origin.y + dy}, size}; }

// Neither standardizes nor clamps: insets larger than the rectangle leave a negative size, which
// minX and maxX read as reversed.
Rect insetRect(const Rect &r, const EdgeInsets &in) {
  return {{r.origin.x + in.left, r.origin.y + in.top},
          {r.size.width - in.left - in.right, r.size.height - in.top - in.bottom}};
}

AffineTransform AffineTransform::makeRotation(double radians) {
  double c = std::cos(radians), s = std::sin(radians);
  return {c, s, -s, c, 0, 0};
}

// The translation of this passes through o's linear part before o's own is added: a move by 10,
// then a scale by 2, gives tx = 20.
AffineTransform AffineTransform::concat(const AffineTransform &o) const {
  return {a * o.a + b * o.c, a * o.b + b * o.d,          c * o.a + d * o.c,
          c * o.b + d * o.d, tx * o.a + ty * o.c + o.tx, tx * o.b + ty * o.d + o.ty};
}

AffineTransform AffineTransform::inverted() const {
  double det = a * d - b * c;
  if (det == 0)
    return *this;
  AffineTransform r;
  r.a = d / det;
  r.b = -b / det;
  r.c = -c / det;
  r.d = a / det;
  // Needs the inverted linear part set above: for a scale of 2 and tx = 10, r.a is 0.5 and r.tx is
  // -5.
  r.tx = -(tx * r.a + ty * r.c);
  r.ty = -(tx * r.b + ty * r.d);
  return r;
}

Rect AffineTransform::apply(const Rect &r) const {
  // Infinite corners times a zero coefficient would give NaN, so null passes through unchanged.
  if (r.isNull())
    return r;
  Point p[4] = {apply(Point{r.minX(), r.minY()}), apply(Point{r.maxX(), r.minY()}),
                apply(Point{r.minX(), r.maxY()}), apply(Point{r.maxX(), r.maxY()})};
  double x0 = p[0].x, x1 = p[0].x, y0 = p[0].y, y1 = p[0].y;
  for (auto &q : p) {
    x0 = std::min(x0, q.x);
    x1 = std::max(x1, q.x);
    y0 = std::min(y0, q.y);
    y1 = std::max(y1, q.y);
  }
  return {{x0, y0}, {x1 - x0, y1 - y0}};
}

// ---- Transform3D ---------------------------------------------------------------------------

namespace {
using M4 = double[4][4];
// Walks the sixteen fields from m11 on, so they must stay declared row by row; fromArray, scale
// and operator== count on the same order.
void toArray(const Transform3D &t, M4 m) {
  const double *src = &t.m11;
  for (int i = 0; i < 16; ++i)
    m[i / 4][i % 4] = src[i];
}
Transform3D fromArray(const M4 m) {
  Transform3D t;
  double *dst = &t.m11;
  for (int i = 0; i < 16; ++i)
    dst[i] = m[i / 4][i % 4];
  return t;
}
} // namespace

Transform3D Transform3D::makeTranslation(double tx, double ty, double tz) {
  Transform3D t;
  t.m41 = tx;
  t.m42 = ty;
  t.m43 = tz;
  return t;
}

Transform3D Transform3D::makeScale(double sx, double sy, double sz) {
  Transform3D t;
  t.m11 = sx;
  t.m22 = sy;
  t.m33 = sz;
  return t;
}

Transform3D Transform3D::makeRotation(double radians, double x, double y, double z) {
  double len = std::sqrt(x * x + y * y + z * z);
  if (len == 0)
    return identity();
  // The formula below holds for a unit axis only. About (0, 0, 1) it gives m12 = s and m21 = -s,
  // matching the 2-D rotation.
  x /= len;
  y /= len;
  z /= len;
  double c = std::cos(radians), s = std::sin(radians), t = 1 - c;
  Transform3D r;
  r.m11 = t * x * x + c;
  r.m12 = t * x * y + s * z;
  r.m13 = t * x * z - s * y;
  r.m21 = t * x * y - s * z;
  r.m22 = t * y * y + c;
  r.m23 = t * y * z + s * x;
  r.m31 = t * x * z + s * y;
  r.m32 = t * y * z - s * x;
  r.m33 = t * z * z + c;
  return r;
}

Transform3D Transform3D::makeAffine(const AffineTransform &a) {
  Transform3D t;
  t.m11 = a.a;
  t.m12 = a.b;
  t.m21 = a.c;
  t.m22 = a.d;
  t.m41 = a.tx;
  t.m42 = a.ty;
  return t;
}

Transform3D Transform3D::concat(const Transform3D &o) const {
  M4 a, b, r;
  toArray(*this, a);
  toArray(o, b);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      double s = 0;
      for (int k = 0; k < 4; ++k)
        s += a[i][k] * b[k][j];
      r[i][j] = s;
    }
  return fromArray(r);
}

Transform3D Transform3D::scale(double sx, double sy, double sz) const {
  // makeScale(sx, sy, sz).concat(*this) without the products by the scale's zeros: each row of
  // the matrix times its factor, plus the zeros' sum (+0, which turns a -0 into +0 as the full
  // product does). An infinity (whose product by zero is not zero) takes the whole product.
  const double factor[3] = {sx, sy, sz};
  Transform3D r = *this;
  double *m = &r.m11;
  for (int i = 0; i < 12; ++i) {
    double f = factor[i / 4];
    // r is a copy, so *this is still unscaled when the full product takes over midway.
    if (!std::isfinite(f) || !std::isfinite(m[i]))
      return makeScale(sx, sy, sz).concat(*this);
    m[i] = f * m[i] + 0.0;
  }
  // The translation row keeps its values, since the scale is applied before it.
  for (int i = 12; i < 16; ++i) {
    if (!std::isfinite(m[i]))
      return makeScale(sx, sy, sz).concat(*this);
    m[i] += 0.0;
  }
  return r;
}

Transform3D Transform3D::inverted() const {
  M4 m, inv;
  toArray(*this, m);
  // Gauss-Jordan with partial pivoting.
  double a[4][8];
  // The right half starts as the identity and ends as the inverse once the left half is reduced to
  // the identity.
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 8; ++j)
      a[i][j] = j < 4 ? m[i][j] : (j - 4 == i ? 1 : 0);
  for (int col = 0; col < 4; ++col) {
    int piv = col;
    for (int r = col + 1; r < 4; ++r)
      if (std::fabs(a[r][col]) > std::fabs(a[piv][col]))
        piv = r;
    // The limit is absolute, so a uniform scale of 1e-13 counts as singular too.
    if (std::fabs(a[piv][col]) < 1e-12)
      return identity();
    if (piv != col)
      for (int j = 0; j < 8; ++j)
        std::swap(a[piv][j], a[col][j]);
    // Kept aside because the division overwrites a[col][col] on the way; f below is saved for the
    // same reason.
    double d = a[col][col];
    for (int j = 0; j < 8; ++j)
      a[col][j] /= d;
    for (int r = 0; r < 4; ++r) {
      if (r == col)
        continue;
      double f = a[r][col];
      if (f == 0)
        continue;
      for (int j = 0; j < 8; ++j)
        a[r][j] -= f * a[col][j];
    }
  }
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      inv[i][j] = a[i][j + 4];
  return fromArray(inv);
}

// Compares exactly, z included: makeScale(2, 2, 2) is not affine because m33 is 2.
bool Transform3D::isAffine() const {
  return m13 == 0 && m14 == 0 && m23 == 0 && m24 == 0 && m31 == 0 && m32 == 0 && m33 == 1 && m34 == 0 &&
         m43 == 0 && m44 == 1;
}

Transform3D::Vec4 Transform3D::apply4(double x, double y, double z) const {
  return {x * m11 + y * m21 + z * m31 + m41, x * m12 + y * m22 + z * m32 + m42,
          x * m13 + y * m23 + z * m33 + m43, x * m14 + y * m24 + z * m34 + m44};
}

Point Transform3D::apply(Point p) const {
  Vec4 v = apply4(p.x, p.y, 0);
  double w = v.w;
  // Avoids a division by zero and a change of sign: x = 3 with w = -1 lands at 3000000, far out on
  // its own side.
  if (w < 1e-6)
    w = 1e-6;
  return {v.x / w, v.y / w};
}

// Exact comparison: a rounding difference makes two transforms unequal, -0 equals +0, and a NaN
// makes a transform differ from itself.
bool Transform3D::operator==(const Transform3D &o) const {
  const double *a = &m11, *b = &o.m11;
  for (int i = 0; i < 16; ++i)
    if (a[i] != b[i])
      return false;
  return true;
}

namespace {
std::string num(double v) {
  char buf[64];
  // Whole numbers print without an exponent; others get %g's six significant digits, so 0.1234567
  // reads 0.123457. Infinity fails the size test and prints as inf.
  if (v == std::floor(v) && std::fabs(v) < 1e15)
    std::snprintf(buf, sizeof buf, "%.0f", v);
  else
    std::snprintf(buf, sizeof buf, "%g", v);
  std::string s = buf;
  // Negative zero counts as whole and prints as "-0".
  if (s == "-0")
    s = "0";
  return s;
}
} // namespace

std::string describe(Point p) { return "{" + num(p.x) + ", " + num(p.y) + "}"; }
std::string describe(Size s) { return "{" + num(s.width) + ", " + num(s.height) + "}"; }
std::string describe(const Rect &r) { return "{" + describe(r.origin) + ", " + describe(r.size) + "}"; }
