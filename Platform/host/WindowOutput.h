// The window's picture straight to the display server, past SDL's own framebuffer: one for each
// kind of server the window can be on (X11Output, WaylandOutput). The host draws into a canvas
// the output makes, hands it the rectangles that changed, and sleeps on the output's watch until
// the server sends the window something.
#pragma once

#include <functional>

typedef struct _cairo_surface cairo_surface_t;

class WindowOutput {
public:
  virtual ~WindowOutput() = default;
  // A new ARGB32 canvas of that pixel size for the window, the caller's to destroy. It stays
  // valid after the output is gone. Null when there is no memory.
  virtual cairo_surface_t *makeCanvas(int width, int height) = 0;
  // Sends a rectangle of the canvas (the window's pixel size) to the window; flush() sends what
  // was put as one frame.
  virtual void put(cairo_surface_t *canvas, int x, int y, int width, int height) = 0;
  virtual void flush() = 0;
  // Call before drawing into the canvas: returns once the server no longer reads it.
  virtual void awaitServerRead() = 0;
  // Whether a frame could not go out yet and waits for the server (the host looks again soon).
  virtual bool framePending() const { return false; }
  // Whether the server takes a frame now. When it does not (it has not asked for the next since the
  // last, as a compositor that shows nothing of the window does not), the watch wakes the window
  // once it does, and the host draws nothing meanwhile.
  virtual bool takesFrame() { return true; }
  // Starts the watch: wake() runs on the watch's thread each time the connection has something
  // for the window, at most once between two arm() calls.
  virtual void watch(std::function<void()> wake) = 0;
  // The window has read its events: the watch may wake it again.
  virtual void arm() = 0;
};
