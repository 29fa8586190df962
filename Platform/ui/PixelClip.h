// The clip as rectangles of whole pixels of the target, for the renderer's own copies of pixels
// (which write the target's pixels themselves and must stay within the clip), and the clip that
// the tree's walk hands down in place of cairo's.
#pragma once

#include "Platform/ui/Renderer.h"

#include <cairo.h>

#include <optional>
#include <vector>

namespace render {

// cr's clip when it is rectangles of whole pixels of the target (none when it clips all).
std::optional<std::vector<PixelRect>> wholePixelClip(cairo_t *cr);

// The rectangles of whole pixels a layer drawn only through the renderer's own copies is drawn
// within, handed down by the tree's walk in place of a cairo clip built from them and read back
// (which costs more than the copies themselves); null while the clip is cairo's. One for each
// thread that draws.
struct GivenClip {
  cairo_t *cr = nullptr;
  const std::vector<PixelRect> *rects = nullptr;
};
extern thread_local GivenClip givenClip;

// cr's clip as rectangles of whole pixels of the target: the given ones, or cairo's own.
std::optional<std::vector<PixelRect>> pixelClip(cairo_t *cr);

// Where cairo draws itself while the clip is given: the given rectangles are its clip for the
// while (none otherwise).
class GivenClipForCairo {
public:
  explicit GivenClipForCairo(cairo_t *cr);
  ~GivenClipForCairo();
  GivenClipForCairo(const GivenClipForCairo &) = delete;
  GivenClipForCairo &operator=(const GivenClipForCairo &) = delete;

private:
  cairo_t *cr_;
};

// cr's target when the renderer may write its pixels itself: an ARGB32 picture drawn on directly
// (no group pushed, no device offset); null otherwise.
cairo_surface_t *ownPixelsTarget(cairo_t *cr);

} // namespace render
