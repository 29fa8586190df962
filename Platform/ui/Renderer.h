// Draws a window's layer tree with cairo: colours, pictures, text, opacity, clipping, 2-D
// transforms and perspective (3-D) transforms.
#pragma once

#include "Platform/base/Value.h"
#include "Platform/ui/Color.h"
#include "Platform/ui/Font.h"
#include "Platform/ui/Geometry.h"

#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

class Image;
class View;
class Layer;
class Window;

// The cairo context a view's drawRect draws into (valid during drawRect only).
class GraphicsContext {
public:
  static cairo_t *current();
};

// What a window showed in its last frame, layer by layer: where each layer was on the target and
// a digest of everything its drawing depends on; the next frame is drawn only where they differ.
class FrameMemory {
public:
  FrameMemory();
  ~FrameMemory();
  // The next frame is drawn whole.
  void forget();
  struct Shown;
  struct Layers;
  std::unique_ptr<Layers> layers;
  int width = 0, height = 0;
  std::array<double, 6> toPixels{}; // the transform of that frame
  uint64_t frame = 0;
};

// A rectangle of a target's pixels.
struct PixelRect {
  int x = 0, y = 0, width = 0, height = 0;
};

class Renderer {
public:
  // Renders the window at the given pixel scale (0 = the screen scale) into a new ARGB32
  // surface the caller owns (cairo_surface_destroy). Presentation values at Clock::now().
  static cairo_surface_t *renderWindow(const View &window, double scale = 0);
  // The same into an ARGB32 or RGB24 image surface of the caller's (a window's framebuffer, kept
  // from frame to frame), painted over entirely.
  static void drawWindow(const View &window, cairo_surface_t *target, double scale);
  // The same through a transform from the window's points to the target's pixels (turned,
  // scaled and placed); what the window does not cover is painted black. scale is the pixels
  // per point the pictures and text are drawn for.
  static void drawWindow(const View &window, cairo_surface_t *target, const AffineTransform &toPixels,
                         double scale);
  // The same where the window changed since the frame `memory` holds (all of it the first time,
  // or when the target's size or the transform changed): the target keeps the earlier frame's
  // pixels elsewhere. Gives the rectangles drawn, none when nothing changed.
  static std::vector<PixelRect> drawWindowChanges(const View &window, cairo_surface_t *target,
                                                  const AffineTransform &toPixels, double scale,
                                                  FrameMemory &memory);
  static Data renderWindowPNG(const View &window, double scale = 0);
  // Writes a PNG; false on failure.
  static bool writePNG(const View &window, const std::string &path, double scale = 0);
  // A picture of one view's subtree in its own bounds (for screen captures).
  static cairo_surface_t *renderView(const View &view, double scale = 0);
  // The same as a picture at the screen scale (a screen capture of the view).
  static std::shared_ptr<Image> captureView(const View &view);
  // One line of text in a font and colour, vertically centred in box, aligned within it.
  static void drawTextLine(cairo_t *cr, const std::string &text, const Font &font, const Color &color,
                           const Rect &box, TextAlignment alignment);
  // What the pictures kept at the sizes they are shown at take, and the most they may: a
  // window's background at twice its points on a large screen, and the rest of a theme.
  static size_t scaledPictureBytes();
  static constexpr size_t kScaledPictureBudget = 64u << 20;
};
