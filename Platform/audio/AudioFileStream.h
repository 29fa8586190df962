// The audio stream parser: bytes of an audio file or stream go in, in pieces of any size; the
// stream's properties and its packets (with their descriptions) come out through two callbacks,
// synchronously, from inside parseBytes.
//
// Kinds: MPEG audio (MP3, and layers 1 and 2), with ID3v2 tags skipped and junk between frames
// resynchronised over; ADTS AAC, low complexity and HE-AAC (the format list then carries the
// HE-AAC format first and the core format after it); WAV and AIFF/AIFC linear PCM. The kind comes
// from the bytes; the file type hint decides only when they do not tell.
//
// The property callback hears, once each and in this order, the data format, the format list
// (AAC), the magic cookie (AAC), the data offset and byte count (when the container gives them),
// and "ready to produce packets"; the packets follow. Compressed packets come with descriptions
// (offsets into the callback's data); PCM comes as whole frames without descriptions.
// A discontinuity flag (after a seek or a gap in the bytes) drops the partial packet held and
// resynchronises on the next frame.
#pragma once

#include "Platform/audio/AudioFormat.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// Properties, by their four-character codes.
enum class AudioFileStreamProperty : uint32_t {
  readyToProducePackets = fourCC("redy"), // uint32 1
  fileFormat = fourCC("ffmt"),            // uint32: the file type found
  dataFormat = fourCC("dfmt"),            // AudioFormat
  formatList = fourCC("flst"),            // AudioFormatListItem[]
  magicCookieData = fourCC("mgic"),       // bytes
  audioDataByteCount = fourCC("bcnt"),    // uint64
  dataOffset = fourCC("dofs"),            // int64
  packetSizeUpperBound = fourCC("pkub"),  // uint32
  maximumPacketSize = fourCC("psze"),     // uint32
  bitRate = fourCC("brat"),               // uint32, bits per second
};

// File type hints and found types.
struct AudioFileType {
  static constexpr uint32_t mp3 = fourCC("MPG3");
  static constexpr uint32_t mp2 = fourCC("MPG2");
  static constexpr uint32_t mp1 = fourCC("MPG1");
  static constexpr uint32_t wave = fourCC("WAVE");
  static constexpr uint32_t aiff = fourCC("AIFF");
  static constexpr uint32_t aifc = fourCC("AIFC");
  static constexpr uint32_t m4a = fourCC("m4af");
  static constexpr uint32_t mp4 = fourCC("mp4f");
  static constexpr uint32_t caf = fourCC("caff");
  static constexpr uint32_t adts = fourCC("adts");
};

// One entry of the format list: a format and its channel layout tag.
struct AudioFormatListItem {
  AudioFormat format;
  uint32_t channelLayoutTag = 0;
  uint32_t padding = 0;
};

// Flags of parseBytes.
enum AudioFileStreamParseFlags : uint32_t { AudioFileStreamParseDiscontinuity = 1 };
// Flags the property callback may see (and set): the value may be cached.
enum AudioFileStreamPropertyFlags : uint32_t { AudioFileStreamPropertyFlagCacheProperty = 2 };

class AudioFileStream {
public:
  using PropertyListener =
      std::function<void(AudioFileStream &stream, AudioFileStreamProperty property, uint32_t &ioFlags)>;
  // data holds numberBytes bytes; descriptions is null for PCM (constant-size packets).
  using PacketsCallback = std::function<void(uint32_t numberBytes, uint32_t numberPackets, const void *data,
                                             const AudioPacketDescription *descriptions)>;

  // A parser; the hint is used when the bytes do not tell the kind. Null (and *status) when a
  // callback is missing.
  static std::unique_ptr<AudioFileStream> open(PropertyListener propertyListener, PacketsCallback packets,
                                               uint32_t fileTypeHint, AudioStatus *status = nullptr);
  ~AudioFileStream();
  AudioFileStream(const AudioFileStream &) = delete;
  AudioFileStream &operator=(const AudioFileStream &) = delete;

  // Parses the bytes; the callbacks run before it returns. unsupportedFormat when the bytes are
  // of a kind that cannot be read (a damaged or unknown container); MPEG and ADTS junk is skipped.
  AudioStatus parseBytes(const void *data, size_t size, uint32_t flags = 0);

  // Size of a property's value (and whether it can be written: never); invalidProperty when the
  // parser does not know it (yet).
  AudioStatus getPropertyInfo(AudioFileStreamProperty property, uint32_t *size,
                              bool *writable = nullptr) const;
  // Copies the value; *ioSize holds the room on entry and the bytes written on return.
  // bufferTooSmall when the room is smaller than the value.
  AudioStatus getProperty(AudioFileStreamProperty property, uint32_t *ioSize, void *out) const;

  // Stops parsing; later calls answer invalidParameter. Always ok.
  AudioStatus close();

  struct Impl;

private:
  AudioFileStream();
  std::unique_ptr<Impl> d_;
};
