// MPEG audio and ADTS frames through FFmpeg's parser: the first frame fixes the format (for
// AAC after a few packets are decoded to learn of HE-AAC), and each frame of the stream's own
// kind becomes a packet.
#include "Platform/audio/AudioFileStreamImpl.h"

#include <algorithm>
#include <cstring>

using namespace audio_stream;

namespace {

constexpr int kProbePackets = 4; // AAC packets decoded to learn about SBR and PS

} // namespace

void AudioFileStream::Impl::closeParser() {
  if (!ff)
    return;
  if (parser)
    ff->av_parser_close(parser);
  parser = nullptr;
  ff->avcodec_free_context(&ctx);
}

bool AudioFileStream::Impl::openParser() {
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

void AudioFileStream::Impl::describeMPEG(const uint8_t *p, size_t n) {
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

bool AudioFileStream::Impl::probeAAC(const ADTSHeader &h, int &outRate, int &outChannels) {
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

void AudioFileStream::Impl::addADTSPacket(const std::vector<uint8_t> &frame) {
  ADTSHeader h;
  if (frame.size() >= 7 && parseADTSHeader(frame.data(), h) && h.rawBlocks == 1 &&
      size_t(h.headerBytes) < frame.size())
    addPacket(frame.data() + h.headerBytes, frame.size() - size_t(h.headerBytes));
  else
    addPacket(frame.data(), frame.size());
}

void AudioFileStream::Impl::onADTSFrame(const uint8_t *p, size_t n) {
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

void AudioFileStream::Impl::feedParser(const uint8_t *bytes, size_t n) {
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

void AudioFileStream::Impl::onFrame(const uint8_t *p, size_t n) {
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
