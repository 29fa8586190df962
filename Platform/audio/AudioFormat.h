// Audio formats, packet descriptions and result codes shared by the audio services.
//
// AudioFormat is the 40-byte stream description that parsers report and queues are made for:
// a sample rate (double) followed by eight 32-bit fields, in this order, so that a parser can
// copy its format straight into one.
#pragma once

#include <cstdint>
#include <string>

// A four-character code ("lpcm", ".mp3", "aac ") as a 32-bit number, first character highest.
constexpr uint32_t fourCC(const char (&s)[5]) {
  return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) |
         uint32_t(uint8_t(s[3]));
}
// "lpcm" from 'lpcm'; non-printable bytes as "\xNN".
std::string fourCCString(uint32_t code);

// Format identifiers (AudioFormat::formatID).
struct AudioFormatID {
  static constexpr uint32_t linearPCM = fourCC("lpcm");
  static constexpr uint32_t mpegLayer1 = fourCC(".mp1");
  static constexpr uint32_t mpegLayer2 = fourCC(".mp2");
  static constexpr uint32_t mpegLayer3 = fourCC(".mp3");
  static constexpr uint32_t aac = fourCC("aac ");     // AAC low complexity
  static constexpr uint32_t aacHE = fourCC("aach");   // HE-AAC (AAC with spectral band replication)
  static constexpr uint32_t aacHEv2 = fourCC("aacp"); // HE-AAC with parametric stereo
  static constexpr uint32_t appleLossless = fourCC("alac");
  static constexpr uint32_t flac = fourCC("flac");
};

// Format flags (AudioFormat::formatFlags) of linear PCM.
struct AudioFormatFlag {
  static constexpr uint32_t isFloat = 1u << 0;
  static constexpr uint32_t isBigEndian = 1u << 1;
  static constexpr uint32_t isSignedInteger = 1u << 2;
  static constexpr uint32_t isPacked = 1u << 3;
  static constexpr uint32_t isNonInterleaved = 1u << 5;
};

struct AudioFormat {
  double sampleRate = 0;
  uint32_t formatID = 0;
  uint32_t formatFlags = 0;
  uint32_t bytesPerPacket = 0;  // 0 for formats with packets of varying size
  uint32_t framesPerPacket = 0; // 1 for linear PCM; 1152 for MP3, 1024 for AAC, 2048 for HE-AAC
  uint32_t bytesPerFrame = 0;   // 0 for compressed formats
  uint32_t channelsPerFrame = 0;
  uint32_t bitsPerChannel = 0; // 0 for compressed formats
  uint32_t reserved = 0;

  // Interleaved signed 16-bit native-endian linear PCM.
  static AudioFormat pcm16(double sampleRate, uint32_t channels);
  // A compressed format of the given identifier (framesPerPacket from the codec's usual size).
  static AudioFormat compressed(uint32_t formatID, double sampleRate, uint32_t channels);

  bool isPCM() const { return formatID == AudioFormatID::linearPCM; }
  std::string description() const;
};
static_assert(sizeof(AudioFormat) == 40, "AudioFormat is the 40-byte stream description");

// Where one packet lies in a buffer of packets.
struct AudioPacketDescription {
  int64_t startOffset = 0;
  uint32_t variableFramesInPacket = 0; // 0 when the format has a constant number of frames per packet
  uint32_t dataByteSize = 0;
};
static_assert(sizeof(AudioPacketDescription) == 16, "AudioPacketDescription is 16 bytes");

// Result of an audio service call; ok is 0, every failure is non-zero.
enum class AudioStatus : int {
  ok = 0,
  invalidParameter,    // a null or out-of-range argument
  unsupportedFormat,   // no decoder for the format, or PCM of a layout the service does not take
  invalidQueue,        // the queue has been disposed of
  invalidBuffer,       // the buffer does not belong to this queue, or is queued already
  bufferTooSmall,      // the data or the packet descriptions do not fit the buffer
  cannotStart,         // the queue cannot start (the audio session is interrupted)
  invalidProperty,     // no such property, or the value has the wrong size
  alreadyInitialized,  // the audio session was initialised before
  unsupportedProperty, // the property cannot be set in the current category or state
};
