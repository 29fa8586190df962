// FFmpeg's libraries are opened on first use, once; a process that cannot open them says so once
// and fails every open as for a file it cannot read. Each check runs in a process of its own (the
// test program started again for it), since the libraries a process has opened stay open.
#include "Platform/audio/FFmpegLibraries.h"
#include "AudioTestKit.h"
#include "Platform/audio/AudioFileDecoder.h"
#include "Platform/audio/AudioFileMetadata.h"
#include "Platform/audio/AudioPacketDecoder.h"
#include "Platform/base/Log.h"
#include "Platform/base/StringUtil.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <unistd.h>

namespace {

// The private folders the test program's start made for this process; the child's own go when it
// ends, as nothing else takes them down.
std::filesystem::path privateFolders() { return std::filesystem::path(std::getenv("HOME")).parent_path(); }

[[noreturn]] void endChild(bool passed) {
  std::error_code ec;
  std::filesystem::remove_all(privateFolders(), ec);
  std::fflush(stderr);
  ::_exit(passed ? 0 : 1);
}

bool mapped(const std::string &library) {
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);)
    if (strContains(line, "/" + library))
      return true;
  return false;
}

std::string toneFile() {
  std::string path = (privateFolders() / "tone.wav").string();
  audiotest::writeWav(path, 440, 0.5);
  return path;
}

// The first decode of a process that has not used audio: the libraries are mapped at it, not at
// the start. Runs in the child.
[[noreturn]] void decodeFirstSound() {
  bool atStart = mapped("libavcodec.so") || mapped("libavformat.so") || mapped("libswresample.so") ||
                 mapped("libavutil.so");
  std::string error;
  auto pcm = AudioFileDecoder::decodeFile(toneFile(), 30, &error);
  bool afterDecode = mapped(FFmpegLibraries::headerSonames().avcodec);
  std::fprintf(stderr, "mapped at the start: %d; decoded: %zu samples %s; mapped after: %d\n", atStart,
               pcm ? pcm->size() : 0, error.c_str(), afterDecode);
  endChild(!atStart && pcm && pcm->size() == 2 * 22050 && afterDecode);
}

TEST(FFmpegLibrariesTest, AProcessMapsTheLibrariesAtItsFirstDecodeNotAtItsStart) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(decodeFirstSound(), ::testing::ExitedWithCode(0), "");
}

// Opens everything the process opens from FFmpeg with the libraries at these names; prints the
// log's lines about the load. Runs in the child.
[[noreturn]] void openWithout(const FFmpegLibraries::Sonames &names) {
  FFmpegLibraries::useSonamesForTesting(names);
  std::string tone = toneFile();
  std::string error;
  bool opened = AudioFileDecoder::open(tone, &error) != nullptr;
  bool decoded = AudioFileDecoder::decodeFile(tone, 30) != nullptr;
  bool read = AudioFileMetadata::read(tone, false).has_value();
  AudioStatus status = AudioStatus::ok;
  bool packets = AudioPacketDecoder::make(AudioFormat::pcm16(44100, 2), &status) != nullptr;
  int lines = 0;
  for (const std::string &line : Log::last(0))
    if (strContains(line, "cannot load FFmpeg")) {
      std::fprintf(stderr, "log: %s\n", line.c_str());
      ++lines;
    }
  std::fprintf(stderr, "opened %d (%s), decoded %d, read %d, packet decoder %d\n", opened, error.c_str(),
               decoded, read, packets);
  endChild(!opened && strContains(error, tone) && !decoded && !read && !packets &&
           status == AudioStatus::unsupportedFormat && lines == 1);
}

// A library or a function missing: one line in the log naming the library and the loader's
// error, and every open after fails cleanly, as for a file that cannot be read.
TEST(FFmpegLibrariesTest, AMissingLibraryOrFunctionIsSaidOnceAndEveryOpenFails) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char *what;
    std::function<void(FFmpegLibraries::Sonames &)> change;
    const char *line; // the log's line, as a regular expression
  };
  const Case cases[] = {
      {"a library missing", [](FFmpegLibraries::Sonames &s) { s.avcodec = "libavcodec-absent.so.1"; },
       "audio: cannot load FFmpeg's libavcodec \\(libavcodec-absent\\.so\\.1\\): libavcodec-absent\\.so\\.1: "
       "cannot open shared object file"},
      {"a function missing", [](FFmpegLibraries::Sonames &s) { s.avformat = s.avutil; },
       "audio: cannot load FFmpeg's libavformat \\(libavutil\\.so\\.[0-9]+\\): [^ ]*libavutil\\.so\\.[0-9]+: "
       "undefined symbol: avformat_"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    FFmpegLibraries::Sonames names = FFmpegLibraries::headerSonames();
    c.change(names);
    EXPECT_EXIT(openWithout(names), ::testing::ExitedWithCode(0), std::string("log: ") + c.line);
  }
}

} // namespace
