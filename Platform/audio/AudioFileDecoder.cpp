/*
 * Turns a local audio file into interleaved stereo floats at one fixed rate, in pieces or as a
 * whole. open builds the FFmpeg chain of demuxer, decoder and converter, and an Impl owns it.
 * decodeMore pulls packets through that chain into the pending buffer; read copies frames out of
 * it, while decodeFile empties it after each step. seek clears the buffer and both end flags and
 * leaves a target time, by which the next decoded frame is trimmed.
 */
#include "Platform/audio/AudioFileDecoder.h"

#include "Platform/audio/FFmpegLibraries.h"
#include "Platform/audio/FrameConverter.h"
#include "Platform/audio/RegularFileIO.h"
#include "Platform/base/StringUtil.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

namespace {
// The trim after a seek and the size limit of decodeFile count frames at this rate, so pending has
// to hold such frames.
constexpr double kDecodeRate = 44100.0;

std::string avError(const FFmpegFunctions &ff, int code) {
  char buf[AV_ERROR_MAX_STRING_SIZE] = {0};
  ff.av_strerror(code, buf, sizeof buf);
  return buf;
}

} // namespace

struct AudioFileDecoder::Impl {
  // The file, opened once; freed after the format context that reads it (~Impl closes that).
  std::unique_ptr<RegularFileIO> input;
  const FFmpegFunctions *ff = nullptr; // null until the libraries are there: nothing to free
  AVFormatContext *fmt = nullptr;
  AVCodecContext *codec = nullptr;
  AVPacket *packet = nullptr;
  AVFrame *frame = nullptr;
  int stream = -1;
  FrameConverter converter;
  std::vector<float> pending; // converted frames not yet read
  size_t pendingPos = 0;      // in floats
  bool demuxDone = false;     // no more packets; the decoder has been told
  bool decoderDone = false;   // every frame has come out
  double seekTarget = -1;     // after a seek: drop frames before this time
  int64_t dropFrames = 0;

  // Also runs for a half-built decoder when open gives up early: FFmpeg's free functions accept
  // pointers that are still null.
  ~Impl() {
    if (!ff)
      return;
    ff->av_frame_free(&frame);
    ff->av_packet_free(&packet);
    ff->avcodec_free_context(&codec);
    if (fmt)
      ff->avformat_close_input(&fmt);
  }

  // In frames, while pendingPos counts floats: 10 floats held with pendingPos 4 leave 3 frames.
  size_t available() const { return (pending.size() - pendingPos) / 2; }

  void compact() {
    if (pendingPos > 0 && pendingPos * 2 >= pending.size()) {
      pending.erase(pending.begin(), pending.begin() + long(pendingPos));
      pendingPos = 0;
    }
  }

  // A seek normally lands at or before its target, so the surplus is cut here. With a target of
  // 10.0 s and a frame at 9.98 s, dropFrames becomes 882; if the frame converts to 576 frames, all
  // go and 306 remain to be dropped from later ones. A frame that starts after the target drops
  // nothing.
  void take(const AVFrame *f) {
    size_t before = pending.size();
    converter.convert(f, pending);
    if (seekTarget >= 0) {
      // The first frame after a seek may start before the target: drop up to it.
      if (f->pts != AV_NOPTS_VALUE) {
        AVStream *st = fmt->streams[stream];
        int64_t start = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
        double t = double(f->pts - start) * av_q2d(st->time_base);
        dropFrames = std::max<int64_t>(0, std::llround((seekTarget - t) * kDecodeRate));
      }
      seekTarget = -1;
    }
    if (dropFrames > 0) {
      size_t got = (pending.size() - before) / 2;
      size_t drop = size_t(std::min<int64_t>(dropFrames, int64_t(got)));
      pending.erase(pending.begin() + long(before), pending.begin() + long(before + 2 * drop));
      dropFrames -= int64_t(drop);
    }
  }

  // Decodes until some frames came out or the stream ended. False at the end.
  bool decodeMore() {
    while (!decoderDone) {
      int ret = ff->avcodec_receive_frame(codec, frame);
      if (ret == 0) {
        take(frame);
        ff->av_frame_unref(frame);
        if (available() > 0)
          return true;
        continue;
      }
      if (ret == AVERROR_EOF) {
        converter.drain(pending);
        decoderDone = true;
        return available() > 0;
      }
      if (ret != AVERROR(EAGAIN)) {
        decoderDone = true; // a broken stream ends here
        return available() > 0;
      }
      // Without this, a decoder that still asks for input after the end was signalled would keep
      // the loop running for ever.
      if (demuxDone) {
        decoderDone = true;
        return available() > 0;
      }
      ret = ff->av_read_frame(fmt, packet);
      if (ret < 0) {
        demuxDone = true;
        // A null packet starts draining, so the frames the decoder holds back still come out
        // before AVERROR_EOF.
        ff->avcodec_send_packet(codec, nullptr);
        continue;
      }
      if (packet->stream_index == stream)
        ff->avcodec_send_packet(codec, packet); // bad packets are skipped
      ff->av_packet_unref(packet);
    }
    return available() > 0;
  }
};

AudioFileDecoder::AudioFileDecoder() : d_(std::make_unique<Impl>()) {}
AudioFileDecoder::~AudioFileDecoder() = default;

std::string AudioFileDecoder::pathFromURL(const std::string &url) {
  std::string rest;
  if (url.rfind("file://", 0) == 0) {
    rest = url.substr(7);
    if (rest.rfind("localhost/", 0) == 0)
      rest = rest.substr(9);
    return strPercentUnescape(rest);
  }
  if (url.find("://") != std::string::npos)
    return "";
  return url;
}

std::unique_ptr<AudioFileDecoder> AudioFileDecoder::open(const std::string &url, std::string *error) {
  auto fail = [&](const std::string &why) -> std::unique_ptr<AudioFileDecoder> {
    if (error)
      *error = why;
    return nullptr;
  };
  std::string path = pathFromURL(url);
  if (path.empty())
    return fail("not a file URL: " + url);
  std::string why;
  std::unique_ptr<RegularFileIO> input = RegularFileIO::open(path, &why);
  if (!input)
    return fail(why);
  const FFmpegFunctions *ff = FFmpegLibraries::functions();
  if (!ff)
    return fail("cannot open " + path + ": the audio libraries are missing");
  FrameConverter::quietLibraryLog(*ff);
  std::unique_ptr<AudioFileDecoder> dec(new AudioFileDecoder());
  Impl &d = *dec->d_;
  d.input = std::move(input);
  // Set before the first allocation, because ~Impl frees nothing while ff is null.
  d.ff = ff;
  // Read from the file opened and checked above, never from the name again; the name only
  // helps FFmpeg guess the format.
  d.fmt = ff->avformat_alloc_context();
  AVDictionary *options = nullptr;
  if (!d.fmt || !d.input->confine(d.fmt, &options)) {
    ff->av_dict_free(&options);
    return fail("out of memory");
  }
  // On failure this frees the context and nulls d.fmt, so ~Impl does not close it again. Options
  // it did not use stay in the dictionary, which is therefore freed on both outcomes.
  int ret = ff->avformat_open_input(&d.fmt, path.c_str(), nullptr, &options);
  ff->av_dict_free(&options);
  if (ret < 0)
    return fail("cannot open " + path + ": " + avError(*ff, ret));
  ret = ff->avformat_find_stream_info(d.fmt, nullptr);
  if (ret < 0)
    return fail("cannot read " + path + ": " + avError(*ff, ret));
  const AVCodec *codec = nullptr;
  d.stream = ff->av_find_best_stream(d.fmt, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
  if (d.stream < 0 || !codec)
    return fail("no audio in " + path);
  d.codec = ff->avcodec_alloc_context3(codec);
  if (!d.codec)
    return fail("out of memory");
  ff->avcodec_parameters_to_context(d.codec, d.fmt->streams[d.stream]->codecpar);
  d.codec->pkt_timebase = d.fmt->streams[d.stream]->time_base;
  ret = ff->avcodec_open2(d.codec, codec, nullptr);
  if (ret < 0)
    return fail("cannot decode " + path + ": " + avError(*ff, ret));
  d.packet = ff->av_packet_alloc();
  d.frame = ff->av_frame_alloc();
  if (!d.packet || !d.frame)
    return fail("out of memory");
  return dec;
}

std::shared_ptr<const std::vector<float>>
AudioFileDecoder::decodeFile(const std::string &path, double maxSeconds, std::string *error) {
  auto dec = open(path, error);
  if (!dec)
    return nullptr;
  // An unknown length is 0 and passes, so the loop below checks the decoded size as well.
  if (dec->duration() > maxSeconds) {
    if (error)
      *error = "longer than " + std::to_string(maxSeconds) + " s";
    return nullptr;
  }
  auto out = std::make_shared<std::vector<float>>();
  Impl &d = *dec->d_;
  // In floats, with one second of slack for files that decode a little longer than they announce:
  // 30 s gives 31 * 44100 * 2 = 2734200.
  size_t limit = size_t((maxSeconds + 1) * kDecodeRate) * 2;
  while (d.decodeMore()) {
    out->insert(out->end(), d.pending.begin() + long(d.pendingPos), d.pending.end());
    d.pending.clear();
    d.pendingPos = 0;
    if (out->size() > limit) {
      if (error)
        *error = "longer than " + std::to_string(maxSeconds) + " s";
      return nullptr;
    }
  }
  return out;
}

// The stream's own length comes first, in its time base: 441000 units of 1/44100 are 10 s. The
// container's length, in AV_TIME_BASE units, is the fallback.
double AudioFileDecoder::duration() const {
  AVStream *st = d_->fmt->streams[d_->stream];
  if (st->duration != AV_NOPTS_VALUE && st->duration > 0)
    return double(st->duration) * av_q2d(st->time_base);
  if (d_->fmt->duration != AV_NOPTS_VALUE && d_->fmt->duration > 0)
    return double(d_->fmt->duration) / AV_TIME_BASE;
  return 0;
}

// One decode step may give more frames than are wanted; the surplus waits in pending for the next
// call.
size_t AudioFileDecoder::read(float *out, size_t frames) {
  size_t done = 0;
  while (done < frames) {
    if (d_->available() == 0) {
      d_->compact();
      if (d_->pendingPos == d_->pending.size()) {
        d_->pending.clear();
        d_->pendingPos = 0;
      }
      if (!d_->decodeMore())
        break;
    }
    size_t k = std::min(frames - done, d_->available());
    std::memcpy(out + 2 * done, d_->pending.data() + d_->pendingPos, k * 2 * sizeof(float));
    d_->pendingPos += 2 * k;
    done += k;
  }
  return done;
}

bool AudioFileDecoder::seek(double seconds) {
  Impl &d = *d_;
  seconds = std::max(0.0, seconds);
  AVStream *st = d.fmt->streams[d.stream];
  int64_t start = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
  // Stream timestamps need not begin at 0, so the start is added: 2.5 s at 1/44100 is start +
  // 110250.
  int64_t ts = start + int64_t(seconds / av_q2d(st->time_base));
  int ret = d.ff->av_seek_frame(d.fmt, d.stream, ts, AVSEEK_FLAG_BACKWARD);
  // Stream -1 takes the time in AV_TIME_BASE units instead. If this fails too, pending and the
  // flags stay as they were.
  if (ret < 0)
    ret = d.ff->av_seek_frame(d.fmt, -1, int64_t(seconds * AV_TIME_BASE), AVSEEK_FLAG_BACKWARD);
  if (ret < 0)
    return false;
  // Drops the decoder's old frames and ends its draining state, so reading works again after the
  // end was reached.
  d.ff->avcodec_flush_buffers(d.codec);
  d.converter.reset();
  d.pending.clear();
  d.pendingPos = 0;
  d.demuxDone = false;
  d.decoderDone = false;
  d.seekTarget = seconds;
  d.dropFrames = 0;
  return true;
}
