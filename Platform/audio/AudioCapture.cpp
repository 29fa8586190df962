/*
 * Stores output audio as timed blocks and measures windows of it. Appending sums up a block and
 * trims old data; the measurements take the stored totals for whole blocks and go to the samples
 * for parts. One mutex guards the blocks, and trimLocked expects its caller to hold it. The mutex
 * is not recursive, so dominantFrequency leaves the locking to samples.
 */
#include "Platform/audio/AudioCapture.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>

namespace {

constexpr double kRate = AudioCapture::kSampleRate;

// The negated test also sends NaN to -infinity. An amplitude of 0.5 gives about -6.02 dB.
double toDB(double amplitude) {
  if (!(amplitude > 0))
    return -std::numeric_limits<double>::infinity();
  return 20.0 * std::log10(amplitude);
}

// Index of the first frame of a block starting at t0 whose time is at or after t.
long frameIndexAt(double t0, double t, size_t frames) {
  // The tolerance of a millionth of a frame absorbs rounding: 100.0000001 becomes frame 100, not
  // 101. The result is clamped to the block.
  double x = std::ceil((t - t0) * kRate - 1e-6);
  if (x < 0)
    return 0;
  if (x > double(frames))
    return long(frames);
  return long(x);
}

// In-place radix-2 transform; the size must be a power of two. The first loop puts the values in
// bit-reversed order (for 8 values, 1 trades places with 4), and the second joins halves into ever
// longer transforms.
void fft(std::vector<std::complex<double>> &a) {
  const size_t n = a.size();
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1)
      j ^= bit;
    j ^= bit;
    // Without this test a pair would be swapped twice and end up where it began.
    if (i < j)
      std::swap(a[i], a[j]);
  }
  for (size_t len = 2; len <= n; len <<= 1) {
    double ang = -2 * std::numbers::pi / double(len);
    std::complex<double> wl(std::cos(ang), std::sin(ang));
    for (size_t i = 0; i < n; i += len) {
      std::complex<double> w(1);
      for (size_t k = 0; k < len / 2; ++k) {
        auto u = a[i + k], v = a[i + k + len / 2] * w;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
        w *= wl;
      }
    }
  }
}

// Calls visit(block, channel, i0, i1) for the frames [i0, i1) of each sounding block and
// channel (both when channel < 0) that fall between from and to.
template <class Blocks, class Visit>
void walkBlocks(const Blocks &blocks, double from, double to, int channel, Visit visit) {
  for (const auto &b : blocks) {
    if (b.silent)
      continue;
    // Both ends are rounded alike, so adjoining windows do not count a frame twice.
    long i0 = frameIndexAt(b.t0, from, b.frames), i1 = frameIndexAt(b.t0, to, b.frames);
    if (i1 <= i0)
      continue;
    for (int c = 0; c < 2; ++c)
      if (channel < 0 || channel == c)
        visit(b, c, i0, i1);
  }
}

} // namespace

void AudioCapture::append(double t0, const float *stereo, size_t frames, bool keepSamples) {
  if (frames == 0)
    return;
  Block b;
  b.t0 = t0;
  b.frames = frames;
  // The sums are made before the lock is taken, which keeps other threads waiting less.
  for (size_t i = 0; i < frames; ++i) {
    for (int c = 0; c < 2; ++c) {
      float s = stereo[2 * i + c];
      b.sumSq[c] += double(s) * s;
      b.peak[c] = std::max(b.peak[c], std::fabs(s));
    }
  }
  b.silent = b.peak[0] == 0 && b.peak[1] == 0;
  std::lock_guard<std::mutex> lock(mutex_);
  if (b.silent && !blocks_.empty()) {
    Block &last = blocks_.back();
    // Silence that follows on within half a frame extends the last block, so a long pause costs
    // one block.
    if (last.silent && std::fabs(last.t0 + double(last.frames) / kRate - t0) < 0.5 / kRate) {
      last.frames += frames;
      trimLocked();
      return;
    }
  }
  if (keepSamples && !b.silent)
    b.samples.assign(stereo, stereo + 2 * frames);
  blocks_.push_back(std::move(b));
  trimLocked();
}

void AudioCapture::trimLocked() {
  if (blocks_.empty())
    return;
  const Block &last = blocks_.back();
  double end = last.t0 + double(last.frames) / kRate;
  // The index moves down with each block removed at the front, so it keeps pointing at the same
  // block.
  while (!blocks_.empty() &&
         blocks_.front().t0 + double(blocks_.front().frames) / kRate < end - levelsRetention_) {
    blocks_.pop_front();
    if (samplesFrom_ > 0)
      --samplesFrom_;
  }
  for (; samplesFrom_ < blocks_.size(); ++samplesFrom_) {
    Block &b = blocks_[samplesFrom_];
    // With 60 s kept and the newest frame ending at 100 s, a block ending at 39.9 s loses its
    // samples and one ending at 40 s keeps them. Its totals stay.
    if (b.t0 + double(b.frames) / kRate >= end - samplesRetention_)
      break;
    // The swap gives the memory back; clear() would keep the capacity.
    if (!b.samples.empty())
      std::vector<float>().swap(b.samples);
  }
}

void AudioCapture::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  blocks_.clear();
  samplesFrom_ = 0;
}

void AudioCapture::dropFrom(double t) {
  std::lock_guard<std::mutex> lock(mutex_);
  while (!blocks_.empty()) {
    Block &b = blocks_.back();
    if (b.t0 + double(b.frames) / kRate <= t)
      break;
    // For a block from 1.0 s and t = 1.005 s the offset is 220.5 frames, so 221 frames are kept.
    long keep = b.t0 < t ? frameIndexAt(b.t0, t, b.frames) : 0;
    // A block that began before t keeps its frames before t, when it still has them to measure.
    if (keep > 0 && (b.silent || !b.samples.empty())) {
      b.frames = size_t(keep);
      if (!b.silent) {
        b.samples.resize(2 * b.frames);
        // The totals are made anew from the remaining samples, because whole-block measurements
        // rely on them.
        b.sumSq[0] = b.sumSq[1] = 0;
        b.peak[0] = b.peak[1] = 0;
        for (size_t i = 0; i < 2 * b.frames; ++i) {
          float s = b.samples[i];
          b.sumSq[i % 2] += double(s) * s;
          b.peak[i % 2] = std::max(b.peak[i % 2], std::fabs(s));
        }
      }
      break;
    }
    // A block without samples goes entirely, since its totals cannot be split at t.
    blocks_.pop_back();
  }
  samplesFrom_ = std::min(samplesFrom_, blocks_.size());
}

void AudioCapture::setRetention(double samplesSeconds, double levelsSeconds) {
  std::lock_guard<std::mutex> lock(mutex_);
  samplesRetention_ = std::max(0.0, samplesSeconds);
  // Levels last at least as long as samples: 60 and 10 give 60 for both.
  levelsRetention_ = std::max(samplesRetention_, levelsSeconds);
  trimLocked();
}

double AudioCapture::endTime() const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (blocks_.empty())
    return 0;
  return blocks_.back().t0 + double(blocks_.back().frames) / kRate;
}

double AudioCapture::levelDBFS(double from, double to, int channel) const {
  // The divisor is the window's full length, so uncovered time lowers the level: a steady tone
  // over half the window reads about 3 dB less.
  double total = std::round((to - from) * kRate);
  if (total <= 0)
    return -std::numeric_limits<double>::infinity();
  double sum = 0;
  std::lock_guard<std::mutex> lock(mutex_);
  walkBlocks(blocks_, from, to, channel, [&](const Block &b, int c, long i0, long i1) {
    if (i0 == 0 && size_t(i1) == b.frames) {
      sum += b.sumSq[c];
    } else if (!b.samples.empty()) {
      for (long i = i0; i < i1; ++i)
        sum += double(b.samples[2 * i + c]) * b.samples[2 * i + c];
    } else {
      // Without samples the energy is taken as evenly spread: 100 of 400 frames count a quarter of
      // the sum.
      sum += b.sumSq[c] * double(i1 - i0) / double(b.frames);
    }
  });
  double n = total * (channel >= 0 ? 1 : 2);
  return toDB(std::sqrt(sum / n));
}

double AudioCapture::peakDBFS(double from, double to, int channel) const {
  float peak = 0;
  std::lock_guard<std::mutex> lock(mutex_);
  walkBlocks(blocks_, from, to, channel, [&](const Block &b, int c, long i0, long i1) {
    // Once the samples are gone, the whole block's peak stands in for the part, as an upper bound.
    if ((i0 == 0 && size_t(i1) == b.frames) || b.samples.empty()) {
      peak = std::max(peak, b.peak[c]);
    } else {
      for (long i = i0; i < i1; ++i)
        peak = std::max(peak, std::fabs(b.samples[2 * i + c]));
    }
  });
  return toDB(peak);
}

std::vector<float> AudioCapture::samples(double from, double to, int channel) const {
  long total = long(std::round((to - from) * kRate));
  if (total <= 0)
    return {};
  std::vector<float> out(size_t(total), 0.0f);
  std::lock_guard<std::mutex> lock(mutex_);
  for (const Block &b : blocks_) {
    if (b.silent || b.samples.empty())
      continue;
    long i0 = frameIndexAt(b.t0, from, b.frames), i1 = frameIndexAt(b.t0, to, b.frames);
    for (long i = i0; i < i1; ++i) {
      // Places the frame by its block's start: a block 0.01 s into the window begins at index 441.
      // The two roundings can differ at the edges, hence the bounds test.
      long k = long(std::llround((b.t0 - from) * kRate)) + i;
      if (k < 0 || k >= total)
        continue;
      float l = b.samples[2 * i], r = b.samples[2 * i + 1];
      out[size_t(k)] = channel == 0 ? l : channel == 1 ? r : 0.5f * (l + r);
    }
  }
  return out;
}

double AudioCapture::dominantFrequency(double from, double to, int channel) const {
  std::vector<float> s = samples(from, to, channel);
  const size_t maxN = 1 << 16;
  // A longer window is judged by its first 65536 samples, about 1.49 s.
  if (s.size() > maxN)
    s.resize(maxN);
  if (s.size() < 32)
    return 0;
  // The length is rounded up to the power of two that fft needs; the rest stays zero.
  size_t n = 1;
  while (n < s.size())
    n <<= 1;
  std::vector<std::complex<double>> a(n);
  double energy = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    // The window fades both ends, which reduces the spread of a tone into distant bins.
    double w = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * double(i) / double(s.size() - 1)); // Hann window
    a[i] = s[i] * w;
    energy += double(s[i]) * s[i];
  }
  if (energy == 0)
    return 0;
  fft(a);
  size_t best = 1;
  double bestMag = 0;
  // Bin 0, the constant offset, is skipped, and the upper half mirrors the lower for real input.
  for (size_t k = 1; k < n / 2; ++k) {
    double m = std::abs(a[k]);
    if (m > bestMag) {
      bestMag = m;
      best = k;
    }
  }
  // Parabolic interpolation on the log magnitudes around the peak bin.
  double shift = 0;
  // The peak needs a neighbour on both sides; equal neighbours give no shift.
  if (best > 1 && best + 1 < n / 2) {
    double l = std::log(std::abs(a[best - 1]) + 1e-30), c = std::log(bestMag + 1e-30),
           r = std::log(std::abs(a[best + 1]) + 1e-30);
    double d = l - 2 * c + r;
    if (d != 0)
      shift = 0.5 * (l - r) / d;
  }
  // With n = 65536 a bin is about 0.673 Hz wide, so bin 1486 means about 1000 Hz.
  return (double(best) + shift) * kRate / double(n);
}
