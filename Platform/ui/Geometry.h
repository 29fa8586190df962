// Plane geometry of the view system: points, sizes, rectangles, edge insets, and the 2-D affine
// and 3-D (4x4, row-vector) transforms used by views and layers.
#pragma once

#include <cmath>
#include <string>

struct Point {
  double x = 0, y = 0;
  bool operator==(const Point &o) const { return x == o.x && y == o.y; }
  bool operator!=(const Point &o) const { return !(*this == o); }
};

struct Size {
  double width = 0, height = 0;
  bool operator==(const Size &o) const { return width == o.width && height == o.height; }
  bool operator!=(const Size &o) const { return !(*this == o); }
};

struct Rect {
  Point origin;
  Size size;

  double x() const { return origin.x; }
  double y() const { return origin.y; }
  double width() const { return size.width; }
  double height() const { return size.height; }
  double minX() const { return std::fmin(origin.x, origin.x + size.width); }
  double minY() const { return std::fmin(origin.y, origin.y + size.height); }
  double maxX() const { return std::fmax(origin.x, origin.x + size.width); }
  double maxY() const { return std::fmax(origin.y, origin.y + size.height); }
  double midX() const { return origin.x + size.width / 2; }
  double midY() const { return origin.y + size.height / 2; }
  Point center() const { return {midX(), midY()}; }
  bool isEmpty() const { return size.width == 0 || size.height == 0 || isNull(); }
  // The "null" rectangle (result of intersecting disjoint rectangles).
  bool isNull() const { return std::isinf(origin.x) || std::isinf(origin.y); }
  // Half-open containment, as hit testing uses it.
  bool contains(Point p) const { return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY(); }
  bool intersects(const Rect &o) const;
  Rect intersection(const Rect &o) const;
  Rect standardized() const;
  Rect insetBy(double dx, double dy) const;
  Rect offsetBy(double dx, double dy) const;
  bool operator==(const Rect &o) const { return origin == o.origin && size == o.size; }
  bool operator!=(const Rect &o) const { return !(*this == o); }

  static Rect zero() { return {}; }
  static Rect null();
};

inline Rect rectMake(double x, double y, double w, double h) { return {{x, y}, {w, h}}; }

struct EdgeInsets {
  double top = 0, left = 0, bottom = 0, right = 0;
  bool operator==(const EdgeInsets &o) const {
    return top == o.top && left == o.left && bottom == o.bottom && right == o.right;
  }
};
Rect insetRect(const Rect &r, const EdgeInsets &insets);

// x' = a*x + c*y + tx, y' = b*x + d*y + ty.
struct AffineTransform {
  double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

  static AffineTransform identity() { return {}; }
  static AffineTransform makeTranslation(double tx, double ty) { return {1, 0, 0, 1, tx, ty}; }
  static AffineTransform makeScale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
  // Positive angles turn clockwise on screen (y grows downwards).
  static AffineTransform makeRotation(double radians);

  bool isIdentity() const { return *this == identity(); }
  // this then o.
  AffineTransform concat(const AffineTransform &o) const;
  // Transform t with a translation/scale/rotation applied before it (platform semantics).
  AffineTransform translate(double tx, double ty) const { return makeTranslation(tx, ty).concat(*this); }
  AffineTransform scale(double sx, double sy) const { return makeScale(sx, sy).concat(*this); }
  AffineTransform rotate(double radians) const { return makeRotation(radians).concat(*this); }
  AffineTransform inverted() const;
  Point apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
  Size apply(Size s) const { return {a * s.width + c * s.height, b * s.width + d * s.height}; }
  Rect apply(const Rect &r) const; // bounding box of the transformed rectangle
  bool operator==(const AffineTransform &o) const {
    return a == o.a && b == o.b && c == o.c && d == o.d && tx == o.tx && ty == o.ty;
  }
  bool operator!=(const AffineTransform &o) const { return !(*this == o); }
};

// 4x4 transform acting on row vectors [x y z 1]: p' = p * M. m34 carries perspective
// (m34 = -1/eyeDistance).
struct Transform3D {
  double m11 = 1, m12 = 0, m13 = 0, m14 = 0;
  double m21 = 0, m22 = 1, m23 = 0, m24 = 0;
  double m31 = 0, m32 = 0, m33 = 1, m34 = 0;
  double m41 = 0, m42 = 0, m43 = 0, m44 = 1;

  static Transform3D identity() { return {}; }
  static Transform3D makeTranslation(double tx, double ty, double tz);
  static Transform3D makeScale(double sx, double sy, double sz);
  // Rotation by angle about the axis (x, y, z); a zero axis gives the identity.
  static Transform3D makeRotation(double radians, double x, double y, double z);
  static Transform3D makeAffine(const AffineTransform &t);

  // this then o (a * b: apply a first).
  Transform3D concat(const Transform3D &o) const;
  // t with a translation/scale/rotation applied before it (platform semantics).
  Transform3D translate(double tx, double ty, double tz) const {
    return makeTranslation(tx, ty, tz).concat(*this);
  }
  Transform3D scale(double sx, double sy, double sz) const;
  Transform3D rotate(double radians, double x, double y, double z) const {
    return makeRotation(radians, x, y, z).concat(*this);
  }
  Transform3D inverted() const; // identity when singular
  bool isIdentity() const { return *this == identity(); }
  // Whether the transform is a pure 2-D affine one.
  bool isAffine() const;
  AffineTransform affine() const { return {m11, m12, m21, m22, m41, m42}; }

  // Projects a point of the plane z = 0 (divides by w). w <= 0 (behind the eye) is clamped.
  Point apply(Point p) const;
  struct Vec4 {
    double x, y, z, w;
  };
  Vec4 apply4(double x, double y, double z) const;

  bool operator==(const Transform3D &o) const;
  bool operator!=(const Transform3D &o) const { return !(*this == o); }
};

std::string describe(Point p);
std::string describe(Size s);
std::string describe(const Rect &r); // "{{x, y}, {w, h}}"
