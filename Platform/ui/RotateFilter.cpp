#include "Platform/ui/RotateFilter.h"

#include "Platform/ui/PicturePainting.h"
#include "Platform/ui/PixelClip.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#if defined(__x86_64__) // SSE2 is part of every x86-64
#include <emmintrin.h>
#endif

namespace render {

namespace {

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
// Four pixels of src composited over four of dst (Porter-Duff OVER), as one at a time below: each
// channel of dst times 255 less src's alpha, in sixteen-bit lanes, then src added, each byte at
// most 255.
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

// One pixel filtered bilinearly from four (premultiplied), by the fractions fx, fy in 256ths. The
// four come as two pairs, the row above and the row below, each with its left pixel in the low
// half. Each channel is weighted in sixteen bits (255 x 256 fits), in eight lanes of one register
// where the processor has them, else four channels in one word (SWAR), so that each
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

} // namespace

void over(cairo_surface_t *target, const RotatedImages::Drawn &d, int cx0, int cy0, int cx1, int cy1) {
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

// The pixels of a picture (premultiplied ARGB32) turned through `turn` (its pixels to the
// target's: a turn and a move) onto a clear place of h rows at (x0, y0) of the target, filtered
// bilinearly as a picture that does not repeat: a pixel whose centre falls within half a pixel
// of the picture takes some of it. Only the pixels of each row that the picture reaches are
// filtered, not all of the rectangle around it (most of it, for a long narrow picture).
void turnInto(RotatedImages::Drawn &d, int x0, int y0, int w, int h, cairo_surface_t *picture,
              const cairo_matrix_t &turn) {
  cairo_matrix_t inv = turn;
  if (cairo_matrix_invert(&inv) != CAIRO_STATUS_SUCCESS) {
    // No picture reaches the place: its rows are empty.
    for (int r = 0; r < h; ++r)
      RotatedImages::addRow(d, x0, nullptr, nullptr);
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
      RotatedImages::addRow(d, x0, row.data(), row.data());
      continue;
    }
    // Where each pixel's centre falls on the picture, less half a pixel, in 1/65536ths: from one
    // pixel to the next it moves by a constant step.
    double X = a + 0.5;
    auto fixed = [](double v) { return int64_t(std::llround(v * 65536)); };
    int64_t u = fixed(inv.xx * X + inv.xy * Y + inv.x0 - 0.5),
            v = fixed(inv.yx * X + inv.yy * Y + inv.y0 - 0.5);
    filterRow(row.data(), b - a, u, v, fixed(inv.xx), fixed(inv.yx), padded.get(), pw, ph);
    RotatedImages::addRow(d, a, row.data(), row.data() + (b - a));
  }
}

// Draws part of a picture turned through `toTarget` (user space to the target's pixels) onto a
// clear place, as fillImagePart does, in two steps where the transform keeps the picture's axes
// square (a turn, with a scale along each axis): the part scaled once along its own axes to the
// size it is shown at (kept, as ScaledPictures keeps it), then only turned, filtered at one
// pixel per pixel (turnInto). A turned fill filters what is scaled at every drawing, and row by
// row.
void turnImagePart(RotatedImages::Drawn &d, int x0, int y0, int w, int h, cairo_surface_t *s,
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

// Draws a rotated image through RotatedImages when the target is an ARGB32 picture clipped to
// rectangles of whole pixels; false when it is to be filled as usual.
bool drawTurnedPicture(cairo_t *cr, cairo_surface_t *s, uint64_t generation, double sx, double sy, double sw,
                       double sh, const Rect &dst, const cairo_matrix_t &m) {
  cairo_surface_t *target = ownPixelsTarget(cr);
  if (!generation || !target)
    return false;
  std::optional<std::vector<PixelRect>> whole = pixelClip(cr);
  if (!whole || cairo_get_operator(cr) != CAIRO_OPERATOR_OVER)
    return false;
  RotatedImages::Key key{generation,   sx,   sy,   sw,   sh,   dst.x(), dst.y(), dst.width(),
                         dst.height(), m.xx, m.yx, m.xy, m.yy, m.x0,    m.y0};
  // On a whole step of the coarsest turn steps, a half degree.
  double halfDegrees = std::atan2(m.yx, m.xx) * 360 / M_PI;
  bool repeats = std::fabs(halfDegrees - std::round(halfDegrees)) < 1e-6;
  const RotatedImages::Drawn *d =
      RotatedImages::shared().get(key, repeats, [&](RotatedImages::Drawn &out, int x0, int y0, int w, int h) {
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

} // namespace render
