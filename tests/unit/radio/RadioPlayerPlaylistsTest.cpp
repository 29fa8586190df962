// Playlist text to a stream address, the address tests and ICY titles.
#include "Classes/radio/RadioPlayer.h"

#include <gtest/gtest.h>

namespace {

using Opt = std::optional<std::string>;

// The first File entry that cleans to an address wins, so File1 is taken when both are good and
// File2 when File1 is quoted. The key is compared with its case: file1 is not found. An mms
// address is accepted.
TEST(RadioPlayerPlaylistsTest, PLSEntries) {
  struct Case {
    const char *text;
    Opt address;
  } cases[] = {
      {"[playlist]\nFile1=http://host:8000/\nTitle1=x\nFile2=http://host2/\nNumberOfEntries=2",
       "http://host:8000/"},
      {"[playlist]\r\nFile1=http://host:8000/\r\nTitle1=x\r\nFile2=http://host2/\r\n", "http://host:8000/"},
      {"[playlist]\nFile1=\"http://quoted/\"\nFile2=http://second/\n",
       "http://second/"}, // a quoted entry cleans to nothing
      {"[playlist]\nFile1=\"http://quoted/\"\n", std::nullopt},
      {"[playlist]\nfile1=http://lower/\n", std::nullopt},
      {"[playlist]\nFile1=https://secure.example/live\n", "https://secure.example/live"},
      {"[playlist]\nFile1=mms://media/live\n", "mms://media/live"},
      {"", std::nullopt},
  };
  for (const auto &c : cases) {
    // Names the playlist text in a failure message, since all cases fail at the same line.
    SCOPED_TRACE(c.text);
    EXPECT_EQ(RadioPlayer::plsEntry(std::string(c.text)), c.address);
  }
  EXPECT_EQ(RadioPlayer::plsEntry(std::nullopt), std::nullopt);
}

// Takes the first line that holds an http or https address, with its query whole, and passes over
// the lines starting with "#". Unlike in a PLS text, an mms address gives nothing here.
TEST(RadioPlayerPlaylistsTest, M3UEntries) {
  struct Case {
    const char *text;
    Opt address;
  } cases[] = {
      {"#EXTM3U\n#EXTINF:-1,Name\nhttp://host/stream\n", "http://host/stream"},
      {"#EXTM3U\r\n#EXTINF:-1,Name\r\nhttp://host/stream\r\n", "http://host/stream"},
      {"http://host/s?id=5", "http://host/s?id=5"}, // found by the expression, whole
      {"#EXTM3U\nhttp://host/s?id=5\nhttp://other/\n", "http://host/s?id=5"},
      // The tail of a query ("mp3" after the last "=") is no address: the expression takes the line.
      {"#EXTM3U\nhttp://host/live.mp3?sid=1&type=mp3\n", "http://host/live.mp3?sid=1&type=mp3"},
      {"http://host/s?a=1&b=2&c=http", "http://host/s?a=1&b=2&c=http"},
      {"#EXTM3U\nhttps://secure/stream\n", "https://secure/stream"},
      {"#EXTM3U\nmms://only/mms\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(RadioPlayer::m3uEntry(std::string(c.text)), c.address);
  }
}

// Collects the quoted href of each ref that stands inside an entry, whatever the case of the tags.
TEST(RadioPlayerPlaylistsTest, ASXEntries) {
  const std::string three = "<asx version=\"3.0\">\n<entry><ref href=\"http://a/1\"/></entry>\n"
                            "<entry>\n<title>t</title>\n<ref href=\"http://b/2\" />\n</entry>\n"
                            "<ENTRY><REF HREF=\"HTTP://Host/A\"/></ENTRY></asx>";
  EXPECT_EQ(RadioPlayer::asxEntries(three),
            (std::vector<std::string>{"http://a/1", "http://b/2", "http://host/a"}));
  // The href without quotes is passed over, and the entry after it is still read.
  EXPECT_EQ(RadioPlayer::asxEntries(std::string("<asx><entry><ref href=nothing/></entry>"
                                                "<entry><ref href=\"mms://m/x\"/></entry></asx>")),
            std::vector<std::string>{"mms://m/x"});
  EXPECT_TRUE(RadioPlayer::asxEntries(std::string("<asx><ref href=\"http://no-entry/\"/></asx>")).empty());
  EXPECT_TRUE(RadioPlayer::asxEntries(std::nullopt).empty());
}

// An address after the "=" is kept whole up to the end of its line, even with another "=" in its
// query. Without an address the text after the last "=" is the result: "Ref1=name=last" gives
// "last". With quotes around the address, or with no "=" and no address, there is no result.
TEST(RadioPlayerPlaylistsTest, EntryCleaning) {
  EXPECT_EQ(RadioPlayer::removeSpecialCharacterSet("1=http://h/\nTitle1=x"), Opt("http://h/"));
  EXPECT_EQ(RadioPlayer::removeSpecialCharacterSet("1=http://h/?a=b\r"), Opt("http://h/?a=b"));
  EXPECT_EQ(RadioPlayer::removeSpecialCharacterSet("Ref1=name=last"), Opt("last"));
  EXPECT_EQ(RadioPlayer::removeSpecialCharacterSet("\"http://h/\""), std::nullopt);
  EXPECT_EQ(RadioPlayer::removeSpecialCharacterSet("just text"), std::nullopt);
}

TEST(RadioPlayerPlaylistsTest, StreamTitles) {
  EXPECT_EQ(RadioPlayer::streamMetaData(Opt("StreamTitle='Artist - Song';StreamUrl='';")),
            Opt("Artist - Song"));
  // A "=" inside the title cuts it: only what follows the last one is kept, so a=b becomes b.
  EXPECT_EQ(RadioPlayer::streamMetaData(Opt("StreamTitle='a=b';")), Opt("b"));
  // All single quotes are dropped, those inside the title as well as those around it.
  EXPECT_EQ(RadioPlayer::streamMetaData(Opt("StreamTitle='Rock 'n' Roll';")), Opt("Rock n Roll"));
  // Empty metadata gives no value rather than an empty title.
  EXPECT_EQ(RadioPlayer::streamMetaData(Opt("")), std::nullopt);
  EXPECT_EQ(RadioPlayer::streamMetaData(std::nullopt), std::nullopt);
}

TEST(RadioPlayerPlaylistsTest, AddressTestAndStreamSchemes) {
  auto player = RadioPlayer::sharedRadioPlayer();
  struct Case {
    const char *address;
    bool available;
  } cases[] = {
      {"http://", false},
      {"Http://", false},
      {"", false},
      {"http://host/live", true},
      {"https://host/live", true},
      {"mms://host/live", true},
      {"HTTP://host/a.mp3", true},
      {"ftp://host/list", false},
      {"host/list.pls", true},
      {"HTTP://", false},
      {"Https://host/live", true},
      {"MMS://host/live", true},
      {"file:///x.ASX", true},
      {"javascript:alert(1)", false},
  };
  for (const auto &c : cases)
    EXPECT_EQ(player->checkAvailableRadioWithURL(c.address), c.available) << c.address;
  // What may reach a stream player, whatever a playlist says.
  EXPECT_TRUE(RadioPlayer::isStreamAddress("https://h/"));
  EXPECT_TRUE(RadioPlayer::isStreamAddress("HTTP://host/a.mp3"));
  EXPECT_TRUE(RadioPlayer::isStreamAddress("Https://h/"));
  EXPECT_TRUE(RadioPlayer::isMMSAddress("MMS://h/"));
  // Only the scheme is lowered. Host and path keep their case, since a path can depend on it.
  EXPECT_EQ(RadioPlayer::lowerStreamScheme("HTTPS://Host/A"), "https://Host/A");
  // Cleaning an entry leaves the scheme as written, so lowering it is a step of its own.
  EXPECT_EQ(RadioPlayer::removeSpecialCharacterSet("File1=HTTP://h/"), Opt("HTTP://h/"));
  EXPECT_FALSE(RadioPlayer::isStreamAddress("file:///etc/passwd?http://"));
  EXPECT_TRUE(RadioPlayer::isMMSAddress("mms://h/"));
  EXPECT_FALSE(RadioPlayer::isMMSAddress("rtsp://h/"));
  // The first match is returned: 123, and not the 4 that would fit the pattern as well.
  EXPECT_EQ(RadioPlayer::useRegularExpressionWithURL_withPattern(Opt("id=123&x=4"), "\\d+"), Opt("123"));
}

// A playlist of one long line (up to the fetch's 256 KiB), or an address of a long run of digits,
// is read like a short one: the search for an address in it runs out of no stack.
TEST(RadioPlayerPlaylistsTest, LongLinesAreSearchedWithoutRunningOutOfStack) {
  // 250000 characters stay just below 256 KiB, which is 262144 bytes.
  const std::string word(250000, 'a'), digits(250000, '7');
  // The word before "://" need not be a known scheme. The match ends at the line break, so "next"
  // is left out.
  EXPECT_EQ(RadioPlayer::m3uEntry("xttp://" + word + "\r\nnext"), Opt("xttp://" + word));
  // The match starts after the "-", which is no part of the word, and stops before the line feed.
  EXPECT_EQ(RadioPlayer::useRegularExpressionWithURL("-" + word + "://x\ny"), Opt(word + "://x"));
  EXPECT_EQ(RadioPlayer::useRegularExpressionWithURL_withPattern("id=" + digits + "&x", "\\d+"), Opt(digits));
  // At least one word character has to stand before "://", otherwise there is no match.
  EXPECT_EQ(RadioPlayer::useRegularExpressionWithURL(Opt(":// no word before")), std::nullopt);
}

} // namespace
