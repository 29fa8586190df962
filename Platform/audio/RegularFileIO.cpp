#include "Platform/audio/RegularFileIO.h"

#include "Platform/audio/FFmpegLibraries.h"
#include "Platform/base/FileManager.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr int kBufferBytes = 65536;
}

std::unique_ptr<RegularFileIO> RegularFileIO::open(const std::string &path, std::string *error) {
  int fd = FileManager::openRegularFile(path, FileManager::Links::follow, error);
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

AVIOContext *RegularFileIO::rewound() { return rewound(Stop{}); }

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
