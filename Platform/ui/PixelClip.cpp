/*
 * Finds which whole-pixel rectangles of a target may be written, and whether its pixels can be
 * addressed directly. The clip comes from the thread's givenClip when that belongs to the same
 * context, otherwise from cairo. GivenClipForCairo applies the given clip to cairo itself for one
 * scope.
 */
#include "Platform/ui/PixelClip.h"

#include <cmath>

namespace render {

thread_local GivenClip givenClip;

std::optional<std::vector<PixelRect>> wholePixelClip(cairo_t *cr) {
  cairo_save(cr);
  // The identity matrix makes cairo report the rectangles in pixels, not user space.
  cairo_identity_matrix(cr);
  cairo_rectangle_list_t *clip = cairo_copy_clip_rectangle_list(cr);
  cairo_restore(cr);
  std::optional<std::vector<PixelRect>> out;
  if (clip->status == CAIRO_STATUS_SUCCESS) {
    out.emplace();
    for (int i = 0; i < clip->num_rectangles && out; ++i) {
      const cairo_rectangle_t &c = clip->rectangles[i];
      // One fractional edge, such as x = 10.5, voids the whole list; an empty list instead means
      // nothing is visible.
      if (c.x != std::floor(c.x) || c.y != std::floor(c.y) || c.width != std::floor(c.width) ||
          c.height != std::floor(c.height))
        out.reset();
      else
        out->push_back({int(c.x), int(c.y), int(c.width), int(c.height)});
    }
  }
  cairo_rectangle_list_destroy(clip);
  return out;
}

std::optional<std::vector<PixelRect>> pixelClip(cairo_t *cr) {
  if (givenClip.cr == cr && givenClip.rects)
    return *givenClip.rects;
  return wholePixelClip(cr);
}

GivenClipForCairo::GivenClipForCairo(cairo_t *cr)
    : cr_(givenClip.cr == cr && givenClip.rects ? cr : nullptr) {
  if (!cr_)
    return;
  cairo_save(cr_);
  cairo_matrix_t m;
  cairo_get_matrix(cr_, &m);
  cairo_identity_matrix(cr_);
  // Cairo's save does not cover the path, so callers build theirs after this object.
  cairo_new_path(cr_);
  for (const PixelRect &r : *givenClip.rects)
    cairo_rectangle(cr_, r.x, r.y, r.width, r.height);
  cairo_clip(cr_);
  cairo_set_matrix(cr_, &m);
}

GivenClipForCairo::~GivenClipForCairo() {
  if (cr_)
    cairo_restore(cr_);
}

cairo_surface_t *ownPixelsTarget(cairo_t *cr) {
  cairo_surface_t *target = cairo_get_group_target(cr);
  // Inside a pushed group the two targets differ.
  if (target != cairo_get_target(cr) || cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE ||
      cairo_image_surface_get_format(target) != CAIRO_FORMAT_ARGB32)
    return nullptr;
  double ox = 0, oy = 0;
  cairo_surface_get_device_offset(target, &ox, &oy);
  return ox == 0 && oy == 0 ? target : nullptr;
}

} // namespace render
