/*
 * Wraps FFmpeg's C calls for encoding one audio stream into a file, turning error codes into
 * exceptions. Data runs from the caller's samples in frame through the encoder into packet, and
 * from there to the muxer. open() must come first, then any number of send() calls, then finish()
 * once; the destructor also cleans up after an exception partway.
 */
#include "Encode.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
}

#include <fstream>
#include <iterator>
#include <stdexcept>

std::string averr(int code) {
  char buf[AV_ERROR_MAX_STRING_SIZE] = {0};
  av_strerror(code, buf, sizeof buf);
  return buf;
}

void checkAv(int rc, const std::string &what) {
  if (rc < 0)
    throw std::runtime_error("encoding " + what + ": " + averr(rc));
}

Bytes readAll(const std::filesystem::path &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    throw std::runtime_error("cannot read " + path.string());
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

AudioEncoder::~AudioEncoder() {
  av_packet_free(&packet);
  av_frame_free(&frame);
  if (format) {
    // Still set only if finish() did not get as far as closing the file; avio_closep nulls the
    // pointer, so the file is not closed twice.
    if (format->pb)
      avio_closep(&format->pb);
    avformat_free_context(format);
  }
  avcodec_free_context(&codec);
}

void AudioEncoder::open(const AVCodec *encoder, const char *muxer, const std::filesystem::path &file,
                        AVSampleFormat sampleFormat, int rate, int64_t bitRate, const char *comment) {
  checkAv(avformat_alloc_output_context2(&format, nullptr, muxer, file.c_str()), what_);
  codec = avcodec_alloc_context3(encoder);
  if (!codec)
    throw std::runtime_error("encoding " + what_ + ": out of memory");
  codec->sample_fmt = sampleFormat;
  codec->sample_rate = rate;
  av_channel_layout_default(&codec->ch_layout, 1);
  codec->bit_rate = bitRate;
  codec->time_base = AVRational{1, rate};
  codec->flags |= AV_CODEC_FLAG_BITEXACT;
  // Some containers keep the codec's setup data in their header instead of in the packets. The
  // encoder must know this before avcodec_open2.
  if (format->oformat->flags & AVFMT_GLOBALHEADER)
    codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  checkAv(avcodec_open2(codec, encoder, nullptr), what_);

  stream = avformat_new_stream(format, nullptr);
  if (!stream)
    throw std::runtime_error("encoding " + what_ + ": cannot add a stream");
  checkAv(avcodec_parameters_from_context(stream->codecpar, codec), what_);
  // Only a hint: avformat_write_header may replace it with a time base of the muxer's choosing.
  stream->time_base = codec->time_base;
  format->flags |= AVFMT_FLAG_BITEXACT;
  if (comment)
    av_dict_set(&format->metadata, "comment", comment, 0);
  checkAv(avio_open(&format->pb, file.c_str(), AVIO_FLAG_WRITE), what_);
  checkAv(avformat_write_header(format, nullptr), what_);

  frame = av_frame_alloc();
  packet = av_packet_alloc();
  if (!frame || !packet)
    throw std::runtime_error("encoding " + what_ + ": out of memory");
}

void AudioEncoder::drainPackets() {
  for (;;) {
    int rc = avcodec_receive_packet(codec, packet);
    // EAGAIN means the encoder wants another frame first, EOF that it is fully flushed; neither is
    // a failure.
    if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
      return;
    checkAv(rc, what_);
    // Packets count in 1/rate ticks. At 44100 Hz, with a stream base of 1/1000, timestamp 44100
    // becomes 1000.
    av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
    packet->stream_index = stream->index;
    checkAv(av_interleaved_write_frame(format, packet), what_);
  }
}

void AudioEncoder::send() {
  checkAv(avcodec_send_frame(codec, frame), what_);
  drainPackets();
}

void AudioEncoder::finish() {
  // A null frame puts the encoder into draining mode, releasing the packets it held back; no frame
  // can be sent afterwards.
  checkAv(avcodec_send_frame(codec, nullptr), what_);
  drainPackets();
  checkAv(av_write_trailer(format), what_);
  avio_closep(&format->pb);
}
