/*
 * Reads and changes the state of the X server named by DISPLAY, through connections separate from
 * the program's own. The free functions each open a connection and close it before returning, so
 * they share nothing but the server itself. ScreenCover instead keeps its connection and window
 * from the first successful show() until it is destroyed.
 */
#include "X11ReadBack.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace x11_readback {

namespace {

::Window findNamed(Display *d, ::Window under, const std::string &title) {
  // Depth first, a window before its children, so an outer window wins over a nested one of the
  // same title.
  char *name = nullptr;
  if (XFetchName(d, under, &name) && name) {
    bool same = title == name;
    XFree(name);
    if (same)
      return under;
  }
  ::Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  ::Window found = 0;
  if (XQueryTree(d, under, &root, &parent, &children, &count)) {
    for (unsigned i = 0; i < count && !found; ++i)
      found = findNamed(d, children[i], title);
    if (children)
      XFree(children);
  }
  return found;
}

} // namespace

std::string differenceFrom(unsigned long window, cairo_surface_t *picture) {
  Display *d = XOpenDisplay(getenv("DISPLAY"));
  if (!d)
    return "no connection to the X server";
  int w = cairo_image_surface_get_width(picture), h = cairo_image_surface_get_height(picture);
  // The picture's size sets the area read, which must lie inside the window and on the screen, or
  // the server answers with an error instead of an image.
  XImage *shown = XGetImage(d, ::Window(window), 0, 0, unsigned(w), unsigned(h), AllPlanes, ZPixmap);
  std::string found = shown ? "" : "no image of the window from the server";
  cairo_surface_flush(picture);
  const unsigned char *data = cairo_image_surface_get_data(picture);
  int stride = cairo_image_surface_get_stride(picture);
  for (int y = 0; shown && y < h && found.empty(); ++y)
    for (int x = 0; x < w && found.empty(); ++x) {
      // The stride counts bytes, so the row is found before the cast to 32-bit pixels. The mask
      // drops the top byte, alpha in the picture.
      unsigned long drawn = reinterpret_cast<const uint32_t *>(data + y * stride)[x] & 0xffffff;
      unsigned long got = XGetPixel(shown, x, y) & 0xffffff;
      if (drawn != got) {
        char text[80];
        std::snprintf(text, sizeof text, "at %d,%d: 0x%06lx for 0x%06lx", x, y, got, drawn);
        found = text;
      }
    }
  if (shown)
    XDestroyImage(shown);
  XCloseDisplay(d);
  return found;
}

unsigned long windowNamed(const std::string &title) {
  Display *d = XOpenDisplay(getenv("DISPLAY"));
  if (!d)
    return 0;
  ::Window found = findNamed(d, DefaultRootWindow(d), title);
  XCloseDisplay(d);
  return found;
}

// On false, the keys already given stay mapped.
bool keysForCharacters(const std::vector<unsigned> &codePoints) {
  Display *d = XOpenDisplay(getenv("DISPLAY"));
  if (!d)
    return false;
  int low = 0, high = 0, perKey = 0;
  XDisplayKeycodes(d, &low, &high);
  KeySym *map = XGetKeyboardMapping(d, KeyCode(low), high - low + 1, &perKey);
  size_t given = 0;
  for (int code = high; map && code >= low && given < codePoints.size(); --code) {
    bool spare = true;
    // The map holds perKey symbols for each key, starting at low: with low 8 and perKey 7, key 10
    // begins at index 14. One symbol in use makes the key not spare.
    for (int i = 0; i < perKey; ++i)
      spare = spare && map[(code - low) * perKey + i] == NoSymbol;
    if (!spare)
      continue;
    // Unicode characters' key symbols are the code point over 0x1000000.
    KeySym symbol = 0x1000000 + codePoints[given++];
    // The same symbol without and with Shift, so either way of pressing the key types the
    // character.
    KeySym both[2] = {symbol, symbol};
    XChangeKeyboardMapping(d, code, 2, both, 1);
  }
  if (map)
    XFree(map);
  XSync(d, False);
  XCloseDisplay(d);
  return given == codePoints.size();
}

bool ScreenCover::show() {
  auto *d = static_cast<Display *>(display_);
  if (!d)
    display_ = d = XOpenDisplay(getenv("DISPLAY"));
  if (!d)
    return false;
  if (!window_) {
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixel = BlackPixel(d, DefaultScreen(d));
    window_ = XCreateWindow(d, DefaultRootWindow(d), 0, 0, unsigned(DisplayWidth(d, DefaultScreen(d))),
                            unsigned(DisplayHeight(d, DefaultScreen(d))), 0, CopyFromParent, InputOutput,
                            CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
  }
  XMapRaised(d, window_);
  // Waits until the server has handled the mapping, as requests may otherwise still sit in Xlib's
  // buffer on return.
  XSync(d, False);
  return true;
}

// The window is only unmapped, so a later show() maps the same one again.
void ScreenCover::hide() {
  if (auto *d = static_cast<Display *>(display_); d && window_) {
    XUnmapWindow(d, window_);
    XSync(d, False);
  }
}

ScreenCover::~ScreenCover() {
  if (auto *d = static_cast<Display *>(display_)) {
    if (window_)
      XDestroyWindow(d, window_);
    XCloseDisplay(d);
  }
}

} // namespace x11_readback
