/*
 * Builds stream descriptions for 16-bit PCM and compressed audio, and turns descriptions and their
 * four-character codes into readable text.
 */
#include "Platform/audio/AudioFormat.h"

#include <cstdio>

// Takes the highest byte first: 0x6c70636d gives "lpcm", while a zero byte becomes the four
// characters \x00.
std::string fourCCString(uint32_t code) {
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    unsigned char c = (code >> shift) & 0xff;
    if (c >= 32 && c < 127) {
      out += char(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    }
  }
  return out;
}

// A PCM packet is a single frame, so both byte sizes agree: 4 for stereo.
AudioFormat AudioFormat::pcm16(double sampleRate, uint32_t channels) {
  AudioFormat f;
  f.sampleRate = sampleRate;
  f.formatID = AudioFormatID::linearPCM;
  f.formatFlags = AudioFormatFlag::isSignedInteger | AudioFormatFlag::isPacked;
  f.bytesPerPacket = 2 * channels;
  f.framesPerPacket = 1;
  f.bytesPerFrame = 2 * channels;
  f.channelsPerFrame = channels;
  f.bitsPerChannel = 16;
  return f;
}

// Byte sizes and bits stay 0. An identifier not listed here, such as flac, also leaves
// framesPerPacket at 0; callers may overwrite it, as describeMPEG does.
AudioFormat AudioFormat::compressed(uint32_t formatID, double sampleRate, uint32_t channels) {
  AudioFormat f;
  f.sampleRate = sampleRate;
  f.formatID = formatID;
  f.channelsPerFrame = channels;
  if (formatID == AudioFormatID::mpegLayer3 || formatID == AudioFormatID::mpegLayer2)
    f.framesPerPacket = 1152;
  else if (formatID == AudioFormatID::mpegLayer1)
    f.framesPerPacket = 384;
  else if (formatID == AudioFormatID::aac)
    f.framesPerPacket = 1024;
  else if (formatID == AudioFormatID::aacHE || formatID == AudioFormatID::aacHEv2)
    f.framesPerPacket = 2048;
  return f;
}

std::string AudioFormat::description() const {
  char buf[160];
  std::snprintf(buf, sizeof buf, "%s %.0f Hz, %u ch, flags 0x%x, %u bits, %u bytes/packet, %u frames/packet",
                fourCCString(formatID).c_str(), sampleRate, channelsPerFrame, formatFlags, bitsPerChannel,
                bytesPerPacket, framesPerPacket);
  return buf;
}
