// The window's picture straight to a Wayland compositor, in memory the two share (wl_shm).
//
// The host draws into a canvas of the program's own, kept from frame to frame; a frame copies what
// changed into a buffer the compositor is not reading (two, a third while both are held), names
// those rectangles as the buffer's damage and commits it, without waiting for the compositor. Each
// buffer remembers what changed since it last went out, so a frame copies only that. The buffers'
// scale is the window's pixels per unit of its size, so an output at scale 2 gets a picture drawn
// at its own pixels.
//
// The frames go to a surface of the output's own laid over SDL's window surface (a subsurface that
// takes no input), so that a frame commits nothing SDL left pending on its surface: SDL keeps a
// frame callback there, whose answer would wake the window after every frame, and whole-surface
// damage. SDL's surface, which the shell and the input go by, is given a buffer of the window's
// size at each change of size or scale, and is committed again after the window's events (for a
// configure acknowledged and the decorations, whose surfaces show with it).
//
// Each frame asks the compositor to say when it wants the next (a frame callback on the picture's
// surface), and the next is drawn only once it has: a compositor asks only while something of the
// window shows, so a minimised, hidden or blanked window draws nothing, and the frame that waited
// goes out as soon as the compositor asks again.
//
// The watch is a thread that sleeps on the connection and calls its wake-up once something for
// the window has arrived (SDL's events, or the compositor's call for the frame that waits), then
// sleeps again only after the window read its events (arm). A buffer's wl_buffer.release event (the
// compositor no longer reads it, so it may be drawn into again) goes to the output's own queue, and
// a call for a frame when none waits is only noted: neither wakes anyone.
#pragma once

#include "Platform/host/WindowOutput.h"

#include <memory>
#include <string>

struct SDL_Window;

class WaylandOutput : public WindowOutput {
public:
  // The output for an SDL window on a Wayland compositor with shared memory; null otherwise
  // (another video driver), and the window then shows its picture through SDL.
  static std::unique_ptr<WaylandOutput> forWindow(SDL_Window *window);
  ~WaylandOutput() override;
  WaylandOutput(const WaylandOutput &) = delete;
  WaylandOutput &operator=(const WaylandOutput &) = delete;

  cairo_surface_t *makeCanvas(int width, int height) override;
  void put(cairo_surface_t *canvas, int x, int y, int width, int height) override;
  void flush() override;
  // The canvas is the program's alone: the compositor reads only the buffers.
  void awaitServerRead() override {}
  bool framePending() const override;
  bool takesFrame() override;
  void watch(std::function<void()> wake) override;
  void arm() override;

  // Whether the compositor at WAYLAND_DISPLAY (or its default) offers a seat, so that a window
  // there can have a keyboard and a pointer: false when none answers or it has no seat.
  static bool compositorHasSeat(std::string *why);
  // Whether the connection of an SDL window on a Wayland compositor has failed (the compositor
  // ended, or it ended the connection for a protocol error): the window is gone with it, and
  // the program goes on.
  static bool connectionLost(SDL_Window *window);

private:
  WaylandOutput();
  struct State;
  std::unique_ptr<State> s_;
};
