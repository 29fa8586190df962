#include "Platform/ui/FrameDamage.h"

#include "Platform/ui/Image.h"
#include "Platform/ui/ImageView.h"
#include "Platform/ui/Label.h"
#include "Platform/ui/Layer.h"
#include "Platform/ui/LayerPainting.h"
#include "Platform/ui/View.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace render {

namespace {

// A hash of what a layer shows and where (its digest), compared with the last frame's to find
// the layers that look different.
struct ContentHash {
  // Eight bytes at a time, each folded in through a full 128-bit product: a frame's notes of
  // some fifty layers are hashed in a few microseconds.
  uint64_t value = 0x243F6A8885A308D3ull;
  uint64_t h() const { return value; }
  __extension__ typedef unsigned __int128 Wide; // GCC's and Clang's, on 64-bit targets
  void word(uint64_t v) {
    Wide r = Wide(value ^ v ^ 0x9E3779B97F4A7C15ull) * 0xD6E8FEB86659FD93ull;
    value = uint64_t(r) ^ uint64_t(r >> 64);
  }
  void bytes(const void *p, size_t n) {
    auto *c = static_cast<const unsigned char *>(p);
    for (; n >= 8; n -= 8, c += 8) {
      uint64_t v;
      std::memcpy(&v, c, 8);
      word(v);
    }
    uint64_t tail = uint64_t(n) << 56;
    std::memcpy(&tail, c, n);
    word(tail);
  }
  void add(double v) {
    uint64_t u;
    std::memcpy(&u, &v, sizeof u);
    word(u);
  }
  void add(uint64_t v) { word(v); }
  void add(const std::string &t) {
    add(uint64_t(t.size()));
    bytes(t.data(), t.size());
  }
  void add(const Color &c) {
    add(c.r);
    add(c.g);
    add(c.b);
    add(c.a);
  }
  void add(const Rect &r) {
    add(r.x());
    add(r.y());
    add(r.width());
    add(r.height());
  }
  void add(const Font &f) {
    add(f.faceName());
    add(f.pointSize());
    add(uint64_t(f.isBold() * 2 + f.isItalic()));
  }
  // A picture by its generation: a new picture made where a freed one lay is another picture.
  void add(const Image *img) { add(img ? img->generation() : uint64_t(0)); }
};

// Everything drawContent reads of a layer and its view.
void addContent(ContentHash &d, const Layer &layer, uint64_t frame) {
  d.add(std::get<Color>(layer.presentationValue("backgroundColor")));
  d.add(layer.cornerRadius());
  d.add(uint64_t(layer.masksToBounds()));
  d.add(layer.borderWidth());
  d.add(layer.borderColor());
  d.add(layer.contents().get());
  d.add(layer.contentsRect());
  Ref<View> view = layer.delegateView();
  if (!view)
    return;
  d.add(uint64_t(view->contentMode()));
  if (auto iv = std::dynamic_pointer_cast<ImageView>(view))
    d.add(iv->displayedImage().get());
  if (auto label = std::dynamic_pointer_cast<Label>(view); label && !label->text().empty()) {
    Label::TextLayout lay = label->textLayout();
    d.add(*lay.font);
    for (const auto &line : lay.lines)
      d.add(line);
    d.add(lay.textRect);
    d.add(lay.lineHeight);
    d.add(label->bounds());
    d.add(label->effectiveTextColor());
    d.add(label->shadowColor());
    d.add(label->shadowOffset().width);
    d.add(label->shadowOffset().height);
    d.add(uint64_t(label->textAlignment()));
  }
  if (view->drawsContent()) {
    // What it draws is its own: it tells what that depends on, or it is drawn at each frame.
    uint64_t drawn = view->drawnContentDigest();
    d.add(drawn ? drawn : frame);
  }
}

// Whether what drawContent draws stays within the layer's bounds: colours, borders, text (clipped
// to them) and pictures that fill them, fit in them or fill them clipped. A picture at its own
// size (centred, at a side) and a view that draws itself may reach past them.
bool staysWithinBounds(const Layer &layer) {
  Ref<View> view = layer.delegateView();
  if (!view)
    return true; // the layer's own picture fills its bounds
  if (view->drawsContent())
    return false;
  auto iv = std::dynamic_pointer_cast<ImageView>(view);
  if (!(iv ? iv->displayedImage() : layer.contents()))
    return true;
  switch (view->contentMode()) {
  case ViewContentMode::ScaleToFill:
  case ViewContentMode::Redraw:
  case ViewContentMode::ScaleAspectFit:
  case ViewContentMode::ScaleAspectFill:
    return true;
  default:
    return false;
  }
}

// What of its own a layer placed at full opacity through h (not turned) lays opaquely over its
// bounds: nothing (0), its colour (1), or its picture, filling them straight onto whole pixels (2).
int opaqueContent(const Layer &layer) {
  if (layer.cornerRadius() > 0)
    return 0;
  Ref<View> view = layer.delegateView();
  ViewContentMode mode = view ? view->contentMode() : ViewContentMode::ScaleToFill;
  Rect part = layer.contentsRect();
  Ref<Image> img = shownPicture(layer);
  if ((mode == ViewContentMode::ScaleToFill || mode == ViewContentMode::Redraw) && img && img->surface() &&
      img->generation() && img->leftCapWidth() == 0 && img->topCapHeight() == 0 && part.x() == 0 &&
      part.y() == 0 && part.width() == 1 && part.height() == 1 && img->isOpaque())
    return 2;
  return std::get<Color>(layer.presentationValue("backgroundColor")).a >= 1 ? 1 : 0;
}

// Widens a layer's note to what its content, placed through h (affine), covers on the target.
void widenToInk(FrameMemory::Shown &shown, const Layer &layer, const Rect &bounds, const H3 &h) {
  cairo_surface_t *rec = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, nullptr);
  cairo_t *rc = cairo_create(rec);
  setMatrix(rc, h);
  drawContent(rc, layer, bounds);
  cairo_destroy(rc);
  double x = 0, y = 0, w = 0, hh = 0;
  cairo_recording_surface_ink_extents(rec, &x, &y, &w, &hh);
  cairo_surface_destroy(rec);
  if (w > 0 && hh > 0) {
    shown.x0 = std::min(shown.x0, x);
    shown.y0 = std::min(shown.y0, y);
    shown.x1 = std::max(shown.x1, x + w);
    shown.y1 = std::max(shown.y1, y + hh);
  }
}

} // namespace

void noteTree(const Layer &layer, const H3 &parent, double parentOpacity, bool root, const H3 &rootLocal,
              uint64_t above, uint64_t frame, FrameMemory::Layers &before, FrameMemory::Layers &out,
              std::vector<FrameMemory::Shown> &changed, bool &whole, std::optional<Area> clip,
              std::vector<OpaqueArea> &covers) {
  auto placed = place(layer, parent, parentOpacity, root, rootLocal);
  if (!placed)
    return;
  const auto &[opacity, bounds, h] = *placed;
  FrameMemory::Shown shown;
  shown.x0 = shown.y0 = 1e300;
  shown.x1 = shown.y1 = -1e300;
  const double corners[4][2] = {{bounds.minX(), bounds.minY()},
                                {bounds.maxX(), bounds.minY()},
                                {bounds.maxX(), bounds.maxY()},
                                {bounds.minX(), bounds.maxY()}};
  for (int i = 0; i < 4; ++i) {
    double X = 0, Y = 0;
    if (!h.apply(corners[i][0], corners[i][1], X, Y)) {
      whole = true;
      return;
    }
    shown.cx[i] = X;
    shown.cy[i] = Y;
    shown.x0 = std::min(shown.x0, X);
    shown.y0 = std::min(shown.y0, Y);
    shown.x1 = std::max(shown.x1, X);
    shown.y1 = std::max(shown.y1, Y);
  }
  bool straight = keepsAxes(h);
  Area at{shown.x0, shown.y0, shown.x1, shown.y1};
  if (clip) {
    at = {std::max(at.x0, clip->x0), std::max(at.y0, clip->y0), std::min(at.x1, clip->x1),
          std::min(at.y1, clip->y1)};
    if (int kind = straight && opacity >= 0.999 ? opaqueContent(layer) : 0) {
      int x0 = int(std::ceil(at.x0)), y0 = int(std::ceil(at.y0));
      int x1 = int(std::floor(at.x1)), y1 = int(std::floor(at.y1));
      if (x1 > x0 && y1 > y0)
        covers.push_back({&layer, x0, y0, x1, y1, kind == 2});
    }
  }
  ContentHash d;
  d.add(above); // what clips it and the order it is drawn in
  for (const auto &row : h.m)
    for (double v : row)
      d.add(v);
  d.add(opacity);
  d.add(bounds);
  addContent(d, layer, frame);
  shown.digest = d.h();
  bool within = staysWithinBounds(layer);
  shown.rotated = h.isAffine() && !straight && within;
  shown.opacity = opacity;
  shown.bounds = bounds;
  std::memcpy(shown.h, h.m, sizeof shown.h);
  auto was = before.find(&layer);
  if (was != before.end() && was->second.digest == shown.digest) {
    shown = was->second;
  } else if (h.isAffine() && !within) {
    // Content may reach past the bounds (a picture larger than its view, a thumb past its
    // track): where it is drawn is what its drawing covers.
    widenToInk(shown, layer, bounds, h);
  }
  if (was == before.end()) {
    changed.push_back(shown);
    out[&layer] = shown;
  } else {
    if (was->second.digest != shown.digest) {
      changed.push_back(was->second);
      changed.push_back(shown);
    }
    // The node itself moves: no allocation per layer and frame.
    auto node = before.extract(was);
    node.mapped() = shown;
    out.insert(std::move(node));
  }
  // A sublayer's place among its siblings, and its clipping ancestor, are part of its digest.
  ContentHash clipDigest;
  clipDigest.add(above);
  if (layer.masksToBounds()) {
    clipDigest.add(shown.x0);
    clipDigest.add(shown.y0);
    clipDigest.add(shown.x1);
    clipDigest.add(shown.y1);
  }
  // Drawn within a turned or bent outline, the sublayers cover nothing for sure.
  if (layer.masksToBounds())
    clip = clip && straight ? std::optional<Area>(at) : std::nullopt;
  uint64_t index = 0;
  for (auto *s : sublayersInOrder(layer)) {
    ContentHash place = clipDigest;
    place.add(index++);
    noteTree(*s, h, opacity, false, H3(), place.h(), frame, before, out, changed, whole, clip, covers);
  }
}

} // namespace render
