#include "SettingsArt.h"

#include <cmath>
#include <functional>
#include <string>

namespace {

// Cool dark greys with one light-blue accent, so the settings read apart from the warm clock.
const Rgba kSettingsInk = hex("f2f4f7"), kSettingsInkDim = hex("9aa3af"), kAccent = hex("5fb4ff"),
           kAccentDeep = hex("2f7fd0");
const Rgba kPanel = hex("2a2e34"), kPanelLow = hex("17191d"), kRim = hex("4a515b");

// A rounded plate with a thin rim and an upper sheen.
void plate(Canvas &c, double x, double y, double w, double h, double r, const Rgba &top, const Rgba &bottom,
           const Rgba &rim) {
  cairo_t *cr = c.cr();
  c.roundedRect(x + 0.5, y + 0.5, w - 1, h - 1, r);
  c.verticalGradient(y, y + h, top, bottom);
  cairo_fill_preserve(cr);
  c.color(rim);
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
  c.roundedRect(x + 3, y + 2, w - 6, h * 0.45, r * 0.8);
  c.verticalGradient(y + 2, y + 2 + h * 0.45, {1, 1, 1, 0.12}, {1, 1, 1, 0});
  cairo_fill(cr);
}

void chevron(Canvas &c, double x, double y, double w, double h, const Rgba &ink, double line) {
  cairo_t *cr = c.cr();
  c.color(ink);
  cairo_set_line_width(cr, line);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_move_to(cr, x, y);
  cairo_line_to(cr, x + w, y + h / 2);
  cairo_line_to(cr, x, y + h);
  cairo_stroke(cr);
}

// A switch: the track with the knob at one end and ON or OFF on the other side.
void switchPicture(Canvas &c, bool on) {
  cairo_t *cr = c.cr();
  double w = c.width(), h = c.height();
  c.roundedRect(0.5, 0.5, w - 1, h - 1, h / 2);
  if (on)
    c.verticalGradient(0, h, kAccent, kAccentDeep);
  else
    c.verticalGradient(0, h, hex("3b4048"), hex("24272c"));
  cairo_fill_preserve(cr);
  c.color(on ? hex("1d5fa3") : kRim);
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
  double knob = h - 4, kx = on ? w - knob - 2 : 2;
  c.roundedRect(kx, 2, knob, knob, knob / 2);
  c.verticalGradient(2, 2 + knob, hex("ffffff"), hex("cfd4da"));
  cairo_fill(cr);
  c.centredText(on ? "ON" : "OFF", on ? (w - knob) / 2 : knob + (w - knob) / 2, h / 2, 12,
                on ? kSettingsInk : kSettingsInkDim);
}

void note(cairo_t *cr, double x, double y) {
  cairo_new_sub_path(cr);
  cairo_arc(cr, x, y, 3.2, 0, 2 * kPi);
  cairo_fill(cr);
  cairo_move_to(cr, x + 3, y);
  cairo_line_to(cr, x + 3, y - 13);
  cairo_line_to(cr, x + 9, y - 10);
  cairo_stroke(cr);
}

// A tab of the four-source header, 75 x 40: a sign in the middle; the label sits over it.
void sourceTab(Canvas &c, int index, bool on) {
  cairo_t *cr = c.cr();
  double w = c.width(), h = c.height();
  cairo_rectangle(cr, 0, 0, w, h);
  if (on)
    c.verticalGradient(0, h, kAccent, kAccentDeep);
  else
    c.verticalGradient(0, h, hex("3a3f46"), hex("1f2226"));
  cairo_fill(cr);
  c.color(on ? hex("1d5fa3") : hex("101215"));
  cairo_set_line_width(cr, 1);
  cairo_rectangle(cr, index == 0 ? 0.5 : 0, 0.5, index == 0 ? w - 0.5 : w, h - 1);
  cairo_stroke(cr);
  c.fillVerticalGradient(0, 0, w, h * 0.45, {1, 1, 1, 0.14}, {1, 1, 1, 0});
}

// A recorder button: a wide plate with a coloured sign at the left; the title is the button's.
void recordButton(Canvas &c, const Rgba &tint, bool pressed, const std::function<void(cairo_t *)> &sign) {
  double w = c.width(), h = c.height();
  Rgba top = pressed ? Rgba{tint.r * 0.7, tint.g * 0.7, tint.b * 0.7, 1} : tint;
  plate(c, 0, 0, w, h, 10, top, {top.r * 0.45, top.g * 0.45, top.b * 0.45, 1}, hex("0c0d0f"));
  c.color(kSettingsInk);
  sign(c.cr());
}

} // namespace

void iconTile(Canvas &c, const Rgba &tile, const std::function<void(cairo_t *)> &sign) {
  cairo_t *cr = c.cr();
  c.roundedRect(1, 1, 28, 28, 7);
  c.verticalGradient(1, 29, tile, {tile.r * 0.6, tile.g * 0.6, tile.b * 0.6, 1});
  cairo_fill(cr);
  c.color(kSettingsInk);
  cairo_set_line_width(cr, 2);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  sign(cr);
}

void drawSettingsPictures(std::vector<Picture> &out) {
  // The screen background behind every settings screen, 320 x 480.
  paintTwiceJpeg(out, "images/common/bg_back", 320, 480, [](Canvas &c) {
    cairo_t *cr = c.cr();
    c.fillVerticalGradient(0, 0, 320, 480, hex("262a30"), hex("0b0c0e"));
    c.color({1, 1, 1, 0.025});
    for (double y = 0; y < 480; y += 4) {
      cairo_rectangle(cr, 0, y, 320, 1);
      cairo_fill(cr);
    }
  });
  // The panel behind a text field or a time, 304 x 44.
  paintTwice(out, "images/common/bg_cell", 304, 44,
             [](Canvas &c) { plate(c, 0, 0, 304, 44, 9, hex("3a3f46", 0.9), hex("202328", 0.9), kRim); });
  // The black panel of the sleep timer's time left, 300 x 44.
  paintTwice(out, "images/common/bg_black", 300, 44,
             [](Canvas &c) { plate(c, 0, 0, 300, 44, 9, hex("101114"), hex("000000"), hex("3a3f46")); });
  paintTwice(out, "images/common/icon_arrow", 10, 14,
             [](Canvas &c) { chevron(c, 2, 2, 6, 10, kSettingsInkDim, 2.2); });
  paintTwice(out, "images/common/icon_check", 22, 22, [](Canvas &c) {
    cairo_t *cr = c.cr();
    c.color(kAccent);
    cairo_set_line_width(cr, 3);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_move_to(cr, 4, 12);
    cairo_line_to(cr, 9, 17);
    cairo_line_to(cr, 18, 5);
    cairo_stroke(cr);
  });
  paintTwice(out, "images/common/btn_switch_on", 76, 32, [](Canvas &c) { switchPicture(c, true); });
  paintTwice(out, "images/common/btn_switch_off", 76, 32, [](Canvas &c) { switchPicture(c, false); });
  paintTwice(out, "images/common/slider_on", 20, 9, [](Canvas &c) {
    c.roundedRect(0, 0, 20, 9, 4.5);
    c.verticalGradient(0, 9, kAccent, kAccentDeep);
    cairo_fill(c.cr());
  });
  paintTwice(out, "images/common/slider_off", 20, 9, [](Canvas &c) {
    c.roundedRect(0, 0, 20, 9, 4.5);
    c.verticalGradient(0, 9, hex("1a1c20"), hex("3a3f46"));
    cairo_fill(c.cr());
  });
  paintTwice(out, "images/common/slider_btn", 24, 24, [](Canvas &c) {
    c.circle(12, 12, 10.5);
    c.verticalGradient(1, 23, hex("ffffff"), hex("c4cad2"));
    cairo_fill_preserve(c.cr());
    c.color(hex("6b7480"));
    cairo_set_line_width(c.cr(), 1);
    cairo_stroke(c.cr());
  });
  // The picture back button, 56 x 30, pointed at the left.
  paintTwice(out, "images/common/btn_back", 56, 30, [](Canvas &c) {
    cairo_t *cr = c.cr();
    cairo_move_to(cr, 1, 15);
    cairo_line_to(cr, 12, 1);
    cairo_line_to(cr, 50, 1);
    cairo_arc(cr, 50, 7, 6, -kPi / 2, 0);
    cairo_line_to(cr, 56 - 0.5, 23);
    cairo_arc(cr, 50, 23, 6, 0, kPi / 2);
    cairo_line_to(cr, 12, 29);
    cairo_close_path(cr);
    c.verticalGradient(0, 30, hex("4a4f57"), hex("1c1e22"));
    cairo_fill_preserve(cr);
    c.color(hex("0a0b0d"));
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
  });
  // The settings tab bar's background, 320 x 49.
  paintTwice(out, "images/common/bg_menu", 320, 49, [](Canvas &c) {
    c.fillVerticalGradient(0, 0, 320, 49, hex("2b2f35"), hex("050506"));
  });
  // Every search bar's background, 320 x 44.
  paintTwice(out, "images/list/bg_search", 320, 44, [](Canvas &c) {
    cairo_t *cr = c.cr();
    c.fillVerticalGradient(0, 0, 320, 44, hex("3a3f46"), hex("1a1c20"));
    c.color(hex("0a0b0d"));
    cairo_rectangle(cr, 0, 43, 320, 1);
    cairo_fill(cr);
  });
  // The notice board under the tables, with its pin.
  // 320 wide with the board in its middle 300 points, so the pin at x 160 sits at its centre.
  paintTwice(out, "images/common/bg_textboard", 320, 90, [](Canvas &c) {
    plate(c, 10, 0, 300, 90, 10, hex("3b3326", 0.92), hex("211c15", 0.92), hex("6b5a3a"));
  });
  paintTwice(out, "images/common/bg_text_tt", 14, 14, [](Canvas &c) {
    c.circle(7, 7, 5.5);
    c.verticalGradient(1, 13, hex("ffd27a"), hex("b07a1e"));
    cairo_fill(c.cr());
  });

  // Row icons, 30 x 30: 1 sound, 2 duration, 3 volume, 4 add, 8 fade.
  paintTwice(out, "images/common/icon_1", 30, 30,
             [](Canvas &c) { iconTile(c, hex("3f7fbf"), [](cairo_t *cr) { note(cr, 12, 21); }); });
  paintTwice(out, "images/common/icon_2", 30, 30, [](Canvas &c) {
    iconTile(c, hex("3f9f6f"), [](cairo_t *cr) {
      cairo_arc(cr, 15, 15, 8, 0, 2 * kPi);
      cairo_stroke(cr);
      cairo_move_to(cr, 15, 15);
      cairo_line_to(cr, 15, 10);
      cairo_move_to(cr, 15, 15);
      cairo_line_to(cr, 19, 17);
      cairo_stroke(cr);
    });
  });
  paintTwice(out, "images/common/icon_3", 30, 30, [](Canvas &c) {
    iconTile(c, hex("9f6f3f"), [](cairo_t *cr) {
      cairo_move_to(cr, 8, 12);
      cairo_line_to(cr, 12, 12);
      cairo_line_to(cr, 16, 8);
      cairo_line_to(cr, 16, 22);
      cairo_line_to(cr, 12, 18);
      cairo_line_to(cr, 8, 18);
      cairo_close_path(cr);
      cairo_fill(cr);
      cairo_arc(cr, 17, 15, 5, -kPi / 3, kPi / 3);
      cairo_stroke(cr);
    });
  });
  paintTwice(out, "images/common/icon_4", 30, 30, [](Canvas &c) {
    iconTile(c, hex("4f9fdf"), [](cairo_t *cr) {
      cairo_move_to(cr, 15, 8);
      cairo_line_to(cr, 15, 22);
      cairo_move_to(cr, 8, 15);
      cairo_line_to(cr, 22, 15);
      cairo_stroke(cr);
    });
  });
  paintTwice(out, "images/common/icon_8", 30, 30, [](Canvas &c) {
    iconTile(c, hex("8f5fbf"), [](cairo_t *cr) {
      for (int i = 0; i < 4; ++i) {
        double bh = 14 - i * 3.5;
        cairo_rectangle(cr, 8 + i * 4, 22 - bh, 2.5, bh);
      }
      cairo_fill(cr);
    });
  });

  // The sound screens' four source tabs, 75 x 40 each, with their "_on" forms.
  for (int i = 0; i < 4; ++i)
    for (bool on : {false, true})
      paintTwice(out, "images/common/tab_menu4_" + std::to_string(i + 1) + (on ? "_on" : ""), 75, 40,
                 [i, on](Canvas &c) { sourceTab(c, i, on); });

  // The recorder's buttons (the sleep timer's start and stop button too): 300 x 50 wide ones
  // with their pressed forms, 145 x 50 for play and save side by side.
  struct RecordButton {
    const char *name;
    double width;
    const char *tint;
    bool pressedForm;
    void (*sign)(cairo_t *);
  };
  const RecordButton buttons[] = {
      {"btn_record", 300, "a83232", true,
       [](cairo_t *cr) {
         cairo_arc(cr, 30, 25, 9, 0, 2 * kPi);
         cairo_fill(cr);
       }},
      {"btn_finish", 300, "4a4f57", true,
       [](cairo_t *cr) {
         cairo_rectangle(cr, 22, 17, 16, 16);
         cairo_fill(cr);
       }},
      {"btn_play", 145, "2f7f4f", false,
       [](cairo_t *cr) {
         cairo_move_to(cr, 20, 15);
         cairo_line_to(cr, 36, 25);
         cairo_line_to(cr, 20, 35);
         cairo_close_path(cr);
         cairo_fill(cr);
       }},
      {"btn_save", 145, "2f6fa8", false,
       [](cairo_t *cr) {
         cairo_move_to(cr, 18, 25);
         cairo_line_to(cr, 25, 32);
         cairo_line_to(cr, 38, 17);
         cairo_set_line_width(cr, 3);
         cairo_stroke(cr);
       }},
  };
  for (const RecordButton &b : buttons)
    for (bool pressed : {false, true}) {
      if (pressed && !b.pressedForm)
        continue;
      paintTwice(out, std::string("images/record/") + b.name + (pressed ? "_on" : ""), b.width, 50,
                 [&b, pressed](Canvas &c) { recordButton(c, hex(b.tint), pressed, b.sign); });
    }
  // The delete-all bar under an editing list: the grey bar, 320 x 44, and its button, 200 x 34.
  paintTwice(out, "images/common/bar_grey", 320, 44, [](Canvas &c) {
    c.fillVerticalGradient(0, 0, 320, 44, hex("55595f"), hex("2a2d31"));
  });
  paintTwice(out, "images/common/btn_alldelete", 200, 34,
             [](Canvas &c) { plate(c, 0, 0, 200, 34, 8, hex("b03a3a"), hex("6e1f1f"), hex("2a0b0b")); });
}
