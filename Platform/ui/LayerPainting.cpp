#include "Platform/ui/LayerPainting.h"

#include "Platform/base/StringUtil.h"
#include "Platform/ui/Image.h"
#include "Platform/ui/ImageView.h"
#include "Platform/ui/Label.h"
#include "Platform/ui/Layer.h"
#include "Platform/ui/PicturePainting.h"
#include "Platform/ui/PixelClip.h"
#include "Platform/ui/View.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace render {

thread_local cairo_t *currentContext = nullptr;

namespace {

void roundedRect(cairo_t *cr, const Rect &r, double radius) {
  cairo_new_path(cr);
  if (radius <= 0) {
    cairo_rectangle(cr, r.x(), r.y(), r.width(), r.height());
    return;
  }
  radius = std::min(radius, std::min(r.width(), r.height()) / 2);
  cairo_arc(cr, r.x() + radius, r.y() + radius, radius, M_PI, 1.5 * M_PI);
  cairo_arc(cr, r.maxX() - radius, r.y() + radius, radius, 1.5 * M_PI, 2 * M_PI);
  cairo_arc(cr, r.maxX() - radius, r.maxY() - radius, radius, 0, 0.5 * M_PI);
  cairo_arc(cr, r.x() + radius, r.maxY() - radius, radius, 0.5 * M_PI, M_PI);
  cairo_close_path(cr);
}

} // namespace

// Text from outside (song tags, station names, pages) may not be valid UTF-8; cairo refuses such
// text and then refuses every later drawing on the context, so it is drawn as its valid form.
void showText(cairo_t *cr, const Font &font, const std::string &text) { font.showText(cr, text); }

void selectFont(cairo_t *cr, const Font &f) {
  cairo_select_font_face(cr, f.faceName().c_str(),
                         f.isItalic() ? CAIRO_FONT_SLANT_ITALIC : CAIRO_FONT_SLANT_NORMAL,
                         f.isBold() ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, f.pointSize());
  cairo_font_options_t *o = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_NONE);
  cairo_set_font_options(cr, o);
  cairo_font_options_destroy(o);
}

void drawLabel(cairo_t *cr, const Label &label) {
  if (label.text().empty())
    return;
  Label::TextLayout lay = label.textLayout();
  Rect b = label.bounds();
  selectFont(cr, *lay.font);
  double ascent = lay.font->ascender();
  cairo_save(cr);
  cairo_rectangle(cr, b.x(), b.y(), b.width(), b.height());
  cairo_clip(cr);
  Color c = label.effectiveTextColor();
  Color sc = label.shadowColor();
  Size so = label.shadowOffset();
  for (size_t i = 0; i < lay.lines.size(); ++i) {
    const std::string &line = lay.lines[i];
    double w = lay.font->widthOfText(line);
    double x = b.x();
    if (label.textAlignment() == TextAlignment::Center)
      x = b.x() + (b.width() - w) / 2;
    if (label.textAlignment() == TextAlignment::Right)
      x = b.maxX() - w;
    double y = lay.textRect.y() + lay.lineHeight * double(i) + ascent;
    if (!sc.isClear()) {
      cairo_set_source_rgba(cr, sc.r, sc.g, sc.b, sc.a);
      cairo_move_to(cr, x + so.width, y + so.height);
      showText(cr, *lay.font, line);
    }
    cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
    cairo_move_to(cr, x, y);
    showText(cr, *lay.font, line);
  }
  cairo_restore(cr);
}

// The picture a layer shows: its view's, or its own contents.
Ref<Image> shownPicture(const Layer &layer) {
  Ref<View> view = layer.delegateView();
  if (auto iv = std::dynamic_pointer_cast<ImageView>(view))
    return iv->displayedImage();
  return layer.contents();
}

// The layer's own content (not its sublayers), in its bounds coordinates; without its colour
// when something opaque is drawn over all of it that is painted.
void drawContent(cairo_t *cr, const Layer &layer, const Rect &bounds, bool colourHidden) {
  Ref<View> view = layer.delegateView();
  Color bg = std::get<Color>(layer.presentationValue("backgroundColor"));
  double radius = layer.cornerRadius();
  if (!bg.isClear() && !colourHidden) {
    roundedRect(cr, bounds, radius);
    cairo_set_source_rgba(cr, bg.r, bg.g, bg.b, bg.a);
    cairo_fill(cr);
  }
  Ref<Image> img = shownPicture(layer);
  ViewContentMode mode = view ? view->contentMode() : ViewContentMode::ScaleToFill;
  if (img) {
    if (radius > 0 && layer.masksToBounds()) {
      cairo_save(cr);
      roundedRect(cr, bounds, radius);
      cairo_clip(cr);
      drawImage(cr, *img, bounds, mode, layer.contentsRect());
      cairo_restore(cr);
    } else {
      drawImage(cr, *img, bounds, mode, layer.contentsRect());
    }
  }
  if (view) {
    if (auto label = std::dynamic_pointer_cast<Label>(view))
      drawLabel(cr, *label);
    if (view->drawsContent()) {
      cairo_save(cr);
      cairo_t *prev = currentContext;
      currentContext = cr;
      view->drawRect(bounds);
      currentContext = prev;
      cairo_restore(cr);
    }
  }
  if (layer.borderWidth() > 0) {
    Color c = layer.borderColor();
    double w = layer.borderWidth();
    roundedRect(cr, bounds.insetBy(w / 2, w / 2).isNull() ? bounds : bounds.insetBy(w / 2, w / 2), radius);
    cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
    cairo_set_line_width(cr, w);
    cairo_stroke(cr);
  }
}

// The rectangles of the area being painted that a layer noted at r reaches (the rectangle around
// its corners, or around what its drawing covers), with a pixel's worth around it for the soft
// edges of what is drawn turned or scaled.
void paintedParts(const Ctx &ctx, const FrameMemory::Shown &r, std::vector<PixelRect> &out) {
  out.clear();
  auto misses = [&](const PixelRect &p) {
    return r.x1 + 1 < p.x || r.y1 + 1 < p.y || r.x0 - 1 > p.x + p.width || r.y0 - 1 > p.y + p.height;
  };
  if (misses(ctx.extents))
    return;
  for (const PixelRect &p : *ctx.painted)
    if (!misses(p))
      out.push_back(p);
}

// Projects an offscreen picture of the content through a perspective homography, pixel by
// pixel (bilinear), over the target.
void warp(const Ctx &ctx, cairo_surface_t *src, const Rect &bounds, double srcScale, const H3 &h,
          double opacity) {
  H3 inv;
  if (!h.inverse(inv))
    return;
  double corners[4][2] = {{bounds.minX(), bounds.minY()},
                          {bounds.maxX(), bounds.minY()},
                          {bounds.minX(), bounds.maxY()},
                          {bounds.maxX(), bounds.maxY()}};
  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  for (auto &c : corners) {
    double X, Y;
    if (!h.apply(c[0], c[1], X, Y))
      return; // partly behind the eye: not drawn
    x0 = std::min(x0, X);
    y0 = std::min(y0, Y);
    x1 = std::max(x1, X);
    y1 = std::max(y1, Y);
  }
  cairo_surface_flush(ctx.target);
  cairo_surface_flush(src);
  int tw = cairo_image_surface_get_width(ctx.target), th = cairo_image_surface_get_height(ctx.target);
  int ts = cairo_image_surface_get_stride(ctx.target);
  unsigned char *tdata = cairo_image_surface_get_data(ctx.target);
  int sw = cairo_image_surface_get_width(src), sh = cairo_image_surface_get_height(src);
  int ss = cairo_image_surface_get_stride(src);
  const unsigned char *sdata = cairo_image_surface_get_data(src);
  // The clip of the context in device pixels: its rectangles, else the rectangle around it.
  std::optional<std::vector<PixelRect>> clip = wholePixelClip(ctx.cr);
  if (!clip) {
    double cx0, cy0, cx1, cy1;
    cairo_save(ctx.cr);
    cairo_identity_matrix(ctx.cr);
    cairo_clip_extents(ctx.cr, &cx0, &cy0, &cx1, &cy1);
    cairo_restore(ctx.cr);
    int ix0 = int(std::floor(cx0)), iy0 = int(std::floor(cy0));
    clip = std::vector<PixelRect>{{ix0, iy0, int(std::ceil(cx1)) - ix0, int(std::ceil(cy1)) - iy0}};
  }
  auto fetch = [&](int x, int y, double out[4]) {
    if (x < 0 || y < 0 || x >= sw || y >= sh) {
      out[0] = out[1] = out[2] = out[3] = 0;
      return;
    }
    uint32_t p = *reinterpret_cast<const uint32_t *>(sdata + size_t(y) * size_t(ss) + size_t(x) * 4);
    out[0] = (p >> 24) & 0xFF;
    out[1] = (p >> 16) & 0xFF;
    out[2] = (p >> 8) & 0xFF;
    out[3] = p & 0xFF;
  };
  for (const PixelRect &c : *clip) {
    int px0 = std::max({0, int(std::floor(x0)), c.x});
    int py0 = std::max({0, int(std::floor(y0)), c.y});
    int px1 = std::min({tw, int(std::ceil(x1)), c.x + c.width});
    int py1 = std::min({th, int(std::ceil(y1)), c.y + c.height});
    for (int py = py0; py < py1; ++py) {
      auto *row = reinterpret_cast<uint32_t *>(tdata + size_t(py) * size_t(ts));
      for (int px = px0; px < px1; ++px) {
        double X = px + 0.5, Y = py + 0.5;
        double u = X * inv.m[0][0] + Y * inv.m[1][0] + inv.m[2][0];
        double v = X * inv.m[0][1] + Y * inv.m[1][1] + inv.m[2][1];
        double w = X * inv.m[0][2] + Y * inv.m[1][2] + inv.m[2][2];
        if (std::fabs(w) < 1e-12)
          continue;
        u /= w;
        v /= w;
        if (u < bounds.minX() || u >= bounds.maxX() || v < bounds.minY() || v >= bounds.maxY())
          continue;
        double fx = (u - bounds.x()) * srcScale - 0.5, fy = (v - bounds.y()) * srcScale - 0.5;
        int ix = int(std::floor(fx)), iy = int(std::floor(fy));
        double ax = fx - ix, ay = fy - iy;
        double a[4], b[4], c[4], d[4], s[4];
        fetch(ix, iy, a);
        fetch(ix + 1, iy, b);
        fetch(ix, iy + 1, c);
        fetch(ix + 1, iy + 1, d);
        for (int k = 0; k < 4; ++k)
          s[k] = ((a[k] * (1 - ax) + b[k] * ax) * (1 - ay) + (c[k] * (1 - ax) + d[k] * ax) * ay) * opacity;
        if (s[0] <= 0)
          continue;
        uint32_t dp = row[px];
        double inv255 = 1 - s[0] / 255.0;
        double da = ((dp >> 24) & 0xFF) * inv255 + s[0];
        double dr = ((dp >> 16) & 0xFF) * inv255 + s[1];
        double dg = ((dp >> 8) & 0xFF) * inv255 + s[2];
        double db = (dp & 0xFF) * inv255 + s[3];
        auto clamp8 = [](double x) { return uint32_t(std::clamp(std::lround(x), 0L, 255L)); };
        row[px] = (clamp8(da) << 24) | (clamp8(dr) << 16) | (clamp8(dg) << 8) | clamp8(db);
      }
    }
  }
  cairo_surface_mark_dirty(ctx.target);
}

// Whether the bounds, projected through h, reach into the clip: a perspective layer out of the
// area being painted is not rendered offscreen for nothing.
bool reachesClip(cairo_t *cr, const H3 &h, const Rect &bounds) {
  double cx0, cy0, cx1, cy1;
  cairo_save(cr);
  cairo_identity_matrix(cr);
  cairo_clip_extents(cr, &cx0, &cy0, &cx1, &cy1);
  cairo_restore(cr);
  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  for (double u : {bounds.minX(), bounds.maxX()})
    for (double v : {bounds.minY(), bounds.maxY()}) {
      double X, Y;
      if (!h.apply(u, v, X, Y))
        return true; // behind the eye: the warp decides
      x0 = std::min(x0, X);
      y0 = std::min(y0, Y);
      x1 = std::max(x1, X);
      y1 = std::max(y1, Y);
    }
  return x1 >= cx0 && x0 <= cx1 && y1 >= cy0 && y0 <= cy1;
}

// A layer rotated about the z axis (with a scale the same along both axes) is drawn at the
// nearest of 720 x 2^n equal steps of a whole turn, the fewest steps for which one step moves no
// corner of the layer more than a quarter of a pixel: it is drawn within an eighth of a pixel of
// its angle, and a layer that turns a little at a time (a clock's hour hand, a hundredth of a
// pixel a second) looks the same, and is not drawn anew, until it reaches the next step. A whole
// minute or hour on a clock's face (1/60 and 1/720 of a turn), and a right angle, are steps.
Transform3D onTurnSteps(const Transform3D &t, const Rect &bounds, Point anchor, double pixelsPerPoint) {
  double k = std::hypot(t.m11, t.m12);
  bool flatTurn = t.m13 == 0 && t.m14 == 0 && t.m23 == 0 && t.m24 == 0 && t.m31 == 0 && t.m32 == 0 &&
                  t.m34 == 0 && t.m44 == 1 && std::fabs(t.m11 - t.m22) <= 1e-9 * k &&
                  std::fabs(t.m12 + t.m21) <= 1e-9 * k;
  if (!flatTurn || t.m12 == 0 || pixelsPerPoint <= 0)
    return t;
  double ax = bounds.x() + anchor.x * bounds.width(), ay = bounds.y() + anchor.y * bounds.height();
  double reach = 0; // the farthest corner from the pivot, in pixels
  for (double x : {bounds.minX(), bounds.maxX()})
    for (double y : {bounds.minY(), bounds.maxY()})
      reach = std::max(reach, std::hypot(x - ax, y - ay));
  reach *= k * pixelsPerPoint;
  double steps = 720;
  while (2 * M_PI * reach / steps > 0.25 && steps < 720 * 65536.0)
    steps *= 2;
  double angle = std::atan2(t.m12, t.m11);
  double step = 2 * M_PI / steps, on = std::round(angle / step) * step;
  if (std::fabs(on - angle) < 1e-12)
    return t;
  // The scale rounded too: found through another angle, it differs in its last bits.
  k = std::ldexp(std::round(std::ldexp(k, 32)), -32);
  Transform3D s = t;
  s.m11 = s.m22 = k * std::cos(on);
  s.m12 = k * std::sin(on);
  s.m21 = -s.m12;
  return s;
}

std::optional<LayerPlacement> place(const Layer &layer, const H3 &parent, double parentOpacity, bool root,
                                    const H3 &rootLocal) {
  if (layer.isHidden())
    return std::nullopt;
  double opacity = parentOpacity * layer.presentationOpacity();
  if (opacity <= 0.001)
    return std::nullopt;
  Rect bounds = layer.presentationBounds();
  H3 local = rootLocal;
  if (!root) {
    Transform3D own = layer.presentationTransform();
    double pixelsPerPoint =
        parent.isAffine()
            ? std::sqrt(std::fabs(parent.m[0][0] * parent.m[1][1] - parent.m[0][1] * parent.m[1][0])) /
                  parent.m[2][2]
            : 0;
    local = H3::fromTransform(
        layer.transformToSuperlayer(true, onTurnSteps(own, bounds, layer.anchorPoint(), pixelsPerPoint)));
  }
  return LayerPlacement{opacity, bounds, local * parent};
}

// A layer's sublayers in the order they are drawn: lower zPosition first, siblings of one
// zPosition in their own order.
std::vector<const Layer *> sublayersInOrder(const Layer &layer) {
  std::vector<const Layer *> order;
  order.reserve(layer.sublayers().size());
  for (auto &s : layer.sublayers())
    order.push_back(s.get());
  auto lower = [](auto *a, auto *b) { return a->zPosition() < b->zPosition(); };
  if (!std::is_sorted(order.begin(), order.end(), lower))
    std::stable_sort(order.begin(), order.end(), lower);
  return order;
}

// Whether a layer draws anything of its own besides its picture: its colour (unless hidden), a
// border, or what its view draws itself (a label's text, a view's own drawing).
bool drawsBesidesPicture(const Layer &layer, bool colourHidden) {
  if (layer.borderWidth() > 0 ||
      (!colourHidden && !std::get<Color>(layer.presentationValue("backgroundColor")).isClear()))
    return true;
  Ref<View> view = layer.delegateView();
  return view && (view->drawsContent() || std::dynamic_pointer_cast<Label>(view));
}

// Whether all a layer placed through h (affine) draws is a picture that reaches the target
// through the renderer's own copies, which take a clip of many rectangles as they take one: an
// opaque picture straight onto whole pixels, or a turned one laid from its place. Anything
// cairo composites itself goes one rectangle at a time.
bool drawsOnlyOwnCopies(const Layer &layer, const H3 &h, double opacity, bool colourHidden) {
  if (opacity < 0.999 || layer.cornerRadius() > 0 || drawsBesidesPicture(layer, colourHidden))
    return false;
  Ref<Image> img = shownPicture(layer);
  if (!img || !img->generation() || img->leftCapWidth() > 0 || img->topCapHeight() > 0)
    return false;
  return keepsAxes(h) ? img->isOpaque() : true;
}

// Whether a layer has nothing of its own to draw (a view that only holds others).
bool drawsNothing(const Layer &layer, bool colourHidden) {
  return !drawsBesidesPicture(layer, colourHidden) && !shownPicture(layer);
}

// The part of `within` that bounds placed through h cover, when they land straight on whole
// pixels of the target (nothing otherwise: the clip they make is no such rectangle).
std::optional<PixelRect> wholePixelsWithin(const PixelRect &within, const H3 &h, const Rect &bounds) {
  if (!h.isAffine() || !keepsAxes(h))
    return std::nullopt;
  double xa = 0, ya = 0, xb = 0, yb = 0;
  if (!h.apply(bounds.minX(), bounds.minY(), xa, ya) || !h.apply(bounds.maxX(), bounds.maxY(), xb, yb))
    return std::nullopt;
  double x0 = std::min(xa, xb), x1 = std::max(xa, xb), y0 = std::min(ya, yb), y1 = std::max(ya, yb);
  if (x0 != std::floor(x0) || x1 != std::floor(x1) || y0 != std::floor(y0) || y1 != std::floor(y1) ||
      std::fabs(x0) > 1e9 || std::fabs(x1) > 1e9 || std::fabs(y0) > 1e9 || std::fabs(y1) > 1e9)
    return std::nullopt;
  int ix0 = std::max(within.x, int(x0)), iy0 = std::max(within.y, int(y0));
  int ix1 = std::min(within.x + within.width, int(x1)), iy1 = std::min(within.y + within.height, int(y1));
  return PixelRect{ix0, iy0, std::max(0, ix1 - ix0), std::max(0, iy1 - iy0)};
}

// Runs `draw` within each rectangle of the area painted that the layer reaches (`parts`), clipped
// to that one rectangle: cairo clears a mask of the whole clip first for a clip of more than one.
// Drawing the whole target, it runs once.
template <class Draw>
void eachPart(const Ctx &ctx, const Layer &layer, const H3 &h, double opacity, bool colourHidden,
              const std::vector<PixelRect> &parts, Draw &&draw) {
  cairo_t *cr = ctx.cr;
  if (!ctx.painted)
    return draw();
  // A picture laid through the renderer's own copies takes all its rectangles at once.
  bool together = h.isAffine() && drawsOnlyOwnCopies(layer, h, opacity, colourHidden);
  if (together && ctx.clipPixels) {
    // Clipped by a rectangle of whole pixels: the copies are handed the rectangles within it,
    // and anything cairo draws itself is clipped to them there.
    const PixelRect &win = *ctx.clipPixels;
    std::vector<PixelRect> within;
    within.reserve(parts.size());
    for (const PixelRect &p : parts) {
      int x0 = std::max(p.x, win.x), y0 = std::max(p.y, win.y);
      int x1 = std::min(p.x + p.width, win.x + win.width), y1 = std::min(p.y + p.height, win.y + win.height);
      if (x1 > x0 && y1 > y0)
        within.push_back({x0, y0, x1 - x0, y1 - y0});
    }
    if (within.empty())
      return;
    givenClip = {cr, &within};
    draw();
    givenClip = {};
    return;
  }
  for (size_t i = 0; i < parts.size(); ++i) {
    cairo_save(cr);
    cairo_identity_matrix(cr);
    for (size_t j = i; j < (together ? parts.size() : i + 1); ++j)
      cairo_rectangle(cr, parts[j].x, parts[j].y, parts[j].width, parts[j].height);
    cairo_clip(cr);
    draw();
    cairo_restore(cr);
    if (together)
      break;
  }
}

// The layer's sublayers over it, within its bounds when it masks to them.
void drawSublayers(const Ctx &ctx, const Layer &layer, const H3 &h, const Rect &bounds, double opacity) {
  cairo_t *cr = ctx.cr;
  const auto &subs = layer.sublayers();
  if (subs.empty())
    return;
  cairo_save(cr);
  const std::optional<PixelRect> clipAbove = ctx.clipPixels;
  if (layer.masksToBounds()) {
    ctx.clipPixels = clipAbove ? wholePixelsWithin(*clipAbove, h, bounds) : std::nullopt;
    double pts[4][2] = {{bounds.minX(), bounds.minY()},
                        {bounds.maxX(), bounds.minY()},
                        {bounds.maxX(), bounds.maxY()},
                        {bounds.minX(), bounds.maxY()}};
    bool ok = true;
    cairo_identity_matrix(cr);
    cairo_new_path(cr);
    for (int i = 0; i < 4 && ok; ++i) {
      double X = 0, Y = 0;
      ok = h.apply(pts[i][0], pts[i][1], X, Y);
      if (!ok)
        break; // a corner behind the eye: no clip
      if (i == 0)
        cairo_move_to(cr, X, Y);
      else
        cairo_line_to(cr, X, Y);
    }
    if (ok) {
      cairo_close_path(cr);
      cairo_clip(cr);
    }
    cairo_new_path(cr);
  }
  for (auto *s : sublayersInOrder(layer))
    drawTree(ctx, *s, h, opacity, false, H3());
  ctx.clipPixels = clipAbove;
  cairo_restore(cr);
}

void drawTree(const Ctx &ctx, const Layer &layer, const H3 &parent, double parentOpacity, bool root,
              const H3 &rootLocal) {
  // Drawing where the frame changed, each layer is where it was noted this frame (not noted: not
  // drawn).
  std::optional<LayerPlacement> placed;
  auto noted = ctx.shown ? ctx.shown->find(&layer) : FrameMemory::Layers::const_iterator();
  if (!ctx.shown) {
    placed = place(layer, parent, parentOpacity, root, rootLocal);
  } else if (noted != ctx.shown->end()) {
    const FrameMemory::Shown &n = noted->second;
    H3 at;
    std::memcpy(at.m, n.h, sizeof at.m);
    placed = LayerPlacement{n.opacity, n.bounds, at};
  }
  if (!placed)
    return;
  const auto &[opacity, bounds, h] = *placed;
  cairo_t *cr = ctx.cr;
  bool covered = ctx.cover && ctx.cover != &layer, colourHidden = false;
  if (ctx.cover == &layer) {
    ctx.cover = nullptr;
    colourHidden = ctx.coverHidesColour;
  }
  // Within the area painted, the layer draws in each rectangle of it that it reaches.
  std::vector<PixelRect> parts;
  if (!covered && ctx.painted)
    paintedParts(ctx, noted->second, parts);
  if (covered || (ctx.painted && (parts.empty() || drawsNothing(layer, colourHidden)))) {
    // Nothing of its own to draw here; its sublayers may still reach the area.
  } else if (h.isAffine()) {
    eachPart(ctx, layer, h, opacity, colourHidden, parts, [&] {
      cairo_save(cr);
      setMatrix(cr, h);
      if (opacity < 0.999)
        cairo_push_group(cr);
      drawContent(cr, layer, bounds, colourHidden);
      if (opacity < 0.999) {
        cairo_pop_group_to_source(cr);
        cairo_identity_matrix(cr);
        cairo_paint_with_alpha(cr, opacity);
      }
      cairo_restore(cr);
    });
  } else if (bounds.width() > 0 && bounds.height() > 0 && reachesClip(cr, h, bounds)) {
    double s = ctx.scale;
    int w = std::min(4096, std::max(1, int(std::ceil(bounds.width() * s))));
    int hgt = std::min(4096, std::max(1, int(std::ceil(bounds.height() * s))));
    cairo_surface_t *off = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, hgt);
    cairo_t *oc = cairo_create(off);
    cairo_scale(oc, s, s);
    cairo_translate(oc, -bounds.x(), -bounds.y());
    drawContent(oc, layer, bounds);
    cairo_destroy(oc);
    eachPart(ctx, layer, h, opacity, colourHidden, parts, [&] { warp(ctx, off, bounds, s, h, opacity); });
    cairo_surface_destroy(off);
  }
  drawSublayers(ctx, layer, h, bounds, opacity);
}

void paintWindow(const View &window, cairo_surface_t *s, const AffineTransform &toPixels, double scale,
                 const std::vector<PixelRect> *area, const FrameMemory::Layers *shown,
                 const std::vector<OpaqueArea> *covers) {
  cairo_t *cr = cairo_create(s);
  Ctx ctx{cr, s, scale};
  if (area && !area->empty()) {
    int x0 = INT_MAX, y0 = INT_MAX, x1 = INT_MIN, y1 = INT_MIN;
    for (const PixelRect &r : *area) {
      x0 = std::min(x0, r.x), y0 = std::min(y0, r.y);
      x1 = std::max(x1, r.x + r.width), y1 = std::max(y1, r.y + r.height);
    }
    ctx.painted = area;
    ctx.shown = shown;
    ctx.extents = {x0, y0, x1 - x0, y1 - y0};
    // The last layer drawn that covers all of it: nothing drawn before it shows.
    if (covers)
      for (auto c = covers->rbegin(); c != covers->rend() && !ctx.cover; ++c)
        if (c->x0 <= x0 && c->y0 <= y0 && c->x1 >= x1 && c->y1 >= y1) {
          ctx.cover = c->layer;
          ctx.coverHidesColour = c->picture;
        }
  }
  Rect b = window.layer()->presentationBounds();
  // Black where the window does not cover the area with something opaque, whole pixels.
  if (!ctx.cover) {
    cairo_set_source_rgb(cr, 0, 0, 0);
    if (ctx.painted)
      for (const PixelRect &r : *ctx.painted)
        cairo_rectangle(cr, r.x, r.y, r.width, r.height);
    else
      cairo_rectangle(cr, 0, 0, cairo_image_surface_get_width(s), cairo_image_surface_get_height(s));
    cairo_fill(cr);
  }
  // The window's own place on the screen is its origin.
  H3 rootLocal = H3::translate(-b.x(), -b.y());
  H3 base = H3::affine(toPixels.a, toPixels.b, toPixels.c, toPixels.d, toPixels.tx, toPixels.ty);
  // Nothing of the screen spills over what fills the rest of the target.
  cairo_matrix_t m{toPixels.a, toPixels.b, toPixels.c, toPixels.d, toPixels.tx, toPixels.ty};
  cairo_set_matrix(cr, &m);
  cairo_rectangle(cr, 0, 0, b.width(), b.height());
  cairo_clip(cr);
  cairo_identity_matrix(cr);
  if (ctx.painted)
    ctx.clipPixels =
        wholePixelsWithin({0, 0, cairo_image_surface_get_width(s), cairo_image_surface_get_height(s)}, base,
                          Rect{{0, 0}, b.size});
  drawTree(ctx, *window.layer(), base, 1, true, rootLocal);
  cairo_destroy(cr);
  cairo_surface_flush(s);
}

} // namespace render
