// A small drawing surface on cairo for the generated pictures: drawing happens in points, the
// surface holds points x scale pixels, and the result is PNG bytes.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;
inline Bytes bytesOf(const std::string &s) { return Bytes(s.begin(), s.end()); }
inline constexpr double kPi = 3.14159265358979323846;

struct Rgba {
  double r = 0, g = 0, b = 0, a = 1;
};
// "ca7b2f" style colour with an alpha.
Rgba hex(const char *rrggbb, double alpha = 1.0);

class Canvas {
public:
  Canvas(double width, double height, int scale);
  ~Canvas();
  Canvas(const Canvas &) = delete;
  Canvas &operator=(const Canvas &) = delete;

  cairo_t *cr() const { return cr_; }
  double width() const { return width_; }
  double height() const { return height_; }
  Bytes png() const;
  // The pixels as a baseline JPEG of the given quality; premultiplied ARGB over black, so an
  // opaque canvas gives its colours as they are.
  Bytes jpeg(int quality) const;

  void color(const Rgba &c);
  void roundedRect(double x, double y, double w, double h, double radius);
  void circle(double cx, double cy, double radius);
  // Vertical gradient from top to bottom over y0..y1, used by the next fill.
  void verticalGradient(double y0, double y1, const Rgba &top, const Rgba &bottom);
  // Fills the rectangle with a gradient from top (its upper edge) to bottom (its lower edge).
  void fillVerticalGradient(double x, double y, double w, double h, const Rgba &top, const Rgba &bottom);
  void radialGradient(double cx, double cy, double r0, double r1, const Rgba &inner, const Rgba &outer);
  // Text centred on (cx, cy) by its ink box.
  void centredText(const std::string &text, double cx, double cy, double size, const Rgba &c,
                   bool bold = true);
  double textWidth(const std::string &text, double size, bool bold = true);

private:
  double width_, height_;
  cairo_surface_t *surface_;
  cairo_t *cr_;
};
