/*
 * Checks how .strings tables are decoded, parsed and looked up. The early tests call parse and
 * decodeText directly on text and bytes held in memory. The last one writes a UTF-16 table to a
 * temporary bundle and goes through load, after which LS answers from the loaded table.
 */
#include "Platform/base/FileManager.h"
#include "Platform/base/Localization.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

// A raw literal, so the backslash escapes reach the parser undecoded.
const char *kTable = R"(/* Alarm screen */
"Alarm" = "알람";
"Snooze %d min" = "%d분 후 다시 알림"; // trailing comment
"Line\nBreak" = "a\tb \"quoted\" back\\slash";
"Smile" = "\U263A \ud83d\ude00 \101";
/* a comment with "quotes" = "inside"; */
"OnlyKey";
plain_word = "unquoted key";
"Dup" = "first";
"Dup" = "second";
)";

Data utf16(const std::u16string &s, bool bigEndian, bool bom) {
  Data out;
  auto put = [&](char16_t u) {
    if (bigEndian) {
      out.push_back(uint8_t(u >> 8));
      out.push_back(uint8_t(u));
    } else {
      out.push_back(uint8_t(u));
      out.push_back(uint8_t(u >> 8));
    }
  };
  // The mark goes through put like any other unit, so it comes out as FF FE or FE FF to match the
  // byte order.
  if (bom)
    put(0xFEFF);
  for (char16_t u : s)
    put(u);
  return out;
}

} // namespace

TEST(LocalizationTest, ParsesTheStringsSyntax) {
  std::map<std::string, std::string> t;
  std::string error;
  ASSERT_TRUE(Localization::parse(kTable, t, &error)) << error;
  EXPECT_EQ(t["Alarm"], "\uC54C\uB78C");
  EXPECT_EQ(t["Snooze %d min"], "%d\uBD84 \uD6C4 \uB2E4\uC2DC \uC54C\uB9BC");
  EXPECT_EQ(t["Line\nBreak"], "a\tb \"quoted\" back\\slash");
  // The pair d83d and de00 joins into the single character U+1F600, and octal 101 is 65, the
  // letter A.
  EXPECT_EQ(t["Smile"], "\u263A \U0001F600 A");
  EXPECT_EQ(t["OnlyKey"], "OnlyKey");
  EXPECT_EQ(t["plain_word"], "unquoted key");
  EXPECT_EQ(t["Dup"], "second");
  EXPECT_EQ(t.count("a comment with "), 0u);
  // Eight entries give seven keys, because the later "Dup" replaces the earlier one.
  EXPECT_EQ(t.size(), 7u);
}

TEST(LocalizationTest, SyntaxErrorsKeepEarlierEntriesAndNameTheLine) {
  struct Case {
    std::string text;
    size_t kept;
    std::string line;
  } cases[] = {
      {"\"a\" = \"1\";\n\"b\" = \"2\"\n\"c\" = \"3\";", 1, "line 3"}, // missing ';'
      {"\"a\" = \"1\";\n\"b\" = \"unterminated;\n", 1, "line 2"},
      {"\"a\" = ;", 0, "line 1"},
      {"\"a\" = \"1\"; /* never closed", 1, ""},
      {"{ \"a\" = \"1\"; ", 1, ""},
  };
  for (const auto &c : cases) {
    std::map<std::string, std::string> t;
    std::string error;
    EXPECT_FALSE(Localization::parse(c.text, t, &error)) << c.text;
    EXPECT_EQ(t.size(), c.kept) << c.text;
    EXPECT_FALSE(error.empty());
    if (!c.line.empty()) {
      // Searching back from position 0 can match only there, so the message must begin with the
      // line.
      EXPECT_EQ(error.rfind(c.line, 0), 0u) << error;
    }
  }
  std::map<std::string, std::string> braced;
  EXPECT_TRUE(Localization::parse("{ \"a\" = \"1\"; }", braced));
  EXPECT_EQ(braced["a"], "1");
}

TEST(LocalizationTest, DecodesUtf16WithAndWithoutMarkAndUtf8Mark) {
  std::u16string text = u"\"Alarm\" = \"\uC54C\uB78C \U0001F600\";";
  std::string want = "\"Alarm\" = \"\uC54C\uB78C \U0001F600\";";
  EXPECT_EQ(Localization::decodeText(utf16(text, false, true)), want);
  EXPECT_EQ(Localization::decodeText(utf16(text, true, true)), want);
  // Without a mark, little-endian order has to be recognised from the bytes.
  EXPECT_EQ(Localization::decodeText(utf16(text, false, false)), want);
  std::string withMark = "\xEF\xBB\xBF" + want;
  EXPECT_EQ(Localization::decodeText(Data(withMark.begin(), withMark.end())), want);
}

TEST(LocalizationTest, LoadsTheBundleTableAndFallsBackToTheKey) {
  std::string tmpl = (fs::temp_directory_path() / "lw-data-l10n-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so tmpl holds the real folder name afterwards.
  ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
  std::string bundle = tmpl;
  ASSERT_TRUE(FileManager::writeDataAtomically(
      bundle + "/Localizable.strings", utf16(u"/* c */\n\"Alarm\" = \"\uC54C\uB78C\";\n", false, true)));
  EXPECT_TRUE(Localization::load(bundle));
  EXPECT_EQ(LS("Alarm"), "\uC54C\uB78C");
  EXPECT_EQ(LS("Missing key"), "Missing key");
  EXPECT_EQ(LS("Alarm", "comment for translators"), "\uC54C\uB78C");

  EXPECT_FALSE(Localization::load(bundle + "/nowhere"));
  // A failed load also drops the table loaded before, so the key itself comes back.
  EXPECT_EQ(LS("Alarm"), "Alarm");
  Localization::clear();
  fs::remove_all(bundle);
}
