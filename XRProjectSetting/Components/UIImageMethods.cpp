#include "XRProjectSetting/Components/UIImageMethods.h"

#include "Platform/ui/Image.h"
#include "Platform/ui/Renderer.h"
#include "Platform/ui/Screen.h"
#include "Platform/ui/View.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

namespace {
int pixels(double points, double scale) {
  // Less an epsilon (1e-6): the bounding box of a quarter turn comes out a rounding error above a
  // whole number, which would otherwise take a whole extra row or column of pixels.
  return std::max(1, int(std::ceil(points * scale - 1e-6)));
}
} // namespace

Ref<Image> UIImageMethods::imageRotatedByDegrees_withImg(double degrees, const Ref<Image> &image) {
  if (!image || !image->surface())
    return nullptr;
  double angle = degrees * M_PI / 180.0;
  Size size = image->size();
  Rect box = AffineTransform::makeRotation(angle).apply(Rect{0, 0, size.width, size.height});
  double scale = image->scale();
  int w = pixels(box.size.width, scale), h = pixels(box.size.height, scale);
  cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t *cr = cairo_create(surface);
  // The origin to the centre, then the turn, then the picture centred on the origin.
  cairo_translate(cr, w / 2.0, h / 2.0);
  cairo_rotate(cr, angle);
  cairo_translate(cr, -image->pixelWidth() / 2.0, -image->pixelHeight() / 2.0);
  cairo_set_source_surface(cr, image->surface(), 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  auto turned = Image::imageWithSurface(surface, scale);
  cairo_surface_destroy(surface);
  return turned;
}

Ref<Image> UIImageMethods::captureView(const Ref<View> &view) {
  if (!view)
    return nullptr;
  auto screen = Screen::mainScreen();
  double scale = screen->scale();
  Size size = screen->bounds().size;
  int w = pixels(size.width, scale), h = pixels(size.height, scale);
  cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t *cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_paint(cr);
  if (cairo_surface_t *drawn = Renderer::renderView(*view, scale)) {
    cairo_set_source_surface(cr, drawn, 0, 0);
    cairo_paint(cr);
    cairo_surface_destroy(drawn);
  }
  cairo_destroy(cr);
  auto picture = Image::imageWithSurface(surface, scale);
  cairo_surface_destroy(surface);
  return picture;
}
