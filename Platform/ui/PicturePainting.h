// Pictures painted into a layer's bounds: as the view's content mode places them, in nine parts
// where the picture has caps, scaled once to the size they are shown at and copied from then on,
// turned through the rotate filter, or filled through cairo's transform where nothing else
// applies.
#pragma once

#include "Platform/ui/Geometry.h"
#include "Platform/ui/View.h"

#include <cairo.h>

#include <cstdint>

class Image;

namespace render {

// Fills dst (in user space) with part of a picture (src, in pixels) through cr's transform.
void fillImagePart(cairo_t *cr, cairo_surface_t *s, double sx, double sy, double sw, double sh,
                   const Rect &dst);
// Draws part of a picture (src, in pixels) into dst (in user space).
void drawImagePart(cairo_t *cr, cairo_surface_t *s, uint64_t generation, double sx, double sy, double sw,
                   double sh, const Rect &dst, bool opaque);
// The picture in the bounds as the content mode places it, its part contentsRect (unit
// coordinates) only.
void drawImage(cairo_t *cr, const Image &img, const Rect &bounds, ViewContentMode mode,
               const Rect &contentsRect);

} // namespace render
