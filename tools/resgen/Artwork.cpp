/*
 * Draws the pictures of a radio alarm clock app with cairo and collects them in memory as named
 * PNG or JPEG files. parseLayout turns a theme's tab-separated text into lines of uid, frame and
 * image path, and drawThemePictures picks a painter for each image by its uid. Pictures that
 * belong to no theme come from drawBundlePictures. Painters work in points on a Canvas and are run
 * once for each scale, so one drawing yields the plain and the @2x file. drawThemePreview pastes
 * finished @2x pictures together, so the theme's pictures must be drawn before it is called.
 */
#include "Artwork.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <sstream>
#include <stdexcept>

namespace {

// ---------------------------------------------------------------------------------------------
// Colours

struct Palette {
  // The initialisers in paletteFor are positional, so a colour added or moved here has to be added
  // or moved in both lists there.
  Rgba backTop, backBottom;    // background gradient
  Rgba plate, plateEdge;       // raised plates and sockets
  Rgba face, faceEdge;         // dial and display panels
  Rgba accent, accentLight;    // amber (theme one) or cyan (theme two) highlights
  Rgba ink, inkDim;            // light markings and muted icons
  Rgba card, cardLow, cardInk; // flip cards
};

// Any id other than "theme_02" gets the colours of theme one, an unknown id included; nothing is
// reported.
Palette paletteFor(const std::string &themeId) {
  if (themeId == "theme_02")
    return {hex("10161e"), hex("1c2a38"), hex("223142"), hex("0a0f15"), hex("0d141b"),
            hex("3c5670"), hex("3fb6d8"), hex("8fe3f7"), hex("e4eef5"), hex("6f8aa3"),
            hex("2b3a4a"), hex("1a2430"), hex("f2f7fa")};
  return {hex("26221e"), hex("131110"), hex("37312b"), hex("0c0b0a"), hex("1b1816"),
          hex("8a6a45"), hex("ca7b2f"), hex("f0a850"), hex("ece0cc"), hex("7d7265"),
          hex("3a3430"), hex("221f1c"), hex("f4ead8")};
}

// Works on a copy and replaces the alpha instead of multiplying it, so the colour's former
// transparency is lost.
Rgba withAlpha(Rgba c, double a) {
  c.a = a;
  return c;
}

// ---------------------------------------------------------------------------------------------
// Shared shapes

void fillPath(Canvas &c, const Rgba &colour) {
  // cairo_fill consumes the path. That is why shapes that are both filled and outlined are built
  // twice throughout, once before each call. It also replaces the current source, so gradient
  // fills call cairo_fill directly.
  c.color(colour);
  cairo_fill(c.cr());
}

void strokePath(Canvas &c, const Rgba &colour, double width) {
  c.color(colour);
  cairo_set_line_width(c.cr(), width);
  cairo_stroke(c.cr());
}

// A round glass button outline: rim, faint sheen; the middle stays see-through.
void glassRing(Canvas &c, double w, double h, const Palette &p, bool lit, bool pressed) {
  // The radius stops 2 points short of the edge, so the outline, at most 2.5 wide and so reaching
  // 1.25 outwards, is not cut off.
  double cx = w / 2, cy = h / 2, r = std::fmin(w, h) / 2 - 2;
  cairo_t *cr = c.cr();
  // Lit wins over pressed: when both are set the glow is drawn and the dark fill is skipped.
  if (lit) {
    c.radialGradient(cx, cy, r * 0.2, r, withAlpha(p.accentLight, 0.35), withAlpha(p.accent, 0.05));
    c.circle(cx, cy, r);
    cairo_fill(cr);
  } else if (pressed) {
    c.circle(cx, cy, r);
    fillPath(c, {0, 0, 0, 0.25});
  }
  c.circle(cx, cy, r);
  strokePath(c, lit ? p.accentLight : withAlpha(p.faceEdge, 0.9), lit ? 2.5 : 2);
  c.circle(cx, cy, r - 2.5);
  strokePath(c, withAlpha(lit ? p.accent : p.plateEdge, 0.8), 1);
  // upper sheen
  cairo_save(cr);
  // The clip keeps the sheen inside the ring. It is undone by the restore below; without that,
  // whatever is drawn next on this canvas would be cut to the circle.
  c.circle(cx, cy, r - 3);
  cairo_clip(cr);
  c.verticalGradient(cy - r, cy, {1, 1, 1, 0.16}, {1, 1, 1, 0});
  cairo_rectangle(cr, 0, cy - r, w, r * 0.9);
  cairo_fill(cr);
  cairo_restore(cr);
}

void solidButton(Canvas &c, double w, double h, const Palette &p, bool pressed) {
  double cx = w / 2, cy = h / 2, r = std::fmin(w, h) / 2 - 2;
  // Pressing swaps the two ends of the gradient, so the light seems to fall from below and the
  // button looks pushed in.
  c.verticalGradient(cy - r, cy + r, pressed ? p.plateEdge : p.plate, pressed ? p.plate : p.plateEdge);
  c.circle(cx, cy, r);
  cairo_fill(c.cr());
  c.circle(cx, cy, r);
  strokePath(c, pressed ? p.accent : p.faceEdge, 1.5);
}

void gearIcon(Canvas &c, double cx, double cy, double r, const Rgba &colour) {
  cairo_t *cr = c.cr();
  const int teeth = 8;
  // Discards any leftover point, because cairo_arc draws a line from the current point to its
  // start and the gear would gain a stray edge.
  cairo_new_path(cr);
  for (int i = 0; i < teeth * 2; ++i) {
    double a0 = i * kPi / teeth, a1 = (i + 1) * kPi / teeth;
    // Sixteen arcs of equal angle alternate between the full radius and 78 percent of it. Cairo
    // joins each arc to the next with a straight line, and those lines form the flanks of the
    // eight teeth.
    double rr = (i % 2 == 0) ? r : r * 0.78;
    cairo_arc(cr, cx, cy, rr, a0, a1);
  }
  cairo_close_path(cr);
  c.circle(cx, cy, r * 0.38);
  // With the even-odd rule the inner circle becomes a hole. The rule stays set on the context, so
  // it is put back to winding afterwards for the shapes that follow.
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
  fillPath(c, colour);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
}

void antennaIcon(Canvas &c, double cx, double cy, double r, const Rgba &colour) {
  cairo_t *cr = c.cr();
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_move_to(cr, cx, cy - r * 0.2);
  cairo_line_to(cr, cx - r * 0.45, cy + r);
  cairo_move_to(cr, cx, cy - r * 0.2);
  cairo_line_to(cr, cx + r * 0.45, cy + r);
  cairo_move_to(cr, cx - r * 0.3, cy + r * 0.5);
  cairo_line_to(cr, cx + r * 0.3, cy + r * 0.5);
  strokePath(c, colour, r * 0.16);
  c.circle(cx, cy - r * 0.3, r * 0.16);
  fillPath(c, colour);
  // Two pairs of waves at 0.35 and 0.7 of r. With y growing downwards, negative angles lie above
  // the centre: the left arcs run from -153 to -108 degrees and the right ones mirror them from
  // -72 to -27. Stroking after each arc keeps cairo from joining them.
  for (int k = 1; k <= 2; ++k) {
    double rr = r * 0.35 * k;
    cairo_arc(cr, cx, cy - r * 0.3, rr, -kPi * 0.85, -kPi * 0.6);
    strokePath(c, colour, r * 0.12);
    cairo_arc(cr, cx, cy - r * 0.3, rr, -kPi * 0.4, -kPi * 0.15);
    strokePath(c, colour, r * 0.12);
  }
}

void bellIcon(Canvas &c, double cx, double cy, double r, const Rgba &colour) {
  cairo_t *cr = c.cr();
  cairo_new_path(cr);
  cairo_move_to(cr, cx - r * 0.75, cy + r * 0.5);
  // The outline runs up the left side, over the top and down the right. The offsets from cx are
  // mirrored, so a change on one side needs its counterpart on the other.
  cairo_curve_to(cr, cx - r * 0.55, cy + r * 0.3, cx - r * 0.6, cy - r * 0.2, cx - r * 0.5, cy - r * 0.45);
  cairo_curve_to(cr, cx - r * 0.35, cy - r * 0.85, cx + r * 0.35, cy - r * 0.85, cx + r * 0.5, cy - r * 0.45);
  cairo_curve_to(cr, cx + r * 0.6, cy - r * 0.2, cx + r * 0.55, cy + r * 0.3, cx + r * 0.75, cy + r * 0.5);
  cairo_close_path(cr);
  fillPath(c, colour);
  c.circle(cx, cy + r * 0.68, r * 0.16);
  fillPath(c, colour);
  c.circle(cx, cy - r * 0.88, r * 0.1);
  fillPath(c, colour);
}

void radioIcon(Canvas &c, double cx, double cy, double r, const Rgba &colour) {
  cairo_t *cr = c.cr();
  c.roundedRect(cx - r * 0.8, cy - r * 0.25, r * 1.6, r * 0.95, r * 0.15);
  fillPath(c, colour);
  c.circle(cx - r * 0.35, cy + r * 0.22, r * 0.24);
  fillPath(c, {0, 0, 0, 0.55});
  // The three lines lie 0.02, 0.20 and 0.38 of r below the centre and are gathered into one path,
  // so a single stroke draws them all.
  for (int i = 0; i < 3; ++i) {
    cairo_move_to(cr, cx + r * 0.1, cy + r * (0.02 + 0.18 * i));
    cairo_line_to(cr, cx + r * 0.65, cy + r * (0.02 + 0.18 * i));
  }
  strokePath(c, {0, 0, 0, 0.55}, r * 0.07);
  cairo_move_to(cr, cx - r * 0.5, cy - r * 0.25);
  cairo_line_to(cr, cx + r * 0.45, cy - r * 0.85);
  strokePath(c, colour, r * 0.1);
}

void moonIcon(Canvas &c, double cx, double cy, double r, const Rgba &colour) {
  cairo_t *cr = c.cr();
  // The crescent is a disc with a second disc erased from it. Erasing happens inside a group, so
  // it removes only the moon's own pixels; done straight on the canvas it would punch through the
  // background as well.
  cairo_push_group(cr);
  c.circle(cx, cy, r * 0.7);
  fillPath(c, colour);
  cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
  c.circle(cx + r * 0.35, cy - r * 0.25, r * 0.58);
  cairo_fill(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  cairo_pop_group_to_source(cr);
  cairo_paint(cr);
  c.centredText("z", cx + r * 0.55, cy - r * 0.55, r * 0.45, colour);
}

void powerIcon(Canvas &c, double cx, double cy, double r, const Rgba &colour) {
  cairo_t *cr = c.cr();
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  // The ring starts 0.6 radians past the top and ends 0.6 before it, leaving a gap of about 69
  // degrees for the upright bar.
  cairo_arc(cr, cx, cy, r * 0.6, -kPi / 2 + 0.6, 3 * kPi / 2 - 0.6);
  strokePath(c, colour, r * 0.16);
  cairo_move_to(cr, cx, cy - r * 0.8);
  cairo_line_to(cr, cx, cy - r * 0.1);
  strokePath(c, colour, r * 0.16);
}

void speakerIcon(Canvas &c, double cx, double cy, double r, const Rgba &colour) {
  cairo_t *cr = c.cr();
  cairo_move_to(cr, cx - r, cy - r * 0.35);
  cairo_line_to(cr, cx - r * 0.45, cy - r * 0.35);
  cairo_line_to(cr, cx + r * 0.1, cy - r * 0.85);
  cairo_line_to(cr, cx + r * 0.1, cy + r * 0.85);
  cairo_line_to(cr, cx - r * 0.45, cy + r * 0.35);
  cairo_line_to(cr, cx - r, cy + r * 0.35);
  cairo_close_path(cr);
  fillPath(c, colour);
  // The arc spans 45 degrees to either side of the rightward direction. The path is empty after
  // the fill above, so no line leads from the speaker to the wave.
  cairo_arc(cr, cx + r * 0.1, cy, r * 0.5, -kPi / 4, kPi / 4);
  strokePath(c, colour, r * 0.14);
  cairo_arc(cr, cx + r * 0.1, cy, r * 0.85, -kPi / 4, kPi / 4);
  strokePath(c, colour, r * 0.14);
}

void sunIcon(Canvas &c, double cx, double cy, double r, const Rgba &colour) {
  cairo_t *cr = c.cr();
  c.circle(cx, cy, r * 0.42);
  fillPath(c, colour);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  // Eight rays, 45 degrees apart, start at 0.62 of r, clear of the disc that ends at 0.42. They
  // share one path and one stroke.
  for (int i = 0; i < 8; ++i) {
    double a = i * kPi / 4;
    cairo_move_to(cr, cx + std::cos(a) * r * 0.62, cy + std::sin(a) * r * 0.62);
    cairo_line_to(cr, cx + std::cos(a) * r * 0.92, cy + std::sin(a) * r * 0.92);
  }
  strokePath(c, colour, r * 0.14);
}

// The dial under the analog clock's hands, centred on (cx, cy).
void dial(Canvas &c, double cx, double cy, double r, const Palette &p) {
  cairo_t *cr = c.cr();
  // bezel
  c.radialGradient(cx, cy - r * 0.3, r * 0.2, r * 1.1, p.plate, p.plateEdge);
  c.circle(cx, cy, r);
  cairo_fill(cr);
  c.circle(cx, cy, r);
  strokePath(c, p.faceEdge, 2);
  // face
  double fr = r * 0.9;
  // The face covers the inner 90 percent of the dial, and what stays visible of the first circle
  // is the bezel.
  c.radialGradient(cx, cy - fr * 0.4, fr * 0.1, fr * 1.2, withAlpha(p.plate, 1), p.face);
  c.circle(cx, cy, fr);
  cairo_fill(cr);
  c.circle(cx, cy, fr);
  strokePath(c, withAlpha(p.accent, 0.7), 1.2);
  // minute and hour marks
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  for (int i = 0; i < 60; ++i) {
    // Taking off a quarter turn puts mark 0 at the top, and since y grows downwards the marks run
    // clockwise: mark 15 is at angle 0, three o'clock. Every fifth mark is an hour mark, longer
    // and thicker.
    double a = i * kPi / 30 - kPi / 2;
    bool hour = i % 5 == 0;
    double r0 = fr * (hour ? 0.8 : 0.88), r1 = fr * 0.95;
    cairo_move_to(cr, cx + std::cos(a) * r0, cy + std::sin(a) * r0);
    cairo_line_to(cr, cx + std::cos(a) * r1, cy + std::sin(a) * r1);
    strokePath(c, hour ? p.ink : withAlpha(p.inkDim, 0.9), hour ? fr * 0.03 : fr * 0.012);
  }
  const char *numbers[] = {"12", "3", "6", "9"};
  for (int i = 0; i < 4; ++i) {
    double a = i * kPi / 2 - kPi / 2;
    c.centredText(numbers[i], cx + std::cos(a) * fr * 0.66, cy + std::sin(a) * fr * 0.66, fr * 0.16, p.ink);
  }
}

// A flip card: two halves with a seam in the middle and the text across both.
void flipCard(Canvas &c, const std::string &text, const Palette &p, double textScale = 0.62) {
  cairo_t *cr = c.cr();
  double w = c.width(), h = c.height(), rad = std::fmin(w, h) * 0.12;
  c.roundedRect(0.5, 0.5, w - 1, h - 1, rad);
  c.verticalGradient(0, h, p.card, p.cardLow);
  cairo_fill(cr);
  double size = h * textScale;
  // Shrinks the text a point at a time until it fits in 86 percent of the width, about 60 points
  // on a card 70 wide. It gives up once the size is 4 or less, so a very long text may still
  // overflow.
  while (size > 4 && c.textWidth(text, size) > w * 0.86)
    size -= 1;
  c.centredText(text, w / 2, h / 2, size, p.cardInk);
  // seam
  cairo_rectangle(cr, 0, h / 2 - std::fmax(0.5, h * 0.012), w, std::fmax(1, h * 0.024));
  // The seam is at least 1 point thick and stays centred on the middle: a card 28 high gets
  // exactly 1, one 160 high gets 3.84.
  fillPath(c, {0, 0, 0, 0.75});
  // darker lower half
  cairo_rectangle(cr, 0, h / 2, w, h / 2);
  c.verticalGradient(h / 2, h, {0, 0, 0, 0.08}, {0, 0, 0, 0.22});
  cairo_fill(cr);
  // The outline comes last, so that neither the seam nor the lower shade covers it.
  c.roundedRect(0.5, 0.5, w - 1, h - 1, rad);
  strokePath(c, {0, 0, 0, 0.6}, 1);
}

// Adds name.png and name@2x.png drawn by paint on a canvas of w x h points.
void addPicture(std::vector<Picture> &out, const std::string &base, double w, double h,
                const std::function<void(Canvas &)> &paint, bool normal = true, bool retina = true) {
  for (int scale : {1, 2}) {
    if ((scale == 1 && !normal) || (scale == 2 && !retina))
      continue;
    // The canvas is sized in points and scaled itself, so the painter never needs to know the
    // scale. It runs once for each file and has to draw the same thing both times. It has finished
    // when addPicture returns, which lets callers capture loop variables by reference.
    Canvas c(w, h, scale);
    paint(c);
    out.push_back({base + (scale == 2 ? "@2x.png" : ".png"), c.png()});
  }
}

// ---------------------------------------------------------------------------------------------
// Hands of the analog clock. Each points up; the hour and minute hands turn about the foot of
// their picture, the second hand about the point 80 percent down.

void handShape(Canvas &c, double w, double h, double baseWidth, double tipWidth) {
  // Builds the outline but neither fills nor strokes it; the caller decides that. Both control
  // points of the tip's curve lie at y = 0, so the rounded tip reaches up to 2 percent of the
  // height.
  cairo_t *cr = c.cr();
  double cx = w / 2;
  cairo_new_path(cr);
  cairo_move_to(cr, cx - baseWidth / 2, h);
  cairo_line_to(cr, cx - tipWidth / 2, h * 0.08);
  cairo_curve_to(cr, cx - tipWidth / 2, 0, cx + tipWidth / 2, 0, cx + tipWidth / 2, h * 0.08);
  cairo_line_to(cr, cx + baseWidth / 2, h);
  cairo_close_path(cr);
}

void drawHands(std::vector<Picture> &out) {
  const Palette p = paletteFor("theme_01");
  struct Hand {
    const char *name;
    double w, h, base, tip;
  } hands[] = {{"clock_hour", 14, 86, 10, 5}, {"clock_minute", 10, 128, 7, 3.5}};
  for (const Hand &hd : hands) {
    addPicture(out, std::string("images/analogclock/") + hd.name, hd.w, hd.h, [&](Canvas &c) {
      handShape(c, hd.w, hd.h, hd.base, hd.tip);
      c.verticalGradient(0, hd.h, p.ink, hex("c8bba4"));
      // Keeps the path after filling, so the outline can be stroked without building the hand
      // again.
      cairo_fill_preserve(c.cr());
      strokePath(c, {0, 0, 0, 0.45}, 0.8);
    });
    addPicture(out, std::string("images/analogclock/") + hd.name + "_shadow", hd.w, hd.h, [&](Canvas &c) {
      // Two narrower copies on top of each other make a soft shadow: the outer part has an alpha
      // of 0.28 and the middle, covered twice, about 0.42. The canvas matches the hand's, so both
      // can turn about the same point.
      handShape(c, hd.w, hd.h, hd.base * 0.8, hd.tip * 0.8);
      fillPath(c, {0, 0, 0, 0.28});
      handShape(c, hd.w, hd.h, hd.base * 0.5, hd.tip * 0.5);
      fillPath(c, {0, 0, 0, 0.2});
    });
  }
  // The pivot lies at 94.4 of the 118 points. A change to this share has to be matched wherever
  // the hand is turned.
  const double sw = 8, sh = 118, pivot = sh * 0.8;
  auto secondHand = [&](Canvas &c, const Rgba &colour, double widen) {
    cairo_t *cr = c.cr();
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_move_to(cr, sw / 2, 2);
    cairo_line_to(cr, sw / 2, sh - 3);
    strokePath(c, colour, 1.6 + widen);
    // The discs grow by half of widen because it is added to a radius, while the line takes all of
    // it as a width. The shadow is thereby half a point larger on each side of every part.
    c.circle(sw / 2, sh - 9, 3 + widen / 2);
    fillPath(c, colour);
    c.circle(sw / 2, pivot, 2.5 + widen / 2);
    fillPath(c, colour);
  };
  addPicture(out, "images/analogclock/clock_second", sw, sh, [&](Canvas &c) { secondHand(c, p.accent, 0); });
  addPicture(out, "images/analogclock/clock_second_shadow", sw, sh, [&](Canvas &c) {
    secondHand(c, {0, 0, 0, 0.3}, 1);
  });
  addPicture(out, "images/analogclock/clock_dot", 16, 16, [&](Canvas &c) {
    c.radialGradient(6, 6, 1, 9, p.accentLight, p.accent);
    c.circle(8, 8, 7);
    cairo_fill(c.cr());
    c.circle(8, 8, 7);
    strokePath(c, {0, 0, 0, 0.5}, 1);
    c.circle(8, 8, 2);
    fillPath(c, p.face);
  });
  for (const char *ampm : {"am", "pm"}) {
    std::string label = ampm[0] == 'a' ? "AM" : "PM";
    addPicture(out, std::string("images/analogclock/icon_") + ampm, 28, 14, [&](Canvas &c) {
      c.roundedRect(0.5, 0.5, 27, 13, 4);
      strokePath(c, withAlpha(p.accent, 0.8), 1);
      c.centredText(label, 14, 7, 9, p.accentLight);
    });
  }
}

// ---------------------------------------------------------------------------------------------
// Flip-card sets of the bundle

void drawFlipCalendar(std::vector<Picture> &out) {
  const Palette p = paletteFor("theme_01");
  const std::string dir = "images/flipclock/";
  for (int y = 2010; y <= 2020; ++y)
    addPicture(out, dir + "y_" + std::to_string(y), 70, 44,
               [&](Canvas &c) { flipCard(c, std::to_string(y), p, 0.5); });
  const char *months[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN", "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
  // File numbers start at 1 and the array at 0, so m_01 shows JAN. The weekdays below start at 0
  // in both.
  for (int m = 1; m <= 12; ++m)
    addPicture(out, dir + "m_" + twoDigits(m), 70, 44,
               [&](Canvas &c) { flipCard(c, months[m - 1], p, 0.48); });
  for (int d = 1; d <= 31; ++d)
    addPicture(out, dir + "d_" + twoDigits(d), 60, 44,
               [&](Canvas &c) { flipCard(c, twoDigits(d), p, 0.62); });
  const char *days[] = {"SUN", "MON", "TUE", "WED", "THU", "FRI", "SAT"};
  for (int w = 0; w < 7; ++w)
    addPicture(out, dir + "w_" + twoDigits(w), 60, 44, [&](Canvas &c) { flipCard(c, days[w], p, 0.42); });
  // w_01 is the size picture of the weekday card; w_00 to w_06 are the faces.
  addPicture(out, dir + "flip_dot", 10, 20, [&](Canvas &c) {
    c.circle(5, 6, 2.5);
    fillPath(c, p.accent);
    c.circle(5, 14, 2.5);
    fillPath(c, p.accent);
  });
}

void drawAlarmFlip(std::vector<Picture> &out) {
  const Palette p = paletteFor("theme_01");
  const std::string dir = "images/alarmflip/";
  for (int m = 0; m < 60; ++m)
    addPicture(out, dir + "m_" + twoDigits(m), 128, 96,
               [&](Canvas &c) { flipCard(c, twoDigits(m), p, 0.7); });
  for (const char *ampm : {"am", "pm"}) {
    std::string label = ampm[0] == 'a' ? "AM" : "PM";
    // Draws the letters alone, without a card behind them, unlike the minute pictures of the same
    // folder.
    addPicture(out, dir + ampm, 30, 16, [&](Canvas &c) { c.centredText(label, 15, 8, 12, p.accentLight); });
  }
}

void drawLaunchPicture(std::vector<Picture> &out) {
  const Palette p = paletteFor("theme_01");
  addPicture(out, "Default", 320, 480, [&](Canvas &c) {
    cairo_t *cr = c.cr();
    c.verticalGradient(0, 480, p.backTop, p.backBottom);
    cairo_paint(cr);
    dial(c, 160, 200, 92, p);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    // hands at seven o'clock
    double ha = 7 * kPi / 6 - kPi / 2, ma = -kPi / 2;
    cairo_move_to(cr, 160, 200);
    // Seven hours are 210 degrees from the top, or 120 after taking off the quarter turn. The hour
    // hand therefore ends 22 left of the centre and about 38 below it.
    cairo_line_to(cr, 160 + std::cos(ha) * 44, 200 + std::sin(ha) * 44);
    strokePath(c, p.ink, 6);
    cairo_move_to(cr, 160, 200);
    cairo_line_to(cr, 160 + std::cos(ma) * 66, 200 + std::sin(ma) * 66);
    strokePath(c, p.ink, 4);
    c.circle(160, 200, 6);
    fillPath(c, p.accent);
    c.centredText("Larkwave", 160, 346, 30, p.ink);
    c.centredText("radio alarm clock", 160, 378, 13, p.inkDim, false);
  });
}

// ---------------------------------------------------------------------------------------------
// Theme pictures, chosen by element uid

const LayoutLine *find(const std::vector<LayoutLine> &list, const std::string &uid) {
  // Gives the first line with this uid, or null when the layout lacks the element; callers use
  // null to leave that part out. The pointer leads into the list and is valid only while the list
  // is unchanged.
  for (const LayoutLine &l : list)
    if (l.uid == uid)
      return &l;
  return nullptr;
}

// Paints from back to front everything that does not move, taking positions from the other lines
// of the same layout. An element the layout does not name is left out, so one routine serves both
// themes and both orientations.
void themeBackground(Canvas &c, const std::string &themeId, bool landscape,
                     const std::vector<LayoutLine> &list, const Palette &p) {
  cairo_t *cr = c.cr();
  double w = c.width(), h = c.height();
  c.verticalGradient(0, h, p.backTop, p.backBottom);
  cairo_paint(cr);
  c.radialGradient(w / 2, h * 0.4, 10, std::fmax(w, h) * 0.75, {1, 1, 1, 0.05}, {0, 0, 0, 0.35});
  cairo_paint(cr);
  // fine horizontal grain
  for (double y = 0; y < h; y += 3) {
    // The rows are gathered into one path and filled together after the loop.
    cairo_rectangle(cr, 0, y, w, 1);
  }
  fillPath(c, {1, 1, 1, 0.012});

  if (const LayoutLine *a = find(list, "analog_clock")) {
    // The dial is shifted 3 left and 2 down from the middle of the frame. The painter for
    // "analog_clock" and the hands in drawThemePreview use the same shift, so the three must
    // change together.
    double cx = a->x + a->width / 2 - 3, cy = a->y + a->height / 2 + 2;
    dial(c, cx, cy, std::fmin(a->width, a->height) / 2 - 2, p);
  }
  if (const LayoutLine *f = find(list, "flip_clock")) {
    // the plate the flip cards sit on
    c.roundedRect(f->x + 4, f->y, f->width - 8, f->height, 8);
    c.verticalGradient(f->y, f->y + f->height, withAlpha(p.plateEdge, 0.9), withAlpha(p.plate, 0.7));
    cairo_fill(cr);
    c.roundedRect(f->x + 4, f->y, f->width - 8, f->height, 8);
    strokePath(c, withAlpha(p.faceEdge, 0.5), 1);
  }
  // grooves of the vertical sliders of theme one, with their icons
  for (const char *uid : {"slide_volume", "slide_bright"}) {
    const LayoutLine *s = find(list, uid);
    if (!s || themeId != "theme_01" || landscape)
      continue;
    double gx = s->x + s->width / 2;
    // The groove is 133 long whatever height the layout gives. The icon is placed 146 below the
    // slider's top, just past the groove's end.
    c.roundedRect(gx - 3, s->y, 6, 133, 3);
    fillPath(c, {0, 0, 0, 0.55});
    c.roundedRect(gx - 3, s->y, 6, 133, 3);
    strokePath(c, withAlpha(p.faceEdge, 0.6), 1);
    if (std::string(uid) == "slide_volume")
      speakerIcon(c, gx, s->y + 146, 7, p.inkDim);
    else
      sunIcon(c, gx, s->y + 146, 8, p.inkDim);
  }
  // icons under the see-through alarm, radio and sleep buttons
  struct Icon {
    const char *uid;
    void (*draw)(Canvas &, double, double, double, const Rgba &);
  } icons[] = {{"btn_alarm", bellIcon}, {"btn_radio", radioIcon}, {"btn_sleep", moonIcon}};
  for (const Icon &icon : icons) {
    const LayoutLine *b = find(list, icon.uid);
    if (!b)
      continue;
    // The plate has the same centre and radius as the ring that glassRing draws for the button, so
    // the two line up when the button lies over the background.
    double cx = b->x + b->width / 2, cy = b->y + b->height / 2, r = std::fmin(b->width, b->height) / 2 - 2;
    c.circle(cx, cy, r);
    c.verticalGradient(cy - r, cy + r, p.plateEdge, p.plate);
    cairo_fill(cr);
    icon.draw(c, cx, cy, r * 0.5, p.ink);
  }
  // the panel behind the landscape station and title buttons
  if (landscape) {
    const LayoutLine *st = find(list, "btn_station");
    const LayoutLine *bar = find(list, "text_background");
    // The panel needs both elements, as its corners are computed from them. The title button is
    // optional and can only widen it.
    if (st && bar) {
      double x0 = std::fmin(st->x, bar->x) - 8, y0 = st->y - 10;
      double x1 = std::fmax(bar->x + bar->width, st->x + st->width) + 8, y1 = bar->y + bar->height + 10;
      if (const LayoutLine *t = find(list, "btn_title"))
        x1 = std::fmax(x1, t->x + t->width + 8);
      c.roundedRect(x0, y0, x1 - x0, y1 - y0, 10);
      fillPath(c, withAlpha(p.plateEdge, 0.6));
      c.roundedRect(x0, y0, x1 - x0, y1 - y0, 10);
      strokePath(c, withAlpha(p.faceEdge, 0.5), 1);
      // The name is left out when there is a flip clock in this layout. Otherwise it stands 24
      // points above the panel.
      if (!find(list, "flip_clock"))
        c.centredText("LARKWAVE", (x0 + x1) / 2, y0 - 24, 14, withAlpha(p.ink, 0.55));
    }
  } else if (find(list, "btn_setting")) {
    c.centredText("LARKWAVE", w / 2, 30, 14, withAlpha(p.ink, 0.55));
  }
}

// The bar's frame sits on top of the moving text, so its middle stays clear.
void barFrame(Canvas &c, const Palette &p) {
  cairo_t *cr = c.cr();
  double w = c.width(), h = c.height();
  c.roundedRect(1, 1, w - 2, h - 2, h / 2 - 1);
  strokePath(c, p.faceEdge, 2);
  cairo_save(cr);
  c.roundedRect(2, 2, w - 4, h - 4, h / 2 - 2);
  cairo_clip(cr);
  c.verticalGradient(0, h / 2, {1, 1, 1, 0.14}, {1, 1, 1, 0.02});
  cairo_rectangle(cr, 0, 0, w, h / 2);
  cairo_fill(cr);
  cairo_restore(cr);
  // fade the text out at both ends
  cairo_pattern_t *fade = cairo_pattern_create_linear(0, 0, w, 0);
  Rgba f = p.face;
  // Both ends go from solid to clear over 14 points; on a bar 260 wide the middle is clear from 14
  // to 246. The clear stops keep the panel's colour and change only the alpha, so the fade does
  // not shift in hue.
  cairo_pattern_add_color_stop_rgba(fade, 0, f.r, f.g, f.b, 1);
  cairo_pattern_add_color_stop_rgba(fade, 14 / w, f.r, f.g, f.b, 0);
  cairo_pattern_add_color_stop_rgba(fade, 1 - 14 / w, f.r, f.g, f.b, 0);
  cairo_pattern_add_color_stop_rgba(fade, 1, f.r, f.g, f.b, 1);
  c.roundedRect(2, 2, w - 4, h - 4, h / 2 - 2);
  cairo_set_source(cr, fade);
  cairo_fill(cr);
  // The context holds its own reference to the pattern, so this gives up just the one from
  // creation.
  cairo_pattern_destroy(fade);
}

// The panel under the bar's text; in portrait a mark shows which of the two halves is chosen.
void barPanel(Canvas &c, const Palette &p, int markedHalf) {
  cairo_t *cr = c.cr();
  double w = c.width(), h = c.height();
  c.roundedRect(1, 1, w - 2, h - 2, h / 2 - 1);
  c.verticalGradient(0, h, p.face, p.plateEdge);
  cairo_fill(cr);
  // A negative value means no mark, as used in landscape. Otherwise the mark is inset 6 points in
  // its half: 16 to 124 for the station, 136 to 244 for the title.
  if (markedHalf >= 0) {
    // the bar's own buttons lie at x 10-130 (station) and 130-250 (song title)
    double x0 = markedHalf == 0 ? 16 : 136;
    c.roundedRect(x0, h - 4, 108, 2, 1);
    fillPath(c, withAlpha(p.accent, 0.9));
  }
}

void pillButton(Canvas &c, const std::string &label, const Palette &p, bool selected) {
  cairo_t *cr = c.cr();
  double w = c.width(), h = c.height();
  c.roundedRect(1, 1, w - 2, h - 2, h / 2 - 1);
  if (selected)
    c.verticalGradient(0, h, p.accentLight, p.accent);
  else
    c.verticalGradient(0, h, p.plate, p.plateEdge);
  cairo_fill(cr);
  c.roundedRect(1, 1, w - 2, h - 2, h / 2 - 1);
  strokePath(c, selected ? p.accentLight : p.faceEdge, 1.2);
  c.centredText(label, w / 2, h / 2, h * 0.36, selected ? p.face : p.ink);
}

void knob(Canvas &c, const Palette &p) {
  double w = c.width(), h = c.height(), r = std::fmin(w, h) / 2 - 1;
  // The gradient's centre is moved up and to the left of the knob's, which gives it a highlight
  // and a rounded look.
  c.radialGradient(w / 2 - r * 0.3, h / 2 - r * 0.3, 1, r * 1.4, p.ink, p.inkDim);
  c.circle(w / 2, h / 2, r);
  cairo_fill(c.cr());
  c.circle(w / 2, h / 2, r);
  strokePath(c, {0, 0, 0, 0.5}, 1);
  c.circle(w / 2, h / 2, r * 0.3);
  fillPath(c, p.accent);
}

void track(Canvas &c, const Palette &p) {
  double w = c.width(), h = c.height();
  // The longer side sets the direction, and a square counts as horizontal. The bar is 6 points
  // thick either way.
  bool across = w >= h;
  double t = 6;
  if (across)
    c.roundedRect(2, h / 2 - t / 2, w - 4, t, t / 2);
  else
    c.roundedRect(w / 2 - t / 2, 2, t, h - 4, t / 2);
  fillPath(c, {0, 0, 0, 0.55});
  if (across)
    c.roundedRect(2, h / 2 - t / 2, w - 4, t, t / 2);
  else
    c.roundedRect(w / 2 - t / 2, 2, t, h - 4, t / 2);
  strokePath(c, withAlpha(p.accent, 0.6), 1);
}

void lightDot(Canvas &c, const Palette &p) {
  double w = c.width(), h = c.height(), r = std::fmin(w, h) / 2;
  // The glow reaches zero alpha exactly at the circle's edge, so no rim shows.
  c.radialGradient(w / 2, h / 2, 0, r, p.accentLight, withAlpha(p.accent, 0));
  c.circle(w / 2, h / 2, r);
  cairo_fill(c.cr());
  c.circle(w / 2, h / 2, r * 0.4);
  fillPath(c, p.accentLight);
}

// The fallback for an element that drawThemePictures has no painter for, so an unfamiliar uid
// still gets a visible picture of the right size.
void genericPlate(Canvas &c, const Palette &p) {
  c.roundedRect(1, 1, c.width() - 2, c.height() - 2, 6);
  fillPath(c, withAlpha(p.plate, 0.8));
  c.roundedRect(1, 1, c.width() - 2, c.height() - 2, 6);
  strokePath(c, p.faceEdge, 1);
}

bool hasExtension(const std::string &path) {
  size_t slash = path.rfind('/');
  size_t dot = path.rfind('.');
  // The dot must come after the last slash, so a dot in a folder name does not count: "a.b/c" has
  // no extension. drawThemePictures takes such a path for a folder of flip cards.
  return dot != std::string::npos && (slash == std::string::npos || dot > slash);
}

std::string withoutPng(const std::string &path) {
  // The comparison is case-sensitive, and a bare ".png" is rejected as well because no name would
  // be left. The exception ends the whole drawing run unless a caller catches it.
  if (path.size() > 4 && path.compare(path.size() - 4, 4, ".png") == 0)
    return path.substr(0, path.size() - 4);
  throw std::runtime_error("theme pictures are PNG files: " + path);
}

// A folder of flip-card pictures named by "flip_clock": weekday cards in portrait (the size
// picture is day_fri), hour and minute cards with AM and PM labels in landscape.
void flipFolder(std::vector<Picture> &out, const std::string &folder, bool landscape, const Palette &p) {
  if (!landscape) {
    const char *names[] = {"sun", "mon", "tue", "wed", "thu", "fri", "sat"};
    for (const char *d : names) {
      std::string label(d);
      for (char &ch : label)
        ch = char(ch - 'a' + 'A');
      addPicture(out, folder + "/day_" + d, 100, 28, [&](Canvas &c) { flipCard(c, label, p, 0.6); });
    }
    // Portrait folders hold the seven weekday cards and nothing else; the minute and AM/PM
    // pictures below are for landscape.
    return;
  }
  for (int m = 0; m < 60; ++m)
    addPicture(out, folder + "/m_" + twoDigits(m), 170, 160,
               [&](Canvas &c) { flipCard(c, twoDigits(m), p, 0.7); });
  for (const char *ampm : {"am", "pm"}) {
    std::string label = ampm[0] == 'a' ? "AM" : "PM";
    addPicture(out, folder + "/" + ampm, 40, 20,
               [&](Canvas &c) { c.centredText(label, 20, 10, 15, p.accentLight); });
  }
}

} // namespace

// Pads to at least two digits and never cuts: 7 gives "07" and 123 gives "123".
std::string twoDigits(int n) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d", n);
  return buf;
}

// Reads one element from each line and throws at the first bad one, with what and the line number
// in the message. An empty text gives an empty list, but a blank line between others has too few
// fields and is an error.
std::vector<LayoutLine> parseLayout(const std::string &textIn, const std::string &what) {
  std::string text = textIn;
  if (!text.empty() && text.back() == '\n')
    text.pop_back();
  if (text.find('\r') != std::string::npos)
    throw std::runtime_error(what + ": lines must end with LF only");
  std::vector<LayoutLine> lines;
  std::istringstream in(text);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    auto bad = [&](const std::string &why) {
      return std::runtime_error(what + ":" + std::to_string(number) + ": " + why);
    };
    std::vector<std::string> fields;
    size_t start = 0;
    // Splits at every tab and keeps empty fields, so two tabs in a row give an empty one. The
    // piece after the last tab, or the whole line if there is none, is added before the loop ends.
    for (;;) {
      size_t tab = line.find('\t', start);
      fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
      if (tab == std::string::npos)
        break;
      start = tab + 1;
    }
    if (fields.size() < 3)
      throw bad("needs uid, frame and image, separated by TAB");
    LayoutLine l;
    l.uid = fields[0];
    // The image is the last field and not the third, so a line may carry further columns in
    // between; they are ignored.
    l.image = fields.back();
    double v[4];
    char extra;
    // The final %c catches anything after the fourth number: "1 2 3 4x" and "1 2 3 4 " both
    // convert five items and are rejected. Double spaces need their own test because %lf skips any
    // white space before a number.
    if (std::sscanf(fields[1].c_str(), "%lf %lf %lf %lf%c", &v[0], &v[1], &v[2], &v[3], &extra) != 4 ||
        fields[1].find("  ") != std::string::npos)
      throw bad("frame must be four numbers separated by single spaces");
    l.x = v[0], l.y = v[1], l.width = v[2], l.height = v[3];
    // The path has to be relative and may not contain two dots in a row, so that it cannot lead
    // out of the folder it is placed in. The emptiness test must come before the look at the first
    // character.
    if (l.uid.empty() || l.image.empty() || l.image[0] == '/' || l.image.find("..") != std::string::npos)
      throw bad("empty uid or unsafe image path");
    lines.push_back(l);
  }
  return lines;
}

void drawBundlePictures(std::vector<Picture> &out) {
  drawLaunchPicture(out);
  drawHands(out);
  drawFlipCalendar(out);
  drawAlarmFlip(out);
  // the see-through track of the main screen's vertical sliders
  Canvas clear(1, 1, 1);
  // Nothing is painted on this canvas of a single point, and no @2x twin is made.
  out.push_back({"images/common/transparent.png", clear.png()});
}

void drawThemePictures(const std::string &themeId, bool landscape, const std::vector<LayoutLine> &list,
                       std::vector<Picture> &out) {
  const Palette p = paletteFor(themeId);
  std::vector<std::string> done;
  for (const LayoutLine &l : list) {
    // An image shared by several lines is drawn once. The first of them decides its size and,
    // through its uid, its painter; later lines with the same image have no effect.
    bool seen = false;
    for (const std::string &d : done)
      seen = seen || d == l.image;
    if (seen)
      continue;
    done.push_back(l.image);
    if (!hasExtension(l.image)) {
      flipFolder(out, l.image, landscape, p);
      continue;
    }
    const std::string &u = l.uid;
    std::function<void(Canvas &)> paint;
    // The painters capture by reference, which works because addPicture runs them before this pass
    // of the loop ends. Values computed inside a capture list are copied instead.
    if (u == "background")
      paint = [&](Canvas &c) { themeBackground(c, themeId, landscape, list, p); };
    else if (u == "analog_clock")
      paint = [&](Canvas &c) {
        dial(c, c.width() / 2 - 3, c.height() / 2 + 2, std::fmin(c.width(), c.height()) / 2 - 2, p);
      };
    else if (u == "btn_setting")
      paint = [&](Canvas &c) {
        solidButton(c, c.width(), c.height(), p, false);
        gearIcon(c, c.width() / 2, c.height() / 2, std::fmin(c.width(), c.height()) * 0.3, p.ink);
      };
    else if (u == "btn_channel")
      paint = [&](Canvas &c) {
        solidButton(c, c.width(), c.height(), p, false);
        antennaIcon(c, c.width() / 2, c.height() / 2, std::fmin(c.width(), c.height()) * 0.3, p.ink);
      };
    else if (u == "btn_alarm" || u == "btn_radio" || u == "btn_sleep")
      paint = [&](Canvas &c) { glassRing(c, c.width(), c.height(), p, false, false); };
    else if (u == "btn_alarm_on")
      paint = [&](Canvas &c) { glassRing(c, c.width(), c.height(), p, true, false); };
    else if (u == "img_alarm_on" || u == "img_radio_on" || u == "img_sleep_on")
      paint = [&](Canvas &c) { lightDot(c, p); };
    else if (u == "btn_power" || u == "btn_power_on")
      // "btn_power_on" is the resting picture, "btn_power" the pressed one
      paint = [&, pressed = u == "btn_power"](Canvas &c) {
        // The flag swaps the button's shading and rim, and lights the icon with the accent colour.
        solidButton(c, c.width(), c.height(), p, pressed);
        powerIcon(c, c.width() / 2, c.height() / 2, std::fmin(c.width(), c.height()) * 0.3,
                  pressed ? p.accentLight : p.ink);
      };
    else if (u == "slide_volume" || u == "slide_bright")
      paint = [&](Canvas &c) { knob(c, p); };
    else if (u == "slide_brightbar")
      paint = [&](Canvas &c) { track(c, p); };
    else if (u == "text_background")
      paint = [&](Canvas &c) { barFrame(c, p); };
    else if (u == "text_channel" || u == "text_title")
      paint = [&, half = landscape ? -1 : (u == "text_channel" ? 0 : 1)](Canvas &c) { barPanel(c, p, half); };
    else if (u == "btn_station" || u == "btn_station_on")
      paint = [&, on = u == "btn_station_on"](Canvas &c) { pillButton(c, "STATION", p, on); };
    else if (u == "btn_title" || u == "btn_title_on")
      paint = [&, on = u == "btn_title_on"](Canvas &c) { pillButton(c, "TITLE", p, on); };
    else
      paint = [&](Canvas &c) { genericPlate(c, p); };
    // A slider thumb is square whatever the slider's frame (theme two gives the slider's frame).
    bool thumb = u == "slide_volume" || u == "slide_bright";
    // A slider frame of 30 x 133 thus gives a thumb of 30 x 30.
    double side = std::fmin(l.width, l.height);
    addPicture(out, withoutPng(l.image), thumb ? side : l.width, thumb ? side : l.height, paint);
  }
}

namespace {

cairo_status_t readBytes(void *closure, unsigned char *data, unsigned int length) {
  auto *cursor = static_cast<std::pair<const Bytes *, size_t> *>(closure);
  // Cairo expects exactly the requested number of bytes or an error, so a request past the end
  // copies nothing and reports failure instead of giving a short read.
  if (cursor->second + length > cursor->first->size())
    return CAIRO_STATUS_READ_ERROR;
  std::copy_n(cursor->first->data() + cursor->second, length, data);
  cursor->second += length;
  return CAIRO_STATUS_SUCCESS;
}

const Picture *pictureAt(const std::vector<Picture> &pictures, const std::string &path) {
  for (const Picture &pic : pictures)
    if (pic.path == path)
      return &pic;
  return nullptr;
}

} // namespace

// Composes a small portrait screen from pictures made earlier, then draws the clock hands and
// cards on top, as those are not part of the background. The pictures passed in are searched by
// path and not changed.
void drawThemePreview(const std::string &themeId, const std::vector<LayoutLine> &portrait,
                      const std::vector<Picture> &pictures, double width, const std::string &base,
                      std::vector<Picture> &out) {
  const Palette p = paletteFor(themeId);
  const double screenW = 320, screenH = 480, k = width / screenW;
  addPicture(out, base, width, screenH * k, [&](Canvas &c) {
    cairo_t *cr = c.cr();
    // From here on everything is given in the 320 x 480 coordinates of the layout. A width of 160
    // makes k one half and the preview 160 x 240.
    cairo_scale(cr, k, k);
    for (const LayoutLine &l : portrait) {
      // pressed, lit and selected pictures are not what a resting screen shows
      // (the power button rests on "btn_power_on" and shows "btn_power" while pressed)
      bool on = l.uid.size() > 3 && l.uid.compare(l.uid.size() - 3, 3, "_on") == 0;
      if ((on && l.uid != "btn_power_on") || l.uid == "btn_power")
        continue;
      // Folders have no single picture to paste; their cards are drawn further down. Leaving out
      // "text_title" means the panel shown is the one with the station half marked.
      if (l.uid == "text_title" || !hasExtension(l.image))
        continue;
      // Cuts the last four characters, the ".png" that drawThemePictures insists on, and takes the
      // @2x version for its finer detail. A picture that is not in the list is skipped without an
      // error.
      const Picture *pic = pictureAt(pictures, l.image.substr(0, l.image.size() - 4) + "@2x.png");
      if (!pic)
        continue;
      // A fresh cursor for each picture starts reading at byte 0. Cairo reads the whole stream
      // during the call, so the cursor need not outlive it.
      std::pair<const Bytes *, size_t> cursor{&pic->png, 0};
      cairo_surface_t *img = cairo_image_surface_create_from_png_stream(readBytes, &cursor);
      if (cairo_surface_status(img) == CAIRO_STATUS_SUCCESS) {
        cairo_save(cr);
        cairo_translate(cr, l.x, l.y);
        // The picture has two pixels for each point, so halving it restores its size in layout
        // points.
        cairo_scale(cr, 0.5, 0.5);
        cairo_set_source_surface(cr, img, 0, 0);
        cairo_paint(cr);
        cairo_restore(cr);
      }
      // Runs after a failed decode too, since cairo then returns an error surface rather than
      // null.
      cairo_surface_destroy(img);
    }
    // cards: the flip calendar beside the analog clock, or the flip clock at ten past ten
    auto card = [&](double x, double y, double w, double h, const std::string &text, double textScale) {
      // The card is drawn on a canvas of its own, because flipCard fills the canvas it is given,
      // and is then placed at half scale like the pasted pictures.
      Canvas face(w, h, 2);
      flipCard(face, text, p, textScale);
      cairo_save(cr);
      cairo_translate(cr, x, y);
      cairo_scale(cr, 0.5, 0.5);
      cairo_set_source_surface(cr, cairo_get_target(face.cr()), 0, 0);
      cairo_paint(cr);
      cairo_restore(cr);
    };
    const LayoutLine *flip = find(portrait, "flip_clock");
    // A layout with both elements gets the calendar cards beside an analog clock with hands. With
    // the flip clock alone, the cards show the weekday and the time instead.
    if (const LayoutLine *a = find(portrait, "analog_clock")) {
      if (flip) {
        card(flip->x + 11, flip->y + 4, 70, 44, "2012", 0.5);
        card(flip->x + 100, flip->y + 4, 70, 44, "JAN", 0.48);
        card(flip->x + 180, flip->y + 4, 60, 44, "01", 0.62);
        card(flip->x + 245, flip->y + 4, 60, 44, "SUN", 0.42);
      }
      double cx = a->x + a->width / 2 - 3, cy = a->y + a->height / 2 + 2,
             r = std::fmin(a->width, a->height) / 2;
      cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
      // Ten past ten: the hour hand is at 300 degrees plus 5 for the ten minutes, the minute hand
      // at 60, each less the quarter turn that puts zero at the top.
      double hour = 10 * kPi / 6 + kPi / 36 - kPi / 2, minute = 2 * kPi / 6 - kPi / 2;
      cairo_move_to(cr, cx, cy);
      cairo_line_to(cr, cx + std::cos(hour) * r * 0.45, cy + std::sin(hour) * r * 0.45);
      strokePath(c, p.ink, 7);
      cairo_move_to(cr, cx, cy);
      cairo_line_to(cr, cx + std::cos(minute) * r * 0.68, cy + std::sin(minute) * r * 0.68);
      strokePath(c, p.ink, 5);
      c.circle(cx, cy, 7);
      fillPath(c, p.accent);
    } else if (flip) {
      card(flip->x + 22, flip->y + 21, 100, 28, "SUN", 0.6);
      card(flip->x + 21, flip->y + 55, 128, 96, "10", 0.7);
      card(flip->x + 171, flip->y + 55, 128, 96, "10", 0.7);
    }
  });
}

// Does what addPicture does with both scales, but stands outside the unnamed namespace so that
// other source files can call it.
void paintTwice(std::vector<Picture> &out, const std::string &base, double w, double h,
                const std::function<void(Canvas &)> &paint) {
  for (int scale : {1, 2}) {
    Canvas c(w, h, scale);
    paint(c);
    out.push_back({base + (scale == 2 ? "@2x.png" : ".png"), c.png()});
  }
}

void paintTwiceJpeg(std::vector<Picture> &out, const std::string &base, double w, double h,
                    const std::function<void(Canvas &)> &paint) {
  for (int scale : {1, 2}) {
    Canvas c(w, h, scale);
    // JPEG has no transparency, so the canvas starts out opaque black. Whatever paint leaves
    // uncovered or half clear then has a defined colour behind it.
    cairo_set_source_rgb(c.cr(), 0, 0, 0);
    cairo_paint(c.cr());
    paint(c);
    out.push_back({base + (scale == 2 ? "@2x.jpg" : ".jpg"), c.jpeg(90)});
  }
}
