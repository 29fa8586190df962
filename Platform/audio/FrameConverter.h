// Turns decoded FFmpeg frames of any layout, sample format and rate into 44.1 kHz interleaved
// stereo float (libswresample). Mono is copied to both channels at full level; the converter
// follows the frames when their format changes midway.
#pragma once

#include <vector>

struct AVFrame;
struct FFmpegFunctions;
struct SwrContext;

class FrameConverter {
public:
  FrameConverter() = default;
  ~FrameConverter();
  FrameConverter(const FrameConverter &) = delete;
  FrameConverter &operator=(const FrameConverter &) = delete;

  // Appends the frame's samples to out (2 floats a frame). False when it cannot be converted.
  bool convert(const AVFrame *frame, std::vector<float> &out);
  // Appends what the resampler still holds (at the end of a stream).
  void drain(std::vector<float> &out);
  // Forgets the state (after a seek or a flush).
  void reset();

  // FFmpeg's own messages go to standard error at its default level; the audio services report
  // failures themselves, so they lower it once (unless someone chose a level already).
  static void quietLibraryLog(const FFmpegFunctions &ff);

private:
  const FFmpegFunctions *ff_ = nullptr; // set with the first frame
  SwrContext *swr_ = nullptr;
  int inRate_ = 0, inFormat_ = -1, inChannels_ = 0;
  unsigned long long inMask_ = 0;
  int outChannels_ = 2;
  std::vector<float> tmp_;
  void append(const float *data, int frames, std::vector<float> &out);
};
