// The headers an audio stream's kind and format are read from: an MPEG audio frame's, an ADTS
// frame's, a WAV file's format chunk and an AIFF/AIFC file's COMM chunk. Pure functions over
// bytes the caller holds (an MPEG or ADTS header's first 7 bytes at least).
#pragma once

#include "Platform/audio/AudioFormat.h"

#include <cstdint>
#include <vector>

namespace audio_stream {

inline uint16_t le16(const uint8_t *p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t le32(const uint8_t *p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline uint16_t be16(const uint8_t *p) { return uint16_t((p[0] << 8) | p[1]); }
inline uint32_t be32(const uint8_t *p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// The 80-bit extended float of an AIFF COMM chunk.
double extended80(const uint8_t *p);

inline constexpr int kAACRates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                      22050, 16000, 12000, 11025, 8000,  7350};

// An MPEG audio frame header.
struct MPEGHeader {
  int version = 0; // 1, 2, or 25 for 2.5
  int layer = 0;
  int sampleRate = 0;
  int bitRate = 0; // bits per second
  int channels = 0;
  int samplesPerFrame = 0;
  int frameBytes = 0;
};

bool parseMPEGHeader(const uint8_t *p, MPEGHeader &h);
// The largest frame an MPEG stream of this kind can have.
uint32_t mpegUpperBound(const MPEGHeader &h);

struct ADTSHeader {
  int objectType = 0; // profile + 1
  int rateIndex = 0;
  int channelConfig = 0;
  int headerBytes = 7;
  int frameBytes = 0;
  int rawBlocks = 1;
};

bool parseADTSHeader(const uint8_t *p, ADTSHeader &h);
// The AudioSpecificConfig of an ADTS header.
std::vector<uint8_t> configOf(const ADTSHeader &h);

// The linear PCM format of a WAV format chunk of n bytes, or of an AIFF (AIFC when `aifc`) COMM
// chunk; false (and `format` as it was) for one that is not linear PCM this parser reads.
bool parseWaveFormat(const uint8_t *p, uint32_t n, AudioFormat &format);
bool parseAIFFFormat(const uint8_t *p, uint32_t n, bool aifc, AudioFormat &format);

} // namespace audio_stream
