/*
 * Paints shapes and text through cairo into an in-memory pixel surface and encodes that surface as
 * PNG or JPEG bytes. Callers work in points; the scale fixed at construction turns them into
 * pixels. Colour and gradient calls replace the context's current source, while shape calls add to
 * its current path, and both persist between calls until replaced or used up by a fill.
 */
#include "Canvas.h"

#include <cstdio> // jpeglib.h needs FILE and size_t first

#include <jpeglib.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>

// Parsing stops at the first non-hex character, so a leading "#" gives black. "ff8000" becomes
// 1.0, 128/255 (about 0.5) and 0.
Rgba hex(const char *rrggbb, double alpha) {
  unsigned long v = std::strtoul(rrggbb, nullptr, 16);
  return {((v >> 16) & 0xff) / 255.0, ((v >> 8) & 0xff) / 255.0, (v & 0xff) / 255.0, alpha};
}

Canvas::Canvas(double width, double height, int scale) : width_(width), height_(height) {
  // Rounds halves away from zero: 10.5 points give 11 pixels at scale 1 and 21 at scale 2.
  int pw = int(std::lround(width * scale)), ph = int(std::lround(height * scale));
  surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pw < 1 ? 1 : pw, ph < 1 ? 1 : ph);
  cr_ = cairo_create(surface_);
  // cairo_create returns a context carrying the surface's error, not null, so this one check
  // covers both calls.
  if (cairo_status(cr_) != CAIRO_STATUS_SUCCESS)
    throw std::runtime_error("cairo: cannot make a surface");
  cairo_scale(cr_, scale, scale);
  cairo_set_antialias(cr_, CAIRO_ANTIALIAS_BEST);
}

Canvas::~Canvas() {
  cairo_destroy(cr_);
  cairo_surface_destroy(surface_);
}

// cairo delivers the PNG in successive chunks, so each is appended.
static cairo_status_t appendBytes(void *closure, const unsigned char *data, unsigned int length) {
  auto *out = static_cast<Bytes *>(closure);
  out->insert(out->end(), data, data + length);
  return CAIRO_STATUS_SUCCESS;
}

Bytes Canvas::png() const {
  Bytes out;
  cairo_surface_flush(surface_);
  if (cairo_surface_write_to_png_stream(surface_, appendBytes, &out) != CAIRO_STATUS_SUCCESS)
    throw std::runtime_error("cairo: cannot encode a PNG");
  return out;
}

void Canvas::color(const Rgba &c) { cairo_set_source_rgba(cr_, c.r, c.g, c.b, c.a); }

void Canvas::roundedRect(double x, double y, double w, double h, double r) {
  // Caps the radius at half the shorter side: a 40 by 20 box with r = 15 gets 10, making its short
  // ends half circles.
  r = std::fmin(r, std::fmin(w, h) / 2);
  // Without a new sub-path, a line would run from the current point to the first arc. The straight
  // sides come from cairo joining each arc to the previous one.
  cairo_new_sub_path(cr_);
  cairo_arc(cr_, x + w - r, y + r, r, -kPi / 2, 0);
  cairo_arc(cr_, x + w - r, y + h - r, r, 0, kPi / 2);
  cairo_arc(cr_, x + r, y + h - r, r, kPi / 2, kPi);
  cairo_arc(cr_, x + r, y + r, r, kPi, 3 * kPi / 2);
  cairo_close_path(cr_);
}

void Canvas::circle(double cx, double cy, double radius) {
  cairo_new_sub_path(cr_);
  cairo_arc(cr_, cx, cy, radius, 0, 2 * kPi);
  cairo_close_path(cr_);
}

void Canvas::verticalGradient(double y0, double y1, const Rgba &top, const Rgba &bottom) {
  cairo_pattern_t *p = cairo_pattern_create_linear(0, y0, 0, y1);
  cairo_pattern_add_color_stop_rgba(p, 0, top.r, top.g, top.b, top.a);
  cairo_pattern_add_color_stop_rgba(p, 1, bottom.r, bottom.g, bottom.b, bottom.a);
  cairo_set_source(cr_, p);
  // The context holds its own reference to the pattern, so this releases only the local one.
  cairo_pattern_destroy(p);
}

void Canvas::fillVerticalGradient(double x, double y, double w, double h, const Rgba &top, const Rgba &bottom) {
  cairo_rectangle(cr_, x, y, w, h);
  verticalGradient(y, y + h, top, bottom);
  cairo_fill(cr_);
}

void Canvas::radialGradient(double cx, double cy, double r0, double r1, const Rgba &inner,
                            const Rgba &outer) {
  // Both circles share a centre, so colour depends on distance alone; inside r0 and beyond r1 the
  // end colours continue.
  cairo_pattern_t *p = cairo_pattern_create_radial(cx, cy, r0, cx, cy, r1);
  cairo_pattern_add_color_stop_rgba(p, 0, inner.r, inner.g, inner.b, inner.a);
  cairo_pattern_add_color_stop_rgba(p, 1, outer.r, outer.g, outer.b, outer.a);
  cairo_set_source(cr_, p);
  cairo_pattern_destroy(p);
}

static void selectFont(cairo_t *cr, double size, bool bold) {
  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL,
                         bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, size);
}

void Canvas::centredText(const std::string &text, double cx, double cy, double size, const Rgba &c,
                         bool bold) {
  selectFont(cr_, size, bold);
  cairo_text_extents_t ext;
  cairo_text_extents(cr_, text.c_str(), &ext);
  color(c);
  // Centres the inked box, not the advance. With width 20, x_bearing 2 and cx 50, the origin is 38
  // and the ink spans 40 to 60.
  cairo_move_to(cr_, cx - ext.width / 2 - ext.x_bearing, cy - ext.height / 2 - ext.y_bearing);
  cairo_show_text(cr_, text.c_str());
  // Showing text leaves a current point behind; clearing it keeps later paths from starting there.
  cairo_new_path(cr_);
}

double Canvas::textWidth(const std::string &text, double size, bool bold) {
  selectFont(cr_, size, bold);
  cairo_text_extents_t ext;
  cairo_text_extents(cr_, text.c_str(), &ext);
  // The advance includes the spacing around the glyphs, so it can differ from the ink width
  // centredText uses.
  return ext.x_advance;
}

Bytes Canvas::jpeg(int quality) const {
  // Pending drawing must reach the pixels before they are read directly.
  cairo_surface_flush(surface_);
  int w = cairo_image_surface_get_width(surface_), h = cairo_image_surface_get_height(surface_);
  int stride = cairo_image_surface_get_stride(surface_);
  const unsigned char *pixels = cairo_image_surface_get_data(surface_);

  jpeg_compress_struct info{};
  jpeg_error_mgr err{};
  info.err = jpeg_std_error(&err);
  jpeg_create_compress(&info);
  unsigned char *out = nullptr;
  unsigned long size = 0;
  // libjpeg allocates and grows this buffer itself; out and size are final only after
  // jpeg_finish_compress.
  jpeg_mem_dest(&info, &out, &size);
  info.image_width = JDIMENSION(w);
  info.image_height = JDIMENSION(h);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  // Defaults depend on the input colour space set above and reset the quality tables, so quality
  // comes after.
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  jpeg_start_compress(&info, TRUE);
  std::vector<unsigned char> row(size_t(w) * 3);
  while (info.next_scanline < info.image_height) {
    // Rows are found by stride in bytes, which may exceed w * 4.
    const auto *src =
        reinterpret_cast<const uint32_t *>(pixels + size_t(info.next_scanline) * size_t(stride));
    for (int x = 0; x < w; ++x) {
      // Premultiplied ARGB over black: the colour channels are what shows.
      uint32_t p = src[x];
      row[size_t(x) * 3] = (p >> 16) & 0xff;
      row[size_t(x) * 3 + 1] = (p >> 8) & 0xff;
      row[size_t(x) * 3 + 2] = p & 0xff;
    }
    JSAMPROW rows[1] = {row.data()};
    // Advances next_scanline, which ends the loop.
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  Bytes bytes(out, out + size);
  std::free(out);
  return bytes;
}
