#include "Sounds.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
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

constexpr int kRate = 44100;
constexpr double kPi = std::numbers::pi;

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
  size_t first = size_t(start * kRate), count = size_t(seconds * kRate);
  if (out.size() < first + count)
    out.resize(first + count, 0.0f);
  double phase = 0;
  for (size_t i = 0; i < count; ++i) {
    double t = double(i) / kRate;
    double f = f0 + (f1 - f0) * t / seconds;
    phase += 2 * kPi * f / kRate;
    double attack = std::min(1.0, t / 0.004);
    double release = std::min(1.0, (seconds - t) / 0.01);
    double env = attack * release * std::exp(-decay * t);
    out[first + i] += float(amplitude * env * std::sin(phase));
  }
}

std::vector<float> silence(double seconds) { return std::vector<float>(size_t(seconds * kRate), 0.0f); }

std::vector<float> click() {
  std::vector<float> s;
  addSweep(s, 0, 0.035, 2400, 1800, 0.6, 90);
  return s;
}

std::vector<float> shake() {
  std::vector<float> s;
  addSweep(s, 0, 0.18, 300, 900, 0.5, 6);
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

std::string averr(int code) {
  char buf[AV_ERROR_MAX_STRING_SIZE] = {0};
  av_strerror(code, buf, sizeof buf);
  return buf;
}

struct Encoder {
  AVFormatContext *format = nullptr;
  AVCodecContext *codec = nullptr;
  AVFrame *frame = nullptr;
  AVPacket *packet = nullptr;
  ~Encoder() {
    av_packet_free(&packet);
    av_frame_free(&frame);
    if (format) {
      if (format->pb)
        avio_closep(&format->pb);
      avformat_free_context(format);
    }
    avcodec_free_context(&codec);
  }
};

void check(int rc, const std::string &what) {
  if (rc < 0)
    throw std::runtime_error("encoding " + what + ": " + averr(rc));
}

void drain(Encoder &e, AVStream *stream, const std::string &what) {
  for (;;) {
    int rc = avcodec_receive_packet(e.codec, e.packet);
    if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
      return;
    check(rc, what);
    av_packet_rescale_ts(e.packet, e.codec->time_base, stream->time_base);
    e.packet->stream_index = stream->index;
    check(av_interleaved_write_frame(e.format, e.packet), what);
  }
}

// Encodes the mono samples into the file; the container comes from the recipe.
void encode(const SoundRecipe &r, const fs::path &file) {
  std::string what = r.path;
  const AVCodec *codec = avcodec_find_encoder_by_name(r.encoder);
  if (!codec)
    throw std::runtime_error("encoding " + what + ": no encoder " + r.encoder);
  Encoder e;
  check(avformat_alloc_output_context2(&e.format, nullptr, r.format, file.c_str()), what);
  e.codec = avcodec_alloc_context3(codec);
  AVSampleFormat fmt = AV_SAMPLE_FMT_NONE;
  for (const AVSampleFormat *f = codec->sample_fmts; f && *f != AV_SAMPLE_FMT_NONE; ++f)
    if (*f == AV_SAMPLE_FMT_S16 || *f == AV_SAMPLE_FMT_FLTP || *f == AV_SAMPLE_FMT_S16P) {
      fmt = *f;
      break;
    }
  if (fmt == AV_SAMPLE_FMT_NONE)
    throw std::runtime_error("encoding " + what + ": no usable sample format");
  e.codec->sample_fmt = fmt;
  e.codec->sample_rate = kRate;
  av_channel_layout_default(&e.codec->ch_layout, 1);
  e.codec->bit_rate = 96000;
  e.codec->time_base = AVRational{1, kRate};
  e.codec->flags |= AV_CODEC_FLAG_BITEXACT;
  if (e.format->oformat->flags & AVFMT_GLOBALHEADER)
    e.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  check(avcodec_open2(e.codec, codec, nullptr), what);
  AVStream *stream = avformat_new_stream(e.format, nullptr);
  if (!stream)
    throw std::runtime_error("encoding " + what + ": no stream");
  stream->time_base = e.codec->time_base;
  check(avcodec_parameters_from_context(stream->codecpar, e.codec), what);
  e.format->flags |= AVFMT_FLAG_BITEXACT;
  check(avio_open(&e.format->pb, file.c_str(), AVIO_FLAG_WRITE), what);
  check(avformat_write_header(e.format, nullptr), what);

  e.frame = av_frame_alloc();
  e.packet = av_packet_alloc();
  int frameSize = e.codec->frame_size > 0 ? e.codec->frame_size : 1024;
  size_t done = 0;
  while (done < r.samples.size()) {
    int n = int(std::min<size_t>(size_t(frameSize), r.samples.size() - done));
    av_frame_unref(e.frame);
    e.frame->nb_samples = n;
    e.frame->format = fmt;
    e.frame->sample_rate = kRate;
    check(av_channel_layout_copy(&e.frame->ch_layout, &e.codec->ch_layout), what);
    check(av_frame_get_buffer(e.frame, 0), what);
    for (int i = 0; i < n; ++i) {
      float v = std::clamp(r.samples[done + size_t(i)], -1.0f, 1.0f);
      if (fmt == AV_SAMPLE_FMT_FLTP)
        reinterpret_cast<float *>(e.frame->data[0])[i] = v;
      else
        reinterpret_cast<int16_t *>(e.frame->data[0])[i] = int16_t(std::lround(v * 32767.0f));
    }
    e.frame->pts = int64_t(done);
    done += size_t(n);
    check(avcodec_send_frame(e.codec, e.frame), what);
    drain(e, stream, what);
  }
  check(avcodec_send_frame(e.codec, nullptr), what);
  drain(e, stream, what);
  check(av_write_trailer(e.format), what);
}

Bytes readAll(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    throw std::runtime_error("cannot read " + path.string());
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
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
    Bytes data = readAll(temp);
    fs::remove(temp);
    write(r.path, data);
  }
}
