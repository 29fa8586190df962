// Writing mono audio files with FFmpeg's encoders and muxers, bit-exact (no library version
// strings, no dates) so the same samples give the same bytes on every run.
#pragma once

#include "Canvas.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <filesystem>
#include <string>

// FFmpeg's text for an error code.
std::string averr(int code);
// Throws std::runtime_error("encoding <what>: <FFmpeg's reason>") when rc is an error.
void checkAv(int rc, const std::string &what);
// The whole file; throws std::runtime_error when it cannot be read.
Bytes readAll(const std::filesystem::path &path);

// One audio file being encoded. open() sets up the muxer, the encoder and one stream and writes
// the header; the caller fills frame and hands it to send(); finish() flushes the encoder and
// closes the file. Every FFmpeg object is freed with the encoder. Errors throw
// std::runtime_error naming `what`.
class AudioEncoder {
public:
  explicit AudioEncoder(std::string what) : what_(std::move(what)) {}
  ~AudioEncoder();
  AudioEncoder(const AudioEncoder &) = delete;
  AudioEncoder &operator=(const AudioEncoder &) = delete;

  // Mono at `rate` Hz in `sampleFormat`; a comment, when given, goes into the file's tags.
  void open(const AVCodec *encoder, const char *muxer, const std::filesystem::path &file,
            AVSampleFormat sampleFormat, int rate, int64_t bitRate, const char *comment = nullptr);
  // Samples per frame the encoder takes (1024 when it takes any number).
  int frameSize() const { return codec->frame_size > 0 ? codec->frame_size : 1024; }
  // Encodes frame and writes the packets that are ready.
  void send();
  // Flushes the encoder, writes the trailer and closes the file.
  void finish();
  const std::string &what() const { return what_; }

  AVCodecContext *codec = nullptr;
  AVFormatContext *format = nullptr;
  AVStream *stream = nullptr;
  AVFrame *frame = nullptr;
  AVPacket *packet = nullptr;

private:
  void drainPackets();

  std::string what_;
};
