// Shared by the audio tests: a fixture on the virtual clock with the capture device, and sound
// files made at test time (WAV written here, MP3 and M4A through FFmpeg's encoders).
#pragma once

#include "Platform/audio/AudioOutput.h"
#include "Platform/audio/AudioSession.h"
#include "Platform/audio/SystemVolume.h"
#include "Platform/base/RunLoop.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

namespace audiotest {

// RMS level in dBFS of a sine of peak amplitude a.
inline double sineLevel(double a) { return 20 * std::log10(a) - 10 * std::log10(2.0); }

inline void put16(std::string &s, unsigned v) {
  s += char(v & 0xff);
  s += char((v >> 8) & 0xff);
}
inline void put32(std::string &s, unsigned v) {
  put16(s, v & 0xffff);
  put16(s, v >> 16);
}

// A 16-bit PCM WAV file of a sine.
inline void writeWav(const std::string &path, double freq, double seconds, double amplitude = 0.5,
                     int channels = 1, int rate = 44100) {
  size_t frames = size_t(std::llround(seconds * rate));
  std::string data;
  for (size_t i = 0; i < frames; ++i) {
    int v = int(std::lround(amplitude * 32767 * std::sin(2 * std::numbers::pi * freq * double(i) / rate)));
    for (int c = 0; c < channels; ++c)
      put16(data, unsigned(v) & 0xffff);
  }
  std::string h = "RIFF";
  put32(h, unsigned(36 + data.size()));
  h += "WAVEfmt ";
  put32(h, 16);
  put16(h, 1);
  put16(h, unsigned(channels));
  put32(h, unsigned(rate));
  put32(h, unsigned(rate * channels * 2));
  put16(h, unsigned(channels * 2));
  put16(h, 16);
  h += "data";
  put32(h, unsigned(data.size()));
  std::ofstream(path, std::ios::binary) << h << data;
}

// An encoded file of a sine (container from the file name: .mp3, .m4a, .aac), through FFmpeg.
inline bool encodeTone(const std::string &path, const char *encoder, double freq, double seconds,
                       double amplitude = 0.5, int channels = 2, int rate = 44100) {
  AVFormatContext *oc = nullptr;
  if (avformat_alloc_output_context2(&oc, nullptr, nullptr, path.c_str()) < 0 || !oc)
    return false;
  const AVCodec *codec = avcodec_find_encoder_by_name(encoder);
  if (!codec)
    return false;
  AVStream *st = avformat_new_stream(oc, nullptr);
  AVCodecContext *c = avcodec_alloc_context3(codec);
  c->sample_fmt = AV_SAMPLE_FMT_FLTP;
  c->sample_rate = rate;
  av_channel_layout_default(&c->ch_layout, channels);
  c->bit_rate = 160000;
  c->time_base = AVRational{1, rate};
  st->time_base = c->time_base;
  if (oc->oformat->flags & AVFMT_GLOBALHEADER)
    c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  bool ok = avcodec_open2(c, codec, nullptr) >= 0 && avcodec_parameters_from_context(st->codecpar, c) >= 0 &&
            avio_open(&oc->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(oc, nullptr) >= 0;
  AVFrame *frame = av_frame_alloc();
  AVPacket *pkt = av_packet_alloc();
  int frameSize = c->frame_size > 0 ? c->frame_size : 1024;
  auto drain = [&] {
    while (avcodec_receive_packet(c, pkt) == 0) {
      av_packet_rescale_ts(pkt, c->time_base, st->time_base);
      pkt->stream_index = st->index;
      av_interleaved_write_frame(oc, pkt);
    }
  };
  int64_t total = std::llround(seconds * rate), done = 0;
  while (ok && done < total) {
    av_frame_unref(frame);
    frame->nb_samples = int(std::min<int64_t>(frameSize, total - done));
    frame->format = c->sample_fmt;
    frame->sample_rate = rate;
    av_channel_layout_copy(&frame->ch_layout, &c->ch_layout);
    if (av_frame_get_buffer(frame, 0) < 0)
      break;
    for (int ch = 0; ch < channels; ++ch) {
      float *p = reinterpret_cast<float *>(frame->data[ch]);
      for (int i = 0; i < frame->nb_samples; ++i)
        p[i] = float(amplitude * std::sin(2 * std::numbers::pi * freq * double(done + i) / rate));
    }
    frame->pts = done;
    done += frame->nb_samples;
    if (avcodec_send_frame(c, frame) < 0)
      ok = false;
    drain();
  }
  avcodec_send_frame(c, nullptr);
  drain();
  if (ok)
    av_write_trailer(oc);
  av_frame_free(&frame);
  av_packet_free(&pkt);
  avcodec_free_context(&c);
  avio_closep(&oc->pb);
  avformat_free_context(oc);
  return ok;
}

inline std::vector<uint8_t> readFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The virtual clock at a fixed moment, the capture device, a fresh session and full volume,
// and a scratch folder.
class AudioTest : public ::testing::Test {
protected:
  static constexpr double kStart = 800000000.0;
  std::string dir;

  void SetUp() override {
    setenv("LARKWAVE_AUDIO", "capture", 0); // the first use of the output picks no desktop device
    RunLoop::setMainThread();
    Clock::useVirtual(kStart);
    AudioSession::shared().reset();
    SystemVolume::reset(1.0f);
    AudioOutput::shared().useCaptureDevice();
    RunLoop::main().runPending();
    std::string tmpl = (std::filesystem::temp_directory_path() / "lw-audio-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
  }
  void TearDown() override {
    RunLoop::main().runPending();
    EXPECT_EQ(AudioOutput::shared().sourceCount(), 0u) << "a test left something playing";
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  std::string file(const std::string &name) const { return dir + "/" + name; }
  static double now() { return Clock::now(); }
  static void advance(double s) { RunLoop::main().advance(s); }
  static double level(double from, double to, int ch = -1) {
    return AudioOutput::shared().levelDBFS(from, to, ch);
  }
  static double frequency(double from, double to) {
    return AudioOutput::shared().dominantFrequency(from, to);
  }
};

} // namespace audiotest
