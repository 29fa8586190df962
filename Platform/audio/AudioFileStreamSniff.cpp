// The stream's kind from its first bytes: ID3 tags skipped, a WAV or AIFF container by its
// header, else the first MPEG or ADTS frame that a second frame of its kind follows.
#include "Platform/audio/AudioFileStreamImpl.h"

#include <algorithm>
#include <cstring>

using namespace audio_stream;

namespace {

constexpr size_t kMaxSearch = 256 * 1024; // bytes kept while looking for the first frame

constexpr long kNoFrame = -1;  // no frame start in the bytes
constexpr long kNeedMore = -2; // a frame start that the bytes so far cannot confirm

// Where the first frame starts that is followed by a second frame of the same kind, or one of
// the two answers above.
long findFrameStart(const uint8_t *p, size_t n, Kind &kind, bool preferADTS) {
  for (size_t i = 0; i + 7 <= n; ++i) {
    if (p[i] != 0xff)
      continue;
    ADTSHeader a;
    MPEGHeader m;
    bool isADTS = parseADTSHeader(p + i, a);
    bool isMPEG = !isADTS && parseMPEGHeader(p + i, m);
    if (!isADTS && !isMPEG)
      continue;
    size_t next = i + size_t(isADTS ? a.frameBytes : m.frameBytes);
    if (next + 7 > n) {
      // Not confirmed yet: wait for more bytes (unless the hint says this is the kind).
      if (isADTS && preferADTS && n - i > 8192) {
        kind = Kind::adts;
        return long(i);
      }
      return kNeedMore;
    }
    ADTSHeader a2;
    MPEGHeader m2;
    if (isADTS && parseADTSHeader(p + next, a2) && a2.rateIndex == a.rateIndex) {
      kind = Kind::adts;
      return long(i);
    }
    if (isMPEG && parseMPEGHeader(p + next, m2) && m2.sampleRate == m.sampleRate && m2.layer == m.layer) {
      kind = Kind::mpeg;
      return long(i);
    }
  }
  return kNoFrame;
}

} // namespace

bool AudioFileStream::Impl::detect() {
  for (;;) {
    if (pending.size() < 12)
      return false;
    const uint8_t *p = pending.data();
    if (std::memcmp(p, "ID3", 3) == 0) {
      uint64_t size = (uint64_t(p[6] & 0x7f) << 21) | (uint64_t(p[7] & 0x7f) << 14) |
                      (uint64_t(p[8] & 0x7f) << 7) | uint64_t(p[9] & 0x7f);
      uint64_t total = 10 + size + ((p[5] & 0x10) ? 10 : 0);
      size_t now = size_t(std::min<uint64_t>(total, pending.size()));
      consume(now);
      skip = total - now;
      if (skip > 0)
        return false; // the rest is looked at after the tag
      continue;
    }
    if (std::memcmp(p, "RIFF", 4) == 0 && std::memcmp(p + 8, "WAVE", 4) == 0) {
      kind = Kind::wave;
      fileFormat = AudioFileType::wave;
      consume(12);
      return true;
    }
    if (std::memcmp(p, "FORM", 4) == 0 &&
        (std::memcmp(p + 8, "AIFF", 4) == 0 || std::memcmp(p + 8, "AIFC", 4) == 0)) {
      kind = Kind::aiff;
      aifc = std::memcmp(p + 8, "AIFC", 4) == 0;
      fileFormat = aifc ? AudioFileType::aifc : AudioFileType::aiff;
      consume(12);
      return true;
    }
    // Any other bytes: look for MPEG or ADTS frames, whatever the hint promised.
    Kind found = Kind::unknown;
    long at = findFrameStart(p, pending.size(), found, hint == AudioFileType::adts);
    if (at == kNoFrame) {
      // No frame in what is here: keep only a tail that may hold the start of one.
      if (pending.size() > 8)
        consume(pending.size() - 8);
      return false;
    }
    if (at == kNeedMore) {
      if (pending.size() > kMaxSearch)
        consume(pending.size() - kMaxSearch / 2);
      return false;
    }
    consume(size_t(at));
    kind = found;
    if (!openParser()) {
      failed = true;
      return false;
    }
    return true;
  }
}
