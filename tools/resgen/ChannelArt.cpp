#include "ChannelArt.h"

#include <cmath>
#include <string>

namespace {

const Rgba kChannelInk = hex("f2f4f7"), kChannelInkDim = hex("9aa3af"), kGold = hex("ffc83d"),
           kGoldDeep = hex("c98a12");

// A five-pointed star centred in the canvas.
void star(Canvas &c, double cx, double cy, double outer, double inner) {
  cairo_t *cr = c.cr();
  for (int i = 0; i < 10; ++i) {
    double r = i % 2 ? inner : outer;
    double a = -kPi / 2 + i * kPi / 5;
    if (i == 0)
      cairo_move_to(cr, cx + r * std::cos(a), cy + r * std::sin(a));
    else
      cairo_line_to(cr, cx + r * std::cos(a), cy + r * std::sin(a));
  }
  cairo_close_path(cr);
}

// A worldwide tab, 160 x 40: dark, or lit when selected.
void worldTab(Canvas &c, bool first, bool on) {
  cairo_t *cr = c.cr();
  double w = c.width(), h = c.height();
  c.fillVerticalGradient(0, 0, w, h, on ? hex("5fb4ff") : hex("3a3f46"), on ? hex("2f7fd0") : hex("1f2226"));
  c.color(hex("101215"));
  cairo_set_line_width(cr, 1);
  cairo_rectangle(cr, first ? 0.5 : 0, 0.5, first ? w - 0.5 : w, h - 1);
  cairo_stroke(cr);
}

// A settings tab icon, 30 x 30: 1 an alarm bell, 2 a moon, 3 three dots.
void tabIcon(Canvas &c, int index, bool on) {
  cairo_t *cr = c.cr();
  c.color(on ? hex("5fb4ff") : kChannelInkDim);
  cairo_set_line_width(cr, 2.5);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  if (index == 1) {
    cairo_arc(cr, 15, 16, 9, 0, 2 * kPi);
    cairo_stroke(cr);
    cairo_move_to(cr, 15, 16);
    cairo_line_to(cr, 15, 10);
    cairo_move_to(cr, 15, 16);
    cairo_line_to(cr, 19, 18);
    cairo_stroke(cr);
  } else if (index == 2) {
    cairo_arc(cr, 15, 15, 10, 0, 2 * kPi);
    cairo_fill(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_arc(cr, 20, 11, 9, 0, 2 * kPi);
    cairo_fill(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  } else {
    for (int i = 0; i < 3; ++i)
      c.circle(7 + i * 8, 15, 3);
    cairo_fill(cr);
  }
}

} // namespace

void drawChannelPictures(std::vector<Picture> &out) {
  // The favourite star of every channel row, 30 x 30: an outline, or filled gold when on.
  for (bool on : {false, true})
    paintTwice(out, std::string("images/common/btn_favorite_") + (on ? "on" : "off"), 30, 30,
               [on](Canvas &c) {
                 star(c, 15, 15.5, 11, 4.6);
                 if (on) {
                   c.verticalGradient(4, 26, kGold, kGoldDeep);
                   cairo_fill(c.cr());
                 } else {
                   c.color(kChannelInkDim);
                   cairo_set_line_width(c.cr(), 1.6);
                   cairo_stroke(c.cr());
                 }
               });
  // The play mark of the channel last started, 24 x 30.
  paintTwice(out, "images/common/icon_play", 24, 30, [](Canvas &c) {
    cairo_t *cr = c.cr();
    for (int i = 0; i < 3; ++i) {
      double h = 8 + i * 5;
      cairo_rectangle(cr, 3 + i * 7, 23 - h, 4, h);
    }
    c.color(hex("5fb4ff"));
    cairo_fill(cr);
  });
  // The home button of the channel screens' navigation bars, 20 x 20.
  paintTwice(out, "images/common/icon_home", 20, 20, [](Canvas &c) {
    cairo_t *cr = c.cr();
    cairo_move_to(cr, 10, 2);
    cairo_line_to(cr, 19, 10);
    cairo_line_to(cr, 16, 10);
    cairo_line_to(cr, 16, 18);
    cairo_line_to(cr, 12, 18);
    cairo_line_to(cr, 12, 13);
    cairo_line_to(cr, 8, 13);
    cairo_line_to(cr, 8, 18);
    cairo_line_to(cr, 4, 18);
    cairo_line_to(cr, 4, 10);
    cairo_line_to(cr, 1, 10);
    cairo_close_path(cr);
    c.color(kChannelInk);
    cairo_fill(cr);
  });
  // The worldwide screens' tabs (countries, top 100), 160 x 40 each, and the line under them.
  for (int i = 1; i <= 2; ++i)
    for (bool on : {false, true})
      paintTwiceJpeg(out, "images/common/tab_menu5_" + std::to_string(i) + (on ? "_on" : ""), 160, 40,
                     [i, on](Canvas &c) { worldTab(c, i == 1, on); });
  paintTwiceJpeg(out, "images/common/top_barline", 320, 4, [](Canvas &c) {
    c.fillVerticalGradient(0, 0, 320, 4, hex("5fb4ff"), hex("1d5fa3"));
  });
  // The directory banner at the foot of the directory lists, 320 x 40.
  paintTwice(out, "images/shoutcast/banner", 320, 40, [](Canvas &c) {
    c.fillVerticalGradient(0, 0, 320, 40, hex("2b2f35"), hex("0b0c0e"));
    c.centredText("STATION DIRECTORY", 160, 20, 14, kChannelInk);
  });
  // The settings tab bar's icons, 30 x 30, off and on.
  for (int i = 1; i <= 3; ++i)
    for (bool on : {false, true})
      paintTwice(out, "images/common/tab_btn_" + std::to_string(i) + (on ? "_on" : "_off"), 30, 30,
                 [i, on](Canvas &c) { tabIcon(c, i, on); });
}
