// What changed since the last frame: each layer's place on the target and its digest (a hash of
// everything its drawing depends on), noted frame after frame; the damage (the area a frame
// paints anew, the dirty region) is where the notes differ; and the layers that cover an area
// opaquely, under which nothing needs painting.
#pragma once

#include "Platform/ui/Homography.h"
#include "Platform/ui/Renderer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

struct FrameMemory::Shown {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0; // on the target, in pixels
  uint64_t digest = 0;
  // A layer rotated in the plane that draws within its bounds: its corners on the target, in
  // order around it (what it covers is narrower than the rectangle around them).
  bool rotated = false;
  double cx[4] = {}, cy[4] = {};
  // Where it was placed: its opacity with its superlayers', its bounds, the homography from them
  // to the target.
  double opacity = 1;
  Rect bounds;
  double h[3][3] = {};
};
struct FrameMemory::Layers : std::unordered_map<const Layer *, FrameMemory::Shown> {};

namespace render {

// An area of the target, in pixels.
struct Area {
  double x0, y0, x1, y1;
};

// A layer that lays something opaque over every whole pixel of an area of the target, in
// drawing order: its colour, or a picture with no clear pixel (which hides its colour too).
struct OpaqueArea {
  const Layer *layer;
  int x0, y0, x1, y1;
  bool picture;
};

// Walks the tree as drawTree draws it and notes where each drawn layer lands and its digest;
// `whole` when a layer cannot be placed (a corner behind the eye). Each layer's note moves from
// `before` to `out`, and the places of those that came or look different, before and now, go to
// `changed`; what is left in `before` is gone. The layers that cover an area opaquely within
// `clip` (what their superlayers' bounds let through, none when a clip is not a rectangle of the
// target) go to `covers`.
void noteTree(const Layer &layer, const H3 &parent, double parentOpacity, bool root, const H3 &rootLocal,
              uint64_t above, uint64_t frame, FrameMemory::Layers &before, FrameMemory::Layers &out,
              std::vector<FrameMemory::Shown> &changed, bool &whole, std::optional<Area> clip,
              std::vector<OpaqueArea> &covers);

// The area a frame paints anew, gathered in bands of rows of the target: each band holds the
// spans of columns that changed in it. A turned layer adds only what it crosses of each band,
// where the rectangle around it would hold about as much again beside it (a clock's hand).
class Damage {
public:
  static constexpr int kBand = 8;
  // Spans of a band this close are painted as one.
  static constexpr int kGap = 8;
  // Around what changed, for the soft edges of what is drawn turned or scaled.
  static constexpr int kMargin = 2;

  Damage(int width, int height) : width_(width), height_(height), bandCount_((height + kBand - 1) / kBand) {}

  void add(const FrameMemory::Shown &r) {
    if (!r.rotated) {
      addSpans(r.y0 - kMargin, r.y1 + kMargin, [&](double, double) { return std::pair{r.x0, r.x1}; });
      return;
    }
    // The corners' outline within each band's rows (and the margin above and below it).
    addSpans(r.y0 - kMargin, r.y1 + kMargin, [&](double ya, double yb) {
      double lo = INFINITY, hi = -INFINITY;
      for (int i = 0; i < 4; ++i) {
        double xa = r.cx[i], ya0 = r.cy[i], xb = r.cx[(i + 1) % 4], yb0 = r.cy[(i + 1) % 4];
        double top = std::max(std::min(ya0, yb0), ya), bottom = std::min(std::max(ya0, yb0), yb);
        if (top > bottom)
          continue;
        if (yb0 == ya0) {
          lo = std::min({lo, xa, xb});
          hi = std::max({hi, xa, xb});
          continue;
        }
        for (double y : {top, bottom}) {
          double x = xa + (xb - xa) * (y - ya0) / (yb0 - ya0);
          lo = std::min(lo, x);
          hi = std::max(hi, x);
        }
      }
      return std::pair{lo, hi};
    });
  }

  // The rectangles, a band's span joined with the same span of the band above it.
  std::vector<PixelRect> rects() {
    std::vector<PixelRect> out;
    std::sort(spans_.begin(), spans_.end());
    // The rectangles of the band above and of this one, by their spans.
    std::vector<size_t> above, here;
    for (size_t i = 0; i < spans_.size();) {
      int k = spans_[i].band;
      here.clear();
      int y = k * kBand, rows = std::min(kBand, height_ - y);
      while (i < spans_.size() && spans_[i].band == k) {
        int x0 = spans_[i].x0, x1 = spans_[i].x1;
        for (++i; i < spans_.size() && spans_[i].band == k && spans_[i].x0 <= x1 + kGap; ++i)
          x1 = std::max(x1, spans_[i].x1);
        auto same = std::find_if(above.begin(), above.end(), [&](size_t r) {
          return out[r].x == x0 && out[r].width == x1 - x0 && out[r].y + out[r].height == y;
        });
        if (same != above.end()) {
          out[*same].height += rows;
          here.push_back(*same);
        } else {
          out.push_back({x0, y, x1 - x0, rows});
          here.push_back(out.size() - 1);
        }
      }
      std::swap(above, here);
    }
    return out;
  }

private:
  // For each band the rows y0..y1 reach, the span `within(top, bottom)` gives for the rows of
  // the band they reach (with the margin around them), widened by the margin.
  template <class Within> void addSpans(double y0, double y1, Within &&within) {
    int k0 = std::max(0, int(std::floor(y0)) / kBand);
    int k1 = std::min(bandCount_ - 1, int(std::ceil(y1)) / kBand);
    for (int k = k0; k <= k1; ++k) {
      double top = std::max(y0 + kMargin, double(k * kBand - kMargin));
      double bottom = std::min(y1 - kMargin, double((k + 1) * kBand + kMargin));
      auto [lo, hi] = top <= bottom ? within(top, bottom) : within(y0 + kMargin, y1 - kMargin);
      if (!(lo <= hi))
        continue;
      int x0 = std::max(0, int(std::floor(lo)) - kMargin),
          x1 = std::min(width_, int(std::ceil(hi)) + kMargin);
      if (x1 > x0)
        spans_.push_back({k, x0, x1});
    }
  }
  struct Span {
    int band, x0, x1;
    bool operator<(const Span &o) const { return band != o.band ? band < o.band : x0 < o.x0; }
  };
  int width_, height_, bandCount_;
  std::vector<Span> spans_;
};

} // namespace render
