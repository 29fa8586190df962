// The window's picture straight to an X server, and a watch on the server's connection.
//
// The canvas's pixels go to the window with the connection's own image requests, flushed but
// not waited for (no round trip per frame). The watch is a thread that sleeps on the connection
// and calls its wake-up once something arrives, then sleeps again only after the window read its
// events (arm): the program sleeps until the desktop sends something or a timer is due, instead
// of looking for events at short intervals.
#pragma once

#include <functional>
#include <memory>

struct SDL_Window;
typedef struct _cairo_surface cairo_surface_t;

class X11Output {
public:
  // The output for an SDL window on an X server whose window takes ARGB32 pixels as they are
  // (24 or 32 bits deep, 32 bits a pixel, the host's byte order); null otherwise (another video
  // driver, another visual), and the window then shows its picture through SDL.
  static std::unique_ptr<X11Output> forWindow(SDL_Window *window);
  ~X11Output();
  X11Output(const X11Output &) = delete;
  X11Output &operator=(const X11Output &) = delete;

  // Sends a rectangle of the canvas (ARGB32, the window's pixel size) to the window; flush()
  // sends what was put.
  void put(cairo_surface_t *canvas, int x, int y, int width, int height);
  void flush();
  // Starts the watch: wake() runs on the watch's thread each time the connection has something
  // to read, at most once between two arm() calls.
  void watch(std::function<void()> wake);
  // The window has read its events: the watch may wake it again.
  void arm();

private:
  X11Output();
  struct State;
  std::unique_ptr<State> s_;
};
