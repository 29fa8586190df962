// The renderer's entry points: a window or a view drawn whole, or where it changed since the frame
// its FrameMemory holds. The work is done by its parts: LayerPainting (the tree onto the target),
// FrameDamage (what changed), PicturePainting and RotateFilter (pictures), PictureCaches and
// PixelClip.
#include "Platform/ui/Renderer.h"
#include "Platform/base/FileManager.h"

#include "Platform/ui/FrameDamage.h"
#include "Platform/ui/Image.h"
#include "Platform/ui/LayerPainting.h"
#include "Platform/ui/PictureCaches.h"
#include "Platform/ui/Screen.h"
#include "Platform/ui/View.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

using namespace render;

// The header only declares Layers, and unique_ptr needs the complete type to make and destroy one,
// so constructor and destructor are both defined here.
FrameMemory::FrameMemory() : layers(std::make_unique<Layers>()) {}
FrameMemory::~FrameMemory() = default;
// A zero size differs from that of a target with pixels, which sends the next drawWindowChanges
// down its whole path. The picture caches emptied here are the shared ones, not this memory's own.
void FrameMemory::forget() {
  ScaledPictures::shared().clear();
  RotatedImages::shared().clear();
  layers->clear();
  width = height = 0;
}

namespace {

// Cairo hands over the PNG in successive pieces, so each is added at the end of the Data that
// closure points to.
cairo_status_t appendPNG(void *closure, const unsigned char *data, unsigned int len) {
  auto *d = static_cast<Data *>(closure);
  d->insert(d->end(), data, data + len);
  return CAIRO_STATUS_SUCCESS;
}

} // namespace

cairo_t *GraphicsContext::current() { return currentContext; }

size_t Renderer::scaledPictureBytes() { return ScaledPictures::shared().keptBytes(); }

cairo_surface_t *Renderer::renderWindow(const View &window, double scale) {
  if (scale <= 0)
    scale = Screen::mainScreen()->scale();
  const_cast<View &>(window).layoutIfNeeded();
  Rect f = window.frame();
  // To the nearest pixel: 100.3 points at scale 2 give 201. At least one pixel each way, so that
  // an empty window still has a surface to draw on.
  int w = std::max(1, int(std::lround(f.width() * scale))),
      h = std::max(1, int(std::lround(f.height() * scale)));
  cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  drawWindow(window, s, scale);
  return s;
}

void Renderer::drawWindow(const View &window, cairo_surface_t *s, double scale) {
  drawWindow(window, s, AffineTransform::makeScale(scale, scale), scale);
}

// No FrameMemory is involved, so a memory kept for the same target does not learn of what is
// painted here.
void Renderer::drawWindow(const View &window, cairo_surface_t *s, const AffineTransform &toPixels,
                          double scale) {
  const_cast<View &>(window).layoutIfNeeded();
  paintWindow(window, s, toPixels, scale);
}

// noteTree compares the tree with the layers in memory, collecting this frame's in now and the
// differing ones in changed. Their places become the damage, and only its rectangles are painted.
// The caller must pass the target that still holds the frame memory describes, since the rest of
// its pixels are kept.
std::vector<PixelRect> Renderer::drawWindowChanges(const View &window, cairo_surface_t *s,
                                                   const AffineTransform &toPixels, double scale,
                                                   FrameMemory &memory) {
  const_cast<View &>(window).layoutIfNeeded();
  ScaledPictures::shared().dropUnused(30);
  const int width = cairo_image_surface_get_width(s), height = cairo_image_surface_get_height(s);
  FrameMemory::Layers now;
  now.reserve(memory.layers->size());
  std::vector<FrameMemory::Shown> changed;
  // Another size or another place on the target: everything moved, the black around it too.
  const std::array<double, 6> place = {toPixels.a, toPixels.b,  toPixels.c,
                                       toPixels.d, toPixels.tx, toPixels.ty};
  // The transform is compared exactly, so the slightest difference redraws everything. A new
  // memory has size 0 and comes out whole too.
  bool whole = memory.width != width || memory.height != height || memory.toPixels != place;
  memory.toPixels = place;
  Rect b = window.layer()->presentationBounds();
  H3 base = H3::affine(toPixels.a, toPixels.b, toPixels.c, toPixels.d, toPixels.tx, toPixels.ty);
  // The window's place on the target, where nothing of it spills over.
  std::optional<Area> clip;
  // With a = 2, tx = 10 and bounds 320 wide, x runs from 10 to 650, cut at the target's edges. A
  // transform that does not keep the axes leaves clip empty.
  if (keepsAxes(base)) {
    double x0 = toPixels.tx, y0 = toPixels.ty;
    clip = Area{std::max(0.0, x0), std::max(0.0, y0), std::min(double(width), x0 + toPixels.a * b.width()),
                std::min(double(height), y0 + toPixels.d * b.height())};
  }
  std::vector<OpaqueArea> covers;
  noteTree(*window.layer(), base, 1, true, H3::translate(-b.x(), -b.y()), 0, ++memory.frame, *memory.layers,
           now, changed, whole, clip, covers);
  // The places of the layers that came, went, moved or look different: before and now.
  Damage damage(width, height);
  // The entries still in memory.layers count as gone, and their old places must be painted over.
  // This has to come before the move below, which replaces them.
  if (!whole) {
    for (const FrameMemory::Shown &shown : changed)
      damage.add(shown);
    for (const auto &[layer, shown] : *memory.layers) // gone
      damage.add(shown);
  }
  *memory.layers = std::move(now);
  memory.width = width;
  memory.height = height;
  if (whole) {
    paintWindow(window, s, toPixels, scale);
    return {{0, 0, width, height}};
  }
  std::vector<PixelRect> rects = damage.rects();
  // By now memory.layers holds this frame's layers, which is what the painting is given. With no
  // rectangles the target is not touched.
  if (!rects.empty())
    paintWindow(window, s, toPixels, scale, &rects, memory.layers.get(), &covers);
  return rects;
}

cairo_surface_t *Renderer::renderView(const View &view, double scale) {
  if (scale <= 0)
    scale = Screen::mainScreen()->scale();
  const_cast<View &>(view).layoutIfNeeded();
  Rect b = view.bounds();
  int w = std::max(1, int(std::lround(b.width() * scale))),
      h = std::max(1, int(std::lround(b.height() * scale)));
  cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t *cr = cairo_create(s);
  Ctx ctx{cr, s, scale};
  // Moving by minus the bounds' origin brings the view's own corner to pixel (0, 0), wherever its
  // bounds start.
  drawTree(ctx, *view.layer(), H3::scale(scale), 1, true, H3::translate(-b.x(), -b.y()));
  cairo_destroy(cr);
  // Cairo must finish pending drawing before the caller reads the pixels directly.
  cairo_surface_flush(s);
  return s;
}

Ref<Image> Renderer::captureView(const View &view) {
  double scale = Screen::mainScreen()->scale();
  cairo_surface_t *s = renderView(view, scale);
  Ref<Image> img = Image::imageWithSurface(s, scale);
  cairo_surface_destroy(s);
  return img;
}

Data Renderer::renderWindowPNG(const View &window, double scale) {
  cairo_surface_t *s = renderWindow(window, scale);
  Data out;
  cairo_surface_write_to_png_stream(s, appendPNG, &out);
  cairo_surface_destroy(s);
  return out;
}

bool Renderer::writePNG(const View &window, const std::string &path, double scale) {
  Data png = renderWindowPNG(window, scale);
  // Without any PNG bytes the path is left alone, so a file already there is not replaced by an
  // empty one.
  if (png.empty())
    return false;
  return FileManager::writeDataAtomically(path, png);
}

void Renderer::drawTextLine(cairo_t *cr, const std::string &text, const Font &font, const Color &color,
                            const Rect &box, TextAlignment alignment) {
  if (!cr || text.empty())
    return;
  cairo_save(cr);
  selectFont(cr, font);
  double w = font.widthOfText(text);
  double x = box.x();
  if (alignment == TextAlignment::Center)
    x = box.x() + (box.width() - w) / 2;
  if (alignment == TextAlignment::Right)
    x = box.maxX() - w;
  double lh = font.lineHeight();
  // The baseline. In a box 44 high, a line height of 21 and an ascender of 15 give floor(11.5) +
  // 15 = 26 below the top; the floor keeps the centring offset whole.
  double y = box.y() + std::floor((box.height() - lh) / 2) + font.ascender();
  // Text wider than the box is cut at its edges: on both sides when centred, on the left when
  // right-aligned. The restore below takes this clip off again, with the font and colour.
  cairo_rectangle(cr, box.x(), box.y(), box.width(), box.height());
  cairo_clip(cr);
  cairo_set_source_rgba(cr, color.r, color.g, color.b, color.a);
  cairo_move_to(cr, x, y);
  showText(cr, font, text);
  cairo_restore(cr);
}
