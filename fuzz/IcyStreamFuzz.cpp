// ICY streams: the body of a station cut into reads of the sizes the first bytes name, with the
// head in the body or the metaint in the reply's headers; every metadata block read as a title.
#include "Classes/radio/IcyStream.h"
#include "Classes/radio/RadioPlayer.h"
#include "FuzzInput.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2)
    return 0;
  IcyStream icy;
  // The first byte: the head in the body (odd), else a metaint from the reply's headers, taken
  // from the text up to the first line break.
  uint8_t how = data[0];
  size_t at = 1;
  if (how & 1) {
    icy.expectHeadInBody();
  } else {
    size_t end = at;
    while (end < size && data[end] != '\n')
      ++end;
    icy.takeHeaderInterval(fuzzText(data + at, end - at));
    at = end < size ? end + 1 : end;
  }
  size_t read = 1 + (how >> 1); // 1..128 bytes a read
  size_t given = 0, audioBytes = 0;
  while (at < size) {
    size_t n = std::min(read, size - at);
    std::vector<uint8_t> audio;
    bool framed = icy.take(data + at, n, audio,
                           [](const std::string &block) { (void)RadioPlayer::streamMetaData(block); });
    given += n;
    audioBytes += framed ? audio.size() : n;
    at += n;
  }
  // No byte is made up: the audio is at most what came.
  if (audioBytes > given)
    std::abort();
  return 0;
}
