// The desktop window: shows the key window, drawn by the renderer at twice its size, and turns
// mouse presses into touches (a press is a touch down, dragging moves it, the release ends it)
// and the fingers of a touch screen into touches of their own;
// the wheel scrolls, and the keyboard types into the focused text field (Return, Backspace).
// Closing the window ends the program as the user would.
#pragma once

#include <map>

enum class TouchPhase;
struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

class HostWindow {
public:
  static constexpr double kZoom = 2;
  // Points the wheel scrolls per notch.
  static constexpr double kWheelStep = 40;
  HostWindow() = default;
  HostWindow(const HostWindow &) = delete;
  HostWindow &operator=(const HostWindow &) = delete;
  ~HostWindow() { close(); }

  // Opens the window; false when SDL finds no display.
  bool open();
  bool isOpen() const { return window_ != nullptr; }
  // Handles pending events and redraws (at most 30 times a second). Main thread; a closed
  // window does nothing.
  void pump();
  bool quitRequested() const { return quit_; }
  void close();

private:
  void redraw();
  void followIdleTimer();
  int fingerNumber(long long fingerId, TouchPhase phase);
  SDL_Window *window_ = nullptr;
  SDL_Renderer *renderer_ = nullptr;
  SDL_Texture *texture_ = nullptr;
  int texW_ = 0, texH_ = 0;
  bool pressed_ = false;
  std::map<long long, int> fingers_; // touch-screen finger -> the window's finger
  bool quit_ = false;
  double lastDraw_ = 0;
  int screenKeptOn_ = -1; // what the desktop's screen saver was last told (-1: not yet)
};
