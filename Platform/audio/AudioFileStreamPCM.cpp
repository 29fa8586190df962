// WAV and AIFF/AIFC: the chunks walked up to the sound data, and linear PCM delivered in whole
// frames.
#include "Platform/audio/AudioFileStreamImpl.h"

#include <algorithm>
#include <limits>
#include <string>

using namespace audio_stream;

namespace {

constexpr size_t kMaxHeaderChunk = 64 * 1024; // largest format chunk read whole

// Many channels at a high rate pass 32 bits: held to the most the property holds.
uint32_t pcmBitRate(double rate, uint32_t bytesPerFrame) {
  // 44100 Hz at 4 bytes a frame gives 1411200. The limit is applied before the cast because
  // converting a double beyond the range of uint32_t is undefined.
  return uint32_t(std::min(rate * bytesPerFrame * 8, double(std::numeric_limits<uint32_t>::max())));
}

} // namespace

// Each pass handles one chunk: four bytes of id, then a size, little-endian in WAV and big-endian
// in AIFF. A header or format chunk that is still incomplete stays in pending, so a later call
// reads it again from its start.
bool AudioFileStream::Impl::containerHeader() {
  for (;;) {
    if (skip > 0)
      return false;
    if (pending.size() < 8)
      return false;
    const uint8_t *p = pending.data();
    bool wave = kind == Kind::wave;
    uint32_t size = wave ? le32(p + 4) : be32(p + 4);
    std::string id(reinterpret_cast<const char *>(p), 4);
    // Chunks are padded to an even length: a size of 25 takes up 26 bytes.
    uint64_t padded = uint64_t(size) + (size & 1);
    if (wave && id == "data") {
      if (!hasFormat)
        return fail();
      consume(8);
      hasDataOffset = true;
      dataOffset = int64_t(position);
      // A size of 0 or 0xffffffff counts as unknown: dataRemaining keeps its maximum and no byte
      // count is reported.
      if (size != 0 && size != 0xffffffffu) {
        hasByteCount = true;
        byteCount = size;
        dataRemaining = size;
      }
      inData = true;
      announce();
      return true;
    }
    if (!wave && id == "SSND") {
      if (!hasFormat)
        return fail();
      if (pending.size() < 16)
        return false;
      uint32_t offset = be32(p + 8);
      consume(16);
      skip = offset;
      hasDataOffset = true;
      dataOffset = int64_t(position + offset);
      // The chunk size includes the 8 bytes of the offset and block size fields: a size of 1008
      // with offset 0 leaves 1000 bytes of sound.
      if (size >= 8 + offset && size != 0xffffffffu) {
        hasByteCount = true;
        byteCount = size - 8 - offset;
        dataRemaining = byteCount;
      }
      inData = true;
      announce();
      return true;
    }
    bool formatChunk = (wave && id == "fmt ") || (!wave && id == "COMM");
    if (formatChunk) {
      if (size > kMaxHeaderChunk)
        return fail();
      if (pending.size() < 8 + padded)
        return false;
      if (!readPCMFormat(p + 8, size))
        return fail();
      consume(size_t(8 + padded));
      continue;
    }
    consume(8);
    skip = padded;
    skipPending();
  }
}

bool AudioFileStream::Impl::readPCMFormat(const uint8_t *p, uint32_t n) {
  AudioFormat read;
  if (!(kind == Kind::wave ? parseWaveFormat(p, n, read) : parseAIFFFormat(p, n, aifc, read)))
    return false;
  format = read;
  bytesPerFrame = read.bytesPerFrame;
  bitRate = pcmBitRate(read.sampleRate, bytesPerFrame);
  hasFormat = true;
  return true;
}

void AudioFileStream::Impl::pcmData() {
  size_t usable = size_t(std::min<uint64_t>(pending.size(), dataRemaining));
  // Of 1027 bytes at 4 a frame, 1024 go out and 3 wait in pending for the rest of their frame.
  size_t whole = usable - usable % bytesPerFrame;
  if (whole > 0) {
    std::vector<uint8_t> chunk(pending.begin(), pending.begin() + long(whole));
    consume(whole);
    // The maximum stands for an unknown length, so it is not counted down.
    if (dataRemaining != std::numeric_limits<uint64_t>::max())
      dataRemaining -= whole;
    deliverPCM(chunk.data(), chunk.size());
  }
  if (dataRemaining == 0) {
    // What follows the sound data (other chunks) is not audio.
    position += pending.size();
    pending.clear();
  }
}

void AudioFileStream::Impl::deliverPCM(const uint8_t *data, size_t n) {
  if (closed || n == 0 || !packetsCallback)
    return;
  // The frames have a constant size, so no packet descriptions are passed.
  packetsCallback(uint32_t(n), uint32_t(n / bytesPerFrame), data, nullptr);
}
