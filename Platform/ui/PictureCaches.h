// The renderer's two caches of pictures made for the target: pictures scaled to the size they
// are shown at (ScaledPictures), and rotated images (RotatedImages) at the place
// they are drawn. Both keep what is drawn again and again (a window's background, the places of a
// clock's second hand), so that a frame copies pixels instead of filtering them anew.
#pragma once

#include "Platform/base/Hash.h"
#include "Platform/base/RunLoop.h"
#include "Platform/ui/Renderer.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace render {

// Pictures scaled to the size they are shown at on the target, so that a frame copies their
// pixels instead of filtering them through a transform again. Kept while they are drawn; one
// not drawn for a while goes (a picture of another theme, or of the size before a resize), the
// least recently drawn go first when the kept pixels pass their budget (a picture shown at a
// new size at every frame, as a zoom shows it), and a new size of the target drops them all.
class ScaledPictures {
public:
  struct Key {
    uint64_t generation;
    double sx, sy, sw, sh; // the part of the picture, in its pixels
    double kx, ky;         // its scale along each of its axes
    int width, height;     // the scaled picture, in pixels
    // Padded: the part's edge pixels fill the scaled picture to its sides (it lands on whole
    // pixels). Otherwise what lies past the part is clear, so its edge fades over a pixel.
    bool padded;
    bool operator==(const Key &) const = default;
  };
  static ScaledPictures &shared() {
    static ScaledPictures pictures;
    return pictures;
  }
  static constexpr size_t kBudget = Renderer::kScaledPictureBudget;
  // The part of the picture scaled to width x height pixels, a reference the caller releases
  // (cairo_surface_destroy); null when too large to keep.
  cairo_surface_t *get(const Key &key, cairo_surface_t *picture);
  size_t keptBytes();
  // Drops what was not drawn in the last `seconds`.
  void dropUnused(double seconds);
  void clear();

private:
  struct Hash {
    size_t operator()(const Key &k) const {
      Fnv1a h;
      h.bytes(&k.generation, sizeof k.generation);
      for (double v : {k.sx, k.sy, k.sw, k.sh, k.kx, k.ky})
        h.bytes(&v, sizeof v);
      h.bytes(&k.width, sizeof k.width);
      h.bytes(&k.height, sizeof k.height);
      h.bytes(&k.padded, sizeof k.padded);
      return size_t(h.value);
    }
  };
  struct Entry {
    cairo_surface_t *surface;
    double lastUsed;
    uint64_t order; // when it was last drawn, in drawings
  };
  static size_t size(cairo_surface_t *s) {
    return size_t(cairo_image_surface_get_stride(s)) * size_t(cairo_image_surface_get_height(s));
  }
  void release(cairo_surface_t *s) {
    bytes_ -= size(s);
    cairo_surface_destroy(s);
  }
  // The least recently drawn go until the kept ones fit the budget (never `keep`). A drawing
  // still using one keeps its own reference.
  void trim(const Key &keep);
  std::mutex mutex_;
  std::unordered_map<Key, Entry, Hash> entries_;
  double lastSweep_ = 0;
  size_t bytes_ = 0;
  uint64_t order_ = 0;
};

// Rotated images (a clock's hands), kept as the rows of pixels their fill leaves on a clear
// picture at their place on the target, laid over the target from there: a place looks the same
// whatever part of the target is being painted. A turned fill filters every pixel it covers;
// kept, the next drawing at that place is a copy. A place at a whole step of the coarsest turn
// steps (a half degree: a second hand's every place, which it comes back to each minute) is kept
// from its first drawing; any other (a minute hand, moving a little each second, never comes
// back) from its second. A place goes when not drawn for a while, and the least recently drawn
// go first when the kept pixels pass their budget.
class RotatedImages {
public:
  struct Key {
    uint64_t generation;
    double sx, sy, sw, sh;         // the part of the picture, in its pixels
    double dx, dy, dw, dh;         // where it goes, in user space
    double xx, yx, xy, yy, x0, y0; // user space to the target's pixels
    bool operator==(const Key &) const = default;
  };
  // The turned fill's pixels over the target's, premultiplied (as the target's own).
  struct Drawn {
    int x = 0, y = 0, height = 0;
    std::vector<int> rowStart, rowEnd, rowAt; // per row: first and past-last pixel, index into pixels
    std::vector<uint32_t> pixels;
  };
  static RotatedImages &shared() {
    static RotatedImages pictures;
    return pictures;
  }
  // The drawn pixels for the key (owned by the cache, valid until the next call), made by
  // `draw(drawn, x0, y0, w, h)` for the place of w x h pixels at (x0, y0) of the target; null
  // when the place is too large.
  template <class Draw> const Drawn *get(const Key &key, bool repeats, Draw &&draw) {
    double corners[4][2] = {{key.dx, key.dy},
                            {key.dx + key.dw, key.dy},
                            {key.dx, key.dy + key.dh},
                            {key.dx + key.dw, key.dy + key.dh}};
    double X0 = INFINITY, Y0 = INFINITY, X1 = -INFINITY, Y1 = -INFINITY;
    for (auto &c : corners) {
      double X = key.xx * c[0] + key.xy * c[1] + key.x0, Y = key.yx * c[0] + key.yy * c[1] + key.y0;
      X0 = std::min(X0, X), Y0 = std::min(Y0, Y), X1 = std::max(X1, X), Y1 = std::max(Y1, Y);
    }
    int x0 = int(std::floor(X0)) - 1, y0 = int(std::floor(Y0)) - 1;
    int w = int(std::ceil(X1)) + 1 - x0, h = int(std::ceil(Y1)) + 1 - y0;
    if (w <= 0 || h <= 0 || long(w) * h > 1024L * 1024L)
      return nullptr;
    std::lock_guard<std::mutex> lock(mutex_);
    // The place asked for again at once (a layer laid over the area painted one rectangle at a
    // time) is the one just given: one drawing, not a second.
    if (!last_ || !(lastKey_ == key)) {
      last_ = lookUp(key, repeats, x0, y0, w, h, draw);
      lastKey_ = key;
    }
    return last_;
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.clear();
    bytes_ = 0;
    last_ = nullptr;
  }
  // Appends a row's pixels from `from` to `to` (target columns), without the clear pixels at
  // either end.
  static void addRow(Drawn &d, int x, const uint32_t *from, const uint32_t *to) {
    while (from < to && !*from)
      ++from, ++x;
    while (to > from && !to[-1])
      --to;
    d.rowStart.push_back(x);
    d.rowEnd.push_back(x + int(to - from));
    d.rowAt.push_back(int(d.pixels.size()));
    d.pixels.insert(d.pixels.end(), from, to);
  }

private:
  template <class Draw>
  const Drawn *lookUp(const Key &key, bool repeats, int x0, int y0, int w, int h, Draw &draw) {
    double now = Clock::systemNow();
    sweep(now);
    auto [it, first] = entries_.try_emplace(key);
    it->second.lastUsed = now;
    it->second.order = ++order_;
    Entry &e = it->second;
    if (!e.drawn) {
      auto d = std::make_unique<Drawn>();
      d->x = x0;
      d->y = y0;
      d->height = h;
      d->rowStart.reserve(size_t(h));
      d->rowEnd.reserve(size_t(h));
      d->rowAt.reserve(size_t(h));
      draw(*d, x0, y0, w, h);
      if (first && !repeats) {
        // The first time only noted: what is drawn once is not kept.
        once_ = std::move(d);
        return once_.get();
      }
      e.drawn = std::move(d);
      bytes_ += size(*e.drawn);
      trim(it->first);
    }
    return e.drawn.get();
  }

  const Drawn *last_ = nullptr;
  Key lastKey_{};
  struct Hash {
    size_t operator()(const Key &k) const {
      Fnv1a h;
      h.bytes(&k.generation, sizeof k.generation);
      for (double v : {k.sx, k.sy, k.sw, k.sh, k.dx, k.dy, k.dw, k.dh, k.xx, k.yx, k.xy, k.yy, k.x0, k.y0})
        h.bytes(&v, sizeof v);
      return size_t(h.value);
    }
  };
  struct Entry {
    std::unique_ptr<Drawn> drawn;
    double lastUsed = 0;
    uint64_t order = 0; // when it was last drawn, in drawings
  };
  // A minute and a half: every place of a second hand is drawn again within it.
  static constexpr double kKeep = 90;
  // A second hand and its shadow at all their places on a 600 x 900 window take 1.3 MB.
  static constexpr size_t kBudget = 8u << 20;
  static size_t size(const Drawn &d) {
    return d.pixels.size() * sizeof(uint32_t) + 3 * d.rowAt.size() * sizeof(int) + sizeof(Drawn);
  }
  void drop(std::unordered_map<Key, Entry, Hash>::iterator it) {
    if (it->second.drawn)
      bytes_ -= size(*it->second.drawn);
    entries_.erase(it);
  }
  void sweep(double now) {
    if (now - lastSweep_ < 5)
      return;
    lastSweep_ = now;
    for (auto it = entries_.begin(); it != entries_.end();) {
      auto next = std::next(it);
      if (now - it->second.lastUsed > kKeep)
        drop(it);
      it = next;
    }
  }
  // The least recently drawn places go until the kept ones fit the budget (never `keep`).
  void trim(const Key &keep) {
    while (bytes_ > kBudget) {
      auto oldest = entries_.end();
      for (auto it = entries_.begin(); it != entries_.end(); ++it)
        if (it->second.drawn && !(it->first == keep) &&
            (oldest == entries_.end() || it->second.order < oldest->second.order))
          oldest = it;
      if (oldest == entries_.end())
        return;
      drop(oldest);
    }
  }
  std::mutex mutex_;
  std::unordered_map<Key, Entry, Hash> entries_;
  std::unique_ptr<Drawn> once_;
  double lastSweep_ = 0;
  size_t bytes_ = 0;
  uint64_t order_ = 0;
};

} // namespace render
