/*
 * Turns buffers of compressed audio or interleaved linear PCM into float samples in the caller's
 * vector. make settles the format and finds the decoder, but the codec is opened by the first
 * decode, because the first packet's bytes help decide its configuration. PCM skips the codec: it
 * is rearranged where needed and wrapped in a frame. Both paths end in the same FrameConverter,
 * whose state lasts from call to call until flush drains it or reset discards it. A magic cookie
 * therefore has to be set before the first decode.
 */
#include "Platform/audio/AudioPacketDecoder.h"

#include "Platform/audio/FFmpegLibraries.h"
#include "Platform/audio/FrameConverter.h"

#include <bit>
#include <cstring>

namespace {

AVCodecID codecFor(uint32_t id) {
  if (id == AudioFormatID::mpegLayer1)
    return AV_CODEC_ID_MP1;
  if (id == AudioFormatID::mpegLayer2)
    return AV_CODEC_ID_MP2;
  if (id == AudioFormatID::mpegLayer3)
    return AV_CODEC_ID_MP3;
  if (id == AudioFormatID::aac || id == AudioFormatID::aacHE || id == AudioFormatID::aacHEv2)
    return AV_CODEC_ID_AAC;
  if (id == AudioFormatID::appleLossless)
    return AV_CODEC_ID_ALAC;
  if (id == AudioFormatID::flac)
    return AV_CODEC_ID_FLAC;
  return AV_CODEC_ID_NONE;
}

// The position in the table is the 4-bit rate index an AudioSpecificConfig carries, so the order
// is fixed: 44100 gives 4, 22050 gives 7. A fractional rate is truncated before the comparison; -1
// means the rate has to be written out.
int aacRateIndex(double rate) {
  static const int rates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                              22050, 16000, 12000, 11025, 8000,  7350};
  for (int i = 0; i < 13; ++i)
    if (int(rate) == rates[i])
      return i;
  return -1;
}

// Packs fields with the highest bit first, as MPEG-4 configurations are laid out. When used is 0
// the next bit starts a new byte, which also covers the empty vector; unused low bits of the last
// byte stay zero.
struct BitWriter {
  std::vector<uint8_t> bytes;
  int used = 0; // bits used in the last byte
  void put(unsigned value, int bits) {
    for (int i = bits - 1; i >= 0; --i) {
      if (used == 0)
        bytes.push_back(0);
      if ((value >> i) & 1)
        bytes.back() |= uint8_t(0x80 >> used);
      used = (used + 1) % 8;
    }
  }
};

// An AudioSpecificConfig for raw AAC packets of this format: low complexity, or for HE-AAC the
// explicit form with the core at half the output rate.
std::vector<uint8_t> makeAudioSpecificConfig(const AudioFormat &f) {
  // Low complexity at 44100 Hz in stereo writes 2, 4, 2 and 0 in 5, 4, 4 and 3 bits: the bytes 12
  // 10 in hex. The HE form at the same rate has core index 7 and output index 4 and gives 2b 92 08
  // 00.
  BitWriter w;
  unsigned channels = f.channelsPerFrame ? f.channelsPerFrame : 2;
  bool he = f.formatID == AudioFormatID::aacHE || f.formatID == AudioFormatID::aacHEv2;
  int outIndex = aacRateIndex(f.sampleRate), coreIndex = aacRateIndex(f.sampleRate / 2);
  // The HE form needs both rates in the table; otherwise the plain form is written.
  if (he && outIndex >= 0 && coreIndex >= 0) {
    w.put(5, 5);
    w.put(unsigned(coreIndex), 4);
    w.put(channels, 4);
    w.put(unsigned(outIndex), 4);
    w.put(2, 5);
  } else {
    w.put(2, 5);
    if (outIndex >= 0) {
      w.put(unsigned(outIndex), 4);
    } else {
      // Index 15 is the escape that says the rate itself follows in 24 bits.
      w.put(15, 4);
      w.put(unsigned(f.sampleRate), 24);
    }
    w.put(channels, 4);
  }
  w.put(0, 3); // frame length 1024, no core coder, no extension
  return w.bytes;
}

// The DecoderSpecificInfo inside an MPEG-4 ES descriptor, or the cookie itself when it is not one.
std::vector<uint8_t> audioSpecificConfigFromCookie(const uint8_t *p, size_t n) {
  // Descriptor lengths hold 7 bits a byte, and a set high bit means another follows, for at most
  // four bytes: 81 00 in hex is 128. It moves i past the length and stops at the end of the data.
  auto readLen = [&](size_t &i) -> size_t {
    size_t len = 0;
    for (int k = 0; k < 4 && i < n; ++k) {
      uint8_t b = p[i++];
      len = (len << 7) | (b & 0x7f);
      if (!(b & 0x80))
        break;
    }
    return len;
  };
  if (n < 2 || p[0] != 0x03)
    return std::vector<uint8_t>(p, p + n);
  size_t i = 1;
  // The length is read only to step over it.
  readLen(i);
  if (i + 3 > n)
    return {};
  i += 2; // ES id
  uint8_t flags = p[i++];
  if (flags & 0x80)
    i += 2; // stream dependence
  // The URL's first byte is its length, hence the bound check before reading it. These skips may
  // carry i past n; the test before the next tag catches that.
  if ((flags & 0x40) && i < n)
    i += 1 + p[i]; // URL
  if (flags & 0x20)
    i += 2; // OCR stream
  if (i >= n || p[i] != 0x04)
    return {};
  ++i;
  readLen(i);
  i += 13; // object type, stream type, buffer size, bit rates
  if (i >= n || p[i] != 0x05)
    return {};
  ++i;
  size_t len = readLen(i);
  // A truncated descriptor gives an empty result, which openCodec treats like having no cookie.
  if (i + len > n)
    return {};
  return std::vector<uint8_t>(p + i, p + i + len);
}

} // namespace

struct AudioPacketDecoder::Impl {
  const FFmpegFunctions *ff = nullptr; // null until the libraries are there: nothing to free
  AudioFormat format;
  AVCodecID codecId = AV_CODEC_ID_NONE;
  // Being non-null marks the codec as open: decode, flush and reset all test it.
  AVCodecContext *codec = nullptr;
  AVCodecParserContext *parser = nullptr;
  // This packet and the frame below are reused for every compressed packet.
  AVPacket *packet = nullptr;
  AVFrame *frame = nullptr;
  std::vector<uint8_t> cookie;
  FrameConverter converter;
  // Linear PCM
  AVSampleFormat pcmFormat = AV_SAMPLE_FMT_NONE;
  // Scratch for rewritten PCM; it must stay untouched until the converter has read the frame that
  // points into it.
  std::vector<uint8_t> swapped;

  ~Impl() { close(); }

  // May run twice, after a failed open and again in the destructor: FFmpeg's free functions accept
  // null and clear the pointer they are given, and the parser is cleared by hand.
  void close() {
    if (!ff)
      return;
    if (parser)
      ff->av_parser_close(parser);
    parser = nullptr;
    ff->avcodec_free_context(&codec);
    ff->av_packet_free(&packet);
    ff->av_frame_free(&frame);
  }

  // On false the codec may still be set, when only the packet or frame could not be allocated, so
  // the caller has to call close.
  bool openCodec(const uint8_t *firstPacket, size_t size) {
    const AVCodec *c = ff->avcodec_find_decoder(codecId);
    if (!c)
      return false;
    codec = ff->avcodec_alloc_context3(c);
    if (!codec)
      return false;
    if (format.sampleRate > 0)
      codec->sample_rate = int(format.sampleRate);
    if (format.channelsPerFrame > 0)
      ff->av_channel_layout_default(&codec->ch_layout, int(format.channelsPerFrame));
    std::vector<uint8_t> extra;
    if (codecId == AV_CODEC_ID_AAC) {
      if (!cookie.empty())
        extra = audioSpecificConfigFromCookie(cookie.data(), cookie.size());
      // ADTS packets begin with twelve set bits, such as ff f1, and carry their configuration in
      // their own headers, so none is made up for them. A usable cookie still takes precedence.
      bool adts = size >= 2 && firstPacket[0] == 0xff && (firstPacket[1] & 0xf0) == 0xf0;
      if (extra.empty() && !adts)
        extra = makeAudioSpecificConfig(format);
    } else {
      extra = cookie;
    }
    if (!extra.empty()) {
      // The context frees its extradata with FFmpeg's own allocator, so it has to come from there.
      // The zeroed padding is for bit readers that read past the end.
      codec->extradata = static_cast<uint8_t *>(ff->av_mallocz(extra.size() + AV_INPUT_BUFFER_PADDING_SIZE));
      if (!codec->extradata)
        return false;
      std::memcpy(codec->extradata, extra.data(), extra.size());
      codec->extradata_size = int(extra.size());
    }
    if (ff->avcodec_open2(codec, c, nullptr) < 0) {
      ff->avcodec_free_context(&codec);
      return false;
    }
    packet = ff->av_packet_alloc();
    frame = ff->av_frame_alloc();
    return packet && frame;
  }

  // One packet may yield no frame or several, so this reads until the decoder wants more input, is
  // at its end or reports an error.
  void receiveAll(std::vector<float> &out) {
    while (ff->avcodec_receive_frame(codec, frame) == 0) {
      converter.convert(frame, out);
      ff->av_frame_unref(frame);
    }
  }

  bool decodePacket(const uint8_t *data, size_t size, std::vector<float> &out) {
    // An empty packet would tell the decoder that the stream has ended.
    if (size == 0)
      return true;
    if (ff->av_new_packet(packet, int(size)) < 0)
      return false;
    std::memcpy(packet->data, data, size);
    int ret = ff->avcodec_send_packet(codec, packet);
    // The decoder takes no input while its output is full: empty it, then send the same packet
    // again.
    if (ret == AVERROR(EAGAIN)) {
      receiveAll(out);
      ret = ff->avcodec_send_packet(codec, packet);
    }
    ff->av_packet_unref(packet);
    receiveAll(out);
    return ret >= 0;
  }

  // Only whole frames are used: 10 bytes of 16-bit stereo make 2 frames of 4 bytes, and the last 2
  // bytes are dropped. The division relies on make having refused zero channels and unsupported
  // bit depths.
  void decodePCM(const uint8_t *data, size_t size, std::vector<float> &out) {
    uint32_t channels = format.channelsPerFrame;
    uint32_t bytesPerSample = format.bitsPerChannel / 8;
    size_t frameBytes = size_t(channels) * bytesPerSample;
    int frames = int(size / frameBytes);
    if (frames <= 0)
      return;
    const uint8_t *src = data;
    bool big = format.formatFlags & AudioFormatFlag::isBigEndian;
    bool nativeBig = std::endian::native == std::endian::big;
    bool isSigned = format.formatFlags & AudioFormatFlag::isSignedInteger;
    size_t samples = size_t(frames) * channels;
    if (bytesPerSample == 3 || (bytesPerSample > 1 && big != nativeBig) ||
        (bytesPerSample == 1 && isSigned)) {
      // Rewrite into a layout the resampler takes: native order, 24-bit widened to 32.
      size_t outBytes = bytesPerSample == 3 ? 4 : bytesPerSample;
      swapped.resize(samples * outBytes);
      for (size_t i = 0; i < samples; ++i) {
        const uint8_t *s = data + i * bytesPerSample;
        uint8_t tmp[8] = {0};
        if (big != nativeBig) {
          for (uint32_t b = 0; b < bytesPerSample; ++b)
            tmp[b] = s[bytesPerSample - 1 - b];
        } else {
          std::memcpy(tmp, s, bytesPerSample);
        }
        // The sample 0x123456 becomes 0x12345600, so full scale stays full scale in the 32-bit
        // format.
        if (bytesPerSample == 3) {
          // tmp holds a native little-endian 24-bit value; widen to the top of 32 bits.
          uint32_t v = (uint32_t(tmp[0]) << 8) | (uint32_t(tmp[1]) << 16) | (uint32_t(tmp[2]) << 24);
          std::memcpy(&swapped[i * 4], &v, 4);
        } else if (bytesPerSample == 1) {
          // FFmpeg's 8-bit format is unsigned with silence at 128; flipping the top bit maps -128
          // to 0 and 0 to 128.
          swapped[i] = uint8_t(tmp[0] ^ 0x80);
        } else {
          std::memcpy(&swapped[i * outBytes], tmp, outBytes);
        }
      }
      src = swapped.data();
    }
    AVFrame *f = ff->av_frame_alloc();
    if (!f)
      return;
    f->nb_samples = frames;
    f->format = pcmFormat;
    f->sample_rate = int(format.sampleRate);
    ff->av_channel_layout_default(&f->ch_layout, int(channels));
    // The frame only borrows the samples, from the caller or from swapped, so the pointer is taken
    // out again before the frame is freed.
    f->data[0] = const_cast<uint8_t *>(src);
    f->extended_data = f->data;
    converter.convert(f, out);
    f->data[0] = nullptr;
    ff->av_channel_layout_uninit(&f->ch_layout);
    ff->av_frame_free(&f);
  }
};

AudioPacketDecoder::AudioPacketDecoder() : d_(std::make_unique<Impl>()) {}
AudioPacketDecoder::~AudioPacketDecoder() = default;

std::unique_ptr<AudioPacketDecoder> AudioPacketDecoder::make(const AudioFormat &format, AudioStatus *status) {
  auto fail = [&]() -> std::unique_ptr<AudioPacketDecoder> {
    if (status)
      *status = AudioStatus::unsupportedFormat;
    return nullptr;
  };
  // Written as a negated range so that NaN is refused too.
  if (!(format.sampleRate >= 1000 && format.sampleRate <= 384000))
    return fail();
  const FFmpegFunctions *ff = FFmpegLibraries::functions();
  if (!ff)
    return fail();
  FrameConverter::quietLibraryLog(*ff);
  std::unique_ptr<AudioPacketDecoder> dec(new AudioPacketDecoder());
  Impl &d = *dec->d_;
  d.ff = ff;
  d.format = format;
  if (format.isPCM()) {
    uint32_t ch = format.channelsPerFrame, bits = format.bitsPerChannel;
    if (ch < 1 || ch > 8)
      return fail();
    // decodePCM fills a single plane, so channels have to be interleaved.
    if (format.formatFlags & AudioFormatFlag::isNonInterleaved)
      return fail();
    // Zero means the size was not stated. Otherwise samples must be tightly packed: 24-bit stereo
    // needs 6 bytes a frame, and 8 is refused.
    if (format.bytesPerFrame != 0 && format.bytesPerFrame != ch * bits / 8)
      return fail();
    bool isFloat = format.formatFlags & AudioFormatFlag::isFloat;
    if (isFloat && bits == 32)
      d.pcmFormat = AV_SAMPLE_FMT_FLT;
    else if (isFloat && bits == 64)
      d.pcmFormat = AV_SAMPLE_FMT_DBL;
    else if (!isFloat && bits == 8)
      d.pcmFormat = AV_SAMPLE_FMT_U8;
    else if (!isFloat && bits == 16)
      d.pcmFormat = AV_SAMPLE_FMT_S16;
    else if (!isFloat && (bits == 24 || bits == 32))
      d.pcmFormat = AV_SAMPLE_FMT_S32;
    else
      return fail();
    // FFmpeg has no unsigned sample format wider than 8 bits.
    if (!isFloat && bits > 8 && !(format.formatFlags & AudioFormatFlag::isSignedInteger))
      return fail();
  } else {
    d.codecId = codecFor(format.formatID);
    // A build of the library may lack this decoder, so it is looked up now rather than failing at
    // the first decode.
    if (d.codecId == AV_CODEC_ID_NONE || !ff->avcodec_find_decoder(d.codecId))
      return fail();
  }
  if (status)
    *status = AudioStatus::ok;
  return dec;
}

// The cookie is read only while the codec is being opened, so a change after that has no effect on
// the open codec.
void AudioPacketDecoder::setMagicCookie(const uint8_t *data, size_t size) {
  d_->cookie.assign(data, data + size);
}

// Packets are found by the descriptions, else by the format's constant packet size, else by the
// codec's parser. Failures are counted in errors_ and do not stop the packets after them.
void AudioPacketDecoder::decode(const uint8_t *data, size_t size, const AudioPacketDescription *descriptions,
                                uint32_t count, std::vector<float> &out) {
  Impl &d = *d_;
  if (!data || size == 0)
    return;
  if (d.format.isPCM()) {
    d.decodePCM(data, size, out);
    return;
  }
  if (!d.codec) {
    const uint8_t *first = data;
    size_t firstSize = size;
    // If the first description does not fit the buffer, the whole buffer stands in for the first
    // packet.
    if (descriptions && count > 0 && descriptions[0].startOffset >= 0 &&
        uint64_t(descriptions[0].startOffset) + descriptions[0].dataByteSize <= size) {
      first = data + descriptions[0].startOffset;
      firstSize = descriptions[0].dataByteSize;
    }
    if (!d.openCodec(first, firstSize)) {
      ++errors_;
      // Clears whatever was opened, so the next call tries again from the start.
      d.close();
      return;
    }
  }
  if (descriptions && count > 0) {
    for (uint32_t i = 0; i < count; ++i) {
      const AudioPacketDescription &p = descriptions[i];
      // The sum is made in 64 bits so that it cannot wrap around before the comparison.
      if (p.startOffset < 0 || uint64_t(p.startOffset) + p.dataByteSize > size) {
        ++errors_;
        continue;
      }
      if (!d.decodePacket(data + p.startOffset, p.dataByteSize, out))
        ++errors_;
    }
    return;
  }
  if (d.format.bytesPerPacket > 0) {
    for (size_t at = 0; at + d.format.bytesPerPacket <= size; at += d.format.bytesPerPacket)
      if (!d.decodePacket(data + at, d.format.bytesPerPacket, out))
        ++errors_;
    return;
  }
  // No descriptions: let the codec's parser find the packets.
  if (!d.parser)
    d.parser = d.ff->av_parser_init(d.codecId);
  if (!d.parser) {
    if (!d.decodePacket(data, size, out))
      ++errors_;
    return;
  }
  // The parser keeps an incomplete packet between calls, so a packet may straddle two buffers. A
  // step may consume bytes without yielding a packet.
  while (size > 0) {
    uint8_t *pkt = nullptr;
    int pktSize = 0;
    int used = d.ff->av_parser_parse2(d.parser, d.codec, &pkt, &pktSize, data, int(size), AV_NOPTS_VALUE,
                                      AV_NOPTS_VALUE, 0);
    if (used < 0)
      break;
    data += used;
    size -= size_t(used);
    if (pktSize > 0 && !d.decodePacket(pkt, size_t(pktSize), out))
      ++errors_;
    // With nothing consumed and nothing produced, the loop would never end.
    if (used == 0 && pktSize == 0)
      break;
  }
}

// Empties the stages in the order the data flows: the parser's last packet, the decoder's delayed
// frames, then the converter's remainder. For PCM only the converter has anything to give.
void AudioPacketDecoder::flush(std::vector<float> &out) {
  Impl &d = *d_;
  if (d.codec) {
    if (d.parser) {
      uint8_t *pkt = nullptr;
      int pktSize = 0;
      d.ff->av_parser_parse2(d.parser, d.codec, &pkt, &pktSize, nullptr, 0, AV_NOPTS_VALUE, AV_NOPTS_VALUE,
                             0);
      if (pktSize > 0)
        d.decodePacket(pkt, size_t(pktSize), out);
      d.ff->av_parser_close(d.parser);
      d.parser = nullptr;
    }
    d.ff->avcodec_send_packet(d.codec, nullptr);
    d.receiveAll(out);
    // After the null packet the decoder accepts no more input until its buffers are flushed; this
    // lets decode go on with the same codec.
    d.ff->avcodec_flush_buffers(d.codec);
  }
  d.converter.drain(out);
  d.converter.reset();
}

// Drops what flush would have delivered, as for a jump in the stream. The codec stays open with
// its configuration, and the parser is made anew when next needed.
void AudioPacketDecoder::reset() {
  Impl &d = *d_;
  if (d.codec)
    d.ff->avcodec_flush_buffers(d.codec);
  if (d.parser) {
    d.ff->av_parser_close(d.parser);
    d.parser = nullptr;
  }
  d.converter.reset();
}
