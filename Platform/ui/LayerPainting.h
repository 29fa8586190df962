// Painting a layer tree onto the target: each layer's content (colour, picture, text, border,
// what its view draws itself) placed through its homography, within the area being painted,
// with its opacity; perspective layers drawn offscreen and warped onto the target.
#pragma once

#include "Platform/ui/FrameDamage.h"
#include "Platform/ui/Homography.h"
#include "Platform/ui/Renderer.h"

#include <cairo.h>

#include <optional>
#include <string>
#include <vector>

namespace render {

// The cairo context a view's drawRect draws into (GraphicsContext::current).
extern thread_local cairo_t *currentContext;

// Text drawn as its valid UTF-8 form in the font selected on cr (selectFont), with the
// desktop's fallback for the characters the font lacks.
void showText(cairo_t *cr, const Font &font, const std::string &text);
void selectFont(cairo_t *cr, const Font &f);
// The picture a layer shows: its view's, or its own contents.
Ref<Image> shownPicture(const Layer &layer);
// The layer's own content (not its sublayers), in its bounds coordinates; without its colour
// when something opaque is drawn over all of it that is painted.
void drawContent(cairo_t *cr, const Layer &layer, const Rect &bounds, bool colourHidden = false);

struct Ctx {
  cairo_t *cr;
  cairo_surface_t *target;
  double scale;
  // The area being painted, in the target's pixels, when it is less than the target: its
  // rectangles, and the rectangle around them.
  const std::vector<PixelRect> *painted = nullptr;
  PixelRect extents{};
  // Where each layer was noted this frame.
  const FrameMemory::Layers *shown = nullptr;
  // What clips the layer being drawn besides the area painted (the window's place on the target
  // and its superlayers' bounds) when that is a rectangle of whole pixels of the target.
  mutable std::optional<PixelRect> clipPixels = std::nullopt;
  // A layer that lays something opaque over all of the area painted: the layers drawn before it
  // draw nothing of their own (until it is reached), and its colour is hidden under its picture.
  mutable const Layer *cover = nullptr;
  bool coverHidesColour = false;
};

// Where a layer is drawn: its opacity with its superlayers', its bounds and the transform from
// them to the target; nothing when it is not drawn (hidden or transparent).
struct LayerPlacement {
  double opacity;
  Rect bounds;
  H3 h;
};
std::optional<LayerPlacement> place(const Layer &layer, const H3 &parent, double parentOpacity, bool root,
                                    const H3 &rootLocal);
// A layer's sublayers in the order they are drawn: lower zPosition first, siblings of one
// zPosition in their own order.
std::vector<const Layer *> sublayersInOrder(const Layer &layer);
void drawTree(const Ctx &ctx, const Layer &layer, const H3 &parent, double parentOpacity, bool root,
              const H3 &rootLocal);
// Paints the window over the target, only within `area` when there is one; `shown` is where each
// layer was noted this frame, `covers` the layers noted covering parts of it opaquely, in
// drawing order.
void paintWindow(const View &window, cairo_surface_t *s, const AffineTransform &toPixels, double scale,
                 const std::vector<PixelRect> *area = nullptr, const FrameMemory::Layers *shown = nullptr,
                 const std::vector<OpaqueArea> *covers = nullptr);

} // namespace render
