// The parser's state behind AudioFileStream, and its steps, one file for each job: the kind
// sniffed from the first bytes (AudioFileStreamSniff), MPEG and ADTS frames through FFmpeg's
// parser (AudioFileStreamFrames), WAV and AIFF chunks up to linear PCM delivered in whole frames
// (AudioFileStreamPCM), and the calls, the properties and the packets' output
// (AudioFileStream). The headers themselves are read by AudioStreamHeaders.
#pragma once

#include "Platform/audio/AudioFileStream.h"
#include "Platform/audio/AudioStreamHeaders.h"
#include "Platform/audio/FFmpegLibraries.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace audio_stream {

enum class Kind { unknown, mpeg, adts, wave, aiff };

} // namespace audio_stream

struct AudioFileStream::Impl {
  using Kind = audio_stream::Kind;

  PropertyListener propertyListener;
  PacketsCallback packetsCallback;
  AudioFileStream *owner = nullptr;
  uint32_t hint = 0;
  bool closed = false;
  bool failed = false;

  Kind kind = Kind::unknown;
  std::vector<uint8_t> pending; // bytes not yet handled (search, container header, partial frame)
  uint64_t skip = 0;            // bytes still to skip (an ID3 tag, a chunk not needed)
  uint64_t position = 0;        // absolute offset of pending[0]

  // Properties.
  bool hasFormat = false;
  AudioFormat format;
  std::vector<AudioFormatListItem> formatList;
  std::vector<uint8_t> cookie;
  bool hasDataOffset = false;
  int64_t dataOffset = 0;
  bool hasByteCount = false;
  uint64_t byteCount = 0;
  uint32_t upperBound = 0;
  uint32_t maxPacket = 0;
  uint32_t bitRate = 0;
  uint32_t fileFormat = 0;
  bool ready = false;

  // MPEG and ADTS through FFmpeg's parser.
  const FFmpegFunctions *ff = nullptr; // with the parser
  std::vector<uint8_t> padded;         // the bytes the parser reads, padded
  AVCodecContext *ctx = nullptr;
  AVCodecParserContext *parser = nullptr;
  bool describedFirst = false;
  audio_stream::MPEGHeader firstMPEG;
  std::vector<std::vector<uint8_t>> held; // AAC packets held while the format is probed

  // PCM containers.
  bool inData = false;
  uint64_t dataRemaining = std::numeric_limits<uint64_t>::max();
  uint32_t bytesPerFrame = 0;
  bool aifc = false;

  // Output of one parseBytes call.
  std::vector<uint8_t> outData;
  std::vector<AudioPacketDescription> outDescs;

  ~Impl() { closeParser(); }

  // ---- output and the bytes held (AudioFileStream.cpp) --------------------------------------
  void tell(AudioFileStreamProperty p);
  void addPacket(const uint8_t *data, size_t n);
  void flushPackets();
  // Announces the properties in their order, then readiness.
  void announce();
  // Consumes n bytes of pending.
  void consume(size_t n);
  void skipPending();
  bool fail();

  // ---- MPEG / ADTS (AudioFileStreamFrames.cpp) ----------------------------------------------
  void closeParser();
  bool openParser();
  // The first frame fixes the format.
  void describeMPEG(const uint8_t *p, size_t n);
  // Decodes the first AAC packets to learn whether spectral band replication (HE-AAC) or
  // parametric stereo is present. Returns false while it cannot tell yet.
  bool probeAAC(const audio_stream::ADTSHeader &h, int &outRate, int &outChannels);
  // Raw AAC of an ADTS frame (the header removed); a frame of several raw blocks stays whole,
  // which the decoder reads by its header.
  void addADTSPacket(const std::vector<uint8_t> &frame);
  void onADTSFrame(const uint8_t *p, size_t n);
  void feedParser(const uint8_t *bytes, size_t n);
  void onFrame(const uint8_t *p, size_t n);

  // ---- the start: ID3 tags, containers, the first frame (AudioFileStreamSniff.cpp) ----------
  // Looks at pending until the kind is known; false when more bytes are needed.
  bool detect();

  // ---- WAV and AIFF (AudioFileStreamPCM.cpp) ------------------------------------------------
  // Walks the chunks up to the sound data. False when more bytes are needed.
  bool containerHeader();
  // The format chunk of the container's kind, of n bytes; false when it is not one this reads.
  bool readPCMFormat(const uint8_t *p, uint32_t n);
  void pcmData();
  void deliverPCM(const uint8_t *data, size_t n);

  // ---- the calls (AudioFileStream.cpp) ------------------------------------------------------
  AudioStatus parse(const uint8_t *data, size_t n, uint32_t flags);
  bool valueOf(AudioFileStreamProperty p, std::vector<uint8_t> &out) const;
};
