/*
 * Feeds decoded frames through one libswresample context and appends stereo float samples at 44100
 * Hz to the caller's vector. convert() builds the context from the first frame, and builds it anew
 * when the rate, format, channel count or layout mask differs from the last one. drain() empties
 * the resampler without freeing it, while reset() frees it and drops what it held. Nothing here
 * takes a lock, so one converter serves one thread at a time.
 */
#include "Platform/audio/FrameConverter.h"

#include "Platform/audio/FFmpegLibraries.h"

namespace {
constexpr int kOutRate = 44100;
}

FrameConverter::~FrameConverter() { reset(); }

void FrameConverter::quietLibraryLog(const FFmpegFunctions &ff) {
  static const bool once = [&ff] {
    if (ff.av_log_get_level() == AV_LOG_INFO)
      ff.av_log_set_level(AV_LOG_FATAL);
    return true;
  }();
  (void)once;
}

void FrameConverter::reset() {
  if (swr_)
    ff_->swr_free(&swr_);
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
    // Mono is doubled here: with 4 floats already in out and 2 frames a, b, the size becomes 8 and
    // indexes 4 to 7 get a, a, b, b.
    out.resize(at + 2 * size_t(frames));
    for (int i = 0; i < frames; ++i)
      out[at + 2 * i] = out[at + 2 * i + 1] = data[i];
  }
}

bool FrameConverter::convert(const AVFrame *frame, std::vector<float> &out) {
  if (!frame || frame->nb_samples <= 0)
    return true;
  // The frame came from FFmpeg, whose table is then loaded (a table that is not never gets called).
  if (!ff_ && !(ff_ = FFmpegLibraries::functions()))
    return false;
  int channels = frame->ch_layout.nb_channels;
  if (channels <= 0)
    return false;
  AVChannelLayout inLayout{};
  if (frame->ch_layout.order == AV_CHANNEL_ORDER_NATIVE) {
    ff_->av_channel_layout_copy(&inLayout, &frame->ch_layout);
  } else {
    // Any other channel order is replaced by FFmpeg's default layout for that many channels.
    ff_->av_channel_layout_default(&inLayout, channels);
  }
  unsigned long long mask = inLayout.order == AV_CHANNEL_ORDER_NATIVE ? inLayout.u.mask : 0;
  if (!swr_ || frame->sample_rate != inRate_ || frame->format != inFormat_ || channels != inChannels_ ||
      mask != inMask_) {
    if (swr_) {
      // The old context's tail goes out before the new frame's samples, and before outChannels_
      // changes: drain() sizes and expands its output by the count that context was built with.
      drain(out);
      ff_->swr_free(&swr_);
    }
    outChannels_ = channels == 1 ? 1 : 2;
    AVChannelLayout outLayout{};
    ff_->av_channel_layout_default(&outLayout, outChannels_);
    int ret = ff_->swr_alloc_set_opts2(&swr_, &outLayout, AV_SAMPLE_FMT_FLT, kOutRate, &inLayout,
                                       AVSampleFormat(frame->format), frame->sample_rate, 0, nullptr);
    ff_->av_channel_layout_uninit(&outLayout);
    if (ret < 0 || ff_->swr_init(swr_) < 0) {
      if (swr_)
        ff_->swr_free(&swr_);
      swr_ = nullptr;
      ff_->av_channel_layout_uninit(&inLayout);
      return false;
    }
    inRate_ = frame->sample_rate;
    inFormat_ = frame->format;
    inChannels_ = channels;
    inMask_ = mask;
  }
  ff_->av_channel_layout_uninit(&inLayout);
  // An upper bound in samples per channel, counting those held back earlier; swr_convert() returns
  // how many really came, and only those are appended.
  int maxOut = ff_->swr_get_out_samples(swr_, frame->nb_samples);
  if (maxOut <= 0)
    return true;
  tmp_.resize(size_t(maxOut) * size_t(outChannels_));
  uint8_t *outPtr = reinterpret_cast<uint8_t *>(tmp_.data());
  int got = ff_->swr_convert(swr_, &outPtr, maxOut, const_cast<const uint8_t **>(frame->extended_data),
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
    int maxOut = ff_->swr_get_out_samples(swr_, 0);
    if (maxOut <= 0)
      return;
    tmp_.resize(size_t(maxOut) * size_t(outChannels_));
    uint8_t *outPtr = reinterpret_cast<uint8_t *>(tmp_.data());
    int got = ff_->swr_convert(swr_, &outPtr, maxOut, nullptr, 0);
    if (got <= 0)
      return;
    append(tmp_.data(), got, out);
  }
}
