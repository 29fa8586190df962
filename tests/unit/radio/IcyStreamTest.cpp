// The ICY framing of a station's body: the in-body head of "ICY 200 OK" servers, the metaint from
// the reply's headers, and the metadata blocks taken out of the audio, whatever the sizes of the
// reads the bytes come in.
#include "Classes/radio/IcyStream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Taken {
  std::string audio;
  std::vector<std::string> blocks;
  bool framed = true;
};

// The body fed in reads of `read` bytes.
Taken feed(IcyStream &icy, const std::string &body, size_t read) {
  Taken t;
  for (size_t at = 0; at < body.size(); at += read) {
    std::string part = body.substr(at, read);
    std::vector<uint8_t> audio;
    bool framed = icy.take(reinterpret_cast<const uint8_t *>(part.data()), part.size(), audio,
                           [&](const std::string &block) { t.blocks.push_back(block); });
    t.framed = t.framed && framed;
    t.audio += framed ? std::string(audio.begin(), audio.end()) : part;
  }
  return t;
}

std::string block(const std::string &text) {
  size_t units = (text.size() + 15) / 16;
  return std::string(1, char(units)) + text + std::string(units * 16 - text.size(), '\0');
}

TEST(IcyStream, HeadInTheBodyAndBlocksAcrossAnyReads) {
  const std::string title = "StreamTitle='A - B';";
  const std::string body = "ICY 200 OK\r\nicy-name: X\r\nicy-metaint: 8\r\n\r\n" + std::string("aaaaaaaa") +
                           block(title) + "bbbbbbbb" + std::string(1, '\0') + "cccc";
  for (size_t read : {1u, 3u, 8u, 4096u}) {
    SCOPED_TRACE(read);
    IcyStream icy;
    icy.expectHeadInBody();
    Taken t = feed(icy, body, read);
    EXPECT_TRUE(t.framed);
    EXPECT_EQ(t.audio, "aaaaaaaabbbbbbbbcccc");
    ASSERT_EQ(t.blocks.size(), 1u);
    EXPECT_EQ(t.blocks[0].substr(0, title.size()), title);
    EXPECT_EQ(icy.interval(), 8u);
  }
}

TEST(IcyStream, MetaintFromTheHeaders) {
  struct Case {
    const char *metaint;
    unsigned interval;
  } cases[] = {{"4", 4}, {" 4 ", 4}, {"", 0}, {"-4", 0}, {"4x", 0}, {"4294967300", 0}, {"16777217", 0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.metaint);
    EXPECT_EQ(IcyStream::metaInterval(c.metaint), c.interval);
    IcyStream icy;
    icy.takeHeaderInterval(c.metaint);
    std::string body = c.interval ? "aaaa" + block("StreamTitle='x';") + "bb" : "aaaa";
    Taken t = feed(icy, body, 5);
    // A metaint named but unreadable leaves every byte audio; none named, the bytes pass as they
    // came.
    EXPECT_EQ(t.framed, *c.metaint != '\0');
    EXPECT_EQ(t.audio, c.interval ? "aaaabb" : "aaaa");
    EXPECT_EQ(t.blocks.size(), c.interval ? 1u : 0u);
  }
}

TEST(IcyStream, AHeadThatNeverEndsIsDropped) {
  IcyStream icy;
  icy.expectHeadInBody();
  std::string endless = "ICY 200 OK\r\n" + std::string(IcyStream::kMaxHeadBytes + 10, 'h');
  Taken t = feed(icy, endless + std::string(2000, 'x'), 1000);
  EXPECT_TRUE(t.framed);
  // The read that crossed the bound goes with the head (16,000 to 17,000); later ones are audio.
  EXPECT_EQ(t.audio, std::string(endless.size() + 2000 - 17000, 'x'));
  EXPECT_TRUE(t.blocks.empty());
}

} // namespace
