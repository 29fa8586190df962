// The audio stream parser on files the ffmpeg tool made: properties in order, packets that
// decode to the tone, pieces of any size, ID3 tags, junk and discontinuities.
#include "Platform/audio/AudioFileStream.h"
#include "AudioTestKit.h"
#include "Platform/audio/AudioCapture.h"
#include "Platform/audio/AudioPacketDecoder.h"

#include <cmath>
#include <cstring>

namespace {

// What one run of parse() collected. The callbacks copy everything out of the stream, so the
// result stays usable after the stream is closed.
struct Parsed {
  std::vector<AudioFileStreamProperty> order;
  AudioFormat format;
  std::vector<AudioFormatListItem> formatList;
  std::vector<uint8_t> cookie;
  uint32_t upperBound = 0;
  std::vector<std::vector<uint8_t>> packets; // compressed packets, one each
  std::string pcm;                           // PCM bytes
  // Starts true and is cleared by the first packets that come with descriptions; it is also true
  // when no packets came at all.
  bool pcmWithoutDescriptions = true;
  uint32_t pcmPackets = 0;
  AudioStatus status = AudioStatus::ok;
};

// Parses the bytes in pieces of the given sizes (cycled), with a discontinuity before the piece
// at `discontinuityAt` (or none).
Parsed parse(const std::string &bytes, uint32_t hint, std::vector<size_t> pieces, size_t discontinuityAt = SIZE_MAX) {
  Parsed r;
  std::unique_ptr<AudioFileStream> stream;
  // The callbacks write into `r` by reference, so the stream has to be done with them before
  // parse() returns.
  stream = AudioFileStream::open(
      [&](AudioFileStream &s, AudioFileStreamProperty p, uint32_t &) {
        r.order.push_back(p);
        if (p == AudioFileStreamProperty::dataFormat) {
          uint32_t size = sizeof r.format;
          EXPECT_EQ(s.getProperty(p, &size, &r.format), AudioStatus::ok);
        } else if (p == AudioFileStreamProperty::formatList) {
          uint32_t size = 0;
          // A failing ASSERT in here leaves only this callback; parse() itself goes on.
          ASSERT_EQ(s.getPropertyInfo(p, &size), AudioStatus::ok);
          r.formatList.resize(size / sizeof(AudioFormatListItem));
          EXPECT_EQ(s.getProperty(p, &size, r.formatList.data()), AudioStatus::ok);
        } else if (p == AudioFileStreamProperty::magicCookieData) {
          uint32_t size = 0;
          ASSERT_EQ(s.getPropertyInfo(p, &size), AudioStatus::ok);
          r.cookie.resize(size);
          EXPECT_EQ(s.getProperty(p, &size, r.cookie.data()), AudioStatus::ok);
        } else if (p == AudioFileStreamProperty::readyToProducePackets) {
          // The size goes in as the room available, here the four bytes of upperBound. A stream
          // without an upper bound is recorded as 0.
          uint32_t size = 4;
          if (s.getProperty(AudioFileStreamProperty::packetSizeUpperBound, &size, &r.upperBound) != AudioStatus::ok)
            r.upperBound = 0;
        }
      },
      [&](uint32_t n, uint32_t count, const void *data, const AudioPacketDescription *d) {
        const uint8_t *p = static_cast<const uint8_t *>(data);
        // Without descriptions the data is one run of equal-sized packets, so all n bytes are kept
        // as they are and only the packets are counted.
        if (!d) {
          r.pcm.append(reinterpret_cast<const char *>(p), n);
          r.pcmPackets += count;
          return;
        }
        r.pcmWithoutDescriptions = false;
        for (uint32_t i = 0; i < count; ++i) {
          // Offsets count from the start of this callback's data. The sum is made in 64 bits so
          // that a bad offset cannot wrap round and pass.
          EXPECT_LE(uint64_t(d[i].startOffset) + d[i].dataByteSize, n);
          r.packets.emplace_back(p + d[i].startOffset, p + d[i].startOffset + d[i].dataByteSize);
        }
      },
      hint);
  // `k` walks the piece sizes in a cycle and `index` counts the pieces sent. Sizes {1, 333, 4096}
  // cut the bytes at 1, 334 and 4430. The list must not be empty, and a zero in it sends an empty
  // piece.
  size_t at = 0, k = 0, index = 0;
  while (at < bytes.size()) {
    size_t n = std::min(pieces[k++ % pieces.size()], bytes.size() - at);
    uint32_t flags = index++ == discontinuityAt ? uint32_t(AudioFileStreamParseDiscontinuity) : 0u;
    AudioStatus st = stream->parseBytes(bytes.data() + at, n, flags);
    // Parsing goes on after a failure, and a later ok does not wipe it out: the last failure is
    // what the test sees.
    if (st != AudioStatus::ok) r.status = st;
    at += n;
  }
  stream->close();
  return r;
}

// Decodes packets the way the audio queue does and measures the tone.
double toneOf(const Parsed &r, double *seconds = nullptr) {
  auto dec = AudioPacketDecoder::make(r.format);
  // No decoder gives 0 Hz, which is far from every tone expected here and so fails the caller's
  // check.
  if (!dec) return 0;
  if (!r.cookie.empty()) dec->setMagicCookie(r.cookie.data(), r.cookie.size());
  std::vector<float> out;
  if (!r.pcm.empty()) {
    dec->decode(reinterpret_cast<const uint8_t *>(r.pcm.data()), r.pcm.size(), nullptr, 0, out);
  } else {
    // Each packet is decoded alone, with a description that covers just its own bytes.
    for (const auto &p : r.packets) {
      AudioPacketDescription d;
      d.dataByteSize = uint32_t(p.size());
      dec->decode(p.data(), p.size(), &d, 1, out);
    }
  }
  // A decoder may hold back its last samples until it is flushed, so this comes before the length
  // is measured.
  dec->flush(out);
  AudioCapture cap;
  // The decoded samples are interleaved stereo at the capture's rate whatever the file's format,
  // hence half as many frames as floats.
  cap.append(0, out.data(), out.size() / 2, true);
  double len = double(out.size() / 2) / AudioCapture::kSampleRate;
  if (seconds) *seconds = len;
  // Leaves out 0.2 s at each end, where a codec's delay and padding may sit: 2 s of sound is
  // measured from 0.2 to 1.8. The lower limit of 0.3 keeps the window from being empty or reversed
  // for short output.
  return cap.dominantFrequency(0.2, std::max(0.3, len - 0.2));
}

// Builds an ID3v2.3 tag: a header of 10 bytes, then the payload. The size leaves out the header
// and is stored as four bytes of 7 bits, so 5000 becomes 0, 0, 39, 8 (39 * 128 + 8).
std::string id3Tag(size_t payload) {
  std::string tag = "ID3";
  tag += char(3);
  tag += char(0);
  tag += char(0);
  size_t n = payload;
  tag += char((n >> 21) & 0x7f);
  tag += char((n >> 14) & 0x7f);
  tag += char((n >> 7) & 0x7f);
  tag += char(n & 0x7f);
  // A payload that looks like frame syncs, to show the tag is skipped and not searched.
  for (size_t i = 0; i < payload; ++i) tag += char(i % 2 ? 0xfb : 0xff);
  return tag;
}

class AudioFileStreamTest : public ::testing::Test {
protected:
  // A fatal failure in SetUp keeps the test body from running, so no test reads files that were
  // never made.
  void SetUp() override { ASSERT_FALSE(ToneFiles::get().mp3.empty()) << "the ffmpeg tool made no tone"; }
};

TEST_F(AudioFileStreamTest, EveryKindGivesItsFormatInOrderAndPacketsOfItsTone) {
  struct Case {
    const char *name;
    std::string path;
    uint32_t hint;
    uint32_t formatID;
    double rate;
    uint32_t channels;
    double tone;
  };
  const ToneFiles &f = ToneFiles::get();
  const Case cases[] = {
      {"mp3", f.mp3, AudioFileType::mp3, AudioFormatID::mpegLayer3, 44100, 2, 880},
      {"mono mp3 at 22.05 kHz", f.mp3Mono, AudioFileType::mp3, AudioFormatID::mpegLayer3, 22050, 1, 440},
      {"adts with an mp3 hint", f.adts, AudioFileType::mp3, AudioFormatID::aac, 44100, 2, 660},
      {"wav", f.wav, AudioFileType::wave, AudioFormatID::linearPCM, 44100, 2, 1000},
      {"aiff", f.aiff, AudioFileType::aiff, AudioFormatID::linearPCM, 44100, 2, 1000},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = readFile(c.path);
    // The first piece is a single byte and the others have uneven sizes, so headers and packets
    // are split between calls and the parser has to keep what is incomplete.
    Parsed r = parse(bytes, c.hint, {1, 333, 4096, 17, 2048});
    EXPECT_EQ(r.status, AudioStatus::ok);
    EXPECT_EQ(r.format.formatID, c.formatID);
    EXPECT_EQ(r.format.sampleRate, c.rate);
    EXPECT_EQ(r.format.channelsPerFrame, c.channels);
    ASSERT_FALSE(r.order.empty());
    EXPECT_EQ(r.order.front(), AudioFileStreamProperty::fileFormat);
    EXPECT_EQ(r.order.back(), AudioFileStreamProperty::readyToProducePackets);
    // A property that never came gets the position order.size(), after all others, so a missing
    // dataFormat fails the comparison below.
    auto pos = [&](AudioFileStreamProperty p) { return std::find(r.order.begin(), r.order.end(), p) - r.order.begin(); };
    EXPECT_LT(pos(AudioFileStreamProperty::dataFormat), pos(AudioFileStreamProperty::readyToProducePackets));
    if (c.formatID == AudioFormatID::linearPCM) {
      EXPECT_TRUE(r.pcmWithoutDescriptions);
      EXPECT_EQ(r.pcm.size() % r.format.bytesPerFrame, 0u);
      // Bytes over bytes per frame over rate gives seconds: 352800 / 4 / 44100 = 2.0.
      EXPECT_NEAR(double(r.pcm.size()) / r.format.bytesPerFrame / c.rate, 2.0, 0.01);
      EXPECT_EQ(r.upperBound, 0u); // none: the player then uses its default buffers
      EXPECT_EQ(r.format.bitsPerChannel, 16u);
    } else {
      ASSERT_GT(r.packets.size(), 40u);
      EXPECT_GT(r.upperBound, 0u);
      for (const auto &p : r.packets) EXPECT_LE(p.size(), r.upperBound);
    }
    if (c.formatID == AudioFormatID::aac) {
      ASSERT_EQ(r.formatList.size(), 1u); // low complexity: no HE-AAC entry
      EXPECT_EQ(r.formatList[0].format.formatID, AudioFormatID::aac);
      EXPECT_EQ(r.cookie.size(), 2u); // the AudioSpecificConfig
      EXPECT_NE(r.packets[0][0], 0xff); // ADTS headers are taken off
    }
    // For the mono file this also checks the rate conversion: its 22.05 kHz samples taken as 44.1
    // kHz would read as 880 Hz and not 440.
    EXPECT_NEAR(toneOf(r), c.tone, 10);
  }
}

TEST_F(AudioFileStreamTest, Mp3SkipsID3AndResynchronisesOverJunk) {
  std::string mp3 = readFile(ToneFiles::get().mp3);
  Parsed clean = parse(mp3, AudioFileType::mp3, {4096});
  // A tag in front, junk at the start and in the middle.
  std::string junk(3000, '\xff');
  // The junk now repeats ff 13 ff, which puts two 0xff side by side again and again. Such a pair
  // has the sync bits of a frame header, so finding sync bits alone is not enough to accept a
  // frame.
  for (size_t i = 1; i < junk.size(); i += 3) junk[i] = char(0x13);
  std::string mangled = id3Tag(5000) + std::string(700, 'x') + mp3.substr(0, mp3.size() / 2) + junk +
                        mp3.substr(mp3.size() / 2);
  Parsed r = parse(mangled, AudioFileType::mp3, {4096, 100, 9000});
  EXPECT_EQ(r.status, AudioStatus::ok);
  EXPECT_EQ(r.format.formatID, AudioFormatID::mpegLayer3);
  EXPECT_EQ(r.order.size(), clean.order.size()); // each property once
  // Only the frames the junk broke are lost.
  EXPECT_GE(r.packets.size() + 4, clean.packets.size());
  // At most one packet more than the clean run may come out, so junk taken for frames would show
  // here.
  EXPECT_LE(r.packets.size(), clean.packets.size() + 1);
  for (const auto &p : r.packets) {
    ASSERT_GE(p.size(), 4u);
    // MP3 packets keep their frame header, unlike the ADTS ones, so each must start with the sync
    // byte.
    EXPECT_EQ(p[0], 0xff);
  }
  EXPECT_NEAR(toneOf(r), 880, 10);
}

TEST_F(AudioFileStreamTest, ADiscontinuityDropsThePartialFrameAndGoesOn) {
  std::string mp3 = readFile(ToneFiles::get().mp3);
  Parsed clean = parse(mp3, AudioFileType::mp3, {1000});
  // Index 20 is the piece at byte 20000. No bytes are left out; the flag alone tells the parser
  // that they do not follow on from those before.
  Parsed r = parse(mp3, AudioFileType::mp3, {1000}, 20); // the 21st piece starts mid-frame
  EXPECT_EQ(r.status, AudioStatus::ok);
  // At least one packet must be lost, which shows that the flag was acted on, and the next check
  // allows no more than three.
  EXPECT_LT(r.packets.size(), clean.packets.size());
  EXPECT_GE(r.packets.size() + 3, clean.packets.size());
  EXPECT_NEAR(toneOf(r), 880, 10);
}

TEST_F(AudioFileStreamTest, BrokenContainersAreRefusedAndNothingIsNoCrash) {
  std::string wav = readFile(ToneFiles::get().wav);
  // A format chunk of an unknown coding.
  std::string bad = wav;
  // The coding's low byte sits 8 bytes past the chunk's name: four for the name itself and four
  // for the chunk's size.
  size_t fmt = bad.find("fmt ");
  ASSERT_NE(fmt, std::string::npos);
  bad[fmt + 8] = char(0x55);
  EXPECT_EQ(parse(bad, AudioFileType::wave, {64}).status, AudioStatus::unsupportedFormat);
  // Sound data before any format.
  std::string noFormat = std::string("RIFF\x24\0\0\0WAVEdata\x10\0\0\0", 20) + std::string(16, '\0');
  // The header's length, 20, is given outright because its zero bytes would otherwise end the
  // string early. Pieces of 7 bytes also split its fields.
  EXPECT_EQ(parse(noFormat, AudioFileType::wave, {7}).status, AudioStatus::unsupportedFormat);
  // Text is no audio: no packets, no format, no failure.
  Parsed text = parse(std::string(20000, 'a'), AudioFileType::mp3, {512});
  EXPECT_EQ(text.status, AudioStatus::ok);
  EXPECT_TRUE(text.order.empty());
  EXPECT_TRUE(text.packets.empty());
  // Truncated headers and files.
  EXPECT_EQ(parse(wav.substr(0, 30), AudioFileType::wave, {3}).status, AudioStatus::ok);
  std::string aiff = readFile(ToneFiles::get().aiff);
  Parsed half = parse(aiff.substr(0, aiff.size() / 2), AudioFileType::aiff, {999});
  EXPECT_EQ(half.status, AudioStatus::ok);
  // A 16-bit stereo frame is 4 bytes. Neither the pieces of 999 bytes nor the cut end of the file
  // may let part of a frame out.
  EXPECT_EQ(half.pcm.size() % 4, 0u);
}

} // namespace
