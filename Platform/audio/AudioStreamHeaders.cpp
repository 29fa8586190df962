/*
 * Decodes raw header bytes with shifts and constant tables, keeping no state between calls. The
 * frame parsers check the sync bits before they fill the caller's struct, which then feeds
 * mpegUpperBound or configOf, so those two need a header that parsed successfully. The chunk
 * parsers check the length before they read, and build the linear PCM format only once every check
 * has passed.
 */
#include "Platform/audio/AudioStreamHeaders.h"

#include <cmath>
#include <string>

namespace audio_stream {

double extended80(const uint8_t *p) {
  int exponent = ((p[0] & 0x7f) << 8) | p[1];
  uint64_t mantissa = 0;
  for (int i = 0; i < 8; ++i)
    mantissa = (mantissa << 8) | p[2 + i];
  if (exponent == 0 && mantissa == 0)
    return 0;
  // The mantissa is a 64-bit integer with its top bit worth 1, hence the extra 63 beside the bias
  // 16383. For 44100 the exponent is 16398 and the mantissa 44100 * 2^48, scaled by 2^-48.
  double v = std::ldexp(double(mantissa), exponent - 16383 - 63);
  return (p[0] & 0x80) ? -v : v;
}

bool parseMPEGHeader(const uint8_t *p, MPEGHeader &h) {
  if (p[0] != 0xff || (p[1] & 0xe0) != 0xe0)
    return false;
  int v = (p[1] >> 3) & 3, l = (p[1] >> 1) & 3;
  int bi = (p[2] >> 4) & 15, si = (p[2] >> 2) & 3, pad = (p[2] >> 1) & 1;
  // Refuses the reserved version, layer and rate, the free-format index 0 and the invalid index
  // 15; this also keeps the lookups below within their tables.
  if (v == 1 || l == 0 || bi == 0 || bi == 15 || si == 3)
    return false;
  static const int rates[3] = {44100, 48000, 32000};
  static const int br[2][3][15] = {{{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
                                    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
                                    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
                                   {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
                                    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
                                    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}}};
  h.version = v == 3 ? 1 : (v == 2 ? 2 : 25);
  h.layer = 4 - l;
  h.sampleRate = rates[si] / (h.version == 1 ? 1 : (h.version == 2 ? 2 : 4));
  h.bitRate = br[h.version == 1 ? 0 : 1][h.layer - 1][bi] * 1000;
  h.channels = ((p[3] >> 6) & 3) == 3 ? 1 : 2;
  if (h.layer == 1) {
    h.samplesPerFrame = 384;
    h.frameBytes = (12 * h.bitRate / h.sampleRate + pad) * 4;
  } else if (h.layer == 2 || h.version == 1) {
    h.samplesPerFrame = 1152;
    // Integer division drops the fraction, and the padding bit adds one byte: 128000 bit/s at
    // 44100 Hz gives 417, or 418 when padded.
    h.frameBytes = 144 * h.bitRate / h.sampleRate + pad;
  } else {
    h.samplesPerFrame = 576;
    h.frameBytes = 72 * h.bitRate / h.sampleRate + pad;
  }
  return h.frameBytes > 4;
}

// Uses the highest bit rate in the table for the version and layer, plus one padding slot: version
// 1 layer 3 at 44100 Hz gives 1045. The sample rate must not be zero.
uint32_t mpegUpperBound(const MPEGHeader &h) {
  if (h.layer == 1)
    return uint32_t((12 * (h.version == 1 ? 448000 : 256000) / h.sampleRate + 1) * 4);
  if (h.layer == 2)
    return uint32_t(144 * (h.version == 1 ? 384000 : 160000) / h.sampleRate + 1);
  if (h.version == 1)
    return uint32_t(144 * 320000 / h.sampleRate + 1);
  return uint32_t(72 * 160000 / h.sampleRate + 1);
}

bool parseADTSHeader(const uint8_t *p, ADTSHeader &h) {
  if (p[0] != 0xff || (p[1] & 0xf6) != 0xf0)
    return false;
  h.objectType = ((p[2] >> 6) & 3) + 1;
  h.rateIndex = (p[2] >> 2) & 15;
  h.channelConfig = ((p[2] & 1) << 2) | ((p[3] >> 6) & 3);
  // A set bit means no checksum; a clear one adds two bytes of CRC to the header.
  h.headerBytes = (p[1] & 1) ? 7 : 9;
  h.frameBytes = ((p[3] & 3) << 11) | (p[4] << 3) | (p[5] >> 5);
  h.rawBlocks = (p[6] & 3) + 1;
  // The frame length counts the header too, so it must exceed it; 13 is the size of kAACRates.
  return h.rateIndex < 13 && h.frameBytes > h.headerBytes;
}

std::vector<uint8_t> configOf(const ADTSHeader &h) {
  // Five bits of object type, four of rate index, four of channels, three zero: 2, 4, 2 gives
  // 0x1210.
  unsigned v =
      (unsigned(h.objectType) << 11) | (unsigned(h.rateIndex) << 7) | (unsigned(h.channelConfig) << 3);
  return {uint8_t(v >> 8), uint8_t(v & 0xff)};
}

bool parseWaveFormat(const uint8_t *p, uint32_t n, AudioFormat &format) {
  if (n < 16)
    return false;
  uint16_t tag = le16(p);
  uint16_t channels = le16(p + 2);
  uint32_t rate = le32(p + 4);
  uint16_t align = le16(p + 12);
  uint16_t bits = le16(p + 14);
  // The extensible form keeps its real tag in the first two bytes of the subformat at offset 24.
  if (tag == 0xfffe && n >= 40)
    tag = le16(p + 24);
  if ((tag != 1 && tag != 3) || channels == 0 || rate == 0 || bits == 0 || align == 0)
    return false;
  if (align != channels * ((bits + 7) / 8))
    return false;
  format = AudioFormat{};
  format.sampleRate = rate;
  format.formatID = AudioFormatID::linearPCM;
  // WAV samples of 8 bits or fewer are unsigned, so they get no signed flag.
  format.formatFlags =
      (tag == 3 ? AudioFormatFlag::isFloat : (bits > 8 ? AudioFormatFlag::isSignedInteger : 0u)) |
      AudioFormatFlag::isPacked;
  format.bytesPerPacket = align;
  format.framesPerPacket = 1;
  format.bytesPerFrame = align;
  format.channelsPerFrame = channels;
  format.bitsPerChannel = uint32_t(align / channels) * 8; // the container's sample size
  return true;
}

bool parseAIFFFormat(const uint8_t *p, uint32_t n, bool aifc, AudioFormat &format) {
  if (n < 18)
    return false;
  uint16_t channels = be16(p);
  uint16_t bits = be16(p + 6);
  double rate = extended80(p + 8);
  bool big = true, isFloat = false;
  if (aifc) {
    if (n < 22)
      return false;
    std::string comp(reinterpret_cast<const char *>(p + 18), 4);
    if (comp == "sowt")
      big = false;
    else if (comp == "fl32" || comp == "FL32")
      isFloat = true;
    else if (comp != "NONE" && comp != "twos" && comp != "in24" && comp != "in32")
      return false;
  }
  // An oversized exponent becomes infinity in extended80 and fails this range.
  if (channels == 0 || bits == 0 || bits > 32 || !(rate >= 1000 && rate <= 384000))
    return false;
  uint32_t bytes = (bits + 7) / 8;
  format = AudioFormat{};
  format.sampleRate = rate;
  format.formatID = AudioFormatID::linearPCM;
  // One-byte samples have no byte order, so they are never marked big-endian.
  format.formatFlags = (isFloat ? AudioFormatFlag::isFloat : AudioFormatFlag::isSignedInteger) |
                       AudioFormatFlag::isPacked | (big && bytes > 1 ? AudioFormatFlag::isBigEndian : 0u);
  format.bytesPerFrame = channels * bytes;
  format.bytesPerPacket = format.bytesPerFrame;
  format.framesPerPacket = 1;
  format.channelsPerFrame = channels;
  // The container's size: 12-bit samples take 2 bytes and are described as 16-bit.
  format.bitsPerChannel = bytes * 8;
  return true;
}

} // namespace audio_stream
