// A station's audio as the stream parser takes it: MPEG, ADTS, WAV and AIFF headers and frames,
// in pieces of the sizes the first byte names, with the kind hinted by the second, a
// discontinuity now and then; every packet handed out lies inside the bytes handed with it.
#include "Platform/audio/AudioFileStream.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2)
    return 0;
  static const uint32_t hints[] = {
      AudioFileType::mp3,  AudioFileType::mp2,  AudioFileType::wave, AudioFileType::aiff,
      AudioFileType::aifc, AudioFileType::adts, AudioFileType::m4a,  0};
  size_t piece = 1 + (data[0] & 0x7f) * 37; // 1 ... 4700 bytes a read
  bool breaks = data[0] & 0x80;
  uint32_t hint = hints[data[1] % (sizeof hints / sizeof hints[0])];
  auto listener = [](AudioFileStream &stream, AudioFileStreamProperty property, uint32_t &) {
    uint32_t need = 0;
    if (stream.getPropertyInfo(property, &need) != AudioStatus::ok || need > (64u << 20))
      return;
    std::vector<uint8_t> value(need);
    uint32_t got = need;
    if (stream.getProperty(property, &got, value.data()) == AudioStatus::ok && got > need)
      std::abort();
  };
  auto packets = [](uint32_t bytes, uint32_t count, const void *,
                    const AudioPacketDescription *descriptions) {
    for (uint32_t i = 0; descriptions && i < count; ++i)
      if (descriptions[i].startOffset < 0 ||
          uint64_t(descriptions[i].startOffset) + descriptions[i].dataByteSize > bytes)
        std::abort();
  };
  auto stream = AudioFileStream::open(listener, packets, hint);
  if (!stream)
    std::abort();
  size_t at = 2, reads = 0;
  while (at < size) {
    size_t n = std::min(piece, size - at);
    uint32_t flags = breaks && ++reads % 7 == 0 ? AudioFileStreamParseDiscontinuity : 0;
    if (stream->parseBytes(data + at, n, flags) != AudioStatus::ok && !breaks)
      break;
    at += n;
  }
  stream->close();
  return 0;
}
