#include "Platform/host/HostWindow.h"

#include "Platform/base/RunLoop.h"
#include "Platform/device/Application.h"
#include "Platform/device/Log.h"
#include "Platform/ui/Keyboard.h"
#include "Platform/ui/Layer.h"
#include "Platform/ui/Renderer.h"
#include "Platform/ui/Screen.h"
#include "Platform/ui/View.h"
#include "Platform/ui/Window.h"

#include <SDL.h>
#include <cairo.h>

#include <algorithm>
namespace {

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

HostWindow::HostWindow() : frameMemory_(std::make_unique<FrameMemory>()) {}

HostWindow::~HostWindow() { close(); }

bool HostWindow::open() {
  if (window_)
    return true;
  // The window's surface is the system's own framebuffer; without this SDL would set up a GPU
  // context for it, which on a machine without a GPU is a software one of ~100 MB.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    Log::line(std::string("host: no display: ") + SDL_GetError());
    return false;
  }
  Rect b = Screen::mainScreen() ? Screen::mainScreen()->bounds() : Rect{{0, 0}, {320, 480}};
  window_ = SDL_CreateWindow("Larkwave", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                             int(b.width() * kZoom), int(b.height() * kZoom), SDL_WINDOW_SHOWN);
  if (!window_) {
    Log::line(std::string("host: cannot open a window: ") + SDL_GetError());
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return false;
  }
  if (!SDL_GetWindowSurface(window_)) {
    Log::line(std::string("host: cannot draw in the window: ") + SDL_GetError());
    close();
    return false;
  }
  // Typed text arrives as text input events (with the keyboard layout applied).
  SDL_StartTextInput();
  needsRedraw_ = true;
  return true;
}

void HostWindow::close() {
  if (window_)
    Log::line("host: the window drew " + std::to_string(frames_) + " frames");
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
  screenKeptOn_ = -1;
}

void HostWindow::pump() {
  if (!window_)
    return;
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    auto key = Window::keyWindow();
    auto at = [](int x, int y) { return Point{x / kZoom, y / kZoom}; };
    // Fingers, the wheel and the keyboard may change what is shown.
    if (e.type == SDL_FINGERDOWN || e.type == SDL_FINGERMOTION || e.type == SDL_FINGERUP ||
        e.type == SDL_MOUSEWHEEL || e.type == SDL_TEXTINPUT || e.type == SDL_KEYDOWN)
      needsRedraw_ = true;
    switch (e.type) {
    case SDL_QUIT:
      quit_ = true;
      break;
    case SDL_WINDOWEVENT:
      // Shown again, uncovered or resized: the system wants the picture again.
      needsRedraw_ = true;
      break;
    case SDL_MOUSEBUTTONDOWN:
      // A touch screen's fingers come as finger events below; SDL's mouse copies of them go.
      if (e.button.which == SDL_TOUCH_MOUSEID)
        break;
      if (e.button.button == SDL_BUTTON_LEFT && key) {
        pressed_ = true;
        needsRedraw_ = true;
        key->sendTouch(at(e.button.x, e.button.y), TouchPhase::Began);
      }
      break;
    case SDL_MOUSEMOTION:
      if (e.motion.which == SDL_TOUCH_MOUSEID)
        break;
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
    case SDL_TEXTINPUT:
      Keyboard::insertText(e.text.text);
      break;
    case SDL_KEYDOWN:
      if (e.key.keysym.sym == SDLK_RETURN || e.key.keysym.sym == SDLK_KP_ENTER)
        Keyboard::returnKey();
      else if (e.key.keysym.sym == SDLK_BACKSPACE)
        Keyboard::deleteBackward();
      break;
    default:
      break;
    }
  }
  if (quit_) {
    Application::shared().terminate();
    return;
  }
  followIdleTimer();
  double now = Clock::systemNow();
  if (now - lastDraw_ >= 1.0 / 30 && mayHaveChanged()) {
    lastDraw_ = now;
    redraw();
  }
}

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

// The desktop's screen saver stands for the device's auto-lock: while the application has
// disabled the idle timer the screen stays on, otherwise the desktop may blank it.
void HostWindow::followIdleTimer() {
  int keepOn = Application::shared().isIdleTimerDisabled() ? 1 : 0;
  if (keepOn == screenKeptOn_)
    return;
  screenKeptOn_ = keepOn;
  if (keepOn)
    SDL_DisableScreenSaver();
  else
    SDL_EnableScreenSaver();
}

bool HostWindow::mayHaveChanged() {
  auto key = Window::keyWindow();
  if (needsRedraw_ || key.get() != lastKey_ || RunLoop::main().workCount() != lastWork_)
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
  lastWork_ = RunLoop::main().workCount();
  SDL_Surface *screen = SDL_GetWindowSurface(window_);
  if (!screen)
    return;
  if (!canvas_ || cairo_image_surface_get_width(canvas_) != screen->w ||
      cairo_image_surface_get_height(canvas_) != screen->h) {
    if (canvasSurface_)
      SDL_FreeSurface(canvasSurface_);
    if (canvas_)
      cairo_surface_destroy(canvas_);
    canvas_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, screen->w, screen->h);
    canvasSurface_ =
        SDL_CreateRGBSurfaceWithFormatFrom(cairo_image_surface_get_data(canvas_), screen->w, screen->h, 32,
                                           cairo_image_surface_get_stride(canvas_), SDL_PIXELFORMAT_ARGB8888);
    if (!canvasSurface_)
      return;
    SDL_SetSurfaceBlendMode(canvasSurface_, SDL_BLENDMODE_NONE);
    frameMemory_->forget();
  }
  // Only what changed since the last frame is drawn and handed to the screen.
  std::vector<PixelRect> changed;
  if (key) {
    key->layoutTree();
    changed = Renderer::drawWindowChanges(*key, canvas_, kZoom, *frameMemory_);
  } else {
    frameMemory_->forget();
    cairo_t *cr = cairo_create(canvas_);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(canvas_);
    changed.push_back({0, 0, screen->w, screen->h});
  }
  if (whole || screen != lastScreen_)
    changed = {{0, 0, screen->w, screen->h}};
  lastScreen_ = screen;
  if (changed.empty())
    return;
  std::vector<SDL_Rect> rects;
  for (const PixelRect &r : changed) {
    SDL_Rect sr{r.x, r.y, r.width, r.height};
    SDL_BlitSurface(canvasSurface_, &sr, screen, &sr);
    rects.push_back(sr);
  }
  SDL_UpdateWindowSurfaceRects(window_, rects.data(), int(rects.size()));
  ++frames_;
}
