#include "Platform/host/HostWindow.h"

#include "Platform/base/Bundle.h"
#include "Platform/base/FileManager.h"
#include "Platform/base/FileWriter.h"
#include "Platform/base/Log.h"
#include "Platform/base/RunLoop.h"
#include "Platform/device/Accelerometer.h"
#include "Platform/device/Application.h"
#include "Platform/device/Device.h"
#include "Platform/host/Host.h"
#include "Platform/host/WaylandOutput.h"
#include "Platform/host/WindowFit.h"
#include "Platform/host/X11Output.h"
#include "Platform/ui/Keyboard.h"
#include "Platform/ui/Layer.h"
#include "Platform/ui/Renderer.h"
#include "Platform/ui/Screen.h"
#include "Platform/ui/Image.h"
#include "Platform/ui/TextField.h"
#include "Platform/ui/View.h"
#include "Platform/ui/Window.h"

#include <SDL.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <sstream>
#include <utility>

namespace {

// The device's screen in points.
Size screenSize() { return Screen::mainScreen() ? Screen::mainScreen()->bounds().size : Size{320, 480}; }

// The size file's last content handed to the file writer: what it holds while that write is
// still under way.
std::mutex gHandedMutex;
std::string gHandedFile, gHandedText;

// The size the window had when it last closed ("WIDTH HEIGHT"); 0 x 0 when none.
Size rememberedSize(const std::string &file) {
  Size s{0, 0};
  if (file.empty())
    return s;
  std::string text;
  {
    std::lock_guard<std::mutex> lock(gHandedMutex);
    if (file == gHandedFile && FileWriter::shared().isPending(file))
      text = gHandedText;
  }
  if (text.empty()) {
    // Read as every file of the home: a pipe or a link there is no size, and never waited on.
    std::optional<Data> bytes = FileManager::readData(file, 64);
    if (!bytes)
      return s;
    text.assign(bytes->begin(), bytes->end());
  }
  std::istringstream in(text);
  int w = 0, h = 0;
  if (in >> w >> h && w > 0 && h > 0)
    s = {double(w), double(h)};
  return s;
}

// The middle button on a text field: it takes the keyboard and the primary selection goes in
// where the pointer is.
void pastePrimarySelection(Window &window, Point p) {
  Ref<TextField> field;
  for (Ref<View> v = window.hitTest(p); v && !field; v = v->superview())
    field = std::dynamic_pointer_cast<TextField>(v);
  if (!field || !field->isEnabled() || !field->becomeFirstResponder())
    return;
  field->moveCaretToOffset(field->offsetAtPoint(field->convertPoint_fromView(p, &window)));
  if (char *text = SDL_GetPrimarySelectionText()) {
    Keyboard::paste(text);
    SDL_free(text);
  }
}

// What a drag or a double click selected in a text field is the primary selection.
void keepSelectionAsPrimary() {
  if (std::string text = Keyboard::copy(); !text.empty())
    SDL_SetPrimarySelectionText(text.c_str());
}

// Whether anything in the tree changes with time alone: a layer animation, or a view whose
// picture moves by itself. Hidden subtrees are not drawn and do not count.
bool isAnimating(const Layer &layer) {
  if (layer.isHidden())
    return false;
  if (layer.hasAnimations())
    return true;
  if (auto view = layer.delegateView(); view && view->isAnimatingContent())
    return true;
  for (const auto &sub : layer.sublayers())
    if (isAnimating(*sub))
      return true;
  return false;
}

} // namespace

HostWindow::HostWindow()
    : frameMemory_(std::make_unique<FrameMemory>()), wakes_(std::make_shared<uint64_t>(0)) {}

HostWindow::~HostWindow() { close(); }

bool HostWindow::open(const std::string &sizeFile) {
  if (window_)
    return true;
  // The window's surface is the system's own framebuffer; without this SDL would set up a GPU
  // context for it, which on a machine without a GPU is a software one of ~100 MB.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  // The desktop matches the window with the program's desktop entry by its class: the
  // program's name, or SDL_VIDEO_X11_WMCLASS, which the host sets before any thread runs.
  SDL_SetHint("SDL_APP_ID", "larkwave");
  // The screen saver is the desktop session's to hold off (one inhibition, in the program's
  // name), not SDL's.
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  // Only a desktop's display: without this a display that does not answer would give a window
  // on SDL's invisible stand-in screen, which no one sees.
  if (!getenv("SDL_VIDEODRIVER"))
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11,wayland");
  openFailure_.clear();
  // A compositor without a seat takes SDL's Wayland driver down with it: one is looked for first.
  const char *driver = getenv("SDL_VIDEODRIVER"), *wayland = getenv("WAYLAND_DISPLAY"),
             *x = getenv("DISPLAY");
  if (wayland && *wayland && (driver ? std::string(driver).starts_with("wayland") : !(x && *x))) {
    if (std::string why; !WaylandOutput::compositorHasSeat(&why)) {
      openFailure_ = "the Wayland display " + std::string(wayland) + ": " + why;
      Log::line("host: cannot use " + openFailure_);
      return false;
    }
  }
  // A display that goes away takes the window with it, never the program (and its alarms).
  X11Output::surviveLostConnections();
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    openFailure_ = displayName() + ": " + SDL_GetError();
    Log::line("host: no display: " + openFailure_);
    return false;
  }
  sizeFile_ = sizeFile;
  SDL_Rect usable{0, 0, 0, 0};
  if (SDL_GetDisplayUsableBounds(0, &usable) != 0 || usable.w <= 0 || usable.h <= 0)
    SDL_GetDisplayBounds(0, &usable);
  Size area{double(std::max(usable.w, 1)), double(std::max(usable.h, 1))};
  Size size = WindowFit::initialSize(screenSize(), area, kDisplayShare);
  // The size of the last run, when it still fits on this display.
  if (Size last = rememberedSize(sizeFile);
      last.width > 0 && last.width <= area.width && last.height <= area.height)
    size = last;
  int w = int(size.width), h = int(size.height);
  window_ = SDL_CreateWindow("Larkwave", usable.x + (usable.w - w) / 2, usable.y + (usable.h - h) / 2, w, h,
                             SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (!window_) {
    openFailure_ = displayName() + ": no window (" + SDL_GetError() + ")";
    Log::line(std::string("host: cannot open a window: ") + SDL_GetError());
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return false;
  }
  // The picture goes straight to the display server where the window is on one the program
  // speaks to itself (an X server, a Wayland compositor), else through SDL's framebuffer.
  if (std::string(SDL_GetCurrentVideoDriver()) == "wayland")
    output_ = WaylandOutput::forWindow(window_);
  else
    output_ = X11Output::forWindow(window_);
  if (!output_ && !SDL_GetWindowSurface(window_)) {
    std::string error = SDL_GetError();
    openFailure_ =
        displayName() + ": nothing to draw in (" + (error.empty() ? "no framebuffer" : error) + ")";
    Log::line("host: cannot draw in the window on " + openFailure_);
    close();
    return false;
  }
  // Frames follow the display's refresh rate (60 a second when it does not say).
  SDL_DisplayMode mode{};
  if (SDL_GetWindowDisplayMode(window_, &mode) == 0 && mode.refresh_rate >= 20)
    frameInterval_ = 1.0 / mode.refresh_rate;
  // However small the window gets, the whole screen still shows, scaled down.
  SDL_SetWindowMinimumSize(window_, 80, 80);
  setIcon();
  // Typed text arrives as text input events (with the keyboard layout applied).
  SDL_StartTextInput();
  // The display server's own events, for what SDL does not say (a window covered whole).
  SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
  // The picture goes out without a round trip, and the host sleeps until the server sends
  // something: the watch's post ends the run loop's turn.
  if (output_)
    output_->watch([wakes = wakes_] { RunLoop::main().post([wakes] { ++*wakes; }); });
  needsRedraw_ = true;
  return true;
}

// The program's icon, the desktop entry's: in the bundle's icon theme as it is built, else in the
// theme an installation puts it in (beside the bundle's share folder); none when neither has it.
void HostWindow::setIcon() {
  const std::string theme = "/icons/hicolor/64x64/apps/larkwave.png";
  // An installation may link its icon into the theme, so a link is followed; the file is the
  // installation's, never the home's, and small.
  constexpr size_t kIconLimit = 1 << 20;
  FileManager::FileRead read;
  for (const std::string &candidate : {Bundle::bundlePath() + theme, Bundle::bundlePath() + "/../.." + theme})
    if (read.outcome != FileManager::ReadOutcome::read)
      read = FileManager::readFile(candidate, kIconLimit, FileManager::Links::follow);
  if (read.outcome != FileManager::ReadOutcome::read)
    return;
  cairo_surface_t *png = decodeImageData(read.data);
  if (png) {
    SDL_Surface *icon = SDL_CreateRGBSurfaceWithFormatFrom(
        cairo_image_surface_get_data(png), cairo_image_surface_get_width(png),
        cairo_image_surface_get_height(png), 32, cairo_image_surface_get_stride(png),
        SDL_PIXELFORMAT_ARGB8888);
    if (icon) {
      SDL_SetWindowIcon(window_, icon);
      SDL_FreeSurface(icon);
    }
    cairo_surface_destroy(png);
  }
}

void HostWindow::close() {
  if (window_) {
    Log::line("host: the window drew " + std::to_string(frames_) + " frames");
    if (!sizeFile_.empty()) {
      int w = 0, h = 0;
      SDL_GetWindowSize(window_, &w, &h);
      // Replaced whole, never written through a link, flushed on the writer's thread.
      std::string text = std::to_string(w) + " " + std::to_string(h) + "\n";
      std::lock_guard<std::mutex> lock(gHandedMutex);
      gHandedFile = sizeFile_;
      gHandedText = text;
      FileWriter::shared().write(sizeFile_,
                                 [text]() -> std::optional<Data> { return Data(text.begin(), text.end()); });
    }
  }
  output_.reset();
  if (canvasSurface_)
    SDL_FreeSurface(canvasSurface_);
  if (canvas_)
    cairo_surface_destroy(canvas_);
  if (window_) {
    SDL_DestroyWindow(window_);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
  canvasSurface_ = nullptr;
  canvas_ = nullptr;
  window_ = nullptr;
  wide_ = -1;
  turnAfterRestore_ = 0;
  iconic_ = covered_ = unanswered_ = false;
  unasked_ = 0;
  lastSeen_ = true;
}

void HostWindow::raise() {
  if (!window_)
    return;
  // The window's state as the desktop has it now: a minimise that came since the last turn is
  // seen, so the window is restored rather than only raised.
  SDL_PumpEvents();
  SDL_ShowWindow(window_);
  if (SDL_GetWindowFlags(window_) & SDL_WINDOW_MINIMIZED)
    SDL_RestoreWindow(window_);
  SDL_RaiseWindow(window_);
  needsRedraw_ = true;
}

void HostWindow::raiseUrgently() {
  if (!window_)
    return;
  raise();
  // A desktop that keeps other programs from taking the keyboard still shows this one wants it.
  SDL_FlashWindow(window_, SDL_FLASH_UNTIL_FOCUSED);
}

bool HostWindow::isInFront() const {
  if (!window_)
    return false;
  Uint32 flags = SDL_GetWindowFlags(window_);
  return (flags & SDL_WINDOW_SHOWN) && !(flags & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_HIDDEN)) &&
         (flags & SDL_WINDOW_INPUT_FOCUS);
}

Size HostWindow::size() const {
  int w = 0, h = 0;
  if (window_)
    SDL_GetWindowSize(window_, &w, &h);
  return {double(w), double(h)};
}

// Pixels of the picture per unit of the window's coordinates (more than 1 on a display that
// scales windows up).
double HostWindow::pixelsPerWindowUnit() const {
  int w = 0, h = 0;
  SDL_GetWindowSize(window_, &w, &h);
  Size pixels = pixelSize();
  return w > 0 && pixels.width > 0 ? pixels.width / w : 1;
}

// The window's size in pixels: what the display server shows of it (more than its size on an
// output that scales windows up).
Size HostWindow::pixelSize() const {
  if (!window_)
    return {0, 0};
  if (!output_) {
    SDL_Surface *surface = SDL_GetWindowSurface(window_);
    return surface ? Size{double(surface->w), double(surface->h)} : size();
  }
  int w = 0, h = 0;
  SDL_GetWindowSizeInPixels(window_, &w, &h);
  return {double(w), double(h)};
}

std::string HostWindow::displayName() {
  const char *driver = SDL_GetCurrentVideoDriver();
  bool wayland = driver ? std::string(driver) == "wayland" : !getenv("DISPLAY") || !*getenv("DISPLAY");
  const char *name = getenv(wayland ? "WAYLAND_DISPLAY" : "DISPLAY");
  return std::string(wayland ? "the Wayland display " : "the X display ") +
         (name && *name ? name : "(default)");
}

AffineTransform HostWindow::screenToPixels() const {
  Size pixels = window_ ? pixelSize() : size();
  auto key = Window::keyWindow();
  InterfaceOrientation o = key ? key->interfaceOrientation() : InterfaceOrientation::Portrait;
  return WindowFit::screenToWindow(screenSize(), o, pixels);
}

Point HostWindow::screenPoint(int x, int y) const {
  double k = pixelsPerWindowUnit();
  return screenToPixels().inverted().apply(Point{x * k, y * k});
}

Point HostWindow::windowPointForScreenPoint(Point p) const {
  Point px = screenToPixels().apply(p);
  double k = pixelsPerWindowUnit();
  return {px.x / k, px.y / k};
}

// The picture goes through the one writer (a file of its own renamed over the name), never
// written in place through whatever is at path.
bool HostWindow::writePNG(const std::string &path) const {
  if (!canvas_)
    return false;
  Data png;
  auto append = [](void *closure, const unsigned char *bytes, unsigned int size) {
    auto *d = static_cast<Data *>(closure);
    d->insert(d->end(), bytes, bytes + size);
    return CAIRO_STATUS_SUCCESS;
  };
  return cairo_surface_write_to_png_stream(canvas_, append, &png) == CAIRO_STATUS_SUCCESS &&
         FileManager::writeDataAtomically(path, png);
}

// The window's shape is the way the device is held; a change of shape turns the device.
void HostWindow::followShape() {
  int wide = WindowFit::isWide(size()) ? 1 : 0;
  if (wide == wide_)
    return;
  bool first = wide_ < 0;
  wide_ = wide;
  // An upright window at the start leaves the device as it is (the console may have turned it).
  if (first && !wide)
    return;
  Device::current().setOrientation(wide ? DeviceOrientation::LandscapeLeft : DeviceOrientation::Portrait);
  needsRedraw_ = true;
}

// Ctrl+R: the window turns a quarter, its width and height swapped, the whole window with the
// window manager's frame within the display's work area. A maximised or full-screen window is
// first given back its own size: the turn follows once the window manager has done so.
void HostWindow::swapSides() {
  if (SDL_GetWindowFlags(window_) & (SDL_WINDOW_MAXIMIZED | SDL_WINDOW_FULLSCREEN)) {
    if (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN)
      SDL_SetWindowFullscreen(window_, 0);
    SDL_RestoreWindow(window_);
    turnAfterRestore_ = Clock::systemNow() + kRestoreWait;
    maximisedSize_ = size();
    return;
  }
  int w = 0, h = 0;
  SDL_GetWindowSize(window_, &w, &h);
  SDL_Rect usable{0, 0, 0, 0};
  int display = SDL_GetWindowDisplayIndex(window_);
  if (SDL_GetDisplayUsableBounds(display < 0 ? 0 : display, &usable) != 0)
    usable = {0, 0, h, w};
  // The frame the window manager puts around the window (title bar, borders).
  int top = 0, left = 0, bottom = 0, right = 0;
  if (SDL_GetWindowBordersSize(window_, &top, &left, &bottom, &right) != 0)
    top = left = bottom = right = 0;
  WindowFit::Frame frame{double(left), double(top), double(right), double(bottom)};
  Rect area{{double(usable.x), double(usable.y)}, {double(usable.w), double(usable.h)}};
  int x = 0, y = 0;
  SDL_GetWindowPosition(window_, &x, &y);
  Rect turned = WindowFit::turned({{double(x), double(y)}, {double(w), double(h)}}, area, frame);
  SDL_SetWindowSize(window_, int(turned.size.width), int(turned.size.height));
  SDL_SetWindowPosition(window_, int(turned.origin.x), int(turned.origin.y));
  needsRedraw_ = true;
}

// A turn asked of a maximised window, once the window manager has restored it.
void HostWindow::turnWhenRestored() {
  if (turnAfterRestore_ == 0)
    return;
  // The window manager says it is restored, and then gives it its size.
  Size now = size();
  bool maximised = SDL_GetWindowFlags(window_) & (SDL_WINDOW_MAXIMIZED | SDL_WINDOW_FULLSCREEN);
  bool resized = now.width != maximisedSize_.width || now.height != maximisedSize_.height;
  bool late = Clock::systemNow() > turnAfterRestore_;
  if (maximised || (!resized && !late)) {
    if (late) {
      Log::line("host: the window manager keeps the window maximised: it does not turn");
      turnAfterRestore_ = 0;
    }
    return;
  }
  turnAfterRestore_ = 0;
  swapSides();
}

// A shake of the pointer over the window is a shake of the device, while something listens.
void HostWindow::followShake(double x, uint32_t ms) {
  Accelerometer &sensor = Accelerometer::sharedAccelerometer();
  if (!sensor.hasDelegate()) {
    shake_.reset();
    return;
  }
  if (shake_.move(x, ms / 1000.0, size().width))
    sensor.shake();
}

// Whether the connection to the display server broke (the server or the compositor ended): the
// window went with it.
bool HostWindow::connectionLost() const {
  if (!window_)
    return false;
  const char *driver = SDL_GetCurrentVideoDriver();
  return driver && std::string(driver) == "wayland" ? WaylandOutput::connectionLost(window_)
                                                    : X11Output::connectionLost(window_);
}

// The display went away: the window closes, and the program goes on without it; a later start
// may hand it a display again.
void HostWindow::closeOnLostDisplay() {
  Log::line("host: " + displayName() +
            " went away: the window closes, and the program goes on without it until a later start "
            "hands it a display");
  close();
  if (seenHandler_)
    seenHandler_(false);
}

void HostWindow::pump() {
  if (!window_)
    return;
  SDL_Event e;
  while (SDL_PollEvent(&e))
    handleEvent(e);
  if (connectionLost())
    return closeOnLostDisplay();
  if (quit_) {
    Application::shared().terminate();
    return;
  }
  turnWhenRestored();
  followShape();
  drawOnBeat();
  // The picture going out may be what found the connection broken.
  if (connectionLost())
    return closeOnLostDisplay();
  if (output_) {
    // What the connection read while the picture went out waits in SDL's queue, where the
    // watch does not see it.
    SDL_PumpEvents();
    eventsWaiting_ = SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT) == SDL_TRUE;
    output_->arm();
  }
}

void HostWindow::handleEvent(const SDL_Event &e) {
  lastEvent_ = Clock::systemNow();
  // Fingers, the wheel and the keyboard may change what is shown.
  if (e.type == SDL_FINGERDOWN || e.type == SDL_FINGERMOTION || e.type == SDL_FINGERUP ||
      e.type == SDL_MOUSEWHEEL || e.type == SDL_TEXTINPUT || e.type == SDL_KEYDOWN)
    needsRedraw_ = true;
  switch (e.type) {
  case SDL_QUIT:
    // A connection that failed also comes as a quit (SDL's Wayland driver): no close button.
    if (connectionLost())
      break;
    // The close button: the application may ask first, in the window, which then comes to
    // the front.
    if (Ref<ApplicationDelegate> d = Application::shared().delegate();
        !d || d->applicationShouldTerminateWhenWindowCloses(Application::shared()))
      quit_ = true;
    else
      raise();
    needsRedraw_ = true;
    break;
  case SDL_WINDOWEVENT:
    // Shown again, uncovered or resized: the system wants the picture again.
    needsRedraw_ = true;
    // Minimised (iconic) or taken off the display, nothing of it can be seen until it is shown.
    if (e.window.event == SDL_WINDOWEVENT_MINIMIZED || e.window.event == SDL_WINDOWEVENT_HIDDEN)
      iconic_ = true;
    else if (e.window.event == SDL_WINDOWEVENT_RESTORED || e.window.event == SDL_WINDOWEVENT_SHOWN ||
             e.window.event == SDL_WINDOWEVENT_MAXIMIZED || e.window.event == SDL_WINDOWEVENT_EXPOSED)
      iconic_ = false;
    followSeen();
    break;
  case SDL_SYSWMEVENT:
    // Covered whole by other windows, or uncovered again (as the X server tells it).
    if (bool covered = false; X11Output::visibilityChange(e, &covered)) {
      covered_ = covered;
      needsRedraw_ = true;
      followSeen();
    }
    break;
  case SDL_TEXTINPUT:
    if (!std::exchange(swallowText_, false))
      Keyboard::insertText(e.text.text);
    break;
  case SDL_KEYDOWN:
    swallowText_ = false;
    keyDown(e.key.keysym.sym, e.key.keysym.mod);
    break;
  default:
    pointerEvent(e);
    break;
  }
}

// The mouse, the fingers of a touch screen and the wheel, as touches and scrolls of the key window.
void HostWindow::pointerEvent(const SDL_Event &e) {
  auto key = Window::keyWindow();
  auto at = [this](int x, int y) { return screenPoint(x, y); };
  switch (e.type) {
  case SDL_MOUSEBUTTONDOWN:
    // A touch screen's fingers come as finger events below; SDL's mouse copies of them go.
    if (e.button.which == SDL_TOUCH_MOUSEID)
      break;
    if (e.button.button == SDL_BUTTON_LEFT && key) {
      pressed_ = true;
      needsRedraw_ = true;
      key->sendTouch(at(e.button.x, e.button.y), TouchPhase::Began, 0, e.button.clicks == 2 ? 2 : 1);
    } else if (e.button.button == SDL_BUTTON_MIDDLE && key) {
      needsRedraw_ = true;
      pastePrimarySelection(*key, at(e.button.x, e.button.y));
    }
    break;
  case SDL_MOUSEMOTION:
    if (e.motion.which == SDL_TOUCH_MOUSEID)
      break;
    followShake(e.motion.x, e.motion.timestamp);
    if (pressed_ && key) {
      needsRedraw_ = true;
      key->sendTouch(at(e.motion.x, e.motion.y), TouchPhase::Moved);
    }
    break;
  case SDL_MOUSEBUTTONUP:
    if (e.button.which == SDL_TOUCH_MOUSEID)
      break;
    if (e.button.button == SDL_BUTTON_LEFT && pressed_) {
      pressed_ = false;
      needsRedraw_ = true;
      if (key)
        key->sendTouch(at(e.button.x, e.button.y), TouchPhase::Ended);
      keepSelectionAsPrimary();
    }
    break;
  case SDL_FINGERDOWN:
  case SDL_FINGERMOTION:
  case SDL_FINGERUP:
    // Each finger of a touch screen is a touch of its own, so two buttons can be held at once.
    if (key) {
      int w = 0, h = 0;
      SDL_GetWindowSize(window_, &w, &h);
      Point p = at(int(e.tfinger.x * w), int(e.tfinger.y * h));
      TouchPhase phase = e.type == SDL_FINGERDOWN ? TouchPhase::Began
                         : e.type == SDL_FINGERUP ? TouchPhase::Ended
                                                  : TouchPhase::Moved;
      if (phase == TouchPhase::Moved)
        followShake(e.tfinger.x * w, e.tfinger.timestamp);
      key->sendTouch(p, phase, fingerNumber(e.tfinger.fingerId, phase));
    }
    break;
  case SDL_MOUSEWHEEL:
    // The wheel scrolls the scroll view under the pointer, a few lines per notch.
    if (key) {
      int x = 0, y = 0;
      SDL_GetMouseState(&x, &y);
      double flip = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1 : 1;
      key->sendScrollWheel(at(x, y), flip * e.wheel.x * kWheelStep, flip * e.wheel.y * kWheelStep);
    }
    break;
  default:
    break;
  }
}

// Whether anything of the window may be seen: the program is told when that changes, so that what
// only draws (the clocks) rests meanwhile and is set right before the window shows again.
void HostWindow::followSeen() {
  bool seen = isSeen();
  if (seen == lastSeen_)
    return;
  lastSeen_ = seen;
  if (seenHandler_)
    seenHandler_(seen);
}

// At most a frame a refresh of the display (a turn that wakes a little early draws too); none
// while nothing of the window can be seen (the whole picture goes out once it shows again).
void HostWindow::drawOnBeat() {
  followAsking();
  if (!isSeen()) {
    drawPending_ = false;
    return;
  }
  double now = Clock::systemNow();
  bool soon = now - lastDraw_ < frameInterval_ - kFrameSlack;
  drawPending_ = soon && mayHaveChanged();
  if (!soon && mayHaveChanged()) {
    // The server has not asked for the next frame (a compositor asks only while something of the
    // window shows): the frame waits, and the watch wakes the window once the server asks.
    if (output_ && !output_->takesFrame()) {
      if (unasked_ == 0)
        unasked_ = now;
      return;
    }
    // Frames keep the display's beat: one drawn a little late (a busy machine woke the program
    // late) takes its beat's place, so the next is not put off by as much; after a pause the
    // beat starts again from now.
    lastDraw_ = now - lastDraw_ < 2 * frameInterval_ ? lastDraw_ + frameInterval_ : now;
    redraw();
  }
}

// A frame the server has not asked for a while: nothing of the window shows (minimised, hidden, the
// display blanked), and the program is told so; it is told it shows again, before the frame, once
// the server asks.
void HostWindow::followAsking() {
  if (unasked_ == 0 || !output_)
    return;
  if (output_->takesFrame()) {
    unasked_ = 0;
    unanswered_ = false;
  } else if (Clock::systemNow() - unasked_ >= kUnaskedFor) {
    unanswered_ = true;
  }
  followSeen();
}

void HostWindow::drawNow() {
  if (!window_)
    return;
  needsRedraw_ = true;
  lastDraw_ = Clock::systemNow();
  redraw();
}

void HostWindow::runTurn(double seconds) { RunLoop::main().runUntilWork(seconds); }

// The window's finger for a touch screen's finger: 1, 2, ... (0 is the mouse), given at its
// touch down and freed at its release.
int HostWindow::fingerNumber(long long fingerId, TouchPhase phase) {
  auto it = fingers_.find(fingerId);
  int number = 0;
  if (it != fingers_.end()) {
    number = it->second;
  } else {
    number = 1;
    while (std::any_of(fingers_.begin(), fingers_.end(), [number](auto &kv) { return kv.second == number; }))
      ++number;
    fingers_[fingerId] = number;
  }
  if (phase == TouchPhase::Ended)
    fingers_.erase(fingerId);
  return number;
}

double HostWindow::turnSeconds() const {
  if (eventsWaiting_)
    return 0;
  // A change waiting for its frame is drawn at that frame's time, not a whole frame later.
  if (drawPending_)
    return std::clamp(lastDraw_ + frameInterval_ - Clock::systemNow(), 0.0, frameInterval_);
  // Nothing of it can be seen: no frame to wait for, whatever moves.
  if (!isSeen())
    return output_ ? 3600 : 0.1;
  // A frame waits for the server to ask (the watch wakes the window when it does): until it is
  // taken as not shown.
  if (unasked_ != 0)
    return std::clamp(unasked_ + kUnaskedFor - Clock::systemNow(), 0.0, kUnaskedFor);
  bool busy = mayBeAnimating_ || pressed_;
  if (output_)
    return busy || output_->framePending() ? frameInterval_ : 3600;
  busy = busy || Clock::systemNow() - lastEvent_ < 2.0;
  return busy ? frameInterval_ : 0.1;
}

bool HostWindow::mayHaveChanged() {
  auto key = Window::keyWindow();
  if (needsRedraw_ || key.get() != lastKey_ || RunLoop::main().workCount() - *wakes_ != lastWork_)
    return true;
  // Nothing starts to move without work of the run loop or an event, which draw anyway: a tree
  // found still stays still until the next drawing.
  if (!mayBeAnimating_)
    return false;
  mayBeAnimating_ = key && isAnimating(*key->layer());
  return mayBeAnimating_;
}

void HostWindow::redraw() {
  auto key = Window::keyWindow();
  // Asked for (the window was shown again, a console command): the whole picture goes out.
  bool whole = needsRedraw_;
  needsRedraw_ = false;
  mayBeAnimating_ = true;
  lastKey_ = key.get();
  lastWork_ = RunLoop::main().workCount() - *wakes_;
  // SDL's own framebuffer only where no output of the program's takes the picture.
  SDL_Surface *screen = output_ ? nullptr : SDL_GetWindowSurface(window_);
  if (!output_ && !screen)
    return;
  Size pixels = pixelSize();
  int width = int(pixels.width), height = int(pixels.height);
  if (width <= 0 || height <= 0)
    return;
  if (!canvas_ || cairo_image_surface_get_width(canvas_) != width ||
      cairo_image_surface_get_height(canvas_) != height) {
    if (canvasSurface_)
      SDL_FreeSurface(canvasSurface_);
    if (canvas_)
      cairo_surface_destroy(canvas_);
    // On an X server the canvas is the picture the server reads, in memory the two share when
    // they can.
    canvas_ = output_ ? output_->makeCanvas(width, height)
                      : cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    canvasSurface_ = !canvas_ || cairo_surface_status(canvas_) != CAIRO_STATUS_SUCCESS
                         ? nullptr
                         : SDL_CreateRGBSurfaceWithFormatFrom(
                               cairo_image_surface_get_data(canvas_), width, height, 32,
                               cairo_image_surface_get_stride(canvas_), SDL_PIXELFORMAT_ARGB8888);
    if (!canvasSurface_) {
      // Nothing to draw on (out of memory): said once, and tried again at the next drawing.
      if (!canvasFailed_)
        Log::line("host: cannot make a " + std::to_string(width) + "x" + std::to_string(height) +
                  " picture for the window (" +
                  cairo_status_to_string(canvas_ ? cairo_surface_status(canvas_) : CAIRO_STATUS_NO_MEMORY) +
                  ", " + SDL_GetError() + "): it stays as it was");
      canvasFailed_ = true;
      if (canvas_)
        cairo_surface_destroy(canvas_);
      canvas_ = nullptr;
      return;
    }
    canvasFailed_ = false;
    SDL_SetSurfaceBlendMode(canvasSurface_, SDL_BLENDMODE_NONE);
    frameMemory_->forget();
  }
  // The server may still be reading the last frame out of the canvas: nothing is drawn over it
  // until it has.
  if (output_)
    output_->awaitServerRead();
  // Only what changed since the last frame is drawn and handed to the screen.
  std::vector<PixelRect> changed;
  if (key) {
    key->layoutTree();
    AffineTransform t = screenToPixels();
    changed = Renderer::drawWindowChanges(*key, canvas_, t, std::sqrt(std::fabs(t.a * t.d - t.b * t.c)),
                                          *frameMemory_);
    // A tree still as it is drawn lets the host sleep until the next timer or event, rather
    // than waking a frame later to find that out.
    mayBeAnimating_ = isAnimating(*key->layer());
  } else {
    mayBeAnimating_ = false;
    frameMemory_->forget();
    cairo_t *cr = cairo_create(canvas_);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(canvas_);
    changed.push_back({0, 0, width, height});
  }
  if (whole || screen != lastScreen_)
    changed = {{0, 0, width, height}};
  lastScreen_ = screen;
  if (changed.empty())
    return;
  if (output_) {
    cairo_surface_flush(canvas_);
    for (const PixelRect &r : changed)
      output_->put(canvas_, r.x, r.y, r.width, r.height);
    output_->flush();
    ++frames_;
    return;
  }
  std::vector<SDL_Rect> rects;
  for (const PixelRect &r : changed) {
    SDL_Rect sr{r.x, r.y, r.width, r.height};
    SDL_BlitSurface(canvasSurface_, &sr, screen, &sr);
    rects.push_back(sr);
  }
  SDL_UpdateWindowSurfaceRects(window_, rects.data(), int(rects.size()));
  ++frames_;
}
