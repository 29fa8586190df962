/*
 * Pins the string helpers to fixed inputs and expected results, from searching, splitting and case
 * mapping to number reading, formatting, version-like comparison and text files. The larger tests
 * walk a table of cases and print the input with each failure, so a new edge case usually means
 * one more row. The tests pass no state to each other, but two reach outside themselves: one
 * changes the process locale and sets it to "C" again, the other works in a temporary directory
 * that it removes at its end.
 */
#include "Platform/base/StringUtil.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>

TEST(StringUtilTest, EmptyNeedlePrefixAndSuffixAreNeverFound) {
  EXPECT_FALSE(strContains("abc", ""));
  EXPECT_FALSE(strContains("", ""));
  EXPECT_FALSE(strHasPrefix("abc", ""));
  EXPECT_FALSE(strHasSuffix("abc", ""));
  EXPECT_TRUE(strContains("radioMode", "Mode"));
  EXPECT_TRUE(strHasPrefix("http://x", "http://"));
  EXPECT_TRUE(strHasSuffix("click.caf", ".caf"));
  EXPECT_FALSE(strHasPrefix("ab", "abc"));
  EXPECT_FALSE(strHasSuffix("bc", "abc"));
}

TEST(StringUtilTest, SplitKeepsEmptyPieces) {
  struct Case {
    std::string s, sep;
    std::vector<std::string> want;
  } cases[] = {
      {"", ",", {""}},        {"a,,b", ",", {"a", "", "b"}},   {"a,", ",", {"a", ""}},
      {",a", ",", {"", "a"}}, {"2,4,1", ",", {"2", "4", "1"}}, {"a::b::", "::", {"a", "b", ""}},
      {"abc", "", {"abc"}},   {"abc", "x", {"abc"}},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(strSplit(c.s, c.sep), c.want) << "'" << c.s << "' by '" << c.sep << "'";
    // Joining gives the input back only because empty pieces are kept: "a,,b" splits into "a", "",
    // "b", and without the middle piece it would join to "a,b".
    EXPECT_EQ(strJoin(strSplit(c.s, c.sep), c.sep.empty() ? "" : c.sep), c.s);
  }
  EXPECT_EQ(strJoin(Value::array({1, "b", 0.5}), "-"), "1-b-0.5");
}

TEST(StringUtilTest, TrimCaseAndReplace) {
  EXPECT_EQ(strTrim(" \t\n abc d \r\n"), "abc d");
  EXPECT_EQ(strTrim("\u00A0\u3000x\u2028"), "x");
  EXPECT_EQ(strTrim(" \n "), "");
  EXPECT_EQ(strTrim("\xC3"), "\xC3"); // a broken sequence is not white space and is kept
  EXPECT_EQ(strUpper("abc-Z"), "ABC-Z");
  EXPECT_EQ(strUpper("stra\u00DFe \u00E9"), "STRASSE \u00C9");
  EXPECT_EQ(strLower("\u00C0B\u0130"), "\u00E0bi\u0307");
  EXPECT_EQ(strReplace("a-b-c", "-", "+-"), "a+-b+-c");
  // Matches are taken from the left and don't overlap: the first two letters become "b" and the
  // single "a" left over no longer matches.
  EXPECT_EQ(strReplace("aaa", "aa", "b"), "ba");
  EXPECT_EQ(strReplace("abc", "", "x"), "abc");
  EXPECT_TRUE(strIsValidUTF8("\uC54C\U0001F600"));
  EXPECT_FALSE(strIsValidUTF8("\xC3("));
  // 0xC3 opens a two-byte sequence, but "(" can't continue it, so only the 0xC3 is replaced and
  // the "(" survives.
  EXPECT_EQ(strToValidUTF8("a\xC3(b\xFF"), "a\uFFFD(b\uFFFD");
}

TEST(StringUtilTest, NumericValuesReadTheLeadingNumber) {
  struct Case {
    std::string s;
    int64_t i;
    double d;
    bool b;
  } cases[] = {
      {"", 0, 0, false},
      {"42", 42, 42, true},
      {"  -7 apples", -7, -7, true},
      {"\n+3.75e2x", 3, 375, true},
      {".5", 0, 0.5, false},
      {"5.", 5, 5, true},
      {"1e", 1, 1, true},
      {"abc", 0, 0, false},
      {"YES", 0, 0, true},
      {"yes", 0, 0, true},
      {"true", 0, 0, true},
      {"T", 0, 0, true},
      {"NO", 0, 0, false},
      {"false", 0, 0, false},
      {"0", 0, 0, false},
      {"007", 7, 7, true},
      {"-0", 0, 0, false},
      {"99999999999999999999", INT64_MAX, 1e20, true},
      {"-99999999999999999999", INT64_MIN, -1e20, true},
      {"\u00A012", 12, 12, true},
  };
  for (const auto &c : cases) {
    // The readers can disagree on one text: "+3.75e2x" is 3 as an integer, which stops at the
    // point, but 375 as a double. "YES" is true though both numbers are 0, and ".5" is false
    // though its double is not 0. Integers too large for 64 bits stop at the nearest limit.
    EXPECT_EQ(strIntValue(c.s), c.i) << c.s;
    EXPECT_DOUBLE_EQ(strDoubleValue(c.s), c.d) << c.s;
    EXPECT_EQ(strBoolValue(c.s), c.b) << c.s;
  }
}

TEST(StringUtilTest, FormatConversions) {
  struct Obj : Object {};
  auto obj = make<Obj>();
  EXPECT_EQ(strFormat("%@", Value()), "(null)");
  EXPECT_EQ(strFormat("%@|%@|%@|%@", 300, 0.8, "s", true), "300|0.8|s|1");
  EXPECT_EQ(strFormat("%02d:%02d", 7, 5), "07:05");
  // 12.25 is exact in binary, so this is a true tie, and it goes to the even digit: 12.2, not
  // 12.3.
  EXPECT_EQ(strFormat("%.1f%%", 12.25), "12.2%");
  EXPECT_EQ(strFormat("%f", 1), "1.000000");
  EXPECT_EQ(strFormat("%ld/%lu/%lld/%zu", 5L, 6UL, -7LL, size_t(8)), "5/6/-7/8");
  EXPECT_EQ(strFormat("%s and %s", std::string("a"), "b"), "a and b");
  EXPECT_EQ(strFormat("[%5.2f][%-4d][%4s]", 3.14159, 42, "ab"), "[ 3.14][42  ][  ab]");
  // Without a length modifier the argument is taken as 32 bits, so -1 gives eight F digits rather
  // than sixteen.
  EXPECT_EQ(strFormat("%x %X %o", 255, -1, 8), "ff FFFFFFFF 10");
  EXPECT_EQ(strFormat("%2$@ %1$@", "world", "hello"), "hello world");
  EXPECT_EQ(strFormat("%*d|", 4, 7), "   7|");
  EXPECT_EQ(strFormat("%d %@ %s", 1), "1 (null) (null)"); // missing arguments read as nil
  EXPECT_EQ(strFormat("%d", "12abc"), "12");
  EXPECT_EQ(strFormat("100%"), "100%");
  EXPECT_EQ(strFormat("%q"), "%q");
  EXPECT_EQ(strFormat("%C", 0x263A), "\u263A");
  EXPECT_EQ(strFormat("Ver %@", {Value("2.4.1")}), "Ver 2.4.1");
  EXPECT_TRUE(strHasPrefix(strFormat("%@", obj), "<"));
  EXPECT_EQ(strFormat("%@", Ref<Obj>()), "(null)");
}

TEST(StringUtilTest, FormatIgnoresTheProcessLocale) {
  const char *german = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
  if (!german)
    GTEST_SKIP() << "no de_DE locale on this machine";
  // Both conversions must run while the German locale is set, since its decimal comma would give
  // "0,5" and stop the reading at the point. The locale is put back before the checks.
  std::string text = strFormat("%.1f", 0.5);
  double d = strDoubleValue("0.5");
  std::setlocale(LC_NUMERIC, "C");
  EXPECT_EQ(text, "0.5");
  EXPECT_EQ(d, 0.5);
}

TEST(StringUtilTest, PercentEscapesRoundTrip) {
  std::string raw = "a b&c=d/\u00E9%?#\"<>";
  std::string escaped = strPercentEscape(raw);
  // Separators such as & = / ? # stay as they are, while the percent sign itself must be escaped
  // or unescaping could not restore it. The accented letter becomes two escapes, one for each
  // UTF-8 byte.
  EXPECT_EQ(escaped, "a%20b&c=d/%C3%A9%25?#%22%3C%3E");
  EXPECT_EQ(strPercentUnescape(escaped), raw);
  // A percent sign without two hex digits after it is kept as text, whether the digits are wrong
  // or cut short.
  EXPECT_EQ(strPercentUnescape("100%zz%4"), "100%zz%4");
}

TEST(StringUtilTest, NumericCompareTreatsDigitRunsAsNumbers) {
  struct Case {
    std::string a, b;
    int want;
  } cases[] = {
      {"5.0", "4.3.1", 1}, {"10.0", "9.1", 1},      {"2.4.1", "2.4.1", 0}, {"2.4", "2.4.1", -1},
      {"1.9", "1.10", -1}, {"file2", "file10", -1}, {"007", "7", 0},       {"a", "b", -1},
      {"", "", 0},         {"", "1", -1},           {"v2", "v", 1},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(strNumericCompare(c.a, c.b), c.want) << c.a << " vs " << c.b;
    // The swapped call must give the exact opposite, so the order is consistent for sorting. "1.9"
    // against "1.10" compares 9 with 10 and gives -1, where comparing characters would give 1.
    EXPECT_EQ(strNumericCompare(c.b, c.a), -c.want) << c.b << " vs " << c.a;
  }
}

TEST(StringUtilTest, TextFilesAreUtf8AndWrittenWhole) {
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / ("lw-data-text-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::string path = (dir / "note.txt").string();
  EXPECT_FALSE(readTextFile(path).has_value());
  ASSERT_TRUE(writeTextFileAtomically(path, "first"));
  ASSERT_TRUE(writeTextFileAtomically(path, "\uC548\uB155"));
  EXPECT_EQ(readTextFile(path), std::optional<std::string>("\uC548\uB155"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1); // no temporary left
  // The stream is a temporary that closes at the end of the statement, so the bytes are in the
  // file before it is read. The leading byte order mark is not part of the text returned.
  std::ofstream(path, std::ios::binary) << "\xEF\xBB\xBFwith mark";
  EXPECT_EQ(readTextFile(path), std::optional<std::string>("with mark"));
  std::ofstream(path, std::ios::binary) << "bad \xFF byte";
  EXPECT_FALSE(readTextFile(path).has_value());
  EXPECT_FALSE(writeTextFileAtomically((dir / "missing" / "x.txt").string(), "x"));
  fs::remove_all(dir);
}

TEST(StringUtilTest, ACountGoesIntoATranslatedTextWhateverItsConversions) {
  struct Case {
    const char *format;
    long long count;
    const char *text;
  };
  // "%2$d of %d" gives "0 of 3" because the second argument doesn't exist and reads as 0, while
  // the plain %d still takes the first. A text with no conversion gets a space and the count at
  // its end, even when it is empty.
  for (Case c : {Case{"Shake %d times", 5, "Shake 5 times"}, Case{"%@ shakes", 5, "5 shakes"},
                 Case{"%s shakes", 5, "5 shakes"}, Case{"%2$d of %d", 3, "0 of 3"},
                 Case{"100%% %d", 7, "100% 7"}, Case{"Alarm", 2, "Alarm 2"}, Case{"", 1, " 1"}})
    EXPECT_EQ(strFormatCount(c.format, c.count), c.text) << c.format;
}
