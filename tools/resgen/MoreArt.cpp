#include "MoreArt.h"

#include "SettingsArt.h"

#include <cmath>
#include <string>
#include <tuple>

namespace {

const Rgba kMoreInk = hex("f2f4f7"), kWarm = hex("f0b45a"), kWarmDeep = hex("a8661e");

void stroke(cairo_t *cr, double width = 2) {
  cairo_set_line_width(cr, width);
  cairo_stroke(cr);
}

// A button plate: a rounded gradient with a rim and an upper sheen; the title is the button's.
void buttonPlate(Canvas &c, const Rgba &top, const Rgba &bottom, const Rgba &rim) {
  cairo_t *cr = c.cr();
  double w = c.width(), h = c.height();
  c.roundedRect(0.5, 0.5, w - 1, h - 1, h * 0.3);
  c.verticalGradient(0, h, top, bottom);
  cairo_fill_preserve(cr);
  c.color(rim);
  stroke(cr, 1);
  c.roundedRect(3, 2, w - 6, h * 0.45, h * 0.25);
  c.verticalGradient(2, 2 + h * 0.45, {1, 1, 1, 0.18}, {1, 1, 1, 0});
  cairo_fill(cr);
}

// A dark gradient page with fine lines, for full-screen backgrounds.
void darkPage(Canvas &c, const char *top, const char *bottom) {
  cairo_t *cr = c.cr();
  c.fillVerticalGradient(0, 0, c.width(), c.height(), hex(top), hex(bottom));
  c.color({1, 1, 1, 0.03});
  for (double y = 0; y < c.height(); y += 5) {
    cairo_rectangle(cr, 0, y, c.width(), 1);
    cairo_fill(cr);
  }
}

// A preview page of the second theme: its screen with the flip clock, and a caption.
void themePage(Canvas &c, const std::string &time, const std::string &caption) {
  cairo_t *cr = c.cr();
  double w = c.width(), h = c.height();
  c.roundedRect(1, 1, w - 2, h - 2, 12);
  c.verticalGradient(0, h, hex("13233a"), hex("05080d"));
  cairo_fill_preserve(cr);
  c.color(hex("4a6f9a"));
  stroke(cr, 2);
  double cardW = (w - 50) / 2, cardH = 110, y = 90;
  for (int i = 0; i < 2; ++i) {
    double x = 18 + i * (cardW + 14);
    c.roundedRect(x, y, cardW, cardH, 10);
    c.verticalGradient(y, y + cardH, hex("2c4b70"), hex("101c2b"));
    cairo_fill(cr);
    c.color({0, 0, 0, 0.6});
    cairo_rectangle(cr, x, y + cardH / 2 - 1, cardW, 2);
    cairo_fill(cr);
    c.centredText(time.substr(i * 3, 2), x + cardW / 2, y + cardH / 2, 64, hex("dbe9ff"));
  }
  c.centredText(caption, w / 2, h - 60, 14, hex("9ec3f0"));
}

void tile(std::vector<Picture> &out, int number, const char *colour,
          const std::function<void(cairo_t *)> &sign) {
  paintTwice(out, "images/common/icon_" + std::to_string(number), 30, 30,
             [colour, sign](Canvas &c) { iconTile(c, hex(colour), sign); });
}

// A toolbar button of the feedback page: a dark plate with its symbol (back, next, reload or
// mail) in the middle, filling the canvas.
void feedbackToolButton(Canvas &c, const std::string &kind) {
  cairo_t *cr = c.cr();
  double w = c.width(), h = c.height(), cx = w / 2, cy = h / 2, u = h * 0.22;
  c.fillVerticalGradient(0, 0, w, h, hex("3a3f46"), hex("14161a"));
  c.color(hex("0a0b0d"));
  cairo_rectangle(cr, w - 1, 0, 1, h);
  cairo_fill(cr);
  c.color(kMoreInk);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  if (kind == "back" || kind == "next") {
    double d = kind == "back" ? -1 : 1;
    cairo_move_to(cr, cx + d * u, cy);
    cairo_line_to(cr, cx - d * u * 0.6, cy - u);
    cairo_line_to(cr, cx - d * u * 0.6, cy + u);
    cairo_close_path(cr);
    cairo_fill(cr);
  } else if (kind == "reflash") {
    cairo_arc(cr, cx, cy, u, -kPi * 0.35, kPi * 1.45);
    stroke(cr, h * 0.07);
    double ax = cx + u * std::cos(-kPi * 0.35), ay = cy + u * std::sin(-kPi * 0.35);
    cairo_move_to(cr, ax + u * 0.45, ay);
    cairo_line_to(cr, ax - u * 0.2, ay - u * 0.45);
    cairo_line_to(cr, ax - u * 0.2, ay + u * 0.45);
    cairo_close_path(cr);
    cairo_fill(cr);
  } else {
    cairo_rectangle(cr, cx - u * 1.3, cy - u * 0.85, u * 2.6, u * 1.7);
    stroke(cr, h * 0.05);
    cairo_move_to(cr, cx - u * 1.3, cy - u * 0.85);
    cairo_line_to(cr, cx, cy + u * 0.15);
    cairo_line_to(cr, cx + u * 1.3, cy - u * 0.85);
    stroke(cr, h * 0.05);
  }
}

// The program's icon on the desktop: a clock face at ten past seven on a night plate, drawn on
// a 256-unit grid at `size` pixels (the smallest sizes without the minute ticks, which would blur).
Bytes programIcon(int size) {
  Canvas c(size, size, 1);
  cairo_t *cr = c.cr();
  cairo_scale(cr, size / 256.0, size / 256.0);
  c.roundedRect(8, 8, 240, 240, 48);
  c.verticalGradient(8, 248, hex("24364f"), hex("0b111a"));
  cairo_fill(cr);
  c.circle(128, 128, 92);
  c.radialGradient(112, 100, 10, 110, hex("fdf7ec"), hex("e2d6c2"));
  cairo_fill(cr);
  c.circle(128, 128, 92);
  c.color(kWarm);
  stroke(cr, 8);
  c.color(hex("2a2a2a"));
  for (int i = 0; i < 12; i += size < 32 ? 3 : 1) {
    double a = i * M_PI / 6;
    cairo_move_to(cr, 128 + 74 * std::sin(a), 128 - 74 * std::cos(a));
    cairo_line_to(cr, 128 + 84 * std::sin(a), 128 - 84 * std::cos(a));
    stroke(cr, i % 3 == 0 ? 6 : 3);
  }
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  double hour = (7 + 10.0 / 60) * M_PI / 6, minute = 10 * M_PI / 30;
  cairo_move_to(cr, 128, 128);
  cairo_line_to(cr, 128 + 46 * std::sin(hour), 128 - 46 * std::cos(hour));
  stroke(cr, 10);
  cairo_move_to(cr, 128, 128);
  cairo_line_to(cr, 128 + 70 * std::sin(minute), 128 - 70 * std::cos(minute));
  stroke(cr, 6);
  c.circle(128, 128, 8);
  c.color(kWarmDeep);
  cairo_fill(cr);
  return c.png();
}

} // namespace

void drawMorePictures(std::vector<Picture> &out) {
  // ---- the program's icon: in the bundle (the window's and the notifications'), and in the
  // sizes a desktop's icon theme asks for ----
  out.push_back({"larkwave.png", programIcon(256)});
  for (int size : {16, 22, 24, 32, 48, 64, 128, 256, 512})
    out.push_back({"icons/hicolor/" + std::to_string(size) + "x" + std::to_string(size) + "/apps/larkwave.png",
                   programIcon(size)});
  // ---- the theme list ----
  paintTwiceJpeg(out, "images/theme/bg_background", 320, 480,
                 [](Canvas &c) { darkPage(c, "2c2118", "0c0907"); });
  paintTwiceJpeg(out, "images/theme/theme_line", 320, 2, [](Canvas &c) {
    cairo_rectangle(c.cr(), 0, 0, 320, 1);
    c.color(hex("5a4632"));
    cairo_fill(c.cr());
    cairo_rectangle(c.cr(), 0, 1, 320, 1);
    c.color(hex("000000"));
    cairo_fill(c.cr());
  });
  // The title's plate, 150 x 40.
  paintTwice(out, "images/theme/bg_theme", 150, 40,
             [](Canvas &c) { buttonPlate(c, hex("4a3a2a", 0.95), hex("221a12", 0.95), hex("6e5538")); });
  // The row's button: download or use (warm), and in use (dim green), 100 x 35.
  paintTwice(out, "images/theme/btn_purchase", 100, 35,
             [](Canvas &c) { buttonPlate(c, kWarm, kWarmDeep, hex("6b3f10")); });
  paintTwice(out, "images/theme/btn_use", 100, 35,
             [](Canvas &c) { buttonPlate(c, hex("5f8f5a"), hex("2f4d2b"), hex("1f331c")); });
  // The preview badge in the picture's corner, 32 x 32: a magnifier.
  paintTwice(out, "images/theme/btn_theme_2", 32, 32, [](Canvas &c) {
    cairo_t *cr = c.cr();
    c.circle(16, 16, 15);
    c.verticalGradient(1, 31, kWarm, kWarmDeep);
    cairo_fill(cr);
    c.color(kMoreInk);
    cairo_arc(cr, 14, 14, 6, 0, 2 * kPi);
    stroke(cr, 2.5);
    cairo_move_to(cr, 18.5, 18.5);
    cairo_line_to(cr, 24, 24);
    stroke(cr, 3);
  });
  // The second theme's preview pages, 280 x 380.
  paintTwiceJpeg(out, "images/theme/bg_theme_1", 280, 380,
                 [](Canvas &c) { themePage(c, "07:30", "Large flip cards, easy to read"); });
  paintTwiceJpeg(out, "images/theme/bg_theme_2", 280, 380,
                 [](Canvas &c) { themePage(c, "23:15", "Cool blue, calm at night"); });

  // ---- the more menu's row icons, 30 x 30 ----
  tile(out, 5, "6f7f9f", [](cairo_t *cr) { // screen lock: a padlock
    cairo_rectangle(cr, 9, 14, 12, 9);
    cairo_fill(cr);
    cairo_arc(cr, 15, 14, 4, kPi, 2 * kPi);
    stroke(cr);
  });
  tile(out, 6, "3f9f9f", [](cairo_t *cr) { // touch sound: a finger tap with a ring
    cairo_arc(cr, 15, 15, 3, 0, 2 * kPi);
    cairo_fill(cr);
    cairo_arc(cr, 15, 15, 7.5, 0, 2 * kPi);
    stroke(cr, 1.5);
  });
  tile(out, 7, "3f7fbf", [](cairo_t *cr) { // Wi-Fi: three arcs and a dot
    for (int i = 0; i < 3; ++i) {
      cairo_arc(cr, 15, 21, 4 + i * 4, -kPi * 0.75, -kPi * 0.25);
      stroke(cr);
    }
    cairo_arc(cr, 15, 21, 1.8, 0, 2 * kPi);
    cairo_fill(cr);
  });
  tile(out, 10, "bf7f3f", [](cairo_t *cr) { // recommended apps: a grid
    for (int r = 0; r < 2; ++r)
      for (int col = 0; col < 2; ++col)
        cairo_rectangle(cr, 8 + col * 8, 8 + r * 8, 6, 6);
    cairo_fill(cr);
  });
  tile(out, 11, "bf5f3f", [](cairo_t *cr) { // notice: an exclamation mark
    cairo_move_to(cr, 15, 8);
    cairo_line_to(cr, 15, 17);
    stroke(cr, 3);
    cairo_arc(cr, 15, 22, 1.8, 0, 2 * kPi);
    cairo_fill(cr);
  });
  tile(out, 12, "5f8f5f", [](cairo_t *cr) { // alarm output: headphones
    cairo_arc(cr, 15, 16, 7, kPi, 2 * kPi);
    stroke(cr);
    cairo_rectangle(cr, 7, 16, 3, 6);
    cairo_rectangle(cr, 20, 16, 3, 6);
    cairo_fill(cr);
  });
  tile(out, 13, "4f5f9f", [](cairo_t *cr) { // background alarms: a moon
    cairo_arc(cr, 15, 15, 7, 0, 2 * kPi);
    cairo_fill(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_arc(cr, 19, 12, 6, 0, 2 * kPi);
    cairo_fill(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  });
  tile(out, 14, "bf9f3f", [](cairo_t *cr) { // review: a star
    for (int i = 0; i < 10; ++i) {
      double a = -kPi / 2 + i * kPi / 5, r = i % 2 ? 3.5 : 8;
      (i ? cairo_line_to : cairo_move_to)(cr, 15 + r * std::cos(a), 16 + r * std::sin(a));
    }
    cairo_close_path(cr);
    cairo_fill(cr);
  });
  tile(out, 15, "3f8fbf", [](cairo_t *cr) { // contact: an envelope
    cairo_rectangle(cr, 8, 10, 14, 10);
    stroke(cr, 1.8);
    cairo_move_to(cr, 8, 10);
    cairo_line_to(cr, 15, 16);
    cairo_line_to(cr, 22, 10);
    stroke(cr, 1.8);
  });
  tile(out, 16, "7f7f7f", [](cairo_t *cr) { // how to use, about: an "i"
    cairo_arc(cr, 15, 9.5, 1.8, 0, 2 * kPi);
    cairo_fill(cr);
    cairo_move_to(cr, 15, 13);
    cairo_line_to(cr, 15, 22);
    stroke(cr, 3);
  });
  tile(out, 17, "9f5fbf", [](cairo_t *cr) { // themes: a palette
    cairo_arc(cr, 15, 15, 8, 0, 2 * kPi);
    stroke(cr);
    for (int i = 0; i < 3; ++i) {
      cairo_arc(cr, 11 + i * 4, 12 + (i % 2) * 2, 1.6, 0, 2 * kPi);
      cairo_fill(cr);
    }
  });
  tile(out, 18, "bf3f6f", [](cairo_t *cr) { // tell a friend: a heart
    cairo_move_to(cr, 15, 22);
    cairo_curve_to(cr, 5, 15, 9, 6, 15, 11);
    cairo_curve_to(cr, 21, 6, 25, 15, 15, 22);
    cairo_fill(cr);
  });
  tile(out, 19, "5f6f7f", [](cairo_t *cr) { // remote control: a remote with buttons
    cairo_rectangle(cr, 11, 7, 8, 16);
    stroke(cr, 1.8);
    cairo_arc(cr, 15, 11, 1.6, 0, 2 * kPi);
    cairo_fill(cr);
    cairo_rectangle(cr, 13, 15, 4, 1.5);
    cairo_rectangle(cr, 13, 18, 4, 1.5);
    cairo_fill(cr);
  });
  tile(out, 20, "3f6f9f", [](cairo_t *cr) { // AirPlay: a screen over a triangle
    cairo_rectangle(cr, 8, 8, 14, 10);
    stroke(cr, 1.8);
    cairo_move_to(cr, 15, 16);
    cairo_line_to(cr, 20, 23);
    cairo_line_to(cr, 10, 23);
    cairo_close_path(cr);
    cairo_fill(cr);
  });
  tile(out, 21, "4f8fcf", [](cairo_t *cr) { // iCloud: a cloud
    cairo_arc(cr, 11, 17, 4, 0, 2 * kPi);
    cairo_arc(cr, 16, 14, 5, 0, 2 * kPi);
    cairo_arc(cr, 20, 18, 3.5, 0, 2 * kPi);
    cairo_fill(cr);
    cairo_rectangle(cr, 11, 17, 9, 4.5);
    cairo_fill(cr);
  });
  tile(out, 22, "6f5f9f", [](cairo_t *cr) { // proximity sensor: a dot with waves
    cairo_arc(cr, 10, 15, 2.2, 0, 2 * kPi);
    cairo_fill(cr);
    for (int i = 0; i < 2; ++i) {
      cairo_arc(cr, 10, 15, 6 + i * 5, -kPi / 4, kPi / 4);
      stroke(cr);
    }
  });

  // ---- the notice page's frame and feedback button, the about page ----
  // The frame over the notice page view at (15, 115, 285, 275), on a 320 x 416 picture.
  paintTwice(out, "images/common/bg_noti", 320, 416, [](Canvas &c) {
    cairo_t *cr = c.cr();
    c.roundedRect(11.5, 111.5, 293, 283, 12);
    c.color(hex("6e6660"));
    stroke(cr, 3);
    c.roundedRect(14.5, 114.5, 287, 277, 9);
    c.color({0, 0, 0, 0.5});
    stroke(cr, 1);
  });
  paintTwice(out, "images/common/btn_noti", 294, 44,
             [](Canvas &c) { buttonPlate(c, hex("d08a3a"), hex("7a4a16"), hex("4a2c0c")); });
  for (const char *name : {"about_kor", "about_eng"}) {
    bool korean = std::string(name) == "about_kor";
    paintTwiceJpeg(out, std::string("images/more/") + name, 320, 416, [korean](Canvas &c) {
      darkPage(c, "262a30", "0b0c0e");
      c.centredText("Larkwave", 160, 30, 26, kMoreInk);
      c.centredText(korean ? "Larkwave - ko" : "An alarm clock with internet radio", 160, 55, 13,
                    hex("9aa3af"), false);
      c.centredText("Made by the Larkwave team", 160, 250, 13, hex("9aa3af"), false);
    });
  }
  paintTwice(out, "images/more/btn_quorvel", 230, 44, [](Canvas &c) {
    buttonPlate(c, hex("3a3f46"), hex("1f2226"), hex("4a515b"));
    c.centredText("larkwave.example", c.width() / 2, c.height() / 2, 15, kMoreInk);
  });
  paintTwice(out, "images/more/btn_shoutcast", 230, 44, [](Canvas &c) {
    buttonPlate(c, hex("3a3f46"), hex("1f2226"), hex("4a515b"));
    c.centredText("Station directory", c.width() / 2, c.height() / 2, 15, kMoreInk);
  });
  // ---- the feedback page's toolbar: four buttons under the page, from the resource bundle ----
  // A phone shows each at half its size (80 x 40 points, the row 320 wide); a pad at its size.
  for (const char *kind : {"back", "next", "reflash", "share"})
    for (auto [folder, w, h] : {std::tuple{"Quorvel.bundle/images", 160.0, 80.0},
                                std::tuple{"Quorvel_iPad.bundle/images", 135.0, 57.0}}) {
      Canvas c(w, h, 1);
      feedbackToolButton(c, kind);
      out.push_back({std::string(folder) + "/btn_uservoice_" + kind + ".jpg", c.jpeg(90)});
    }
}
