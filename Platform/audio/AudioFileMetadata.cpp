#include "Platform/audio/AudioFileMetadata.h"

#include "Platform/audio/AudioFileDecoder.h"
#include "Platform/audio/FFmpegLibraries.h"
#include "Platform/audio/FrameConverter.h"
#include "Platform/audio/RegularFileIO.h"
#include "Platform/base/StringUtil.h"

#include <sys/stat.h>

#include <chrono>

namespace {

// A tag's text as shown: valid UTF-8, at most kTagBytes (a title is a line, not a document).
std::string shownTag(std::string_view value) {
  if (value.size() > AudioFileMetadata::kTagBytes) {
    size_t cut = AudioFileMetadata::kTagBytes;
    while (cut > 0 && (static_cast<unsigned char>(value[cut]) & 0xC0) == 0x80)
      --cut;
    value = value.substr(0, cut);
  }
  return strToValidUTF8(value);
}

// A tag of the file, or of its streams (Ogg and Opus keep their tags on the stream).
std::string tag(const FFmpegFunctions &ff, const AVFormatContext *fmt, const char *key) {
  if (const AVDictionaryEntry *e = ff.av_dict_get(fmt->metadata, key, nullptr, 0); e && e->value && *e->value)
    return shownTag(e->value);
  for (unsigned i = 0; i < fmt->nb_streams; ++i)
    if (const AVDictionaryEntry *e = ff.av_dict_get(fmt->streams[i]->metadata, key, nullptr, 0);
        e && e->value && *e->value)
      return shownTag(e->value);
  return "";
}

// How long one file may take to tell what it holds.
constexpr std::chrono::seconds kReadTime{2};

struct Deadline {
  std::chrono::steady_clock::time_point at;
  static int passed(void *self) {
    return std::chrono::steady_clock::now() > static_cast<Deadline *>(self)->at ? 1 : 0;
  }
};

struct Input {
  explicit Input(const FFmpegFunctions &functions) : ff(functions) {}
  const FFmpegFunctions &ff;
  std::unique_ptr<RegularFileIO> file; // outlives the format context reading it
  AVFormatContext *fmt = nullptr;
  ~Input() {
    if (fmt)
      ff.avformat_close_input(&fmt);
  }
};

// The demuxer a file's extension names, or null.
const AVInputFormat *demuxerForExtension(const FFmpegFunctions &ff, const std::string &path) {
  static const std::pair<const char *, const char *> kinds[] = {
      {"mp3", "mp3"}, {"m4a", "mov"}, {"m4b", "mov"},  {"mp4", "mov"},      {"aac", "aac"},  {"flac", "flac"},
      {"ogg", "ogg"}, {"oga", "ogg"}, {"opus", "ogg"}, {"wav", "wav"},      {"aif", "aiff"}, {"aiff", "aiff"},
      {"wma", "asf"}, {"caf", "caf"}, {"ac3", "ac3"},  {"mka", "matroska"},
  };
  size_t dot = path.rfind('.');
  if (dot == std::string::npos || path.find('/', dot) != std::string::npos)
    return nullptr;
  std::string extension = strLower(path.substr(dot + 1));
  for (const auto &[ext, demuxer] : kinds)
    if (extension == ext)
      return ff.av_find_input_format(demuxer);
  return nullptr;
}

// The audio stream whose codec and length the header gave, or -1.
int audioStreamWithLength(const AVFormatContext *fmt) {
  for (unsigned i = 0; i < fmt->nb_streams; ++i) {
    const AVStream *st = fmt->streams[i];
    if (st->codecpar->codec_type == AVMEDIA_TYPE_AUDIO && st->codecpar->codec_id != AV_CODEC_ID_NONE &&
        !(st->disposition & AV_DISPOSITION_ATTACHED_PIC) && st->duration != AV_NOPTS_VALUE &&
        st->duration > 0)
      return int(i);
  }
  return -1;
}

} // namespace

std::optional<AudioFileMetadata> AudioFileMetadata::read(const std::string &pathOrURL, bool withArtwork) {
  std::string path =
      pathOrURL.rfind("file://", 0) == 0 ? AudioFileDecoder::pathFromURL(pathOrURL) : pathOrURL;
  if (path.empty())
    return std::nullopt;
  // Only regular files (a pipe or a device would hold the reader in open() or read()), opened
  // once and read as opened.
  const FFmpegFunctions *ff = FFmpegLibraries::functions();
  if (!ff)
    return std::nullopt;
  Input in(*ff);
  in.file = RegularFileIO::open(path);
  if (!in.file)
    return std::nullopt;
  FrameConverter::quietLibraryLog(*ff);
  // A look at the header, not the whole file: a few megabytes and a few seconds at most, however
  // large or strange the file is.
  Deadline deadline{std::chrono::steady_clock::now() + kReadTime};
  int audio = -1;
  // The demuxer the file's extension names, with a small probe, first (most files are what their
  // name says); every format with the large probe when that finds no playable audio.
  auto open = [&](const AVInputFormat *format, const char *probeSize) {
    if (in.fmt)
      ff->avformat_close_input(&in.fmt);
    in.fmt = ff->avformat_alloc_context();
    AVDictionary *options = nullptr;
    if (!in.fmt || !in.file->confine(in.fmt, &options, {&Deadline::passed, &deadline})) {
      ff->av_dict_free(&options);
      return false;
    }
    in.fmt->interrupt_callback = {&Deadline::passed, &deadline};
    ff->av_dict_set(&options, "probesize", probeSize, 0);
    ff->av_dict_set(&options, "formatprobesize", probeSize, 0);
    ff->av_dict_set(&options, "analyzeduration", "5000000", 0);
    // The name only helps FFmpeg guess the format; the bytes come from the file opened above.
    int opened = ff->avformat_open_input(&in.fmt, path.c_str(), format, &options);
    ff->av_dict_free(&options);
    if (opened < 0)
      return false; // the context is freed on failure
    // Most containers announce their length in the header, and an MP3 file its audio stream's
    // (its Xing or Info frame); the others need a look at the packets, which costs more than all
    // the rest of the read.
    bool fileLength = in.fmt->duration != AV_NOPTS_VALUE && in.fmt->duration > 0 && in.fmt->nb_streams > 0;
    audio = fileLength ? -1 : audioStreamWithLength(in.fmt);
    if (audio < 0) {
      if (!fileLength && ff->avformat_find_stream_info(in.fmt, nullptr) < 0)
        return false;
      audio = ff->av_find_best_stream(in.fmt, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    }
    return audio >= 0 && ff->avcodec_find_decoder(in.fmt->streams[audio]->codecpar->codec_id);
  };
  const AVInputFormat *named = demuxerForExtension(*ff, path);
  if (!(named && open(named, "65536")) && !open(nullptr, "2000000"))
    return std::nullopt;

  AudioFileMetadata m;
  m.title = tag(*ff, in.fmt, "title");
  m.artist = tag(*ff, in.fmt, "artist");
  if (m.artist.empty())
    m.artist = tag(*ff, in.fmt, "album_artist");
  m.albumTitle = tag(*ff, in.fmt, "album");
  if (in.fmt->duration != AV_NOPTS_VALUE && in.fmt->duration > 0) {
    m.duration = double(in.fmt->duration) / AV_TIME_BASE;
  } else {
    const AVStream *st = in.fmt->streams[audio];
    if (st->duration != AV_NOPTS_VALUE && st->duration > 0)
      m.duration = double(st->duration) * av_q2d(st->time_base);
  }
  if (withArtwork) {
    for (unsigned i = 0; i < in.fmt->nb_streams; ++i) {
      const AVStream *st = in.fmt->streams[i];
      if ((st->disposition & AV_DISPOSITION_ATTACHED_PIC) && st->attached_pic.size > 0) {
        m.artwork.assign(st->attached_pic.data, st->attached_pic.data + st->attached_pic.size);
        break;
      }
    }
  }
  return m;
}
