#include "RingingArt.h"

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>

namespace {

// The ringing screen's colours: warm dark plates with an amber glow, like the night clock.
const Rgba kPlateTop = hex("3a2f26"), kPlateBottom = hex("17120e");
const Rgba kEdge = hex("8a6a45"), kAmber = hex("f0a850"), kAmberDeep = hex("ca7b2f");
const Rgba kRingingInk = hex("f4ead8"), kRingingInkDim = hex("9c8e7c");
const Rgba kTabletCard = hex("3a3430"), kTabletCardLow = hex("221f1c");

// A raised plate with a thin amber rim.
void ringingPlate(Canvas &c, const Rgba &top, const Rgba &bottom, const Rgba &rim) {
  cairo_t *cr = c.cr();
  double w = c.width(), h = c.height();
  c.roundedRect(2, 2, w - 4, h - 4, 14);
  c.verticalGradient(0, h, top, bottom);
  cairo_fill_preserve(cr);
  c.color(rim);
  cairo_set_line_width(cr, 2);
  cairo_stroke(cr);
  // the upper sheen
  c.roundedRect(6, 6, w - 12, std::fmin(h * 0.4, 40), 10);
  c.verticalGradient(6, 6 + std::fmin(h * 0.4, 40), {1, 1, 1, 0.10}, {1, 1, 1, 0});
  cairo_fill(cr);
}

// A bell with "z" marks: the snooze plate's sign, in its upper part (the label sits below y 90).
void snoozeSign(Canvas &c, double cx, double cy) {
  cairo_t *cr = c.cr();
  c.color(kAmber);
  cairo_move_to(cr, cx - 22, cy + 16);
  cairo_curve_to(cr, cx - 22, cy - 24, cx + 22, cy - 24, cx + 22, cy + 16);
  cairo_close_path(cr);
  cairo_fill(cr);
  cairo_rectangle(cr, cx - 27, cy + 14, 54, 5);
  cairo_fill(cr);
  c.circle(cx, cy + 24, 5);
  cairo_fill(cr);
  c.centredText("z", cx + 34, cy - 6, 16, kRingingInk);
  c.centredText("z", cx + 46, cy - 20, 12, kRingingInkDim);
}

// Curved arrows either side of a phone: the shake plates' sign.
void shakeSign(Canvas &c, double cx, double cy, double scale) {
  cairo_t *cr = c.cr();
  c.roundedRect(cx - 12 * scale, cy - 20 * scale, 24 * scale, 40 * scale, 4 * scale);
  c.color(kAmber);
  cairo_fill(cr);
  cairo_set_line_width(cr, 3 * scale);
  for (int side : {-1, 1}) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, cx, cy, 28 * scale, side < 0 ? kPi * 0.8 : -kPi * 0.2, side < 0 ? kPi * 1.2 : kPi * 0.2);
    c.color(kRingingInk);
    cairo_stroke(cr);
  }
}

// The tablet's flip card face: two halves with a seam and the number across both.
void tabletCard(Canvas &c, const std::string &text) {
  cairo_t *cr = c.cr();
  double w = c.width(), h = c.height();
  c.roundedRect(0.5, 0.5, w - 1, h - 1, 12);
  c.verticalGradient(0, h, kTabletCard, kTabletCardLow);
  cairo_fill(cr);
  c.centredText(text, w / 2, h / 2, h * 0.66, kRingingInk);
  cairo_rectangle(cr, 0, h / 2 - 1, w, 2);
  c.color({0, 0, 0, 0.75});
  cairo_fill(cr);
  cairo_rectangle(cr, 0, h / 2, w, h / 2);
  c.verticalGradient(h / 2, h, {0, 0, 0, 0.08}, {0, 0, 0, 0.22});
  cairo_fill(cr);
}

} // namespace

void drawRingingPictures(std::vector<Picture> &out) {
  const double W = 296;
  paintTwiceJpeg(out, "images/alarm/bg_snooze", W, 200, [](Canvas &c) {
    ringingPlate(c, kPlateTop, kPlateBottom, kEdge);
    snoozeSign(c, c.width() / 2, 46);
  });
  paintTwiceJpeg(out, "images/alarm/bg_stop", W, 72,
                 [](Canvas &c) { ringingPlate(c, kAmberDeep, hex("7a4514"), kAmber); });
  paintTwiceJpeg(out, "images/alarm/bg_shake", W, 200, [](Canvas &c) {
    ringingPlate(c, hex("2c2620"), hex("100d0b"), kAmberDeep);
    shakeSign(c, c.width() / 2, 48, 1.0);
  });
  paintTwiceJpeg(out, "images/alarm/bg_bottom_shake", W, 72, [](Canvas &c) {
    ringingPlate(c, hex("2c2620"), hex("100d0b"), kAmberDeep);
    shakeSign(c, 34, 36, 0.55);
  });
  // The phone flip clock's frame: the hour card sits at (14, 23), the minute card at (157, 23),
  // both 128 x 96; the AM/PM label at (260, 8).
  paintTwiceJpeg(out, "images/alarmflip/bg_flip", W, 142, [](Canvas &c) {
    cairo_t *cr = c.cr();
    ringingPlate(c, hex("231d18"), hex("0c0a08"), kEdge);
    for (double x : {10.0, 153.0}) {
      c.roundedRect(x, 19, 136, 104, 14);
      c.color({0, 0, 0, 0.55});
      cairo_fill(cr);
    }
    c.circle(148.5, 56, 3.5);
    c.color(kAmber);
    cairo_fill(cr);
    c.circle(148.5, 86, 3.5);
    cairo_fill(cr);
  });
  // The tablet cards: 140 x 100, numbers 00 to 59; AM and PM as a small label in the hour
  // card's upper left corner (the AM/PM card lies over the hour card at its origin).
  for (int n = 0; n < 60; ++n)
    paintTwice(out, "images_ipad/flip_h/h_" + twoDigits(n), 140, 100,
               [n](Canvas &c) { tabletCard(c, twoDigits(n)); });
  for (const char *ampm : {"am", "pm"}) {
    std::string label = ampm[0] == 'a' ? "AM" : "PM";
    paintTwice(out, std::string("images_ipad/flip_h/h_") + ampm, 40, 22, [label](Canvas &c) {
      c.roundedRect(1, 1, 38, 20, 6);
      c.color({0, 0, 0, 0.55});
      cairo_fill(c.cr());
      c.centredText(label, 20, 11, 12, kAmber);
    });
  }
}
