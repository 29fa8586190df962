#include "Platform/ui/PicturePainting.h"

#include "Platform/ui/Image.h"
#include "Platform/ui/PictureCaches.h"
#include "Platform/ui/PixelClip.h"
#include "Platform/ui/RotateFilter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

namespace render {

namespace {

// Copies the w x h pixels of an opaque picture (ARGB32, or RGB24 whose fourth byte is set) from
// (sx, sy) to (x, y) of cr's target, within its clip, row by row, when the target is an ARGB32
// picture of its own clipped to rectangles of whole pixels (OVER an opaque picture is a copy);
// false when it is to be drawn as usual. Cairo would clear a mask of the clip's size first for a
// clip of more than one rectangle.
bool copyOpaque(cairo_t *cr, cairo_surface_t *picture, int sx, int sy, int x, int y, int w, int h) {
  cairo_surface_t *target = ownPixelsTarget(cr);
  if (!target || cairo_surface_get_type(picture) != CAIRO_SURFACE_TYPE_IMAGE ||
      (cairo_image_surface_get_format(picture) != CAIRO_FORMAT_ARGB32 &&
       cairo_image_surface_get_format(picture) != CAIRO_FORMAT_RGB24) ||
      sx < 0 || sy < 0 || sx + w > cairo_image_surface_get_width(picture) ||
      sy + h > cairo_image_surface_get_height(picture))
    return false;
  std::optional<std::vector<PixelRect>> clip = pixelClip(cr);
  if (!clip)
    return false;
  bool rgb = cairo_image_surface_get_format(picture) == CAIRO_FORMAT_RGB24;
  cairo_surface_flush(target);
  cairo_surface_flush(picture);
  unsigned char *to = cairo_image_surface_get_data(target);
  const unsigned char *from = cairo_image_surface_get_data(picture);
  int toStride = cairo_image_surface_get_stride(target), fromStride = cairo_image_surface_get_stride(picture);
  int tw = cairo_image_surface_get_width(target), th = cairo_image_surface_get_height(target);
  for (const PixelRect &c : *clip) {
    int x0 = std::max({x, c.x, 0}), x1 = std::min({x + w, c.x + c.width, tw});
    int y0 = std::max({y, c.y, 0}), y1 = std::min({y + h, c.y + c.height, th});
    if (x0 >= x1 || y0 >= y1)
      continue;
    for (int row = y0; row < y1; ++row) {
      auto *out = reinterpret_cast<uint32_t *>(to + size_t(row) * size_t(toStride)) + x0;
      auto *in = reinterpret_cast<const uint32_t *>(from + size_t(row - y + sy) * size_t(fromStride)) +
                 (x0 - x + sx);
      if (rgb) // its fourth byte is unused: opaque
        for (int i = 0; i < x1 - x0; ++i)
          out[i] = in[i] | 0xFF000000u;
      else
        std::memcpy(out, in, size_t(x1 - x0) * 4);
    }
    cairo_surface_mark_dirty_rectangle(target, x0, y0, x1 - x0, y1 - y0);
  }
  return true;
}

} // namespace

// Filled as a shape rather than painted through a clip: a turned clip would be a mask of its
// own for each picture.
void fillImagePart(cairo_t *cr, cairo_surface_t *s, double sx, double sy, double sw, double sh,
                   const Rect &dst) {
  cairo_save(cr);
  cairo_new_path(cr);
  cairo_rectangle(cr, dst.x(), dst.y(), dst.width(), dst.height());
  cairo_translate(cr, dst.x(), dst.y());
  cairo_scale(cr, dst.width() / sw, dst.height() / sh);
  cairo_set_source_surface(cr, s, -sx, -sy);
  cairo_pattern_t *p = cairo_get_source(cr);
  cairo_pattern_set_extend(p, CAIRO_EXTEND_PAD);
  cairo_pattern_set_filter(p, CAIRO_FILTER_GOOD);
  cairo_fill(cr);
  cairo_restore(cr);
}

// Draws part of a picture (src, in pixels) into dst (in user space). Where the drawing is not
// turned (a scale and a move to the target), the part goes to whole pixels of the target,
// scaled there once and copied from then on; a picture opaque in every pixel is copied there
// rather than blended (the same pixels, for less).
void drawImagePart(cairo_t *cr, cairo_surface_t *s, uint64_t generation, double sx, double sy, double sw,
                   double sh, const Rect &dst, bool opaque) {
  if (sw <= 0 || sh <= 0 || dst.width() <= 0 || dst.height() <= 0)
    return;
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  if (generation && m.xy == 0 && m.yx == 0 && m.xx > 0 && m.yy > 0) {
    double x0 = std::round(m.xx * dst.x() + m.x0), x1 = std::round(m.xx * dst.maxX() + m.x0);
    double y0 = std::round(m.yy * dst.y() + m.y0), y1 = std::round(m.yy * dst.maxY() + m.y0);
    int w = int(x1 - x0), h = int(y1 - y0);
    if (w <= 0 || h <= 0)
      return;
    bool scaled = w != int(std::lround(sw)) || h != int(std::lround(sh)) || sx != std::floor(sx) ||
                  sy != std::floor(sy);
    cairo_surface_t *source =
        scaled ? ScaledPictures::shared().get({generation, sx, sy, sw, sh, w / sw, h / sh, w, h, true}, s)
               : cairo_surface_reference(s);
    if (source) {
      int fromX = scaled ? 0 : int(sx), fromY = scaled ? 0 : int(sy);
      if (!opaque || cairo_get_operator(cr) != CAIRO_OPERATOR_OVER ||
          !copyOpaque(cr, source, fromX, fromY, int(x0), int(y0), w, h)) {
        GivenClipForCairo clip(cr);
        cairo_save(cr);
        cairo_identity_matrix(cr);
        cairo_rectangle(cr, x0, y0, w, h);
        cairo_set_source_surface(cr, source, x0 - fromX, y0 - fromY);
        cairo_fill(cr);
        cairo_restore(cr);
      }
      cairo_surface_destroy(source);
      return;
    }
  }
  if (m.xy != 0 || m.yx != 0) {
    if (drawTurnedPicture(cr, s, generation, sx, sy, sw, sh, dst, m))
      return;
  }
  GivenClipForCairo clip(cr);
  fillImagePart(cr, s, sx, sy, sw, sh, dst);
}

void drawImage(cairo_t *cr, const Image &img, const Rect &bounds, ViewContentMode mode,
               const Rect &contentsRect) {
  cairo_surface_t *s = img.surface();
  if (!s)
    return;
  double pw = img.pixelWidth(), ph = img.pixelHeight();
  double sx = contentsRect.x() * pw, sy = contentsRect.y() * ph;
  double sw = contentsRect.width() * pw, sh = contentsRect.height() * ph;
  Size is{sw / img.scale(), sh / img.scale()};
  if (img.leftCapWidth() > 0 || img.topCapHeight() > 0) {
    // Nine parts: the caps keep their size, the one-point middle stretches.
    double sc = img.scale();
    double L = double(img.leftCapWidth()), T = double(img.topCapHeight());
    double R = L > 0 ? std::max(0.0, is.width - L - 1) : 0;
    double B = T > 0 ? std::max(0.0, is.height - T - 1) : 0;
    double midW = is.width - L - R, midH = is.height - T - B;
    double xs[4] = {0, L, is.width - R, is.width};
    double ys[4] = {0, T, is.height - B, is.height};
    double dx[4] = {bounds.x(), bounds.x() + L, bounds.maxX() - R, bounds.maxX()};
    double dy[4] = {bounds.y(), bounds.y() + T, bounds.maxY() - B, bounds.maxY()};
    (void)midW;
    (void)midH;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        drawImagePart(cr, s, img.generation(), sx + xs[i] * sc, sy + ys[j] * sc, (xs[i + 1] - xs[i]) * sc,
                      (ys[j + 1] - ys[j]) * sc, Rect{{dx[i], dy[j]}, {dx[i + 1] - dx[i], dy[j + 1] - dy[j]}},
                      img.isOpaque());
    return;
  }
  Rect d = bounds;
  switch (mode) {
  case ViewContentMode::ScaleToFill:
  case ViewContentMode::Redraw:
    break;
  case ViewContentMode::ScaleAspectFit:
  case ViewContentMode::ScaleAspectFill: {
    if (is.width <= 0 || is.height <= 0)
      return;
    double f = mode == ViewContentMode::ScaleAspectFit
                   ? std::min(bounds.width() / is.width, bounds.height() / is.height)
                   : std::max(bounds.width() / is.width, bounds.height() / is.height);
    Size ds{is.width * f, is.height * f};
    d = {{bounds.midX() - ds.width / 2, bounds.midY() - ds.height / 2}, ds};
    break;
  }
  default: {
    double x = bounds.midX() - is.width / 2, y = bounds.midY() - is.height / 2;
    switch (mode) {
    case ViewContentMode::Top:
      y = bounds.y();
      break;
    case ViewContentMode::Bottom:
      y = bounds.maxY() - is.height;
      break;
    case ViewContentMode::Left:
      x = bounds.x();
      break;
    case ViewContentMode::Right:
      x = bounds.maxX() - is.width;
      break;
    case ViewContentMode::TopLeft:
      x = bounds.x(), y = bounds.y();
      break;
    case ViewContentMode::TopRight:
      x = bounds.maxX() - is.width, y = bounds.y();
      break;
    case ViewContentMode::BottomLeft:
      x = bounds.x(), y = bounds.maxY() - is.height;
      break;
    case ViewContentMode::BottomRight:
      x = bounds.maxX() - is.width, y = bounds.maxY() - is.height;
      break;
    default:
      break;
    }
    d = {{x, y}, is};
    break;
  }
  }
  if (mode == ViewContentMode::ScaleAspectFill) {
    // Clipped by cairo to its bounds too: the copies read the clip back from cairo.
    GivenClipForCairo given(cr);
    GivenClip suspended = std::exchange(givenClip, GivenClip{});
    cairo_save(cr);
    cairo_rectangle(cr, bounds.x(), bounds.y(), bounds.width(), bounds.height());
    cairo_clip(cr);
    drawImagePart(cr, s, img.generation(), sx, sy, sw, sh, d, img.isOpaque());
    cairo_restore(cr);
    givenClip = suspended;
    return;
  }
  drawImagePart(cr, s, img.generation(), sx, sy, sw, sh, d, img.isOpaque());
}

} // namespace render
