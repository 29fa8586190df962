// The bundle's generated pictures and the pictures of the theme packs.
#pragma once

#include "Canvas.h"

#include <functional>
#include <string>
#include <vector>

// One line of a theme layout list: element uid, frame in points, image path under the theme root.
struct LayoutLine {
  std::string uid;
  double x = 0, y = 0, width = 0, height = 0;
  std::string image;
};

// Reads a layout list ("datalist.txt"): LF-separated lines of TAB-separated fields, uid, frame text
// "x y w h" and image path last. A trailing line break is tolerated. Throws std::runtime_error
// naming the line on anything else (CR, a short line, a bad frame, an unsafe image path).
std::vector<LayoutLine> parseLayout(const std::string &text, const std::string &what);

// n as two digits, "07".
std::string twoDigits(int n);

struct Picture {
  std::string path; // relative to the bundle root, or to the theme root for theme pictures
  Bytes png;
};

// A picture painted at normal and double resolution: base + ".png" and base + "@2x.png".
void paintTwice(std::vector<Picture> &out, const std::string &base, double w, double h,
                const std::function<void(Canvas &)> &paint);
// The same as JPEG (base + ".jpg", "@2x.jpg"), painted over black since a JPEG has no
// transparency.
void paintTwiceJpeg(std::vector<Picture> &out, const std::string &base, double w, double h,
                    const std::function<void(Canvas &)> &paint);

// Launch pictures, clock hands, flip-card pictures and other shared pictures of the bundle.
void drawBundlePictures(std::vector<Picture> &out);

// Every picture that one layout list of a theme names, at normal and double resolution. An image
// path without an extension names a folder of flip-card pictures; its contents follow the
// orientation (weekday cards in portrait, hour and minute cards in landscape).
void drawThemePictures(const std::string &themeId, bool landscape, const std::vector<LayoutLine> &list,
                       std::vector<Picture> &out);

// The theme list's preview of a theme: its portrait screen, made from the portrait list and the
// pictures drawn for it, width points wide (and @2x).
void drawThemePreview(const std::string &themeId, const std::vector<LayoutLine> &portrait,
                      const std::vector<Picture> &pictures, double width, const std::string &base,
                      std::vector<Picture> &out);
