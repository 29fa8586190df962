// FFmpeg's input (a custom AVIOContext) over one regular audio file opened once: the name is
// opened without waiting, checked on the open file (a regular file, nothing else), and every read
// and seek after that is on that same file, so a file swapped between the check and the read is
// never the one decoded. FFmpeg reads nothing else: a format context given this input opens no
// file or address of its own (a play list, a reference to another file, a segment), and takes
// only the formats the program plays.
#pragma once

#include <memory>
#include <string>

struct AVDictionary;
struct AVFormatContext;
struct AVIOContext;
struct FFmpegFunctions;

class RegularFileIO {
public:
  // Null (and *error) when path is not a regular file that can be read. A file of the home is
  // read as the home's files are, no link followed; elsewhere a link is followed (a sound the
  // user picked, a song of a music library may be one).
  static std::unique_ptr<RegularFileIO> open(const std::string &path, std::string *error = nullptr);
  ~RegularFileIO();
  RegularFileIO(const RegularFileIO &) = delete;
  RegularFileIO &operator=(const RegularFileIO &) = delete;

  // A fresh input from the start of the file for one avformat_open_input (set it as the format
  // context's pb with AVFMT_FLAG_CUSTOM_IO); the one handed before is freed, so close the format
  // context that used it first. With a stop (the format context's interrupt callback), a read
  // asked after the stop says so ends the input. Null when out of memory, or without FFmpeg's
  // libraries.
  struct Stop {
    int (*asked)(void *) = nullptr;
    void *opaque = nullptr;
  };
  AVIOContext *rewound(Stop stop);
  // Makes fmt (fresh from avformat_alloc_context) read this file from its start and nothing else:
  // its input is rewound(stop), every open of its own (io_open) is refused, and *options get the
  // format and protocol lists for the avformat_open_input that follows. False when out of memory.
  bool confine(AVFormatContext *fmt, AVDictionary **options, Stop stop);
  bool confine(AVFormatContext *fmt, AVDictionary **options);
  // The demuxers a file the program plays may be read with (FFmpeg's names, comma-separated).
  static const char *playedFormats();

private:
  explicit RegularFileIO(int fd) : fd_(fd) {}
  void freeContext();
  static int readPacket(void *opaque, uint8_t *buf, int size);
  static int64_t seekTo(void *opaque, int64_t offset, int whence);

  int fd_ = -1;
  int64_t position_ = 0;
  Stop stop_;
  const FFmpegFunctions *ff_ = nullptr; // set with the first context
  AVIOContext *context_ = nullptr;
};
