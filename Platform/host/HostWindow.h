// The desktop window: shows the key window, drawn by the renderer at the window's own pixel size
// with the device's screen kept whole (its shape kept, centred, the rest black), and turns mouse
// presses into touches (a press is a touch down, dragging moves it, the release ends it) and the
// fingers of a touch screen into touches of their own; the wheel scrolls, and the keyboard types
// into the focused text field (Return, Backspace). Every point goes through the same transform
// as the picture. Return, Space and the letters go first to a view of the key window that takes
// them as a command (Keyboard::command), unless a text field in front of it has the keyboard.
// While something listens to the accelerometer, a shake of the mouse (or of a finger) over the
// window is a shake of the device (PointerShake).
//
// The window opens at the largest size that shows the whole screen within most of the
// display's usable area (or at the size it had when it last closed, when it still fits), can be
// resized freely, and its shape is the way the device is held: wider than tall is the device
// turned sideways (landscape left), otherwise upright. A sideways interface is drawn turned back,
// so it stands upright in a wide window. Keys: Ctrl+R swaps the window's width and height (a
// maximised window is restored first; the turned window and its frame fit the work area); Escape
// is the visible screen's cancel or back button (or an alert's cancel button); the media keys
// (play/pause, stop, next, previous) are the device's remote-control events.
// Closing the window ends the program as the user would, unless the application asks first
// (ApplicationDelegate::applicationShouldTerminateWhenWindowCloses). A display that goes away
// (its server or compositor ended) closes the window and nothing else.
//
// The picture goes to the window without a GPU context (a software one would cost more memory
// than the whole program): straight to the display server through the program's own output (an X
// server's shared memory, a Wayland compositor's), else through SDL's plain framebuffer. It is
// drawn at the window's pixels, so an output that scales windows up gets a sharp picture, and
// again only when something may have changed it: the main run loop ran a timer, perform or post, an
// input event came, something asked for it, or an animation is under way; and then only where it
// changed, and only while something of it shows: not while minimised, unmapped, covered whole, nor
// while the server does not ask for its frames (a Wayland compositor asks only while it shows it).
#pragma once

#include "Platform/host/PointerShake.h"
#include "Platform/ui/Geometry.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

enum class TouchPhase;
class FrameMemory;
class WindowOutput;
union SDL_Event;
struct SDL_Window;
struct SDL_Surface;
typedef struct _cairo_surface cairo_surface_t;

class HostWindow {
public:
  // Points the wheel scrolls per notch.
  static constexpr double kWheelStep = 40;
  // The share of the display's usable area the window takes at most when it opens.
  static constexpr double kDisplayShare = 0.9;
  // How much earlier than a whole frame after the last one a turn may draw the next.
  static constexpr double kFrameSlack = 0.002;
  // How long Ctrl+R on a maximised window waits for the window manager to restore it.
  static constexpr double kRestoreWait = 2.0;
  // How long a frame waits for the server to ask for it before the window counts as not shown.
  static constexpr double kUnaskedFor = 1.0;
  HostWindow();
  HostWindow(const HostWindow &) = delete;
  HostWindow &operator=(const HostWindow &) = delete;
  ~HostWindow();

  // Opens the window; false when SDL finds no display. With sizeFile, the window's size is read
  // from it (when it fits on the display) and written to it when the window closes.
  bool open(const std::string &sizeFile = "");
  bool isOpen() const { return window_ != nullptr; }
  // Why the last open found no window: the display it tried and what it said ("" after one opened).
  const std::string &openFailure() const { return openFailure_; }
  // Handles pending events and, when something may have changed, redraws (at most 30 times a
  // second). Main thread; a closed window does nothing.
  void pump();
  // The next pump draws the window again (the console's commands change the screen directly).
  void setNeedsRedraw() { needsRedraw_ = true; }
  // Draws the whole window now, whatever the display's beat or the server's asking: what writePNG
  // writes next is the screen as it is (the console's capture).
  void drawNow();
  bool quitRequested() const { return quit_; }
  // Whether anything of the window may be seen: it is open, not minimised or off the display,
  // not covered whole by other windows, and the server asks for its frames. Nothing is drawn
  // while it is not.
  bool isSeen() const { return window_ && !iconic_ && !covered_ && !unanswered_; }
  // Told each time that changes (also when the window goes with its display), before the
  // window draws again; main thread.
  void setSeenHandler(std::function<void(bool seen)> handler) { seenHandler_ = std::move(handler); }
  // How long the host's run-loop turn may last before the window looks at its events again: a
  // frame waiting for its time gets it (a refresh of the display after the last one); a frame
  // waiting for the server to ask for it, until it would count the window as not shown (the watch
  // wakes it sooner when the server asks); a refresh while something moves or the user is at it (or
  // a frame waits for the server's buffers); otherwise, on a display server whose connection the
  // window watches, until the next timer or the desktop's next event (an hour at most), elsewhere a
  // tenth of a second; none when events already wait.
  double turnSeconds() const;
  // The host's run-loop turn between two pumps: up to `seconds`, ending as soon as the loop ran
  // something (a timer, perform or post) or the desktop sent the window something.
  void runTurn(double seconds);
  void close();
  // Shows the window in front of the others with the keyboard (also from a minimised state).
  void raise();
  // Raised, and marked urgent (the desktop shows it wants the user) until the user comes to it.
  void raiseUrgently();
  // Shown, not minimised, and holding the keyboard.
  bool isInFront() const;

  // The window's size in window coordinates (what the pointer and the window manager use).
  Size size() const;
  // The frames drawn since the window opened (each one that changed what it shows).
  uint64_t frames() const { return frames_; }
  // The key presses the window has handled since it opened (whether anything took them or not).
  uint64_t keysHandled() const { return keys_; }
  // Where a point of the device's screen is in the window (window coordinates).
  Point windowPointForScreenPoint(Point p) const;
  // Writes what the window shows, at its pixel size, as a PNG; false when it cannot.
  bool writePNG(const std::string &path) const;

private:
  bool mayHaveChanged();
  bool connectionLost() const;
  void followSeen();
  void followAsking();
  void closeOnLostDisplay();
  void redraw();
  void followShape();
  void handleEvent(const SDL_Event &e);
  void pointerEvent(const SDL_Event &e);
  void drawOnBeat();
  void keyDown(int sym, int mod);
  void swapSides();
  void turnWhenRestored();
  Point screenPoint(int x, int y) const;
  AffineTransform screenToPixels() const;
  double pixelsPerWindowUnit() const;
  Size pixelSize() const;
  static std::string displayName();
  void setIcon();
  int fingerNumber(long long fingerId, TouchPhase phase);
  void followShake(double x, uint32_t ms);
  SDL_Window *window_ = nullptr;
  cairo_surface_t *canvas_ = nullptr; // the drawn picture, kept from frame to frame
  SDL_Surface *canvasSurface_ = nullptr;
  std::unique_ptr<FrameMemory> frameMemory_; // what the canvas shows, layer by layer
  std::unique_ptr<WindowOutput> output_;     // the picture's own way to the display server, and its watch
  std::shared_ptr<uint64_t> wakes_;          // run-loop posts of the watch (not work of the program)
  bool eventsWaiting_ = false;               // read from the connection but not yet handled
  bool drawPending_ = false;                 // a change waits for its frame's time
  const SDL_Surface *lastScreen_ = nullptr;  // the window surface the canvas went to last
  std::string sizeFile_;
  bool pressed_ = false;
  std::map<long long, int> fingers_; // touch-screen finger -> the window's finger
  bool quit_ = false;
  bool needsRedraw_ = true;
  bool mayBeAnimating_ = true; // NO: the tree was found still at or since the last drawing
  double lastEvent_ = 0;       // system clock of the last event from the desktop
  uint64_t lastWork_ = 0;
  const void *lastKey_ = nullptr;
  uint64_t frames_ = 0;
  uint64_t keys_ = 0;
  double lastDraw_ = 0;
  double frameInterval_ = 1.0 / 60; // the display's refresh interval
  int wide_ = -1;                   // the window's shape last told to the device (-1: not yet)
  double turnAfterRestore_ = 0;     // Ctrl+R on a maximised window: the turn waits until then
  Size maximisedSize_;              // for the size it had while maximised
  bool canvasFailed_ = false;       // the last canvas could not be made (said once in the log)
  PointerShake shake_;
  bool swallowText_ = false; // a key taken as a command: its typed text goes nowhere
  std::string openFailure_;
  bool iconic_ = false;  // minimised, or taken off the display
  bool covered_ = false; // covered whole by other windows
  double unasked_ = 0;   // system clock since a frame waits for the server to ask for it (0: none)
  bool unanswered_ = false; // it has waited kUnaskedFor: nothing of the window shows
  bool lastSeen_ = true; // what the handler was last told
  std::function<void(bool)> seenHandler_;
};
