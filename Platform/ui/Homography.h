// The plane homography (a projective transform of the plane, a 3 x 3 matrix) that places a layer
// on the target: what a layer's 3-D transform does to its flat content, perspective included. A
// 2-D transform is the affine case.
#pragma once

#include "Platform/ui/Geometry.h"

#include <cairo.h>

#include <cmath>

namespace render {

// A plane homography acting on row vectors (x, y, 1).
struct H3 {
  double m[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

  static H3 fromTransform(const Transform3D &t) {
    H3 h;
    h.m[0][0] = t.m11;
    h.m[0][1] = t.m12;
    h.m[0][2] = t.m14;
    h.m[1][0] = t.m21;
    h.m[1][1] = t.m22;
    h.m[1][2] = t.m24;
    h.m[2][0] = t.m41;
    h.m[2][1] = t.m42;
    h.m[2][2] = t.m44;
    return h;
  }
  // The 2-D transform (x, y) -> (a x + c y + tx, b x + d y + ty).
  static H3 affine(double a, double b, double c, double d, double tx, double ty) {
    H3 h;
    h.m[0][0] = a;
    h.m[0][1] = b;
    h.m[1][0] = c;
    h.m[1][1] = d;
    h.m[2][0] = tx;
    h.m[2][1] = ty;
    return h;
  }
  static H3 scale(double s) {
    H3 h;
    h.m[0][0] = h.m[1][1] = s;
    return h;
  }
  static H3 translate(double x, double y) {
    H3 h;
    h.m[2][0] = x;
    h.m[2][1] = y;
    return h;
  }
  H3 operator*(const H3 &o) const {
    H3 r;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        double s = 0;
        for (int k = 0; k < 3; ++k)
          s += m[i][k] * o.m[k][j];
        r.m[i][j] = s;
      }
    return r;
  }
  bool isAffine() const {
    return std::fabs(m[0][2]) < 1e-12 && std::fabs(m[1][2]) < 1e-12 && m[2][2] > 1e-12;
  }
  // Maps a point; false when it falls behind the eye.
  bool apply(double x, double y, double &ox, double &oy) const {
    double X = x * m[0][0] + y * m[1][0] + m[2][0];
    double Y = x * m[0][1] + y * m[1][1] + m[2][1];
    double W = x * m[0][2] + y * m[1][2] + m[2][2];
    if (W <= 1e-9)
      return false;
    ox = X / W;
    oy = Y / W;
    return true;
  }
  bool inverse(H3 &out) const {
    const auto &h = m;
    double det = h[0][0] * (h[1][1] * h[2][2] - h[1][2] * h[2][1]) -
                 h[0][1] * (h[1][0] * h[2][2] - h[1][2] * h[2][0]) +
                 h[0][2] * (h[1][0] * h[2][1] - h[1][1] * h[2][0]);
    if (std::fabs(det) < 1e-15)
      return false;
    auto &r = out.m;
    r[0][0] = (h[1][1] * h[2][2] - h[1][2] * h[2][1]) / det;
    r[0][1] = (h[0][2] * h[2][1] - h[0][1] * h[2][2]) / det;
    r[0][2] = (h[0][1] * h[1][2] - h[0][2] * h[1][1]) / det;
    r[1][0] = (h[1][2] * h[2][0] - h[1][0] * h[2][2]) / det;
    r[1][1] = (h[0][0] * h[2][2] - h[0][2] * h[2][0]) / det;
    r[1][2] = (h[0][2] * h[1][0] - h[0][0] * h[1][2]) / det;
    r[2][0] = (h[1][0] * h[2][1] - h[1][1] * h[2][0]) / det;
    r[2][1] = (h[0][1] * h[2][0] - h[0][0] * h[2][1]) / det;
    r[2][2] = (h[0][0] * h[1][1] - h[0][1] * h[1][0]) / det;
    return true;
  }
};

// Whether h maps the layer's axes onto the target's without turning them.
inline bool keepsAxes(const H3 &h) {
  return h.isAffine() && h.m[0][1] == 0 && h.m[1][0] == 0 && h.m[0][0] > 0 && h.m[1][1] > 0;
}

// Sets cr's matrix to h, which must be affine.
inline void setMatrix(cairo_t *cr, const H3 &h) {
  double w = h.m[2][2];
  cairo_matrix_t mx;
  cairo_matrix_init(&mx, h.m[0][0] / w, h.m[0][1] / w, h.m[1][0] / w, h.m[1][1] / w, h.m[2][0] / w,
                    h.m[2][1] / w);
  cairo_set_matrix(cr, &mx);
}

} // namespace render
