#include "Platform/ui/Renderer.h"
#include "Platform/base/FileManager.h"
#include "Platform/base/Hash.h"
#include "Platform/base/RunLoop.h"
#include "Platform/base/StringUtil.h"

#include "Platform/ui/Image.h"
#include "Platform/ui/ImageView.h"
#include "Platform/ui/Label.h"
#include "Platform/ui/Layer.h"
#include "Platform/ui/Screen.h"
#include "Platform/ui/View.h"

#include <cairo.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <climits>
#include <cmath>
#include <cstring>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>

#if defined(__x86_64__) // SSE2 is part of every x86-64
#include <emmintrin.h>
#endif

struct FrameMemory::Shown {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0; // on the target, in pixels
  uint64_t digest = 0;
  // A layer turned in the plane that draws within its bounds: its corners on the target, in
  // order around it (what it covers is narrower than the rectangle around them).
  bool turned = false;
  double cx[4] = {}, cy[4] = {};
  // Where it was placed: its opacity with its superlayers', its bounds, the homography from them
  // to the target.
  double opacity = 1;
  Rect bounds;
  double h[3][3] = {};
};
struct FrameMemory::Layers : std::unordered_map<const Layer *, FrameMemory::Shown> {};

namespace {

thread_local cairo_t *currentContext = nullptr;

// A plane homography acting on row vectors (x, y, 1).
struct H3 {
  double m[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

  static H3 fromTransform(const Transform3D &t) {
    H3 h;
    h.m[0][0] = t.m11;
    h.m[0][1] = t.m12;
    h.m[0][2] = t.m14;
    h.m[1][0] = t.m21;
    h.m[1][1] = t.m22;
    h.m[1][2] = t.m24;
    h.m[2][0] = t.m41;
    h.m[2][1] = t.m42;
    h.m[2][2] = t.m44;
    return h;
  }
  // The 2-D transform (x, y) -> (a x + c y + tx, b x + d y + ty).
  static H3 affine(double a, double b, double c, double d, double tx, double ty) {
    H3 h;
    h.m[0][0] = a;
    h.m[0][1] = b;
    h.m[1][0] = c;
    h.m[1][1] = d;
    h.m[2][0] = tx;
    h.m[2][1] = ty;
    return h;
  }
  static H3 scale(double s) {
    H3 h;
    h.m[0][0] = h.m[1][1] = s;
    return h;
  }
  static H3 translate(double x, double y) {
    H3 h;
    h.m[2][0] = x;
    h.m[2][1] = y;
    return h;
  }
  H3 operator*(const H3 &o) const {
    H3 r;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        double s = 0;
        for (int k = 0; k < 3; ++k)
          s += m[i][k] * o.m[k][j];
        r.m[i][j] = s;
      }
    return r;
  }
  bool isAffine() const {
    return std::fabs(m[0][2]) < 1e-12 && std::fabs(m[1][2]) < 1e-12 && m[2][2] > 1e-12;
  }
  // Maps a point; false when it falls behind the eye.
  bool apply(double x, double y, double &ox, double &oy) const {
    double X = x * m[0][0] + y * m[1][0] + m[2][0];
    double Y = x * m[0][1] + y * m[1][1] + m[2][1];
    double W = x * m[0][2] + y * m[1][2] + m[2][2];
    if (W <= 1e-9)
      return false;
    ox = X / W;
    oy = Y / W;
    return true;
  }
  bool inverse(H3 &out) const {
    const auto &h = m;
    double det = h[0][0] * (h[1][1] * h[2][2] - h[1][2] * h[2][1]) -
                 h[0][1] * (h[1][0] * h[2][2] - h[1][2] * h[2][0]) +
                 h[0][2] * (h[1][0] * h[2][1] - h[1][1] * h[2][0]);
    if (std::fabs(det) < 1e-15)
      return false;
    auto &r = out.m;
    r[0][0] = (h[1][1] * h[2][2] - h[1][2] * h[2][1]) / det;
    r[0][1] = (h[0][2] * h[2][1] - h[0][1] * h[2][2]) / det;
    r[0][2] = (h[0][1] * h[1][2] - h[0][2] * h[1][1]) / det;
    r[1][0] = (h[1][2] * h[2][0] - h[1][0] * h[2][2]) / det;
    r[1][1] = (h[0][0] * h[2][2] - h[0][2] * h[2][0]) / det;
    r[1][2] = (h[0][2] * h[1][0] - h[0][0] * h[1][2]) / det;
    r[2][0] = (h[1][0] * h[2][1] - h[1][1] * h[2][0]) / det;
    r[2][1] = (h[0][1] * h[2][0] - h[0][0] * h[2][1]) / det;
    r[2][2] = (h[0][0] * h[1][1] - h[0][1] * h[1][0]) / det;
    return true;
  }
};

// Whether h maps the layer's axes onto the target's without turning them.
bool keepsAxes(const H3 &h) {
  return h.isAffine() && h.m[0][1] == 0 && h.m[1][0] == 0 && h.m[0][0] > 0 && h.m[1][1] > 0;
}

void setMatrix(cairo_t *cr, const H3 &h) {
  double w = h.m[2][2];
  cairo_matrix_t mx;
  cairo_matrix_init(&mx, h.m[0][0] / w, h.m[0][1] / w, h.m[1][0] / w, h.m[1][1] / w, h.m[2][0] / w,
                    h.m[2][1] / w);
  cairo_set_matrix(cr, &mx);
}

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
  cairo_surface_t *get(const Key &key, cairo_surface_t *picture) {
    if (key.width <= 0 || key.height <= 0 || size_t(key.width) * size_t(key.height) * 4 > kBudget)
      return nullptr;
    std::lock_guard<std::mutex> lock(mutex_);
    double now = Clock::systemNow();
    auto it = entries_.find(key);
    if (it == entries_.end()) {
      cairo_surface_t *scaled = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, key.width, key.height);
      cairo_t *cr = cairo_create(scaled);
      cairo_scale(cr, key.kx, key.ky);
      cairo_surface_t *part =
          key.padded ? cairo_surface_reference(picture)
                     : cairo_surface_create_for_rectangle(picture, key.sx, key.sy, key.sw, key.sh);
      cairo_set_source_surface(cr, part, key.padded ? -key.sx : 0, key.padded ? -key.sy : 0);
      cairo_surface_destroy(part);
      cairo_pattern_set_extend(cairo_get_source(cr), key.padded ? CAIRO_EXTEND_PAD : CAIRO_EXTEND_NONE);
      cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
      cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
      cairo_paint(cr);
      cairo_destroy(cr);
      it = entries_.emplace(key, Entry{scaled, now, 0}).first;
      bytes_ += size(scaled);
    }
    it->second.lastUsed = now;
    it->second.order = ++order_;
    trim(it->first);
    return cairo_surface_reference(it->second.surface);
  }
  size_t keptBytes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return bytes_;
  }
  // Drops what was not drawn in the last `seconds`.
  void dropUnused(double seconds) {
    std::lock_guard<std::mutex> lock(mutex_);
    double now = Clock::systemNow();
    if (now - lastSweep_ < 1)
      return;
    lastSweep_ = now;
    std::erase_if(entries_, [&](auto &kv) {
      if (now - kv.second.lastUsed <= seconds)
        return false;
      release(kv.second.surface);
      return true;
    });
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto &kv : entries_)
      release(kv.second.surface);
    entries_.clear();
  }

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
  void trim(const Key &keep) {
    while (bytes_ > kBudget) {
      auto oldest = entries_.end();
      for (auto it = entries_.begin(); it != entries_.end(); ++it)
        if (!(it->first == keep) && (oldest == entries_.end() || it->second.order < oldest->second.order))
          oldest = it;
      if (oldest == entries_.end())
        return;
      release(oldest->second.surface);
      entries_.erase(oldest);
    }
  }
  std::mutex mutex_;
  std::unordered_map<Key, Entry, Hash> entries_;
  double lastSweep_ = 0;
  size_t bytes_ = 0;
  uint64_t order_ = 0;
};

// Fills dst (in user space) with part of a picture (src, in pixels) through cr's transform.
// Filled as a shape rather than painted through a clip: a turned clip would be a mask of its
// own for each picture.
void fillImagePart(cairo_t *cr, cairo_surface_t *s, double sx, double sy, double sw, double sh,
                   const Rect &dst) {
  cairo_save(cr);
  cairo_new_path(cr);
  cairo_rectangle(cr, dst.x(), dst.y(), dst.width(), dst.height());
  cairo_translate(cr, dst.x(), dst.y());
  cairo_scale(cr, dst.width() / sw, dst.height() / sh);
  cairo_set_source_surface(cr, s, -sx, -sy);
  cairo_pattern_t *p = cairo_get_source(cr);
  cairo_pattern_set_extend(p, CAIRO_EXTEND_PAD);
  cairo_pattern_set_filter(p, CAIRO_FILTER_GOOD);
  cairo_fill(cr);
  cairo_restore(cr);
}

// Pictures drawn turned (a clock's hands), as the rows of pixels their fill leaves on a clear
// picture at their place on the target, laid over the target from there: a place looks the same
// whatever part of the target is being painted. A turned fill filters every pixel it covers;
// kept, the next drawing at that place is a copy. A place at a whole step of the coarsest turn
// steps (a half degree: a second hand's every place, which it comes back to each minute) is kept
// from its first drawing; any other (a minute hand, moving a little each second, never comes
// back) from its second. A place goes when not drawn for a while, and the least recently drawn
// go first when the kept pixels pass their budget.
class TurnedPictures {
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
  static TurnedPictures &shared() {
    static TurnedPictures pictures;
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

// Each of the four bytes of x times a / 255, rounded as the compositor rounds it (two bytes at a
// time, in the halves of a word).
inline uint32_t mul8x4(uint32_t x, uint32_t a) {
  auto two = [a](uint32_t v) {
    uint32_t t = (v & 0xFF00FF) * a + 0x800080;
    return ((t + ((t >> 8) & 0xFF00FF)) >> 8) & 0xFF00FF;
  };
  return two(x) | (two(x >> 8) << 8);
}
// The four bytes of x and y added, each at most 255.
inline uint32_t addSaturated(uint32_t x, uint32_t y) {
  auto two = [](uint32_t u, uint32_t v) {
    uint32_t t = (u & 0xFF00FF) + (v & 0xFF00FF);
    t |= 0x1000100 - ((t >> 8) & 0x10001);
    return t & 0xFF00FF;
  };
  return two(x, y) | (two(x >> 8, y >> 8) << 8);
}

#if defined(__x86_64__)
// Four pixels of src laid over four of dst, as one at a time below: each channel of dst times
// 255 less src's alpha, in sixteen-bit lanes, then src added, each byte at most 255.
inline __m128i overFour(__m128i src, __m128i dst) {
  const __m128i zero = _mm_setzero_si128(), half = _mm_set1_epi16(128);
  __m128i ia = _mm_sub_epi32(_mm_set1_epi32(255), _mm_srli_epi32(src, 24));
  ia = _mm_or_si128(ia, _mm_slli_epi32(ia, 16));
  __m128i lo = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(dst, zero), _mm_unpacklo_epi32(ia, ia)), half);
  __m128i hi = _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(dst, zero), _mm_unpackhi_epi32(ia, ia)), half);
  lo = _mm_srli_epi16(_mm_add_epi16(lo, _mm_srli_epi16(lo, 8)), 8);
  hi = _mm_srli_epi16(_mm_add_epi16(hi, _mm_srli_epi16(hi, 8)), 8);
  return _mm_adds_epu8(src, _mm_packus_epi16(lo, hi));
}
#endif

// Lays drawn pixels over an ARGB32 target (premultiplied) within a clip rectangle, as the
// compositor's OVER does. Every drawing leaves one row (perhaps empty) per row of its height.
void over(cairo_surface_t *target, const TurnedPictures::Drawn &d, int cx0, int cy0, int cx1, int cy1) {
  assert(d.rowStart.size() == size_t(d.height) && d.rowEnd.size() == size_t(d.height) &&
         d.rowAt.size() == size_t(d.height));
  unsigned char *data = cairo_image_surface_get_data(target);
  int stride = cairo_image_surface_get_stride(target);
  cx0 = std::max(cx0, 0), cy0 = std::max(cy0, 0);
  cx1 = std::min(cx1, cairo_image_surface_get_width(target));
  cy1 = std::min(cy1, cairo_image_surface_get_height(target));
  int y0 = std::max(cy0, d.y), y1 = std::min(cy1, d.y + d.height);
  for (int y = y0; y < y1; ++y) {
    int r = y - d.y;
    int a = std::max(cx0, d.rowStart[size_t(r)]), b = std::min(cx1, d.rowEnd[size_t(r)]);
    if (a >= b)
      continue;
    auto *row = reinterpret_cast<uint32_t *>(data + size_t(y) * size_t(stride));
    const uint32_t *src = d.pixels.data() + d.rowAt[size_t(r)] + (a - d.rowStart[size_t(r)]);
    int x = a;
#if defined(__x86_64__)
    for (; x + 4 <= b; x += 4, src += 4) {
      __m128i sp = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src));
      if (_mm_movemask_epi8(_mm_cmpeq_epi32(sp, _mm_setzero_si128())) == 0xFFFF)
        continue;
      auto *to = reinterpret_cast<__m128i *>(row + x);
      _mm_storeu_si128(to, overFour(sp, _mm_loadu_si128(to)));
    }
    if (int n = b - x; n > 0) {
      // The last one to three, four at a time too, through a copy of them.
      alignas(16) uint32_t from[4] = {}, over4[4] = {};
      std::memcpy(from, src, size_t(n) * 4);
      std::memcpy(over4, row + x, size_t(n) * 4);
      _mm_store_si128(reinterpret_cast<__m128i *>(over4),
                      overFour(_mm_load_si128(reinterpret_cast<const __m128i *>(from)),
                               _mm_load_si128(reinterpret_cast<const __m128i *>(over4))));
      std::memcpy(row + x, over4, size_t(n) * 4);
      x = b;
    }
#endif
    for (; x < b; ++x, ++src) {
      uint32_t sp = *src;
      if (!sp)
        continue;
      uint32_t ia = 255 - (sp >> 24);
      row[x] = ia ? addSaturated(sp, mul8x4(row[x], ia)) : sp;
    }
  }
}

// cr's clip when it is rectangles of whole pixels of the target (none when it clips all).
std::optional<std::vector<PixelRect>> wholePixelClip(cairo_t *cr) {
  cairo_save(cr);
  cairo_identity_matrix(cr);
  cairo_rectangle_list_t *clip = cairo_copy_clip_rectangle_list(cr);
  cairo_restore(cr);
  std::optional<std::vector<PixelRect>> out;
  if (clip->status == CAIRO_STATUS_SUCCESS) {
    out.emplace();
    for (int i = 0; i < clip->num_rectangles && out; ++i) {
      const cairo_rectangle_t &c = clip->rectangles[i];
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

// The rectangles of whole pixels a layer drawn only through the renderer's own copies is drawn
// within, handed down by the tree's walk in place of a cairo clip built from them and read back
// (which costs more than the copies themselves); null while the clip is cairo's. One for each
// thread that draws.
struct GivenClip {
  cairo_t *cr = nullptr;
  const std::vector<PixelRect> *rects = nullptr;
};
thread_local GivenClip givenClip;

// cr's clip as rectangles of whole pixels of the target: the given ones, or cairo's own.
std::optional<std::vector<PixelRect>> pixelClip(cairo_t *cr) {
  if (givenClip.cr == cr && givenClip.rects)
    return *givenClip.rects;
  return wholePixelClip(cr);
}

// Where cairo draws itself while the clip is given: the given rectangles are its clip for the
// while (none otherwise).
class GivenClipForCairo {
public:
  explicit GivenClipForCairo(cairo_t *cr) : cr_(givenClip.cr == cr && givenClip.rects ? cr : nullptr) {
    if (!cr_)
      return;
    cairo_save(cr_);
    cairo_matrix_t m;
    cairo_get_matrix(cr_, &m);
    cairo_identity_matrix(cr_);
    cairo_new_path(cr_);
    for (const PixelRect &r : *givenClip.rects)
      cairo_rectangle(cr_, r.x, r.y, r.width, r.height);
    cairo_clip(cr_);
    cairo_set_matrix(cr_, &m);
  }
  ~GivenClipForCairo() {
    if (cr_)
      cairo_restore(cr_);
  }
  GivenClipForCairo(const GivenClipForCairo &) = delete;
  GivenClipForCairo &operator=(const GivenClipForCairo &) = delete;

private:
  cairo_t *cr_;
};

// The pixels a drawing leaves on a clear place of w x h pixels at (x0, y0) of the target, drawn
// there through `toTarget` (user space to the target's pixels).
template <class Paint>
void drawOnClear(TurnedPictures::Drawn &d, int x0, int y0, int w, int h, const cairo_matrix_t &toTarget,
                 Paint &&paint) {
  cairo_surface_t *clear = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t *cr = cairo_create(clear);
  cairo_matrix_t m = toTarget;
  m.x0 -= x0;
  m.y0 -= y0;
  cairo_set_matrix(cr, &m);
  paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(clear);
  const unsigned char *data = cairo_image_surface_get_data(clear);
  int stride = cairo_image_surface_get_stride(clear);
  for (int y = 0; y < h; ++y) {
    auto *row = reinterpret_cast<const uint32_t *>(data + size_t(y) * size_t(stride));
    TurnedPictures::addRow(d, x0, row, row + w);
  }
  cairo_surface_destroy(clear);
}

// One pixel filtered from four (premultiplied), weighted by the fractions fx, fy in 256ths. The
// four come as two pairs, the row above and the row below, each with its left pixel in the low
// half. Each channel is weighted in sixteen bits (255 x 256 fits), in eight lanes of one register
// where the processor has them, else four channels side by side in one word, so that each
// weighting is one multiplication; the two give the same pixel.
#if defined(__x86_64__)
// [256 - f in the four low lanes | f in the four high ones], for every f from 0 to 256, looked
// up rather than made anew for each pixel.
struct PairWeights {
  alignas(16) int16_t lanes[257][8];
  constexpr PairWeights() : lanes{} {
    for (int f = 0; f <= 256; ++f)
      for (int k = 0; k < 8; ++k)
        lanes[f][k] = int16_t(k < 4 ? 256 - f : f);
  }
};
constexpr PairWeights kPairWeights;
inline __m128i pairWeights(uint32_t f) {
  return _mm_load_si128(reinterpret_cast<const __m128i *>(kPairWeights.lanes[f]));
}

inline uint32_t bilinear(uint64_t top, uint64_t bottom, uint32_t fx, uint32_t fy) {
  const __m128i zero = _mm_setzero_si128(), half = _mm_set1_epi16(128);
  const __m128i wx = pairWeights(fx);
  __m128i t = _mm_mullo_epi16(_mm_unpacklo_epi8(_mm_cvtsi64_si128(int64_t(top)), zero), wx);
  __m128i b = _mm_mullo_epi16(_mm_unpacklo_epi8(_mm_cvtsi64_si128(int64_t(bottom)), zero), wx);
  // Each row's two pixels summed: [the row above | the row below], each channel 0-255.
  __m128i rows = _mm_add_epi16(_mm_unpacklo_epi64(t, b), _mm_unpackhi_epi64(t, b));
  rows = _mm_mullo_epi16(_mm_srli_epi16(_mm_add_epi16(rows, half), 8), pairWeights(fy));
  __m128i v = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(rows, _mm_unpackhi_epi64(rows, rows)), half), 8);
  return uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(v, v)));
}
#else
inline uint32_t bilinear(uint64_t top, uint64_t bottom, uint32_t fx, uint32_t fy) {
  constexpr uint64_t kChannels = 0x00FF00FF00FF00FFull, kHalf = 0x0080008000800080ull;
  auto spread = [](uint32_t p) { return (uint64_t(p & 0xFF00FF) | (uint64_t((p >> 8) & 0xFF00FF) << 32)); };
  auto mix = [](uint64_t a, uint64_t b, uint32_t f) {
    return ((a * (256 - f) + b * f + kHalf) >> 8) & kChannels;
  };
  uint64_t v = mix(mix(spread(uint32_t(top)), spread(uint32_t(top >> 32)), fx),
                   mix(spread(uint32_t(bottom)), spread(uint32_t(bottom >> 32)), fx), fy);
  return uint32_t(v & 0xFF00FF) | (uint32_t((v >> 32) & 0xFF00FF) << 8);
}
#endif

// The n pixels of one row of turnInto, from the one whose centre falls at (u, v) on the picture
// (less half a pixel, in 1/65536ths), each the next by (du, dv). `padded` holds the picture's
// pw x ph pixels within a clear pixel on every side (pw + 2 a row), so that every pixel the
// picture reaches takes its four from it, and a pixel beyond that border is clear. A function of
// its own, so that the loop keeps its values in registers.
[[gnu::noinline]] void filterRow(uint32_t *out, int n, int64_t u, int64_t v, const int64_t du,
                                 const int64_t dv, const uint32_t *padded, const int pw, const int ph) {
  const size_t stride = size_t(pw) + 2;
  for (int i = 0; i < n; ++i, u += du, v += dv) {
    // The upper left of the four, in the padded picture.
    int ix = int(u >> 16) + 1, iy = int(v >> 16) + 1;
    if (unsigned(ix) > unsigned(pw) || unsigned(iy) > unsigned(ph)) {
      out[i] = 0;
      continue;
    }
    const uint32_t *at = padded + size_t(iy) * stride + size_t(ix);
    uint64_t top, bottom;
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(&top, at, 8);
      std::memcpy(&bottom, at + stride, 8);
    } else {
      top = at[0] | uint64_t(at[1]) << 32;
      bottom = at[stride] | uint64_t(at[stride + 1]) << 32;
    }
    // Where all four are clear (a picture's clear margin) so is the pixel.
    if (!(top | bottom)) {
      out[i] = 0;
      continue;
    }
    // The fractions in 256ths, rounded.
    uint32_t fx = uint32_t(((u & 0xFFFF) + 128) >> 8), fy = uint32_t(((v & 0xFFFF) + 128) >> 8);
    out[i] = bilinear(top, bottom, fx, fy);
  }
}

// The pixels of a picture (premultiplied ARGB32) turned through `turn` (its pixels to the
// target's: a turn and a move) onto a clear place of h rows at (x0, y0) of the target, filtered
// bilinearly as a picture that does not repeat: a pixel whose centre falls within half a pixel
// of the picture takes some of it. Only the pixels of each row that the picture reaches are
// filtered, not all of the rectangle around it (most of it, for a long narrow picture).
void turnInto(TurnedPictures::Drawn &d, int x0, int y0, int w, int h, cairo_surface_t *picture,
              const cairo_matrix_t &turn) {
  cairo_matrix_t inv = turn;
  if (cairo_matrix_invert(&inv) != CAIRO_STATUS_SUCCESS) {
    // No picture reaches the place: its rows are empty.
    for (int r = 0; r < h; ++r)
      TurnedPictures::addRow(d, x0, nullptr, nullptr);
    return;
  }
  cairo_surface_flush(picture);
  const unsigned char *data = cairo_image_surface_get_data(picture);
  int stride = cairo_image_surface_get_stride(picture);
  int pw = cairo_image_surface_get_width(picture), ph = cairo_image_surface_get_height(picture);
  // The picture within a clear pixel on every side; only the border is cleared.
  const size_t paddedStride = size_t(pw) + 2;
  std::unique_ptr<uint32_t[]> padded(new uint32_t[paddedStride * (size_t(ph) + 2)]);
  std::fill_n(padded.get(), paddedStride, 0u);
  std::fill_n(padded.get() + paddedStride * (size_t(ph) + 1), paddedStride, 0u);
  for (int y = 0; y < ph; ++y) {
    uint32_t *to = padded.get() + (size_t(y) + 1) * paddedStride;
    to[0] = to[pw + 1] = 0;
    std::memcpy(to + 1, data + size_t(y) * size_t(stride), size_t(pw) * 4);
  }
  std::vector<uint32_t> row(static_cast<size_t>(w));
  for (int r = 0; r < h; ++r) {
    double Y = y0 + r + 0.5;
    // The centres X of the row where -0.5 < u < pw + 0.5 and -0.5 < v < ph + 0.5.
    double lo = x0, hi = x0 + w;
    auto within = [&](double k, double c, double limit) {
      if (std::fabs(k) < 1e-12) {
        if (c <= -0.5 || c >= limit + 0.5)
          hi = lo - 1;
        return;
      }
      double a = (-0.5 - c) / k, b = (limit + 0.5 - c) / k;
      lo = std::max(lo, std::min(a, b));
      hi = std::min(hi, std::max(a, b));
    };
    within(inv.xx, inv.xy * Y + inv.x0, pw);
    within(inv.yx, inv.yy * Y + inv.y0, ph);
    // A pixel more at either end, for what rounding leaves at the edge (lo and hi lie within
    // the place's columns when the row reaches the picture at all).
    int a = 0, b = 0;
    if (lo < hi) {
      a = std::max(x0, int(std::floor(lo - 0.5)) - 1);
      b = std::min(x0 + w, int(std::ceil(hi - 0.5)) + 2);
    }
    if (a >= b) {
      TurnedPictures::addRow(d, x0, row.data(), row.data());
      continue;
    }
    // Where each pixel's centre falls on the picture, less half a pixel, in 1/65536ths: from one
    // pixel to the next it moves by a constant step.
    double X = a + 0.5;
    auto fixed = [](double v) { return int64_t(std::llround(v * 65536)); };
    int64_t u = fixed(inv.xx * X + inv.xy * Y + inv.x0 - 0.5),
            v = fixed(inv.yx * X + inv.yy * Y + inv.y0 - 0.5);
    filterRow(row.data(), b - a, u, v, fixed(inv.xx), fixed(inv.yx), padded.get(), pw, ph);
    TurnedPictures::addRow(d, a, row.data(), row.data() + (b - a));
  }
}

// Draws part of a picture turned through `toTarget` (user space to the target's pixels) onto a
// clear place, as fillImagePart does, in two steps where the transform keeps the picture's axes
// square (a turn, with a scale along each axis): the part scaled once along its own axes to the
// size it is shown at (kept, as ScaledPictures keeps it), then only turned, filtered at one
// pixel per pixel (turnInto). A turned fill filters what is scaled at every drawing, and row by
// row.
void turnImagePart(TurnedPictures::Drawn &d, int x0, int y0, int w, int h, cairo_surface_t *s,
                   uint64_t generation, double sx, double sy, double sw, double sh, const Rect &dst,
                   const cairo_matrix_t &m) {
  // Where one pixel along each of the picture's axes goes.
  double ux = m.xx * dst.width() / sw, uy = m.yx * dst.width() / sw;
  double vx = m.xy * dst.height() / sh, vy = m.yy * dst.height() / sh;
  double kx = std::hypot(ux, uy), ky = std::hypot(vx, vy);
  // Rounded, so that the same scale found through another turn is the same picture.
  auto rounded = [](double k) { return std::ldexp(std::round(std::ldexp(k, 24)), -24); };
  double rkx = rounded(kx), rky = rounded(ky);
  int pw = int(std::ceil(sw * rkx - 1e-9)), ph = int(std::ceil(sh * rky - 1e-9));
  cairo_surface_t *scaled = nullptr;
  if (generation && kx > 0 && ky > 0 && std::fabs(ux * vx + uy * vy) <= 1e-9 * kx * ky && pw > 0 && ph > 0)
    scaled = ScaledPictures::shared().get({generation, sx, sy, sw, sh, rkx, rky, pw, ph, false}, s);
  if (!scaled || cairo_image_surface_get_format(scaled) != CAIRO_FORMAT_ARGB32) {
    if (scaled)
      cairo_surface_destroy(scaled);
    drawOnClear(d, x0, y0, w, h, m, [&](cairo_t *clear) { fillImagePart(clear, s, sx, sy, sw, sh, dst); });
    return;
  }
  double ox = m.xx * dst.x() + m.xy * dst.y() + m.x0, oy = m.yx * dst.x() + m.yy * dst.y() + m.y0;
  turnInto(d, x0, y0, w, h, scaled, cairo_matrix_t{ux / kx, uy / kx, vx / ky, vy / ky, ox, oy});
  cairo_surface_destroy(scaled);
}

// cr's target when the renderer may write its pixels itself: an ARGB32 picture drawn on directly
// (no group pushed, no device offset); null otherwise.
cairo_surface_t *ownPixelsTarget(cairo_t *cr) {
  cairo_surface_t *target = cairo_get_group_target(cr);
  if (target != cairo_get_target(cr) || cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE ||
      cairo_image_surface_get_format(target) != CAIRO_FORMAT_ARGB32)
    return nullptr;
  double ox = 0, oy = 0;
  cairo_surface_get_device_offset(target, &ox, &oy);
  return ox == 0 && oy == 0 ? target : nullptr;
}

// Draws a turned picture through TurnedPictures when the target is an ARGB32 picture clipped to
// rectangles of whole pixels; false when it is to be filled as usual.
bool drawTurnedPicture(cairo_t *cr, cairo_surface_t *s, uint64_t generation, double sx, double sy, double sw,
                       double sh, const Rect &dst, const cairo_matrix_t &m) {
  cairo_surface_t *target = ownPixelsTarget(cr);
  if (!generation || !target)
    return false;
  std::optional<std::vector<PixelRect>> whole = pixelClip(cr);
  if (!whole || cairo_get_operator(cr) != CAIRO_OPERATOR_OVER)
    return false;
  TurnedPictures::Key key{generation,   sx,   sy,   sw,   sh,   dst.x(), dst.y(), dst.width(),
                          dst.height(), m.xx, m.yx, m.xy, m.yy, m.x0,    m.y0};
  // On a whole step of the coarsest turn steps, a half degree.
  double halfDegrees = std::atan2(m.yx, m.xx) * 360 / M_PI;
  bool repeats = std::fabs(halfDegrees - std::round(halfDegrees)) < 1e-6;
  const TurnedPictures::Drawn *d = TurnedPictures::shared().get(
      key, repeats, [&](TurnedPictures::Drawn &out, int x0, int y0, int w, int h) {
        turnImagePart(out, x0, y0, w, h, s, generation, sx, sy, sw, sh, dst, m);
      });
  if (!d)
    return false;
  cairo_surface_flush(target);
  for (const PixelRect &c : *whole) {
    over(target, *d, c.x, c.y, c.x + c.width, c.y + c.height);
    cairo_surface_mark_dirty_rectangle(target, c.x, c.y, c.width, c.height);
  }
  return true;
}

// Copies the w x h pixels of an opaque picture (ARGB32, or RGB24 whose fourth byte is set) from
// (sx, sy) to (x, y) of cr's target, within its clip, row by row, when the target is an ARGB32
// picture of its own clipped to rectangles of whole pixels (OVER an opaque picture is a copy);
// false when it is to be drawn as usual. Cairo would clear a mask of the clip's size first for a
// clip of more than one rectangle.
bool copyOpaque(cairo_t *cr, cairo_surface_t *picture, int sx, int sy, int x, int y, int w, int h) {
  cairo_surface_t *target = ownPixelsTarget(cr);
  if (!target || cairo_surface_get_type(picture) != CAIRO_SURFACE_TYPE_IMAGE ||
      (cairo_image_surface_get_format(picture) != CAIRO_FORMAT_ARGB32 &&
       cairo_image_surface_get_format(picture) != CAIRO_FORMAT_RGB24) ||
      sx < 0 || sy < 0 || sx + w > cairo_image_surface_get_width(picture) ||
      sy + h > cairo_image_surface_get_height(picture))
    return false;
  std::optional<std::vector<PixelRect>> clip = pixelClip(cr);
  if (!clip)
    return false;
  bool rgb = cairo_image_surface_get_format(picture) == CAIRO_FORMAT_RGB24;
  cairo_surface_flush(target);
  cairo_surface_flush(picture);
  unsigned char *to = cairo_image_surface_get_data(target);
  const unsigned char *from = cairo_image_surface_get_data(picture);
  int toStride = cairo_image_surface_get_stride(target), fromStride = cairo_image_surface_get_stride(picture);
  int tw = cairo_image_surface_get_width(target), th = cairo_image_surface_get_height(target);
  for (const PixelRect &c : *clip) {
    int x0 = std::max({x, c.x, 0}), x1 = std::min({x + w, c.x + c.width, tw});
    int y0 = std::max({y, c.y, 0}), y1 = std::min({y + h, c.y + c.height, th});
    if (x0 >= x1 || y0 >= y1)
      continue;
    for (int row = y0; row < y1; ++row) {
      auto *out = reinterpret_cast<uint32_t *>(to + size_t(row) * size_t(toStride)) + x0;
      auto *in = reinterpret_cast<const uint32_t *>(from + size_t(row - y + sy) * size_t(fromStride)) +
                 (x0 - x + sx);
      if (rgb) // its fourth byte is unused: opaque
        for (int i = 0; i < x1 - x0; ++i)
          out[i] = in[i] | 0xFF000000u;
      else
        std::memcpy(out, in, size_t(x1 - x0) * 4);
    }
    cairo_surface_mark_dirty_rectangle(target, x0, y0, x1 - x0, y1 - y0);
  }
  return true;
}

// Draws part of a picture (src, in pixels) into dst (in user space). Where the drawing is not
// turned (a scale and a move to the target), the part goes to whole pixels of the target,
// scaled there once and copied from then on; a picture opaque in every pixel is copied there
// rather than blended (the same pixels, for less).
void drawImagePart(cairo_t *cr, cairo_surface_t *s, uint64_t generation, double sx, double sy, double sw,
                   double sh, const Rect &dst, bool opaque) {
  if (sw <= 0 || sh <= 0 || dst.width() <= 0 || dst.height() <= 0)
    return;
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  if (generation && m.xy == 0 && m.yx == 0 && m.xx > 0 && m.yy > 0) {
    double x0 = std::round(m.xx * dst.x() + m.x0), x1 = std::round(m.xx * dst.maxX() + m.x0);
    double y0 = std::round(m.yy * dst.y() + m.y0), y1 = std::round(m.yy * dst.maxY() + m.y0);
    int w = int(x1 - x0), h = int(y1 - y0);
    if (w <= 0 || h <= 0)
      return;
    bool scaled = w != int(std::lround(sw)) || h != int(std::lround(sh)) || sx != std::floor(sx) ||
                  sy != std::floor(sy);
    cairo_surface_t *source =
        scaled ? ScaledPictures::shared().get({generation, sx, sy, sw, sh, w / sw, h / sh, w, h, true}, s)
               : cairo_surface_reference(s);
    if (source) {
      int fromX = scaled ? 0 : int(sx), fromY = scaled ? 0 : int(sy);
      if (!opaque || cairo_get_operator(cr) != CAIRO_OPERATOR_OVER ||
          !copyOpaque(cr, source, fromX, fromY, int(x0), int(y0), w, h)) {
        GivenClipForCairo clip(cr);
        cairo_save(cr);
        cairo_identity_matrix(cr);
        cairo_rectangle(cr, x0, y0, w, h);
        cairo_set_source_surface(cr, source, x0 - fromX, y0 - fromY);
        cairo_fill(cr);
        cairo_restore(cr);
      }
      cairo_surface_destroy(source);
      return;
    }
  }
  if (m.xy != 0 || m.yx != 0) {
    if (drawTurnedPicture(cr, s, generation, sx, sy, sw, sh, dst, m))
      return;
  }
  GivenClipForCairo clip(cr);
  fillImagePart(cr, s, sx, sy, sw, sh, dst);
}

void drawImage(cairo_t *cr, const Image &img, const Rect &bounds, ViewContentMode mode,
               const Rect &contentsRect) {
  cairo_surface_t *s = img.surface();
  if (!s)
    return;
  double pw = img.pixelWidth(), ph = img.pixelHeight();
  double sx = contentsRect.x() * pw, sy = contentsRect.y() * ph;
  double sw = contentsRect.width() * pw, sh = contentsRect.height() * ph;
  Size is{sw / img.scale(), sh / img.scale()};
  if (img.leftCapWidth() > 0 || img.topCapHeight() > 0) {
    // Nine parts: the caps keep their size, the one-point middle stretches.
    double sc = img.scale();
    double L = double(img.leftCapWidth()), T = double(img.topCapHeight());
    double R = L > 0 ? std::max(0.0, is.width - L - 1) : 0;
    double B = T > 0 ? std::max(0.0, is.height - T - 1) : 0;
    double midW = is.width - L - R, midH = is.height - T - B;
    double xs[4] = {0, L, is.width - R, is.width};
    double ys[4] = {0, T, is.height - B, is.height};
    double dx[4] = {bounds.x(), bounds.x() + L, bounds.maxX() - R, bounds.maxX()};
    double dy[4] = {bounds.y(), bounds.y() + T, bounds.maxY() - B, bounds.maxY()};
    (void)midW;
    (void)midH;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        drawImagePart(cr, s, img.generation(), sx + xs[i] * sc, sy + ys[j] * sc, (xs[i + 1] - xs[i]) * sc,
                      (ys[j + 1] - ys[j]) * sc, Rect{{dx[i], dy[j]}, {dx[i + 1] - dx[i], dy[j + 1] - dy[j]}},
                      img.isOpaque());
    return;
  }
  Rect d = bounds;
  switch (mode) {
  case ViewContentMode::ScaleToFill:
  case ViewContentMode::Redraw:
    break;
  case ViewContentMode::ScaleAspectFit:
  case ViewContentMode::ScaleAspectFill: {
    if (is.width <= 0 || is.height <= 0)
      return;
    double f = mode == ViewContentMode::ScaleAspectFit
                   ? std::min(bounds.width() / is.width, bounds.height() / is.height)
                   : std::max(bounds.width() / is.width, bounds.height() / is.height);
    Size ds{is.width * f, is.height * f};
    d = {{bounds.midX() - ds.width / 2, bounds.midY() - ds.height / 2}, ds};
    break;
  }
  default: {
    double x = bounds.midX() - is.width / 2, y = bounds.midY() - is.height / 2;
    switch (mode) {
    case ViewContentMode::Top:
      y = bounds.y();
      break;
    case ViewContentMode::Bottom:
      y = bounds.maxY() - is.height;
      break;
    case ViewContentMode::Left:
      x = bounds.x();
      break;
    case ViewContentMode::Right:
      x = bounds.maxX() - is.width;
      break;
    case ViewContentMode::TopLeft:
      x = bounds.x(), y = bounds.y();
      break;
    case ViewContentMode::TopRight:
      x = bounds.maxX() - is.width, y = bounds.y();
      break;
    case ViewContentMode::BottomLeft:
      x = bounds.x(), y = bounds.maxY() - is.height;
      break;
    case ViewContentMode::BottomRight:
      x = bounds.maxX() - is.width, y = bounds.maxY() - is.height;
      break;
    default:
      break;
    }
    d = {{x, y}, is};
    break;
  }
  }
  if (mode == ViewContentMode::ScaleAspectFill) {
    // Clipped by cairo to its bounds too: the copies read the clip back from cairo.
    GivenClipForCairo given(cr);
    GivenClip suspended = std::exchange(givenClip, GivenClip{});
    cairo_save(cr);
    cairo_rectangle(cr, bounds.x(), bounds.y(), bounds.width(), bounds.height());
    cairo_clip(cr);
    drawImagePart(cr, s, img.generation(), sx, sy, sw, sh, d, img.isOpaque());
    cairo_restore(cr);
    givenClip = suspended;
    return;
  }
  drawImagePart(cr, s, img.generation(), sx, sy, sw, sh, d, img.isOpaque());
}

// Text from outside (song tags, station names, pages) may not be valid UTF-8; cairo refuses such
// text and then refuses every later drawing on the context, so it is drawn as its valid form.
void showText(cairo_t *cr, const std::string &text) { cairo_show_text(cr, strToValidUTF8(text).c_str()); }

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
      showText(cr, line);
    }
    cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
    cairo_move_to(cr, x, y);
    showText(cr, line);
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
void drawContent(cairo_t *cr, const Layer &layer, const Rect &bounds, bool colourHidden = false) {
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

bool staysWithinBounds(const Layer &layer);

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

// A layer turned about the z axis (with a scale the same along both axes) is drawn at the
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

// Where a layer is drawn: its opacity with its superlayers', its bounds and the transform from
// them to the target; nothing when it is not drawn (hidden or transparent).
struct Placed {
  double opacity;
  Rect bounds;
  H3 h;
};
std::optional<Placed> place(const Layer &layer, const H3 &parent, double parentOpacity, bool root,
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
  return Placed{opacity, bounds, local * parent};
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

void drawTree(const Ctx &ctx, const Layer &layer, const H3 &parent, double parentOpacity, bool root,
              const H3 &rootLocal) {
  // Drawing where the frame changed, each layer is where it was noted this frame (not noted: not
  // drawn).
  std::optional<Placed> placed;
  auto noted = ctx.shown ? ctx.shown->find(&layer) : FrameMemory::Layers::const_iterator();
  if (!ctx.shown) {
    placed = place(layer, parent, parentOpacity, root, rootLocal);
  } else if (noted != ctx.shown->end()) {
    const FrameMemory::Shown &n = noted->second;
    H3 at;
    std::memcpy(at.m, n.h, sizeof at.m);
    placed = Placed{n.opacity, n.bounds, at};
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
  // Within the area painted, the layer draws in each rectangle of it that it reaches, clipped to
  // that one rectangle: cairo clears a mask of the whole clip first for a clip of more than one.
  std::vector<PixelRect> parts;
  if (!covered && ctx.painted)
    paintedParts(ctx, noted->second, parts);
  auto eachPart = [&](auto &&draw) {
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
        int x1 = std::min(p.x + p.width, win.x + win.width),
            y1 = std::min(p.y + p.height, win.y + win.height);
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
  };
  if (covered || (ctx.painted && (parts.empty() || drawsNothing(layer, colourHidden)))) {
    // Nothing of its own to draw here; its sublayers may still reach the area.
  } else if (h.isAffine()) {
    eachPart([&] {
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
    eachPart([&] { warp(ctx, off, bounds, s, h, opacity); });
    cairo_surface_destroy(off);
  }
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

// ---- what changed since the last frame ----

struct Digest {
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
void addContent(Digest &d, const Layer &layer, uint64_t frame) {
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

} // namespace

FrameMemory::FrameMemory() : layers(std::make_unique<Layers>()) {}
FrameMemory::~FrameMemory() = default;
void FrameMemory::forget() {
  ScaledPictures::shared().clear();
  TurnedPictures::shared().clear();
  layers->clear();
  width = height = 0;
}

namespace {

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

// An area of the target, in pixels.
struct Area {
  double x0, y0, x1, y1;
};

// A layer that lays something opaque over every whole pixel of an area of the target, in
// drawing order: its colour, or a picture with no clear pixel (which hides its colour too).
struct Cover {
  const Layer *layer;
  int x0, y0, x1, y1;
  bool picture;
};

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

// Walks the tree as drawTree draws it and notes where each drawn layer lands and its digest;
// `whole` when a layer cannot be placed (a corner behind the eye). Each layer's note moves from
// `before` to `out`, and the places of those that came or look different, before and now, go to
// `changed`; what is left in `before` is gone. The layers that cover an area opaquely within
// `clip` (what their superlayers' bounds let through, none when a clip is not a rectangle of the
// target) go to `covers`.
void noteTree(const Layer &layer, const H3 &parent, double parentOpacity, bool root, const H3 &rootLocal,
              uint64_t above, uint64_t frame, FrameMemory::Layers &before, FrameMemory::Layers &out,
              std::vector<FrameMemory::Shown> &changed, bool &whole, std::optional<Area> clip,
              std::vector<Cover> &covers) {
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
  Digest d;
  d.add(above); // what clips it and the order it is drawn in
  for (const auto &row : h.m)
    for (double v : row)
      d.add(v);
  d.add(opacity);
  d.add(bounds);
  addContent(d, layer, frame);
  shown.digest = d.h();
  bool within = staysWithinBounds(layer);
  shown.turned = h.isAffine() && !straight && within;
  shown.opacity = opacity;
  shown.bounds = bounds;
  std::memcpy(shown.h, h.m, sizeof shown.h);
  auto was = before.find(&layer);
  if (was != before.end() && was->second.digest == shown.digest) {
    shown = was->second;
  } else if (h.isAffine() && !within) {
    // Content may reach past the bounds (a picture larger than its view, a thumb past its
    // track): where it is drawn is what its drawing covers.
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
  Digest clipDigest;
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
    Digest place = clipDigest;
    place.add(index++);
    noteTree(*s, h, opacity, false, H3(), place.h(), frame, before, out, changed, whole, clip, covers);
  }
}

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
    if (!r.turned) {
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

// Paints the window over the target, only within `area` when there is one; `shown` is where each
// layer was noted this frame, `covers` the layers noted covering parts of it opaquely, in
// drawing order.
void paintWindow(const View &window, cairo_surface_t *s, const AffineTransform &toPixels, double scale,
                 const std::vector<PixelRect> *area = nullptr, const FrameMemory::Layers *shown = nullptr,
                 const std::vector<Cover> *covers = nullptr) {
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

cairo_status_t appendPNG(void *closure, const unsigned char *data, unsigned int len) {
  auto *d = static_cast<Data *>(closure);
  d->insert(d->end(), data, data + len);
  return CAIRO_STATUS_SUCCESS;
}

} // namespace

cairo_t *GraphicsContext::current() { return currentContext; }
void GraphicsContext::setCurrent_(cairo_t *cr) { currentContext = cr; }

void Renderer::drawLayer(cairo_t *cr, const Layer &layer) {
  cairo_surface_t *target = cairo_get_target(cr);
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  H3 parent = H3::affine(m.xx, m.yx, m.xy, m.yy, m.x0, m.y0);
  Ctx ctx{cr, target, std::max(1.0, std::sqrt(std::fabs(m.xx * m.yy - m.xy * m.yx)))};
  drawTree(ctx, layer, parent, 1, false, H3());
}

size_t Renderer::scaledPictureBytes() { return ScaledPictures::shared().keptBytes(); }

cairo_surface_t *Renderer::renderWindow(const View &window, double scale) {
  if (scale <= 0)
    scale = Screen::mainScreen()->scale();
  const_cast<View &>(window).layoutIfNeeded();
  Rect f = window.frame();
  int w = std::max(1, int(std::lround(f.width() * scale))),
      h = std::max(1, int(std::lround(f.height() * scale)));
  cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  drawWindow(window, s, scale);
  return s;
}

void Renderer::drawWindow(const View &window, cairo_surface_t *s, double scale) {
  drawWindow(window, s, AffineTransform::makeScale(scale, scale), scale);
}

void Renderer::drawWindow(const View &window, cairo_surface_t *s, const AffineTransform &toPixels,
                          double scale) {
  const_cast<View &>(window).layoutIfNeeded();
  paintWindow(window, s, toPixels, scale);
}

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
  bool whole = memory.width != width || memory.height != height || memory.toPixels != place;
  memory.toPixels = place;
  Rect b = window.layer()->presentationBounds();
  H3 base = H3::affine(toPixels.a, toPixels.b, toPixels.c, toPixels.d, toPixels.tx, toPixels.ty);
  // The window's place on the target, where nothing of it spills over.
  std::optional<Area> clip;
  if (keepsAxes(base)) {
    double x0 = toPixels.tx, y0 = toPixels.ty;
    clip = Area{std::max(0.0, x0), std::max(0.0, y0), std::min(double(width), x0 + toPixels.a * b.width()),
                std::min(double(height), y0 + toPixels.d * b.height())};
  }
  std::vector<Cover> covers;
  noteTree(*window.layer(), base, 1, true, H3::translate(-b.x(), -b.y()), 0, ++memory.frame, *memory.layers,
           now, changed, whole, clip, covers);
  // The places of the layers that came, went, moved or look different: before and now.
  Damage damage(width, height);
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
  drawTree(ctx, *view.layer(), H3::scale(scale), 1, true, H3::translate(-b.x(), -b.y()));
  cairo_destroy(cr);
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
  double y = box.y() + std::floor((box.height() - lh) / 2) + font.ascender();
  cairo_rectangle(cr, box.x(), box.y(), box.width(), box.height());
  cairo_clip(cr);
  cairo_set_source_rgba(cr, color.r, color.g, color.b, color.a);
  cairo_move_to(cr, x, y);
  showText(cr, text);
  cairo_restore(cr);
}
