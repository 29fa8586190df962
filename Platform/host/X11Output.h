// The window's picture straight to an X server, and a watch on the server's connection.
//
// The canvas's pixels go to the window with the connection's own image requests, flushed but
// not waited for (no round trip per frame). Where the server shares the program's memory, the
// canvas itself lives in a shared memory segment and a put only names a rectangle of it; the
// server says when it has read a frame (the MIT-SHM completion event), and the program draws into
// the canvas again only after that (it waits only when that event has not come yet). Elsewhere (no such
// extension, a server that cannot reach the program's memory, no segment to be had) the pixels go down the
// connection, as said once in the log.
//
// The watch is a thread that sleeps on the connection and calls its wake-up once something for
// the window arrives, then sleeps again only after the window read its events (arm): the program
// sleeps until the desktop sends something or a timer is due, instead of looking for events at
// short intervals. The completion event is taken by whoever reads the connection and is no
// event of the window's: it wakes no one.
//
// A connection that breaks (the server ended, the session's display restarted) ends nothing but
// the window: Xlib's own handlers, which end the process, give way to ones that note the lost
// connection and return (giving back the display's lock, which Xlib takes then for the thread that
// met it), on every display the process opens (SDL's own too), and the window closes as soon as it
// sees its connection lost, whichever of its threads met it first.
#pragma once

#include "Platform/host/WindowOutput.h"

#include <functional>
#include <memory>

struct SDL_Window;
union SDL_Event;
class X11Output : public WindowOutput {
public:
  // The output for an SDL window on an X server whose window takes ARGB32 pixels as they are
  // (24 or 32 bits deep, 32 bits a pixel, the host's byte order); null otherwise (another video
  // driver, another visual), and the window then shows its picture through SDL.
  static std::unique_ptr<X11Output> forWindow(SDL_Window *window);
  ~X11Output() override;
  X11Output(const X11Output &) = delete;
  X11Output &operator=(const X11Output &) = delete;

  // A new ARGB32 canvas of that pixel size for the window, the caller's to destroy: in memory
  // shared with the server when it can be, else ordinary memory. It stays valid after the output
  // is gone. Making one frees the server's hold on the one before. Null when there is no memory.
  // LARKWAVE_X11_SHM_MAX_BYTES in the environment caps the segment it asks for, as the kernel's
  // own limits may (a larger canvas is then ordinary memory).
  cairo_surface_t *makeCanvas(int width, int height) override;
  // Whether the canvas's pixels are shared with the server (a canvas of makeCanvas's latest).
  bool sharesPixels(cairo_surface_t *canvas) const;
  // Sends a rectangle of the canvas (ARGB32, the window's pixel size) to the window; flush()
  // sends what was put.
  void put(cairo_surface_t *canvas, int x, int y, int width, int height) override;
  void flush() override;
  // Call before drawing into a shared canvas: returns at once when the server has read what was
  // put, else waits until it has (one round trip).
  void awaitServerRead() override;
  // Whether the server may still be reading the shared canvas (its completion event has not come
  // yet).
  bool serverMayBeReading() const;
  // Starts the watch: wake() runs on the watch's thread each time the connection has something
  // for the window, at most once between two arm() calls.
  void watch(std::function<void()> wake) override;
  // The window has read its events: the watch may wake it again.
  void arm() override;

  // From now on a broken connection to an X server is noted (in the log, once for each
  // connection) and the program goes on; Xlib's default ends it. Main thread, before a display
  // is used.
  static void surviveLostConnections();
  // Whether the connection of an SDL window on an X server has broken.
  static bool connectionLost(SDL_Window *window);
  // Whether the event is the X server's word that a window of the program became covered whole
  // by others (*covered true) or partly seen again (false); the output's window is told of it.
  static bool visibilityChange(const SDL_Event &event, bool *covered);

private:
  X11Output();
  struct State;
  std::unique_ptr<State> s_;
};
