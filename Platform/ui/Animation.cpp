/*
 * Works out what an animated property shows at a given moment. The clock time becomes a progress
 * through repeats, reversal and a timing curve; that progress then blends the end values of a
 * BasicAnimation, chosen from its from, to and by values and the model value. Transforms are taken
 * apart, blended part by part and put together again, and the same machinery reads or replaces a
 * single component. Animation::end delivers the one-time finish calls, and transitions are noted
 * in a bounded process-wide log.
 */
#include "Platform/ui/Animation.h"

#include "Platform/base/RunLoop.h"
#include "Platform/ui/Layer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

// ---- Transform interpolation ---------------------------------------------------------------
// Transforms interpolate through their parts (translation, scale, skew, rotation as a
// quaternion, perspective) so a rotation stays a rotation half-way.

namespace {

// The defaults describe the identity, so filling in one part gives a transform with just that
// part. partsOf relies on this to rebuild a pure rotation.
struct Decomposed {
  double translate[3] = {0, 0, 0};
  double scale[3] = {1, 1, 1};
  double skew[3] = {0, 0, 0};
  double quat[4] = {0, 0, 0, 1};
  double perspective[4] = {0, 0, 0, 1};
};

using M = double[4][4];

// Steps through memory from m11, so Transform3D must keep its sixteen doubles together in row
// order. fromM depends on the same layout.
void toM(const Transform3D &t, M m) {
  const double *s = &t.m11;
  for (int i = 0; i < 16; ++i)
    m[i / 4][i % 4] = s[i];
}

Transform3D fromM(const M m) {
  Transform3D t;
  double *d = &t.m11;
  for (int i = 0; i < 16; ++i)
    d[i] = m[i / 4][i % 4];
  return t;
}

double len3(const double v[3]) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }
double dot3(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
// Each component is read before it is written, so out may be the same array as a or b, as
// decompose does.
void combine(double out[3], const double a[3], const double b[3], double sa, double sb) {
  for (int i = 0; i < 3; ++i)
    out[i] = a[i] * sa + b[i] * sb;
}

// Splits a matrix into the parts that recompose multiplies back. Returns false when the corner
// element or one of the scales is zero; d may then be partly filled, so callers must not treat it
// as a full result.
bool decompose(const Transform3D &t, Decomposed &d) {
  M m;
  toM(t, m);
  if (m[3][3] == 0)
    return false;
  // The divisor is the last element visited, so it keeps its value until the rest have been
  // divided.
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      m[i][j] /= m[3][3];
  Transform3D persp = fromM(m);
  // With a plain fourth column the rest can be inverted on its own, to solve for the perspective
  // that yields the original column.
  persp.m14 = persp.m24 = persp.m34 = 0;
  persp.m44 = 1;
  if (m[0][3] != 0 || m[1][3] != 0 || m[2][3] != 0) {
    double rhs[4] = {m[0][3], m[1][3], m[2][3], m[3][3]};
    M inv;
    toM(persp.inverted(), inv);
    // perspective = rhs * transpose(inverse)
    for (int j = 0; j < 4; ++j) {
      double s = 0;
      for (int k = 0; k < 4; ++k)
        s += rhs[k] * inv[j][k];
      d.perspective[j] = s;
    }
  }
  for (int i = 0; i < 3; ++i)
    d.translate[i] = m[3][i];
  double row[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      row[i][j] = m[i][j];
  d.scale[0] = len3(row[0]);
  if (d.scale[0] == 0)
    return false;
  for (double &v : row[0])
    v /= d.scale[0];
  // Each row is freed of its share along the earlier rows, leaving three perpendicular unit rows.
  // For rows (2,0,0) and (3,3,0), scale x is 2, the dot product 3, the remainder (0,3,0), scale y
  // 3 and the skew 3 / 3 = 1.
  d.skew[0] = dot3(row[0], row[1]);
  combine(row[1], row[1], row[0], 1, -d.skew[0]);
  d.scale[1] = len3(row[1]);
  if (d.scale[1] == 0)
    return false;
  for (double &v : row[1])
    v /= d.scale[1];
  d.skew[0] /= d.scale[1];
  d.skew[1] = dot3(row[0], row[2]);
  combine(row[2], row[2], row[0], 1, -d.skew[1]);
  d.skew[2] = dot3(row[1], row[2]);
  combine(row[2], row[2], row[1], 1, -d.skew[2]);
  d.scale[2] = len3(row[2]);
  if (d.scale[2] == 0)
    return false;
  for (double &v : row[2])
    v /= d.scale[2];
  d.skew[1] /= d.scale[2];
  d.skew[2] /= d.scale[2];
  double cross[3] = {row[1][1] * row[2][2] - row[1][2] * row[2][1],
                     row[1][2] * row[2][0] - row[1][0] * row[2][2],
                     row[1][0] * row[2][1] - row[1][1] * row[2][0]};
  // A mirrored matrix is no rotation and has no quaternion. Negating all rows and scales keeps
  // their product: a scale of (-1,1,1) becomes (-1,-1,-1) with a half turn about x.
  if (dot3(row[0], cross) < 0) {
    for (int i = 0; i < 3; ++i) {
      d.scale[i] = -d.scale[i];
      for (double &v : row[i])
        v = -v;
    }
  }
  // Quaternion of the rotation rows (row-vector convention: p' = p * R).
  double tr = row[0][0] + row[1][1] + row[2][2];
  double x, y, z, w;
  // The branches avoid dividing by a number near zero: the trace is used when positive, otherwise
  // the largest diagonal element. A quarter turn about z has trace 1 and gives z and w of about
  // 0.707.
  if (tr > 0) {
    double s = 0.5 / std::sqrt(tr + 1);
    w = 0.25 / s;
    x = (row[1][2] - row[2][1]) * s;
    y = (row[2][0] - row[0][2]) * s;
    z = (row[0][1] - row[1][0]) * s;
  } else if (row[0][0] > row[1][1] && row[0][0] > row[2][2]) {
    double s = 2 * std::sqrt(1 + row[0][0] - row[1][1] - row[2][2]);
    w = (row[1][2] - row[2][1]) / s;
    x = 0.25 * s;
    y = (row[1][0] + row[0][1]) / s;
    z = (row[2][0] + row[0][2]) / s;
  } else if (row[1][1] > row[2][2]) {
    double s = 2 * std::sqrt(1 + row[1][1] - row[0][0] - row[2][2]);
    w = (row[2][0] - row[0][2]) / s;
    x = (row[1][0] + row[0][1]) / s;
    y = 0.25 * s;
    z = (row[2][1] + row[1][2]) / s;
  } else {
    double s = 2 * std::sqrt(1 + row[2][2] - row[0][0] - row[1][1]);
    w = (row[0][1] - row[1][0]) / s;
    x = (row[2][0] + row[0][2]) / s;
    y = (row[2][1] + row[1][2]) / s;
    z = 0.25 * s;
  }
  d.quat[0] = x;
  d.quat[1] = y;
  d.quat[2] = z;
  d.quat[3] = w;
  return true;
}

// Inverse of decompose. The order of the products matters: scale, then skew, then rotation, with
// translation written in afterwards so that none of them affects it.
Transform3D recompose(const Decomposed &d) {
  // Rotation from the quaternion, row-vector form (matches makeRotation).
  double x = d.quat[0], y = d.quat[1], z = d.quat[2], w = d.quat[3];
  Transform3D r;
  r.m11 = 1 - 2 * (y * y + z * z);
  r.m12 = 2 * (x * y + z * w);
  r.m13 = 2 * (x * z - y * w);
  r.m21 = 2 * (x * y - z * w);
  r.m22 = 1 - 2 * (x * x + z * z);
  r.m23 = 2 * (y * z + x * w);
  r.m31 = 2 * (x * z + y * w);
  r.m32 = 2 * (y * z - x * w);
  r.m33 = 1 - 2 * (x * x + y * y);
  // Upper 3x3 = scale * skew * rotation (rows), as decompose took it apart.
  Transform3D sk;
  sk.m21 = d.skew[0];
  sk.m31 = d.skew[1];
  sk.m32 = d.skew[2];
  Transform3D s = Transform3D::makeScale(d.scale[0], d.scale[1], d.scale[2]);
  Transform3D upper = s.concat(sk).concat(r);
  upper.m41 = d.translate[0];
  upper.m42 = d.translate[1];
  upper.m43 = d.translate[2];
  // Perspective: m = upper with column 4 such that decompose's perspective reads back.
  // column4 = persp3x3 * perspective, where persp3x3 is upper with col 4 = (0,0,0,1).
  M u;
  toM(upper, u);
  double col[4];
  for (int i = 0; i < 4; ++i) {
    double sum = 0;
    for (int k = 0; k < 4; ++k)
      sum += u[i][k] * d.perspective[k];
    col[i] = sum;
  }
  // Upper has column 4 = (0,0,0,1): u[i][3] is 0 for i<3 and 1 for i=3.
  upper.m14 = col[0];
  upper.m24 = col[1];
  upper.m34 = col[2];
  upper.m44 = col[3];
  return upper;
}

// Returns the exact end transforms at or beyond 0 and 1, which avoids rounding from taking them
// apart.
Transform3D interpolateTransform(const Transform3D &a, const Transform3D &b, double t) {
  if (t <= 0)
    return a;
  if (t >= 1)
    return b;
  Decomposed da, db;
  // Without parts there is nothing to blend, so the value switches from a to b half-way; a zero
  // scale along an axis is one such case.
  if (!decompose(a, da) || !decompose(b, db))
    return t < 0.5 ? a : b;
  Decomposed r;
  for (int i = 0; i < 3; ++i) {
    r.translate[i] = da.translate[i] + (db.translate[i] - da.translate[i]) * t;
    r.scale[i] = da.scale[i] + (db.scale[i] - da.scale[i]) * t;
    r.skew[i] = da.skew[i] + (db.skew[i] - da.skew[i]) * t;
  }
  for (int i = 0; i < 4; ++i)
    r.perspective[i] = da.perspective[i] + (db.perspective[i] - da.perspective[i]) * t;
  // Spherical interpolation of the rotations.
  double qa[4], qb[4];
  std::copy(da.quat, da.quat + 4, qa);
  std::copy(db.quat, db.quat + 4, qb);
  double cosHalf = qa[0] * qb[0] + qa[1] * qb[1] + qa[2] * qb[2] + qa[3] * qb[3];
  // A quaternion and its negative stand for the same rotation; flipping one makes the blend take
  // the shorter way round.
  if (cosHalf < 0) {
    for (double &v : qb)
      v = -v;
    cosHalf = -cosHalf;
  }
  double wa, wb;
  // For nearly equal rotations the sine below approaches zero, so plain linear weights replace the
  // division.
  if (cosHalf > 0.9999) {
    wa = 1 - t;
    wb = t;
  } else {
    double half = std::acos(cosHalf), sinHalf = std::sin(half);
    // From no turn to a quarter turn at t 0.5, both weights are about 0.541, giving z 0.383 and w
    // 0.924, which is a turn of 45 degrees.
    wa = std::sin((1 - t) * half) / sinHalf;
    wb = std::sin(t * half) / sinHalf;
  }
  double n = 0;
  for (int i = 0; i < 4; ++i) {
    r.quat[i] = qa[i] * wa + qb[i] * wb;
    n += r.quat[i] * r.quat[i];
  }
  // Linear weights shorten the quaternion slightly, and recompose expects unit length.
  n = std::sqrt(n);
  if (n > 0)
    for (double &v : r.quat)
      v /= n;
  return recompose(r);
}

} // namespace

Transform3D interpolateTransform3D(const Transform3D &a, const Transform3D &b, double t) {
  return interpolateTransform(a, b, t);
}

namespace {
// Adds angles about x, y and z to the decomposed form, in radians. While both are present,
// fromParts takes the rotation from the angles and overwrites the quaternion.
struct Parts {
  Decomposed d;
  double euler[3] = {0, 0, 0};
};

Parts partsOf(const Transform3D &t) {
  Parts p;
  // A matrix that cannot be taken apart is reported with all angles zero.
  if (!decompose(t, p.d))
    return p;
  Decomposed rot;
  std::copy(p.d.quat, p.d.quat + 4, rot.quat);
  Transform3D r = recompose(rot);
  // r = Rx(a) * Ry(b) * Rz(c) in row-vector form.
  double sb = std::clamp(-r.m13, -1.0, 1.0);
  // The y angle lies within a quarter turn either way; the clamp stops rounding from pushing the
  // sine past 1, where asin gives NaN.
  double b = std::asin(sb);
  double a, c;
  // At a quarter turn about y, the x and z turns act about the same axis and cannot be told apart.
  // Then z is set to 0 and x takes the whole turn.
  if (std::fabs(std::cos(b)) > 1e-9) {
    c = std::atan2(r.m12, r.m11);
    a = std::atan2(r.m23, r.m33);
  } else {
    c = 0;
    a = std::atan2(r.m21 * sb, r.m22);
  }
  p.euler[0] = a;
  p.euler[1] = b;
  p.euler[2] = c;
  return p;
}

Transform3D fromParts(const Parts &p) {
  Transform3D r = Transform3D::makeRotation(p.euler[0], 1, 0, 0)
                      .concat(Transform3D::makeRotation(p.euler[1], 0, 1, 0))
                      .concat(Transform3D::makeRotation(p.euler[2], 0, 0, 1));
  Decomposed d = p.d;
  // Back to a quaternion through decompose of the pure rotation.
  Decomposed rd;
  // Only the quaternion is taken over, so the scale, skew, translation and perspective in p
  // survive a changed angle.
  if (decompose(r, rd))
    std::copy(rd.quat, rd.quat + 4, d.quat);
  return recompose(d);
}
} // namespace

// Angles come back from the matrix, not from what was once set: a turn of 200 degrees about z
// reads as -160. An unknown name gives the empty value.
AnimationValue transformComponent(const Transform3D &t, const std::string &part) {
  Parts p = partsOf(t);
  if (part == "rotation.x")
    return p.euler[0];
  if (part == "rotation.y")
    return p.euler[1];
  if (part == "rotation.z" || part == "rotation")
    return p.euler[2];
  // Reading the plain scale gives the x axis alone, while transformWithComponent writes it to all
  // three axes.
  if (part == "scale" || part == "scale.x")
    return p.d.scale[0];
  if (part == "scale.y")
    return p.d.scale[1];
  if (part == "scale.z")
    return p.d.scale[2];
  if (part == "translation")
    return Size{p.d.translate[0], p.d.translate[1]};
  if (part == "translation.x")
    return p.d.translate[0];
  if (part == "translation.y")
    return p.d.translate[1];
  if (part == "translation.z")
    return p.d.translate[2];
  return {};
}

// Replaces one component and keeps the others, by splitting the matrix and rebuilding it. An
// unknown part or a value of the wrong kind returns t unchanged.
Transform3D transformWithComponent(const Transform3D &t, const std::string &part, const AnimationValue &v) {
  Parts p = partsOf(t);
  // A Size fits only the plain translation; z is left as it was. The named axes take a single
  // number.
  if (auto s = std::get_if<Size>(&v)) {
    if (part != "translation")
      return t;
    p.d.translate[0] = s->width;
    p.d.translate[1] = s->height;
    return fromParts(p);
  }
  auto dv = std::get_if<double>(&v);
  if (!dv)
    return t;
  double x = *dv;
  if (part == "rotation.x")
    p.euler[0] = x;
  else if (part == "rotation.y")
    p.euler[1] = x;
  else if (part == "rotation.z" || part == "rotation")
    p.euler[2] = x;
  else if (part == "scale")
    p.d.scale[0] = p.d.scale[1] = p.d.scale[2] = x;
  else if (part == "scale.x")
    p.d.scale[0] = x;
  else if (part == "scale.y")
    p.d.scale[1] = x;
  else if (part == "scale.z")
    p.d.scale[2] = x;
  else if (part == "translation.x")
    p.d.translate[0] = x;
  else if (part == "translation.y")
    p.d.translate[1] = x;
  else if (part == "translation.z")
    p.d.translate[2] = x;
  else
    return t;
  return fromParts(p);
}

AnimationValue interpolateValue(const AnimationValue &a, const AnimationValue &b, double t) {
  // Different kinds cannot be blended, so the target applies at once. Past this test both hold the
  // same kind, which makes the std::get calls on b below valid.
  if (a.index() != b.index() || std::holds_alternative<std::monostate>(a))
    return b;
  auto lerp = [t](double x, double y) { return x + (y - x) * t; };
  if (auto pa = std::get_if<double>(&a))
    return lerp(*pa, std::get<double>(b));
  if (auto pa = std::get_if<Point>(&a)) {
    auto &pb = std::get<Point>(b);
    return Point{lerp(pa->x, pb.x), lerp(pa->y, pb.y)};
  }
  if (auto pa = std::get_if<Size>(&a)) {
    auto &pb = std::get<Size>(b);
    return Size{lerp(pa->width, pb.width), lerp(pa->height, pb.height)};
  }
  if (auto pa = std::get_if<Rect>(&a)) {
    auto &pb = std::get<Rect>(b);
    return Rect{{lerp(pa->origin.x, pb.origin.x), lerp(pa->origin.y, pb.origin.y)},
                {lerp(pa->size.width, pb.size.width), lerp(pa->size.height, pb.size.height)}};
  }
  if (auto pa = std::get_if<Color>(&a)) {
    auto &pb = std::get<Color>(b);
    return Color{lerp(pa->r, pb.r), lerp(pa->g, pb.g), lerp(pa->b, pb.b), lerp(pa->a, pb.a)};
  }
  // A straight blend of matrix elements would distort a rotation, so transforms go through their
  // parts.
  if (auto pa = std::get_if<Transform3D>(&a))
    return interpolateTransform(*pa, std::get<Transform3D>(b), t);
  return b;
}

std::string describe(const AnimationValue &v) {
  char buf[128];
  if (std::holds_alternative<std::monostate>(v))
    return "(none)";
  if (auto p = std::get_if<double>(&v)) {
    std::snprintf(buf, sizeof buf, "%g", *p);
    return buf;
  }
  if (auto p = std::get_if<Point>(&v))
    return describe(*p);
  if (auto p = std::get_if<Size>(&v))
    return describe(*p);
  if (auto p = std::get_if<Rect>(&v))
    return describe(*p);
  if (auto p = std::get_if<Color>(&v)) {
    std::snprintf(buf, sizeof buf, "#%s/%g", p->hexString().c_str(), p->a);
    return buf;
  }
  // std::get throws for any other kind, so a kind added to AnimationValue needs its own branch
  // above.
  auto &m = std::get<Transform3D>(v);
  char big[512];
  std::snprintf(big, sizeof big, "[%g %g %g %g; %g %g %g %g; %g %g %g %g; %g %g %g %g]", m.m11, m.m12, m.m13,
                m.m14, m.m21, m.m22, m.m23, m.m24, m.m31, m.m32, m.m33, m.m34, m.m41, m.m42, m.m43, m.m44);
  return big;
}

// ---- Timing --------------------------------------------------------------------------------

TimingFunction TimingFunction::forCurve(AnimationCurve c) {
  // EaseInOut and any value outside the enum leave the switch and get the curve at the end.
  switch (c) {
  case AnimationCurve::EaseIn:
    return easeIn();
  case AnimationCurve::EaseOut:
    return easeOut();
  case AnimationCurve::Linear:
    return linear();
  case AnimationCurve::EaseInOut:
    break;
  }
  return easeInEaseOut();
}

// The curve gives x and y as functions of a parameter s, so s must first be found for x = t and
// then put into y. The ends are answered directly as exactly 0 and 1.
double TimingFunction::evaluate(double t) const {
  if (t <= 0)
    return 0;
  if (t >= 1)
    return 1;
  if (c1x == c1y && c2x == c2y)
    return t; // linear
  // One coordinate of a cubic curve running from 0 to 1 with p1 and p2 as control values. For
  // 0.42, 1 and s 0.5 it gives 0.6575.
  auto bez = [](double p1, double p2, double s) {
    double u = 1 - s;
    return 3 * u * u * s * p1 + 3 * u * s * s * p2 + s * s * s;
  };
  auto dbez = [](double p1, double p2, double s) {
    double u = 1 - s;
    return 3 * u * u * p1 + 6 * u * s * (p2 - p1) + 3 * s * s * (1 - p2);
  };
  // Solve x(s) = t: Newton, then bisection as a fallback.
  double s = t;
  for (int i = 0; i < 8; ++i) {
    double x = bez(c1x, c2x, s) - t;
    if (std::fabs(x) < 1e-9)
      return bez(c1y, c2y, s);
    double dx = dbez(c1x, c2x, s);
    // A nearly flat curve would throw the next step far off, so the search changes to bisection.
    if (std::fabs(dx) < 1e-9)
      break;
    s -= x / dx;
  }
  double lo = 0, hi = 1;
  // Starts again from t, since the Newton steps may have left the range 0 to 1. Halving the
  // interval needs x to rise with s, which holds when both control x values lie within 0 and 1.
  s = t;
  for (int i = 0; i < 60; ++i) {
    double x = bez(c1x, c2x, s);
    if (std::fabs(x - t) < 1e-10)
      break;
    if (x < t)
      lo = s;
    else
      hi = s;
    s = (lo + hi) / 2;
  }
  return bez(c1y, c2y, s);
}

// ---- Animation -----------------------------------------------------------------------------

double Animation::activeDuration() const {
  double passes = repeatCount <= 0 ? 1 : repeatCount;
  // Answered before the multiplication, as an infinite count times a pass of zero length would be
  // NaN.
  if (std::isinf(passes))
    return INFINITY;
  double sp = speed > 0 ? speed : 1;
  // A pass of 2 seconds run 3 times at speed 2 lasts 3 seconds.
  return passDuration() * passes / sp;
}

double Animation::progressAt(double now) const {
  double sp = speed > 0 ? speed : 1;
  // Without a duration there is nothing to divide by: progress jumps from 0 to 1 at the start
  // time.
  if (duration <= 0)
    return now >= startTime_ ? 1 : 0;
  double local = (now - startTime_) * sp;
  if (local <= 0)
    return timingFunction.evaluate(0);
  // The active duration is in clock time; multiplying by the speed brings it to the same scale as
  // local.
  double total = activeDuration() * sp;
  bool atEnd = local >= total;
  if (atEnd)
    local = total;
  double pass = passDuration();
  double inPass = std::fmod(local, pass);
  // fmod gives 0 at the end of a whole pass, which would show the start again. With duration 2 and
  // local 6, the remainder 0 becomes 2 and the progress 1. A fractional count keeps its remainder
  // and stops part-way.
  if (atEnd && inPass == 0)
    inPass = pass; // the end of the last pass
  double t;
  if (autoreverses) {
    // Past the duration the way back is measured from the end of the pass: duration 2, pass 4 and
    // position 3 give 0.5. At 4 it gives 0, so a full reversing pass finishes where it began.
    t = inPass <= duration ? inPass / duration : (pass - inPass) / duration;
  } else {
    t = inPass / duration;
  }
  return timingFunction.evaluate(std::clamp(t, 0.0, 1.0));
}

void Animation::end(bool finished) {
  if (ended_)
    return;
  // Set before any callback, so a call to end from inside one returns at once and the finish is
  // reported a single time.
  ended_ = true;
  if (endTimer_) {
    RunLoop::main().cancelPreviousPerformRequests(endTimer_.get());
    endTimer_.reset();
  }
  // The callback is moved out before it runs, so what it captured is freed when this call returns,
  // even if the animation lives on.
  auto fn = std::move(completion);
  completion = nullptr;
  // Keeps the animation alive if a callback drops the last outside reference.
  auto self = std::static_pointer_cast<Animation>(shared_from_this());
  if (auto d = std::dynamic_pointer_cast<AnimationDelegate>(delegate))
    d->animationDidStop_finished(self, finished);
  if (fn)
    fn(finished);
  // The delegate is held by a strong reference; letting go here ends any ownership cycle between
  // the two.
  delegate.reset();
}

Ref<Animation> Animation::makeCopy() const { return make<Animation>(); }

// makeCopy supplies the object and the fields of its own class, and the shared settings are filled
// in here. A setting added to Animation must be added to this list too. Start time, end timer and
// ended state are not carried over, so the copy can run afresh.
Ref<Animation> Animation::copyAnimation() const {
  Ref<Animation> c = makeCopy();
  c->duration = duration;
  c->beginTime = beginTime;
  c->delay = delay;
  c->repeatCount = repeatCount;
  c->autoreverses = autoreverses;
  c->speed = speed;
  c->timingFunction = timingFunction;
  c->removedOnCompletion = removedOnCompletion;
  c->fillMode = fillMode;
  // Both objects now have the same callback and delegate, and each will report its own end.
  c->completion = completion;
  c->delegate = delegate;
  c->blocksInteraction = blocksInteraction;
  return c;
}

Ref<BasicAnimation> BasicAnimation::animationWithKeyPath(const std::string &keyPath) {
  auto a = make<BasicAnimation>();
  a->keyPath = keyPath;
  return a;
}

Ref<Animation> BasicAnimation::makeCopy() const {
  auto c = make<BasicAnimation>();
  c->keyPath = keyPath;
  c->fromValue = fromValue;
  c->toValue = toValue;
  c->byValue = byValue;
  c->additive = additive;
  return c;
}

namespace {
// Adds two values of one kind. Kinds that differ, or have no sum here such as colours, leave a
// unchanged.
AnimationValue addValues(const AnimationValue &a, const AnimationValue &b) {
  if (a.index() != b.index())
    return a;
  if (auto pa = std::get_if<double>(&a))
    return *pa + std::get<double>(b);
  if (auto pa = std::get_if<Point>(&a)) {
    auto &pb = std::get<Point>(b);
    return Point{pa->x + pb.x, pa->y + pb.y};
  }
  if (auto pa = std::get_if<Size>(&a)) {
    auto &pb = std::get<Size>(b);
    return Size{pa->width + pb.width, pa->height + pb.height};
  }
  if (auto pa = std::get_if<Rect>(&a)) {
    auto &pb = std::get<Rect>(b);
    return Rect{{pa->origin.x + pb.origin.x, pa->origin.y + pb.origin.y},
                {pa->size.width + pb.size.width, pa->size.height + pb.size.height}};
  }
  // Transforms combine by multiplication, where order matters: a is applied first, then b.
  if (auto pa = std::get_if<Transform3D>(&a))
    return pa->concat(std::get<Transform3D>(b));
  return a;
}
} // namespace

// Returns the empty value when the animation has no say at this time: before the start or from the
// end time on, unless the fill mode covers that side.
AnimationValue BasicAnimation::valueAt(double now, const AnimationValue &modelValue) const {
  bool before = now < startTime_;
  bool after = now >= endTime();
  if (before && fillMode != FillMode::Backwards && fillMode != FillMode::Both)
    return {};
  if (after && fillMode != FillMode::Forwards && fillMode != FillMode::Both)
    return {};
  AnimationValue from = fromValue, to = toValue;
  bool noFrom = std::holds_alternative<std::monostate>(from);
  bool noTo = std::holds_alternative<std::monostate>(to);
  bool hasBy = !std::holds_alternative<std::monostate>(byValue);
  if (noFrom && noTo) {
    // With neither end given, the run starts at the captured value and goes by the offset or,
    // without one, to the model value.
    from = capturedFrom_;
    to = hasBy ? addValues(capturedFrom_, byValue) : modelValue;
  } else if (noFrom) {
    from = hasBy ? to : capturedFrom_;
    if (hasBy) {
      // to - by is not defined for every kind; start at the captured value.
      from = capturedFrom_;
    }
  } else if (noTo) {
    // From 10 by 5 runs to 15 whatever the model holds; without an offset it runs to the model
    // value.
    to = hasBy ? addValues(from, byValue) : modelValue;
  }
  // Nothing may have been captured, in which case the model value stands in as the start.
  if (std::holds_alternative<std::monostate>(from))
    from = modelValue;
  double p = before ? timingFunction.evaluate(0) : progressAt(now);
  AnimationValue v = interpolateValue(from, to, p);
  // The blended value is an offset here: a model of 100 with a run from 0 to 20 shows 110
  // half-way.
  if (additive)
    v = addValues(modelValue, v);
  return v;
}

// ---- Transition ----------------------------------------------------------------------------

namespace {
std::vector<Transition::Record> &transitionLog() {
  static std::vector<Transition::Record> log;
  return log;
}
} // namespace

Ref<Transition> Transition::animation() { return make<Transition>(); }

Ref<Animation> Transition::makeCopy() const {
  auto c = make<Transition>();
  c->type = type;
  c->subtype = subtype;
  return c;
}

// Hands out the live log, so references to its entries do not survive a later record call that
// grows or trims it.
const std::vector<Transition::Record> &Transition::recorded() { return transitionLog(); }
void Transition::record(const Record &r) {
  auto &log = transitionLog();
  log.push_back(r);
  // Trimming in blocks avoids shifting the vector on every call: entry 1001 drops the oldest 500
  // and leaves 501.
  if (log.size() > 1000)
    log.erase(log.begin(), log.begin() + 500);
}
