#include "Platform/audio/FrameConverter.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

namespace {
constexpr int kOutRate = 44100;
}

FrameConverter::~FrameConverter() { reset(); }

void FrameConverter::quietLibraryLog() {
  static const bool once = [] {
    if (av_log_get_level() == AV_LOG_INFO)
      av_log_set_level(AV_LOG_FATAL);
    return true;
  }();
  (void)once;
}

void FrameConverter::reset() {
  if (swr_)
    swr_free(&swr_);
  swr_ = nullptr;
  inRate_ = 0;
  inFormat_ = -1;
  inChannels_ = 0;
  inMask_ = 0;
}

void FrameConverter::append(const float *data, int frames, std::vector<float> &out) {
  if (frames <= 0)
    return;
  if (outChannels_ == 2) {
    out.insert(out.end(), data, data + 2 * frames);
  } else {
    size_t at = out.size();
    out.resize(at + 2 * size_t(frames));
    for (int i = 0; i < frames; ++i)
      out[at + 2 * i] = out[at + 2 * i + 1] = data[i];
  }
}

bool FrameConverter::convert(const AVFrame *frame, std::vector<float> &out) {
  if (!frame || frame->nb_samples <= 0)
    return true;
  int channels = frame->ch_layout.nb_channels;
  if (channels <= 0)
    return false;
  AVChannelLayout inLayout{};
  if (frame->ch_layout.order == AV_CHANNEL_ORDER_NATIVE) {
    av_channel_layout_copy(&inLayout, &frame->ch_layout);
  } else {
    av_channel_layout_default(&inLayout, channels);
  }
  unsigned long long mask = inLayout.order == AV_CHANNEL_ORDER_NATIVE ? inLayout.u.mask : 0;
  if (!swr_ || frame->sample_rate != inRate_ || frame->format != inFormat_ || channels != inChannels_ ||
      mask != inMask_) {
    if (swr_) {
      drain(out);
      swr_free(&swr_);
    }
    outChannels_ = channels == 1 ? 1 : 2;
    AVChannelLayout outLayout{};
    av_channel_layout_default(&outLayout, outChannels_);
    int ret = swr_alloc_set_opts2(&swr_, &outLayout, AV_SAMPLE_FMT_FLT, kOutRate, &inLayout,
                                  AVSampleFormat(frame->format), frame->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&outLayout);
    if (ret < 0 || swr_init(swr_) < 0) {
      if (swr_)
        swr_free(&swr_);
      swr_ = nullptr;
      av_channel_layout_uninit(&inLayout);
      return false;
    }
    inRate_ = frame->sample_rate;
    inFormat_ = frame->format;
    inChannels_ = channels;
    inMask_ = mask;
  }
  av_channel_layout_uninit(&inLayout);
  int maxOut = swr_get_out_samples(swr_, frame->nb_samples);
  if (maxOut <= 0)
    return true;
  tmp_.resize(size_t(maxOut) * size_t(outChannels_));
  uint8_t *outPtr = reinterpret_cast<uint8_t *>(tmp_.data());
  int got = swr_convert(swr_, &outPtr, maxOut, const_cast<const uint8_t **>(frame->extended_data),
                        frame->nb_samples);
  if (got < 0)
    return false;
  append(tmp_.data(), got, out);
  return true;
}

void FrameConverter::drain(std::vector<float> &out) {
  if (!swr_)
    return;
  for (;;) {
    int maxOut = swr_get_out_samples(swr_, 0);
    if (maxOut <= 0)
      return;
    tmp_.resize(size_t(maxOut) * size_t(outChannels_));
    uint8_t *outPtr = reinterpret_cast<uint8_t *>(tmp_.data());
    int got = swr_convert(swr_, &outPtr, maxOut, nullptr, 0);
    if (got <= 0)
      return;
    append(tmp_.data(), got, out);
  }
}
