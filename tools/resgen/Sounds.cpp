/*
 * Synthesises the bundle's short mono sounds in memory and turns each into an audio file. The
 * sound functions build float samples at kEffectRate, mostly by adding sweeps into one vector.
 * makeBundleSounds pairs those samples with a path, container and encoder, and encode feeds them
 * to an AudioEncoder frame by frame. Each result goes to a scratch file first, is read back whole
 * and then handed to the caller's write function.
 */
#include "Sounds.h"

#include "Encode.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
}

#include <algorithm>
#include <cmath>
#include <fstream>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kEffectRate = 44100;

struct SoundRecipe {
  const char *path;           // relative to the bundle
  const char *format;         // FFmpeg muxer
  const char *encoder;        // FFmpeg encoder
  std::vector<float> samples; // mono, -1...1
};

// A sine that rises from `f0` to `f1` over the length, shaped by a short attack and an
// exponential decay.
void addSweep(std::vector<float> &out, double start, double seconds, double f0, double f1, double amplitude,
              double decay) {
  size_t first = size_t(start * kEffectRate), count = size_t(seconds * kEffectRate);
  // Only ever grows the vector, so a sweep can mix into samples already there or extend a shorter
  // sound.
  if (out.size() < first + count)
    out.resize(first + count, 0.0f);
  double phase = 0;
  for (size_t i = 0; i < count; ++i) {
    double t = double(i) / kEffectRate;
    double f = f0 + (f1 - f0) * t / seconds;
    // Summing the phase makes f the true pitch at each sample. With sin(2 * pi * f * t) the
    // click's fall from 2400 to 1800 Hz would end near 1200.
    phase += 2 * std::numbers::pi * f / kEffectRate;
    double attack = std::min(1.0, t / 0.004);
    // The last 10 ms fade linearly towards zero however weak the decay is, which avoids a click at
    // the end.
    double release = std::min(1.0, (seconds - t) / 0.01);
    double env = attack * release * std::exp(-decay * t);
    out[first + i] += float(amplitude * env * std::sin(phase));
  }
}

std::vector<float> silence(double seconds) { return std::vector<float>(size_t(seconds * kEffectRate), 0.0f); }

std::vector<float> click() {
  std::vector<float> s;
  addSweep(s, 0, 0.035, 2400, 1800, 0.6, 90);
  return s;
}

std::vector<float> shake() {
  std::vector<float> s;
  addSweep(s, 0, 0.18, 300, 900, 0.5, 6);
  // Starts where the first sweep stops, at the same 900 Hz; both envelopes are near zero there, so
  // the restarted phase is not heard.
  addSweep(s, 0.18, 0.18, 900, 400, 0.5, 10);
  return s;
}

// Two soft notes and a rest: 1.2 s that loop seamlessly (every note ends at zero).
std::vector<float> connecting() {
  std::vector<float> s = silence(1.2);
  addSweep(s, 0.0, 0.3, 523.25, 523.25, 0.35, 4);
  addSweep(s, 0.35, 0.3, 659.25, 659.25, 0.35, 4);
  return s;
}

// Encodes the mono samples into the file; the container comes from the recipe.
void encode(const SoundRecipe &r, const fs::path &file) {
  std::string what = r.path;
  const AVCodec *codec = avcodec_find_encoder_by_name(r.encoder);
  if (!codec)
    throw std::runtime_error("encoding " + what + ": no encoder " + r.encoder);
  AVSampleFormat fmt = AV_SAMPLE_FMT_NONE;
  // Takes the first format in the encoder's own order that the sample loop below can fill.
  for (const AVSampleFormat *f = codec->sample_fmts; f && *f != AV_SAMPLE_FMT_NONE; ++f)
    if (*f == AV_SAMPLE_FMT_S16 || *f == AV_SAMPLE_FMT_FLTP || *f == AV_SAMPLE_FMT_S16P) {
      fmt = *f;
      break;
    }
  if (fmt == AV_SAMPLE_FMT_NONE)
    throw std::runtime_error("encoding " + what + ": no usable sample format");
  AudioEncoder e(what);
  e.open(codec, r.format, file, fmt, kEffectRate, 96000);

  int frameSize = e.frameSize();
  size_t done = 0;
  while (done < r.samples.size()) {
    // The last frame may be short: 44100 samples in frames of 1152 give 38 full ones and one of
    // 324.
    int n = int(std::min<size_t>(size_t(frameSize), r.samples.size() - done));
    // Unref also resets the frame's fields, so they are set again before av_frame_get_buffer,
    // which sizes the buffer from them.
    av_frame_unref(e.frame);
    e.frame->nb_samples = n;
    e.frame->format = fmt;
    e.frame->sample_rate = kEffectRate;
    checkAv(av_channel_layout_copy(&e.frame->ch_layout, &e.codec->ch_layout), what);
    checkAv(av_frame_get_buffer(e.frame, 0), what);
    for (int i = 0; i < n; ++i) {
      float v = std::clamp(r.samples[done + size_t(i)], -1.0f, 1.0f);
      if (fmt == AV_SAMPLE_FMT_FLTP)
        reinterpret_cast<float *>(e.frame->data[0])[i] = v;
      else
        reinterpret_cast<int16_t *>(e.frame->data[0])[i] = int16_t(std::lround(v * 32767.0f));
    }
    e.frame->pts = int64_t(done);
    done += size_t(n);
    e.send();
  }
  e.finish();
}

} // namespace

void makeBundleSounds(const fs::path &scratch,
                      const std::function<void(const fs::path &, const Bytes &)> &write) {
  av_log_set_level(AV_LOG_ERROR);
  const SoundRecipe recipes[] = {
      {"noSound.wav", "wav", "pcm_s16le", silence(1.0)},
      {"data/effect/click.aiff", "aiff", "pcm_s16be", click()},
      {"data/effect/shake.mp3", "mp3", "libmp3lame", shake()},
      {"data/effect/radio_connection_sound.mp3", "mp3", "libmp3lame", connecting()},
  };
  fs::create_directories(scratch);
  for (const SoundRecipe &r : recipes) {
    fs::path temp = scratch / (fs::path(r.path).filename().string() + ".tmp");
    encode(r, temp);
    // encode has returned, so its AudioEncoder is already destroyed when the file is read.
    Bytes data = readAll(temp);
    fs::remove(temp);
    write(r.path, data);
  }
}
