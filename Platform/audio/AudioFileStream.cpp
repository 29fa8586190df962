#include "Platform/audio/AudioFileStream.h"

#include "Platform/audio/FFmpegLibraries.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

constexpr size_t kMaxSearch = 256 * 1024;     // bytes kept while looking for the first frame
constexpr size_t kMaxHeaderChunk = 64 * 1024; // largest format chunk read whole
constexpr int kProbePackets = 4;              // AAC packets decoded to learn about SBR and PS

enum class Kind { unknown, mpeg, adts, wave, aiff };

uint16_t le16(const uint8_t *p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t le32(const uint8_t *p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
uint16_t be16(const uint8_t *p) { return uint16_t((p[0] << 8) | p[1]); }
uint32_t be32(const uint8_t *p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// The 80-bit extended float of an AIFF COMM chunk.
double extended80(const uint8_t *p) {
  int exponent = ((p[0] & 0x7f) << 8) | p[1];
  uint64_t mantissa = 0;
  for (int i = 0; i < 8; ++i)
    mantissa = (mantissa << 8) | p[2 + i];
  if (exponent == 0 && mantissa == 0)
    return 0;
  double v = std::ldexp(double(mantissa), exponent - 16383 - 63);
  return (p[0] & 0x80) ? -v : v;
}

const int kAACRates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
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

bool parseMPEGHeader(const uint8_t *p, MPEGHeader &h) {
  if (p[0] != 0xff || (p[1] & 0xe0) != 0xe0)
    return false;
  int v = (p[1] >> 3) & 3, l = (p[1] >> 1) & 3;
  int bi = (p[2] >> 4) & 15, si = (p[2] >> 2) & 3, pad = (p[2] >> 1) & 1;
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
    h.frameBytes = 144 * h.bitRate / h.sampleRate + pad;
  } else {
    h.samplesPerFrame = 576;
    h.frameBytes = 72 * h.bitRate / h.sampleRate + pad;
  }
  return h.frameBytes > 4;
}

// The largest frame an MPEG stream of this kind can have.
uint32_t mpegUpperBound(const MPEGHeader &h) {
  if (h.layer == 1)
    return uint32_t((12 * (h.version == 1 ? 448000 : 256000) / h.sampleRate + 1) * 4);
  if (h.layer == 2)
    return uint32_t(144 * (h.version == 1 ? 384000 : 160000) / h.sampleRate + 1);
  if (h.version == 1)
    return uint32_t(144 * 320000 / h.sampleRate + 1);
  return uint32_t(72 * 160000 / h.sampleRate + 1);
}

struct ADTSHeader {
  int objectType = 0; // profile + 1
  int rateIndex = 0;
  int channelConfig = 0;
  int headerBytes = 7;
  int frameBytes = 0;
  int rawBlocks = 1;
};

bool parseADTSHeader(const uint8_t *p, ADTSHeader &h) {
  if (p[0] != 0xff || (p[1] & 0xf6) != 0xf0)
    return false;
  h.objectType = ((p[2] >> 6) & 3) + 1;
  h.rateIndex = (p[2] >> 2) & 15;
  h.channelConfig = ((p[2] & 1) << 2) | ((p[3] >> 6) & 3);
  h.headerBytes = (p[1] & 1) ? 7 : 9;
  h.frameBytes = ((p[3] & 3) << 11) | (p[4] << 3) | (p[5] >> 5);
  h.rawBlocks = (p[6] & 3) + 1;
  return h.rateIndex < 13 && h.frameBytes > h.headerBytes;
}

constexpr long kNoFrame = -1;  // no frame start in the bytes
constexpr long kNeedMore = -2; // a frame start that the bytes so far cannot confirm

// Where the first frame starts that is followed by a second frame of the same kind, or one of
// the two answers above.
long findFrameStart(const uint8_t *p, size_t n, Kind &kind, bool preferADTS) {
  for (size_t i = 0; i + 7 <= n; ++i) {
    if (p[i] != 0xff)
      continue;
    ADTSHeader a;
    MPEGHeader m;
    bool isADTS = parseADTSHeader(p + i, a);
    bool isMPEG = !isADTS && parseMPEGHeader(p + i, m);
    if (!isADTS && !isMPEG)
      continue;
    size_t next = i + size_t(isADTS ? a.frameBytes : m.frameBytes);
    if (next + 7 > n) {
      // Not confirmed yet: wait for more bytes (unless the hint says this is the kind).
      if (isADTS && preferADTS && n - i > 8192) {
        kind = Kind::adts;
        return long(i);
      }
      return kNeedMore;
    }
    ADTSHeader a2;
    MPEGHeader m2;
    if (isADTS && parseADTSHeader(p + next, a2) && a2.rateIndex == a.rateIndex) {
      kind = Kind::adts;
      return long(i);
    }
    if (isMPEG && parseMPEGHeader(p + next, m2) && m2.sampleRate == m.sampleRate && m2.layer == m.layer) {
      kind = Kind::mpeg;
      return long(i);
    }
  }
  return kNoFrame;
}

} // namespace

struct AudioFileStream::Impl {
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
  MPEGHeader firstMPEG;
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

  void closeParser() {
    if (!ff)
      return;
    if (parser)
      ff->av_parser_close(parser);
    parser = nullptr;
    ff->avcodec_free_context(&ctx);
  }

  void tell(AudioFileStreamProperty p) {
    uint32_t flags = 0;
    if (propertyListener && !closed)
      propertyListener(*owner, p, flags);
  }

  // ---- output -----------------------------------------------------------------------------
  void addPacket(const uint8_t *data, size_t n) {
    AudioPacketDescription d;
    d.startOffset = int64_t(outData.size());
    d.dataByteSize = uint32_t(n);
    d.variableFramesInPacket = 0;
    outData.insert(outData.end(), data, data + n);
    outDescs.push_back(d);
    maxPacket = std::max(maxPacket, uint32_t(n));
  }

  void flushPackets() {
    if (closed || outDescs.empty()) {
      outData.clear();
      outDescs.clear();
      return;
    }
    std::vector<uint8_t> data;
    std::vector<AudioPacketDescription> descs;
    data.swap(outData);
    descs.swap(outDescs);
    if (packetsCallback)
      packetsCallback(uint32_t(data.size()), uint32_t(descs.size()), data.data(), descs.data());
  }

  void deliverPCM(const uint8_t *data, size_t n) {
    if (closed || n == 0 || !packetsCallback)
      return;
    packetsCallback(uint32_t(n), uint32_t(n / bytesPerFrame), data, nullptr);
  }

  // Announces the properties in their order, then readiness.
  void announce() {
    if (ready)
      return;
    hasFormat = true;
    tell(AudioFileStreamProperty::fileFormat);
    tell(AudioFileStreamProperty::dataFormat);
    if (!formatList.empty())
      tell(AudioFileStreamProperty::formatList);
    if (!cookie.empty())
      tell(AudioFileStreamProperty::magicCookieData);
    if (hasDataOffset)
      tell(AudioFileStreamProperty::dataOffset);
    if (hasByteCount)
      tell(AudioFileStreamProperty::audioDataByteCount);
    ready = true;
    tell(AudioFileStreamProperty::readyToProducePackets);
  }

  // ---- MPEG / ADTS --------------------------------------------------------------------------
  bool openParser() {
    closeParser();
    if (!ff && !(ff = FFmpegLibraries::functions()))
      return false;
    AVCodecID id = kind == Kind::adts ? AV_CODEC_ID_AAC : AV_CODEC_ID_MP3;
    parser = ff->av_parser_init(id);
    ctx = ff->avcodec_alloc_context3(nullptr);
    if (!parser || !ctx) {
      closeParser();
      return false;
    }
    ctx->codec_id = id;
    ctx->codec_type = AVMEDIA_TYPE_AUDIO;
    return true;
  }

  // The first frame fixes the format.
  void describeMPEG(const uint8_t *p, size_t n) {
    MPEGHeader h;
    if (n < 4 || !parseMPEGHeader(p, h))
      return;
    uint32_t id = h.layer == 3 ? AudioFormatID::mpegLayer3
                               : (h.layer == 2 ? AudioFormatID::mpegLayer2 : AudioFormatID::mpegLayer1);
    format = AudioFormat::compressed(id, h.sampleRate, uint32_t(h.channels));
    format.framesPerPacket = uint32_t(h.samplesPerFrame);
    upperBound = mpegUpperBound(h);
    bitRate = uint32_t(h.bitRate);
    fileFormat = h.layer == 3 ? AudioFileType::mp3 : (h.layer == 2 ? AudioFileType::mp2 : AudioFileType::mp1);
    describedFirst = true;
    announce();
  }

  // The AudioSpecificConfig of an ADTS header.
  static std::vector<uint8_t> configOf(const ADTSHeader &h) {
    unsigned v =
        (unsigned(h.objectType) << 11) | (unsigned(h.rateIndex) << 7) | (unsigned(h.channelConfig) << 3);
    return {uint8_t(v >> 8), uint8_t(v & 0xff)};
  }

  // Decodes the first AAC packets to learn whether spectral band replication (HE-AAC) or
  // parametric stereo is present. Returns false while it cannot tell yet.
  bool probeAAC(const ADTSHeader &h, int &outRate, int &outChannels) {
    int coreRate = kAACRates[h.rateIndex];
    int coreChannels = h.channelConfig ? h.channelConfig : 2;
    const AVCodec *codec = ff->avcodec_find_decoder(AV_CODEC_ID_AAC);
    outRate = coreRate;
    outChannels = coreChannels;
    if (!codec)
      return true;
    AVCodecContext *c = ff->avcodec_alloc_context3(codec);
    if (!c)
      return true;
    std::vector<uint8_t> asc = configOf(h);
    c->extradata = static_cast<uint8_t *>(ff->av_mallocz(asc.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (c->extradata) {
      std::memcpy(c->extradata, asc.data(), asc.size());
      c->extradata_size = int(asc.size());
    }
    bool told = false;
    if (ff->avcodec_open2(c, codec, nullptr) == 0) {
      AVPacket *pkt = ff->av_packet_alloc();
      AVFrame *frame = ff->av_frame_alloc();
      for (size_t i = 0; pkt && frame && i < held.size() && !told; ++i) {
        if (ff->av_new_packet(pkt, int(held[i].size())) < 0)
          break;
        std::memcpy(pkt->data, held[i].data(), held[i].size());
        if (ff->avcodec_send_packet(c, pkt) >= 0) {
          while (ff->avcodec_receive_frame(c, frame) == 0) {
            outRate = frame->sample_rate;
            outChannels = frame->ch_layout.nb_channels;
            told = true;
            ff->av_frame_unref(frame);
          }
        }
        ff->av_packet_unref(pkt);
      }
      ff->av_packet_free(&pkt);
      ff->av_frame_free(&frame);
    }
    ff->avcodec_free_context(&c);
    return told || int(held.size()) >= kProbePackets;
  }

  // Raw AAC of an ADTS frame (the header removed); a frame of several raw blocks stays whole,
  // which the decoder reads by its header.
  void addADTSPacket(const std::vector<uint8_t> &frame) {
    ADTSHeader h;
    if (frame.size() >= 7 && parseADTSHeader(frame.data(), h) && h.rawBlocks == 1 &&
        size_t(h.headerBytes) < frame.size())
      addPacket(frame.data() + h.headerBytes, frame.size() - size_t(h.headerBytes));
    else
      addPacket(frame.data(), frame.size());
  }

  void onADTSFrame(const uint8_t *p, size_t n) {
    if (describedFirst) {
      addADTSPacket(std::vector<uint8_t>(p, p + n));
      return;
    }
    ADTSHeader h;
    if (n < 7 || !parseADTSHeader(p, h))
      return;
    held.emplace_back(p, p + n);
    int rate = 0, channels = 0;
    if (!probeAAC(h, rate, channels))
      return;
    int coreRate = kAACRates[h.rateIndex];
    uint32_t coreChannels = uint32_t(h.channelConfig ? h.channelConfig : 2);
    AudioFormat core = AudioFormat::compressed(AudioFormatID::aac, coreRate, coreChannels);
    core.framesPerPacket = 1024;
    formatList.clear();
    if (rate >= coreRate * 2) {
      if (channels > int(coreChannels)) {
        AudioFormat ps = AudioFormat::compressed(AudioFormatID::aacHEv2, rate, uint32_t(channels));
        ps.framesPerPacket = 2048;
        formatList.push_back({ps, 0, 0});
      }
      AudioFormat he = AudioFormat::compressed(AudioFormatID::aacHE, rate, coreChannels);
      he.framesPerPacket = 2048;
      formatList.push_back({he, 0, 0});
    }
    formatList.push_back({core, 0, 0});
    format = core;
    cookie = configOf(h);
    upperBound = 768 * std::max<uint32_t>(coreChannels, 1);
    fileFormat = AudioFileType::adts;
    describedFirst = true;
    announce();
    for (auto &f : held)
      addADTSPacket(f);
    held.clear();
  }

  // Many channels at a high rate pass 32 bits: held to the most the property holds.
  static uint32_t pcmBitRate(double rate, uint32_t bytesPerFrame) {
    return uint32_t(std::min(rate * bytesPerFrame * 8, double(std::numeric_limits<uint32_t>::max())));
  }

  void feedParser(const uint8_t *bytes, size_t n) {
    // FFmpeg's parser reads up to AV_INPUT_BUFFER_PADDING_SIZE bytes past the end of what it is
    // given: the bytes go in a copy with that many zeros after them, never the caller's buffer.
    padded.assign(bytes, bytes + n);
    padded.resize(n + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    const uint8_t *data = padded.data();
    while (n > 0 && parser && !closed) {
      uint8_t *pkt = nullptr;
      int pktSize = 0;
      int used =
          ff->av_parser_parse2(parser, ctx, &pkt, &pktSize, data, int(std::min<size_t>(n, INT32_MAX / 2)),
                               AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
      if (used < 0)
        break;
      data += used;
      n -= size_t(used);
      if (pktSize > 0)
        onFrame(pkt, size_t(pktSize));
      if (used == 0 && pktSize == 0)
        break;
    }
  }

  void onFrame(const uint8_t *p, size_t n) {
    if (kind == Kind::adts) {
      onADTSFrame(p, n);
      return;
    }
    // The parser also passes on a frame whose header does not match the stream; drop it.
    // Only frames of the stream's own version, layer, rate and channel count are audio; others
    // are junk that happened to look like a frame.
    MPEGHeader h;
    if (n < 4 || !parseMPEGHeader(p, h))
      return;
    if (!describedFirst) {
      describeMPEG(p, n);
      firstMPEG = h;
    } else if (h.sampleRate != firstMPEG.sampleRate || h.layer != firstMPEG.layer ||
               h.version != firstMPEG.version || h.channels != firstMPEG.channels ||
               size_t(h.frameBytes) != n) {
      return;
    }
    addPacket(p, n);
  }

  // ---- the start: ID3 tags, containers, the first frame -------------------------------------
  // Consumes n bytes of pending.
  void consume(size_t n) {
    pending.erase(pending.begin(), pending.begin() + long(n));
    position += n;
  }

  // Looks at pending until the kind is known; false when more bytes are needed.
  bool detect() {
    for (;;) {
      if (pending.size() < 12)
        return false;
      const uint8_t *p = pending.data();
      if (std::memcmp(p, "ID3", 3) == 0) {
        uint64_t size = (uint64_t(p[6] & 0x7f) << 21) | (uint64_t(p[7] & 0x7f) << 14) |
                        (uint64_t(p[8] & 0x7f) << 7) | uint64_t(p[9] & 0x7f);
        uint64_t total = 10 + size + ((p[5] & 0x10) ? 10 : 0);
        size_t now = size_t(std::min<uint64_t>(total, pending.size()));
        consume(now);
        skip = total - now;
        if (skip > 0)
          return false; // the rest is looked at after the tag
        continue;
      }
      if (std::memcmp(p, "RIFF", 4) == 0 && std::memcmp(p + 8, "WAVE", 4) == 0) {
        kind = Kind::wave;
        fileFormat = AudioFileType::wave;
        consume(12);
        return true;
      }
      if (std::memcmp(p, "FORM", 4) == 0 &&
          (std::memcmp(p + 8, "AIFF", 4) == 0 || std::memcmp(p + 8, "AIFC", 4) == 0)) {
        kind = Kind::aiff;
        aifc = std::memcmp(p + 8, "AIFC", 4) == 0;
        fileFormat = aifc ? AudioFileType::aifc : AudioFileType::aiff;
        consume(12);
        return true;
      }
      // Any other bytes: look for MPEG or ADTS frames, whatever the hint promised.
      Kind found = Kind::unknown;
      long at = findFrameStart(p, pending.size(), found, hint == AudioFileType::adts);
      if (at == kNoFrame) {
        // No frame in what is here: keep only a tail that may hold the start of one.
        if (pending.size() > 8)
          consume(pending.size() - 8);
        return false;
      }
      if (at == kNeedMore) {
        if (pending.size() > kMaxSearch)
          consume(pending.size() - kMaxSearch / 2);
        return false;
      }
      consume(size_t(at));
      kind = found;
      if (!openParser()) {
        failed = true;
        return false;
      }
      return true;
    }
  }

  // WAV and AIFF: walks the chunks up to the sound data. False when more bytes are needed.
  bool containerHeader() {
    for (;;) {
      if (skip > 0)
        return false;
      if (pending.size() < 8)
        return false;
      const uint8_t *p = pending.data();
      bool wave = kind == Kind::wave;
      uint32_t size = wave ? le32(p + 4) : be32(p + 4);
      std::string id(reinterpret_cast<const char *>(p), 4);
      uint64_t padded = uint64_t(size) + (size & 1);
      if (wave && id == "data") {
        if (!hasFormat)
          return fail();
        consume(8);
        hasDataOffset = true;
        dataOffset = int64_t(position);
        if (size != 0 && size != 0xffffffffu) {
          hasByteCount = true;
          byteCount = size;
          dataRemaining = size;
        }
        inData = true;
        announce();
        return true;
      }
      if (!wave && id == "SSND") {
        if (!hasFormat)
          return fail();
        if (pending.size() < 16)
          return false;
        uint32_t offset = be32(p + 8);
        consume(16);
        skip = offset;
        hasDataOffset = true;
        dataOffset = int64_t(position + offset);
        if (size >= 8 + offset && size != 0xffffffffu) {
          hasByteCount = true;
          byteCount = size - 8 - offset;
          dataRemaining = byteCount;
        }
        inData = true;
        announce();
        return true;
      }
      bool formatChunk = (wave && id == "fmt ") || (!wave && id == "COMM");
      if (formatChunk) {
        if (size > kMaxHeaderChunk)
          return fail();
        if (pending.size() < 8 + padded)
          return false;
        if (!(wave ? readWaveFormat(p + 8, size) : readAIFFFormat(p + 8, size)))
          return fail();
        consume(size_t(8 + padded));
        continue;
      }
      consume(8);
      skip = padded;
      skipPending();
    }
  }

  bool fail() {
    failed = true;
    return false;
  }

  bool readWaveFormat(const uint8_t *p, uint32_t n) {
    if (n < 16)
      return false;
    uint16_t tag = le16(p);
    uint16_t channels = le16(p + 2);
    uint32_t rate = le32(p + 4);
    uint16_t align = le16(p + 12);
    uint16_t bits = le16(p + 14);
    if (tag == 0xfffe && n >= 40)
      tag = le16(p + 24);
    if ((tag != 1 && tag != 3) || channels == 0 || rate == 0 || bits == 0 || align == 0)
      return false;
    if (align != channels * ((bits + 7) / 8))
      return false;
    format = AudioFormat{};
    format.sampleRate = rate;
    format.formatID = AudioFormatID::linearPCM;
    format.formatFlags =
        (tag == 3 ? AudioFormatFlag::isFloat : (bits > 8 ? AudioFormatFlag::isSignedInteger : 0u)) |
        AudioFormatFlag::isPacked;
    format.bytesPerPacket = align;
    format.framesPerPacket = 1;
    format.bytesPerFrame = align;
    format.channelsPerFrame = channels;
    format.bitsPerChannel = uint32_t(align / channels) * 8; // the container's sample size
    bytesPerFrame = align;
    bitRate = pcmBitRate(rate, align);
    hasFormat = true;
    return true;
  }

  bool readAIFFFormat(const uint8_t *p, uint32_t n) {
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
    if (channels == 0 || bits == 0 || bits > 32 || !(rate >= 1000 && rate <= 384000))
      return false;
    uint32_t bytes = (bits + 7) / 8;
    format = AudioFormat{};
    format.sampleRate = rate;
    format.formatID = AudioFormatID::linearPCM;
    format.formatFlags = (isFloat ? AudioFormatFlag::isFloat : AudioFormatFlag::isSignedInteger) |
                         AudioFormatFlag::isPacked | (big && bytes > 1 ? AudioFormatFlag::isBigEndian : 0u);
    format.bytesPerFrame = channels * bytes;
    format.bytesPerPacket = format.bytesPerFrame;
    format.framesPerPacket = 1;
    format.channelsPerFrame = channels;
    format.bitsPerChannel = bytes * 8;
    bytesPerFrame = format.bytesPerFrame;
    bitRate = pcmBitRate(rate, bytesPerFrame);
    hasFormat = true;
    return true;
  }

  void skipPending() {
    size_t k = size_t(std::min<uint64_t>(skip, pending.size()));
    consume(k);
    skip -= k;
  }

  void pcmData() {
    size_t usable = size_t(std::min<uint64_t>(pending.size(), dataRemaining));
    size_t whole = usable - usable % bytesPerFrame;
    if (whole > 0) {
      std::vector<uint8_t> chunk(pending.begin(), pending.begin() + long(whole));
      consume(whole);
      if (dataRemaining != std::numeric_limits<uint64_t>::max())
        dataRemaining -= whole;
      deliverPCM(chunk.data(), chunk.size());
    }
    if (dataRemaining == 0) {
      // What follows the sound data (other chunks) is not audio.
      position += pending.size();
      pending.clear();
    }
  }

  AudioStatus parse(const uint8_t *data, size_t n, uint32_t flags) {
    if (closed)
      return AudioStatus::invalidParameter;
    if (failed)
      return AudioStatus::unsupportedFormat;
    if (flags & AudioFileStreamParseDiscontinuity) {
      if (kind == Kind::mpeg || kind == Kind::adts) {
        if (!pending.empty()) {
          position += pending.size();
          pending.clear();
        }
        if (!openParser())
          failed = true;
      } else if (inData) {
        position += pending.size();
        pending.clear(); // a partial frame does not continue
      }
    }
    if ((kind == Kind::mpeg || kind == Kind::adts) && pending.empty() && skip == 0) {
      feedParser(data, n);
      flushPackets();
      return failed ? AudioStatus::unsupportedFormat : AudioStatus::ok;
    }
    pending.insert(pending.end(), data, data + n);
    while (!closed && !failed) {
      if (skip > 0) {
        skipPending();
        if (skip > 0)
          break;
      }
      if (kind == Kind::unknown) {
        if (!detect()) {
          if (skip > 0)
            continue;
          break;
        }
        continue;
      }
      if (kind == Kind::mpeg || kind == Kind::adts) {
        std::vector<uint8_t> rest;
        rest.swap(pending);
        position += rest.size();
        feedParser(rest.data(), rest.size());
        flushPackets();
        break;
      }
      if (!inData) {
        if (!containerHeader()) {
          if (skip > 0 && !pending.empty())
            continue;
          break;
        }
        continue;
      }
      pcmData();
      break;
    }
    return failed ? AudioStatus::unsupportedFormat : AudioStatus::ok;
  }

  // ---- properties -----------------------------------------------------------------------------
  bool valueOf(AudioFileStreamProperty p, std::vector<uint8_t> &out) const {
    auto put = [&](const void *v, size_t n) {
      out.assign(static_cast<const uint8_t *>(v), static_cast<const uint8_t *>(v) + n);
      return true;
    };
    switch (p) {
    case AudioFileStreamProperty::readyToProducePackets: {
      uint32_t v = ready ? 1 : 0;
      return put(&v, 4);
    }
    case AudioFileStreamProperty::fileFormat:
      if (!fileFormat)
        return false;
      return put(&fileFormat, 4);
    case AudioFileStreamProperty::dataFormat:
      if (!hasFormat)
        return false;
      return put(&format, sizeof format);
    case AudioFileStreamProperty::formatList:
      if (!hasFormat)
        return false;
      if (formatList.empty()) {
        AudioFormatListItem one{format, 0, 0};
        return put(&one, sizeof one);
      }
      return put(formatList.data(), formatList.size() * sizeof(AudioFormatListItem));
    case AudioFileStreamProperty::magicCookieData:
      if (cookie.empty())
        return false;
      return put(cookie.data(), cookie.size());
    case AudioFileStreamProperty::audioDataByteCount:
      if (!hasByteCount)
        return false;
      return put(&byteCount, 8);
    case AudioFileStreamProperty::dataOffset: {
      if (!hasDataOffset) {
        if (!hasFormat)
          return false;
        int64_t zero = 0;
        return put(&zero, 8);
      }
      return put(&dataOffset, 8);
    }
    case AudioFileStreamProperty::packetSizeUpperBound:
      if (!upperBound)
        return false;
      return put(&upperBound, 4);
    case AudioFileStreamProperty::maximumPacketSize:
      if (!maxPacket)
        return false;
      return put(&maxPacket, 4);
    case AudioFileStreamProperty::bitRate:
      if (!bitRate)
        return false;
      return put(&bitRate, 4);
    }
    return false;
  }
};

AudioFileStream::AudioFileStream() : d_(std::make_unique<Impl>()) { d_->owner = this; }
AudioFileStream::~AudioFileStream() = default;

std::unique_ptr<AudioFileStream> AudioFileStream::open(PropertyListener propertyListener,
                                                       PacketsCallback packets, uint32_t fileTypeHint,
                                                       AudioStatus *status) {
  if (!propertyListener || !packets) {
    if (status)
      *status = AudioStatus::invalidParameter;
    return nullptr;
  }
  std::unique_ptr<AudioFileStream> s(new AudioFileStream());
  s->d_->propertyListener = std::move(propertyListener);
  s->d_->packetsCallback = std::move(packets);
  s->d_->hint = fileTypeHint;
  if (status)
    *status = AudioStatus::ok;
  return s;
}

AudioStatus AudioFileStream::parseBytes(const void *data, size_t size, uint32_t flags) {
  if (!data && size > 0)
    return AudioStatus::invalidParameter;
  return d_->parse(static_cast<const uint8_t *>(data), size, flags);
}

AudioStatus AudioFileStream::getPropertyInfo(AudioFileStreamProperty property, uint32_t *size,
                                             bool *writable) const {
  if (d_->closed)
    return AudioStatus::invalidParameter;
  std::vector<uint8_t> v;
  if (!d_->valueOf(property, v))
    return AudioStatus::invalidProperty;
  if (size)
    *size = uint32_t(v.size());
  if (writable)
    *writable = false;
  return AudioStatus::ok;
}

AudioStatus AudioFileStream::getProperty(AudioFileStreamProperty property, uint32_t *ioSize,
                                         void *out) const {
  if (d_->closed)
    return AudioStatus::invalidParameter;
  if (!ioSize || !out)
    return AudioStatus::invalidParameter;
  std::vector<uint8_t> v;
  if (!d_->valueOf(property, v))
    return AudioStatus::invalidProperty;
  if (*ioSize < v.size())
    return AudioStatus::bufferTooSmall;
  std::memcpy(out, v.data(), v.size());
  *ioSize = uint32_t(v.size());
  return AudioStatus::ok;
}

AudioStatus AudioFileStream::close() {
  d_->closed = true;
  d_->closeParser();
  d_->pending.clear();
  d_->held.clear();
  return AudioStatus::ok;
}
