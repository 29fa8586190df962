// The rotate filter: pictures turned (rotated) in the plane onto the target, filtered bilinearly
// by the renderer itself, in SIMD lanes (SSE2) where the processor has them, and laid over the
// target's pixels as the compositor's OVER lays them. A turned fill through cairo filters every
// pixel of the rectangle around the picture at every drawing; this filters only the pixels the
// picture reaches, once for each place (RotatedImages keeps them).
#pragma once

#include "Platform/ui/Geometry.h"
#include "Platform/ui/PictureCaches.h"

#include <cairo.h>

#include <cstdint>

namespace render {

// Lays drawn pixels over an ARGB32 target (premultiplied) within a clip rectangle, as the
// compositor's OVER does. Every drawing leaves one row (perhaps empty) per row of its height.
void over(cairo_surface_t *target, const RotatedImages::Drawn &d, int cx0, int cy0, int cx1, int cy1);

// The pixels a drawing leaves on a clear place of w x h pixels at (x0, y0) of the target, drawn
// there through `toTarget` (user space to the target's pixels).
template <class Paint>
void drawOnClear(RotatedImages::Drawn &d, int x0, int y0, int w, int h, const cairo_matrix_t &toTarget,
                 Paint &&paint) {
  cairo_surface_t *clear = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t *cr = cairo_create(clear);
  cairo_matrix_t m = toTarget;
  m.x0 -= x0;
  m.y0 -= y0;
  cairo_set_matrix(cr, &m);
  paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(clear);
  const unsigned char *data = cairo_image_surface_get_data(clear);
  int stride = cairo_image_surface_get_stride(clear);
  for (int y = 0; y < h; ++y) {
    auto *row = reinterpret_cast<const uint32_t *>(data + size_t(y) * size_t(stride));
    RotatedImages::addRow(d, x0, row, row + w);
  }
  cairo_surface_destroy(clear);
}

// The pixels of a picture (premultiplied ARGB32) turned through `turn` (its pixels to the
// target's: a turn and a move) onto a clear place of h rows at (x0, y0) of the target.
void turnInto(RotatedImages::Drawn &d, int x0, int y0, int w, int h, cairo_surface_t *picture,
              const cairo_matrix_t &turn);

// Draws part of a picture turned through `toTarget` onto a clear place, as fillImagePart does.
void turnImagePart(RotatedImages::Drawn &d, int x0, int y0, int w, int h, cairo_surface_t *s,
                   uint64_t generation, double sx, double sy, double sw, double sh, const Rect &dst,
                   const cairo_matrix_t &m);

// Draws a rotated image through RotatedImages when the target is an ARGB32 picture clipped to
// rectangles of whole pixels; false when it is to be filled as usual.
bool drawTurnedPicture(cairo_t *cr, cairo_surface_t *s, uint64_t generation, double sx, double sy, double sw,
                       double sh, const Rect &dst, const cairo_matrix_t &m);

} // namespace render
