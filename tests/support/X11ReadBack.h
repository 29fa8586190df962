// What a window shows, read back from the X server that DISPLAY names (its own connection), for
// tests that compare it with the picture the program drew. No X11 header here: the platform's
// own Window and Screen would clash with Xlib's names.
#pragma once

#include <string>
#include <vector>

typedef struct _cairo_surface cairo_surface_t;

namespace x11_readback {

// The first pixel where the window (from its top left corner) differs from the ARGB32 picture,
// alpha aside, as "at X,Y: 0xSHOWN for 0xDRAWN"; "" when none does. What the program sent counts
// once the server has handled it (the caller syncs the program's connection first).
std::string differenceFrom(unsigned long window, cairo_surface_t *picture);

// The window of that title on the server (0 when none).
unsigned long windowNamed(const std::string &title);

// Gives each character (a Unicode code point) a key of its own on the server's keyboard, among the
// keys that have none, for as long as the server runs: xdotool then presses that key for it, where
// it would map a spare key to each character in turn and back again, so that a program reading a
// key after the next mapping reads another character. False when the keyboard has too few spare keys.
bool keysForCharacters(const std::vector<unsigned> &codePoints);

// Another program's window over the whole screen, which the window manager leaves where it is (an
// override-redirect window), on a connection of its own: shown by show(), gone with hide() or with
// the object.
class ScreenCover {
public:
  ScreenCover() = default;
  ScreenCover(const ScreenCover &) = delete;
  ScreenCover &operator=(const ScreenCover &) = delete;
  ~ScreenCover();
  bool show();
  void hide();

private:
  void *display_ = nullptr;
  unsigned long window_ = 0;
};

} // namespace x11_readback
