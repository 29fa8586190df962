// The media controls' texts are well-formed UTF-8 whatever bytes a station sends as its title:
// each ill-formed sequence shows as U+FFFD, and no overlong form is ever read as the character
// it would spell.
#include "Platform/host/MediaControls.h"

#include <gtest/gtest.h>

#include <glib.h>

#include <string>

namespace {

TEST(MediaControlsTest, ATitleOfAnyBytesIsShownAsWellFormedTextWithReplacementCharacters) {
  const std::string R = "\uFFFD";
  const struct {
    const char *what;
    std::string bytes, shown;
  } cases[] = {
      {"plain text", "Radio 1", "Radio 1"},
      {"two, three and four bytes", "Caf\u00E9 \u20AC \U0001F600", "Caf\u00E9 \u20AC \U0001F600"},
      {"a Latin-1 byte", "Caf\xE9 FM", "Caf" + R + " FM"},
      {"a lone trailing byte", "a\x80z", "a" + R + "z"},
      {"a sequence cut off at the end", "ab\xE2\x82", "ab" + R},
      {"a sequence cut off by ASCII", "\xE2\x82z", R + "z"},
      {"an overlong slash (C0 AF)", "a\xC0\xAF", "a" + R + R},
      {"an overlong slash in three bytes", "a\xE0\x80\xAF", "a" + R + R + R},
      {"an overlong slash in four bytes", "a\xF0\x80\x80\xAF", "a" + R + R + R + R},
      {"an overlong zero (C0 80)", "a\xC0\x80z", "a" + R + R + "z"},
      {"a surrogate", "\xED\xA0\x80", R + R + R},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", R + R + R + R},
      {"bytes never in UTF-8", "\xFE\xFF", R + R},
      {"a zero byte ends the text", std::string("ab\0cd", 5), "ab"},
      {"empty", "", ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    std::string shown = MediaControls::shownText(c.bytes);
    EXPECT_EQ(shown, c.shown);
    EXPECT_TRUE(g_utf8_validate(shown.data(), gssize(shown.size()), nullptr)) << "as the bus checks it";
    EXPECT_EQ(shown.find('/'), std::string::npos) << "no overlong form read as a slash";
  }
}

} // namespace
