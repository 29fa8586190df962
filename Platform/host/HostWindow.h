// The desktop window: shows the key window, drawn by the renderer at twice its size, and turns
// mouse presses into touches (a press is a touch down, dragging moves it, the release ends it)
// and the fingers of a touch screen into touches of their own;
// the wheel scrolls, and the keyboard types into the focused text field (Return, Backspace).
// Closing the window ends the program as the user would.
//
// The picture goes to the window through the system's plain framebuffer (no GPU context: a
// software one would cost more memory than the whole program), and it is drawn again only when
// something may have changed it: the main run loop ran a timer, perform or post, an input event
// came, something asked for it, or an animation is under way; and then only where it changed.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

enum class TouchPhase;
class FrameMemory;
struct SDL_Window;
struct SDL_Surface;
typedef struct _cairo_surface cairo_surface_t;

class HostWindow {
public:
  static constexpr double kZoom = 2;
  // Points the wheel scrolls per notch.
  static constexpr double kWheelStep = 40;
  HostWindow();
  HostWindow(const HostWindow &) = delete;
  HostWindow &operator=(const HostWindow &) = delete;
  ~HostWindow();

  // Opens the window; false when SDL finds no display.
  bool open();
  bool isOpen() const { return window_ != nullptr; }
  // Handles pending events and, when something may have changed, redraws (at most 30 times a
  // second). Main thread; a closed window does nothing.
  void pump();
  // The next pump draws the window again (the console's commands change the screen directly).
  void setNeedsRedraw() { needsRedraw_ = true; }
  bool quitRequested() const { return quit_; }
  void close();

private:
  bool mayHaveChanged();
  void redraw();
  void followIdleTimer();
  int fingerNumber(long long fingerId, TouchPhase phase);
  SDL_Window *window_ = nullptr;
  cairo_surface_t *canvas_ = nullptr; // the drawn picture, kept from frame to frame
  SDL_Surface *canvasSurface_ = nullptr;
  std::unique_ptr<FrameMemory> frameMemory_; // what the canvas shows, layer by layer
  const SDL_Surface *lastScreen_ = nullptr;  // the window surface the canvas went to last
  bool pressed_ = false;
  std::map<long long, int> fingers_; // touch-screen finger -> the window's finger
  bool quit_ = false;
  bool needsRedraw_ = true;
  bool mayBeAnimating_ = true; // NO: the tree was found still since the last drawing
  uint64_t lastWork_ = 0;
  const void *lastKey_ = nullptr;
  uint64_t frames_ = 0;
  double lastDraw_ = 0;
  int screenKeptOn_ = -1; // what the desktop's screen saver was last told (-1: not yet)
};
