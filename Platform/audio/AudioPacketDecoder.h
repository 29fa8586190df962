// Decodes the buffers of an audio queue to 44.1 kHz stereo float: linear PCM of the queue's
// format (resampled as needed), or compressed packets (MP3, AAC, HE-AAC...) through FFmpeg.
// Packets are found by their descriptions; without descriptions, a parser cuts the bytes into
// packets. Decoding keeps its state from buffer to buffer, as a stream's does.
#pragma once

#include "Platform/audio/AudioFormat.h"

#include <cstdint>
#include <memory>
#include <vector>

class AudioPacketDecoder {
public:
  // Null (and *status unsupportedFormat) when the format cannot be decoded.
  static std::unique_ptr<AudioPacketDecoder> make(const AudioFormat &format, AudioStatus *status = nullptr);
  ~AudioPacketDecoder();
  AudioPacketDecoder(const AudioPacketDecoder &) = delete;
  AudioPacketDecoder &operator=(const AudioPacketDecoder &) = delete;

  // The codec's set-up data: an AAC AudioSpecificConfig or an MPEG-4 ES descriptor holding one,
  // or the codec's own (ALAC). Taken before the first packet.
  void setMagicCookie(const uint8_t *data, size_t size);
  // Appends the decoded frames of one buffer; undecodable packets are skipped.
  void decode(const uint8_t *data, size_t size, const AudioPacketDescription *descriptions, uint32_t count,
              std::vector<float> &out);
  // Appends what the decoder still holds, then starts afresh (the next buffer begins a stream).
  void flush(std::vector<float> &out);
  // Drops what the decoder holds.
  void reset();

  struct Impl;

private:
  AudioPacketDecoder();
  std::unique_ptr<Impl> d_;
  uint64_t errors_ = 0;
};
