#include "Platform/audio/RegularFileIO.h"

#include "Platform/audio/FFmpegLibraries.h"
#include "Platform/base/FileManager.h"
#include "Platform/base/Sandbox.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr int kBufferBytes = 65536;

// A format context's own opens (a play list's entries, a movie's references, a segment list):
// refused, as everything it may read is the one file already open.
int refuseOpen(AVFormatContext *, AVIOContext **, const char *, int, AVDictionary **) {
  return AVERROR(EPERM);
}
} // namespace

std::unique_ptr<RegularFileIO> RegularFileIO::open(const std::string &path, std::string *error) {
  int fd = FileManager::openRegularFile(path, Sandbox::linksAt(path), error);
  if (fd < 0)
    return nullptr;
  return std::unique_ptr<RegularFileIO>(new RegularFileIO(fd));
}

RegularFileIO::~RegularFileIO() {
  freeContext();
  ::close(fd_);
}

void RegularFileIO::freeContext() {
  if (!context_)
    return;
  ff_->av_freep(&context_->buffer);
  ff_->avio_context_free(&context_);
}

AVIOContext *RegularFileIO::rewound(Stop stop) {
  freeContext();
  position_ = 0;
  stop_ = stop;
  if (!ff_ && !(ff_ = FFmpegLibraries::functions()))
    return nullptr;
  auto *buffer = static_cast<unsigned char *>(ff_->av_malloc(kBufferBytes));
  if (!buffer)
    return nullptr;
  context_ = ff_->avio_alloc_context(buffer, kBufferBytes, 0, this, &RegularFileIO::readPacket, nullptr,
                                     &RegularFileIO::seekTo);
  if (!context_)
    ff_->av_free(buffer);
  return context_;
}

bool RegularFileIO::confine(AVFormatContext *fmt, AVDictionary **options) {
  return confine(fmt, options, Stop{});
}

const char *RegularFileIO::playedFormats() {
  // MP3, MPEG-4 and QuickTime (m4a, m4b), ADTS AAC, FLAC, Ogg (Vorbis, Opus), WAV, AIFF, CAF,
  // Windows Media, AC-3, Matroska.
  return "mp3,mov,aac,flac,ogg,wav,aiff,caf,asf,ac3,eac3,matroska";
}

bool RegularFileIO::confine(AVFormatContext *fmt, AVDictionary **options, Stop stop) {
  AVIOContext *io = rewound(stop);
  if (!io)
    return false;
  fmt->pb = io;
  fmt->flags |= AVFMT_FLAG_CUSTOM_IO;
  fmt->io_open = &refuseOpen;
  ff_->av_dict_set(options, "format_whitelist", playedFormats(), 0);
  // No protocol at all: a context a demuxer makes of its own (which does not inherit io_open)
  // may open nothing either.
  ff_->av_dict_set(options, "protocol_whitelist", "none", 0);
  return true;
}

int RegularFileIO::readPacket(void *opaque, uint8_t *buf, int size) {
  auto *in = static_cast<RegularFileIO *>(opaque);
  if (in->stop_.asked && in->stop_.asked(in->stop_.opaque))
    return AVERROR_EXIT;
  for (;;) {
    ssize_t n = ::pread(in->fd_, buf, size_t(size), off_t(in->position_));
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      return AVERROR(errno);
    if (n == 0)
      return AVERROR_EOF;
    in->position_ += n;
    return int(n);
  }
}

int64_t RegularFileIO::seekTo(void *opaque, int64_t offset, int whence) {
  auto *in = static_cast<RegularFileIO *>(opaque);
  struct stat st;
  if ((whence & AVSEEK_SIZE) || (whence & ~AVSEEK_FORCE) == SEEK_END) {
    if (::fstat(in->fd_, &st) != 0)
      return AVERROR(errno);
    if (whence & AVSEEK_SIZE)
      return int64_t(st.st_size);
  }
  int64_t to;
  switch (whence & ~AVSEEK_FORCE) {
  case SEEK_SET:
    to = offset;
    break;
  case SEEK_CUR:
    to = in->position_ + offset;
    break;
  case SEEK_END:
    to = int64_t(st.st_size) + offset;
    break;
  default:
    return AVERROR(EINVAL);
  }
  if (to < 0)
    return AVERROR(EINVAL);
  in->position_ = to;
  return to;
}
