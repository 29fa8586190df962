/*
 * Paints one small card per year at single and double scale and appends the PNGs to the caller's
 * list. Layers go on in order: plate, year, seam, shade, rim.
 */
#include "MainScreenArt.h"

#include <cmath>
#include <string>

namespace {

// The flip calendar's card colours (theme one).
const Rgba kCalendarCard = hex("3a3430"), kCalendarCardLow = hex("221f1c"), kCalendarCardInk = hex("f4ead8");

// A year card: two halves with a dark seam and the year across both, the lower half shaded.
void yearCard(Canvas &c, const std::string &text) {
  cairo_t *cr = c.cr();
  double w = c.width(), h = c.height(), rad = std::fmin(w, h) * 0.12;
  c.roundedRect(0.5, 0.5, w - 1, h - 1, rad);
  c.verticalGradient(0, h, kCalendarCard, kCalendarCardLow);
  cairo_fill(cr);
  double size = h * 0.5;
  // On a 70 x 44 card the size starts at 22 and drops by 1 until the text fits in 60.2; it stops
  // at 4 or just below.
  while (size > 4 && c.textWidth(text, size) > w * 0.86)
    size -= 1;
  c.centredText(text, w / 2, h / 2, size, kCalendarCardInk);
  cairo_rectangle(cr, 0, h / 2 - std::fmax(0.5, h * 0.012), w, std::fmax(1, h * 0.024));
  c.color({0, 0, 0, 0.75});
  cairo_fill(cr);
  cairo_rectangle(cr, 0, h / 2, w, h / 2);
  c.verticalGradient(h / 2, h, {0, 0, 0, 0.08}, {0, 0, 0, 0.22});
  cairo_fill(cr);
  // The outline is built again because cairo_fill cleared the path.
  c.roundedRect(0.5, 0.5, w - 1, h - 1, rad);
  c.color({0, 0, 0, 0.6});
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
}

} // namespace

void drawMainScreenPictures(std::vector<Picture> &out) {
  const double w = 70, h = 44;
  for (int year = 2021; year <= 2040; ++year) {
    std::string base = "images/flipclock/y_" + std::to_string(year);
    for (int scale : {1, 2}) {
      Canvas c(w, h, scale);
      yearCard(c, std::to_string(year));
      out.push_back({base + (scale == 2 ? "@2x.png" : ".png"), c.png()});
    }
  }
}
