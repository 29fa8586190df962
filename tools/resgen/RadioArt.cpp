/*
 * Paints four radio pictures as vector shapes and appends each to the caller's list through
 * paintTwice. The painters share no state; within each one, later shapes cover earlier ones, so
 * the drawing order matters.
 */
#include "RadioArt.h"

#include <functional>
#include <string>

void drawRadioPictures(std::vector<Picture> &out) {
  // The box: 280 x 64 points; the bar runs over x 65...224 at y 12, the close button sits at
  // x 238, y 22 (the overlay places both).
  paintTwice(out, "images/common/loading_bg", 280, 64, [](Canvas &c) {
    cairo_t *cr = c.cr();
    // The inset of 1 leaves room for the rim: a 1.5 wide line centred on the edge reaches 0.75
    // outwards.
    c.roundedRect(1, 1, 278, 62, 12);
    c.verticalGradient(0, 64, hex("2b3442", 0.96), hex("151a22", 0.96));
    // Keeps the outline so that the stroke below can follow it.
    cairo_fill_preserve(cr);
    c.color(hex("5d6b80", 0.9));
    cairo_set_line_width(cr, 1.5);
    cairo_stroke(cr);
    // the track of the bar
    c.roundedRect(60, 10, 170, 12, 6);
    c.color(hex("0b0e13", 0.85));
    cairo_fill(cr);
    // a small antenna on the left, with its waves
    c.color(hex("9fb3cc"));
    cairo_set_line_width(cr, 2);
    cairo_move_to(cr, 30, 50);
    cairo_line_to(cr, 30, 26);
    cairo_stroke(cr);
    c.circle(30, 24, 3);
    cairo_fill(cr);
    for (double r : {8.0, 14.0}) {
      cairo_new_sub_path(cr);
      // Cairo's y axis points down, so negative angles lie above the centre: each wave arches over
      // the antenna's tip, from 36 degrees above the left to 36 above the right.
      cairo_arc(cr, 30, 24, r, -kPi * 0.8, -kPi * 0.2);
      cairo_stroke(cr);
    }
    // level marks under the track
    c.color(hex("5d6b80", 0.8));
    for (int i = 0; i < 9; ++i) {
      // Nine marks 19 apart, from x 66 to x 218, hanging from y 32 and alternately 6 and 10 high.
      cairo_rectangle(cr, 66 + i * 19, 32, 2, 6 + (i % 2) * 4);
      cairo_fill(cr);
    }
  });
  paintTwice(out, "images/common/loading_bar", 40, 8, [](Canvas &c) {
    // Placed at y 12 the bar covers 12 to 20, leaving 2 points of the track free above and below.
    // Radius 4 is half its height, so the ends are round.
    c.roundedRect(0, 0, 40, 8, 4);
    cairo_pattern_t *p = cairo_pattern_create_linear(0, 0, 40, 0);
    cairo_pattern_add_color_stop_rgba(p, 0, 0.25, 0.65, 1.0, 0.2);
    cairo_pattern_add_color_stop_rgba(p, 0.5, 0.45, 0.85, 1.0, 1.0);
    cairo_pattern_add_color_stop_rgba(p, 1, 0.25, 0.65, 1.0, 0.2);
    cairo_set_source(c.cr(), p);
    cairo_fill(c.cr());
    // The context holds its own reference to the pattern, so this drops only the one made here.
    cairo_pattern_destroy(p);
  });
  paintTwice(out, "images/common/loading_cancel", 22, 22, [](Canvas &c) {
    cairo_t *cr = c.cr();
    c.circle(11, 11, 10);
    c.color(hex("c8cfd9"));
    cairo_fill(cr);
    c.color(hex("1b212b"));
    cairo_set_line_width(cr, 2.4);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_move_to(cr, 7, 7);
    cairo_line_to(cr, 15, 15);
    // Starts a second line in the same path, so one stroke draws both arms of the cross.
    cairo_move_to(cr, 15, 7);
    cairo_line_to(cr, 7, 15);
    cairo_stroke(cr);
  });
  paintTwice(out, "images/common/img_nowPlaying", 256, 256, [](Canvas &c) {
    cairo_t *cr = c.cr();
    c.radialGradient(128, 110, 10, 180, hex("3d6fa8"), hex("0f1b2b"));
    cairo_rectangle(cr, 0, 0, 256, 256);
    cairo_fill(cr);
    // a radio: body, speaker, dial and antenna
    c.roundedRect(40, 96, 176, 112, 16);
    c.color(hex("e9edf2"));
    cairo_fill(cr);
    c.circle(92, 152, 34);
    c.color(hex("2b3442"));
    cairo_fill(cr);
    c.color(hex("6b7a90"));
    for (int ring = 1; ring <= 3; ++ring) {
      // Radii 8.5, 17 and 25.5, all inside the speaker's 34.
      c.circle(92, 152, 34.0 * ring / 4);
      cairo_set_line_width(cr, 2);
      cairo_stroke(cr);
    }
    c.roundedRect(140, 124, 56, 18, 4);
    c.color(hex("f2b544"));
    cairo_fill(cr);
    c.circle(168, 178, 12);
    c.color(hex("2b3442"));
    cairo_fill(cr);
    cairo_set_line_width(cr, 5);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    c.color(hex("e9edf2"));
    cairo_move_to(cr, 150, 96);
    cairo_line_to(cr, 190, 40);
    cairo_stroke(cr);
  });
}
