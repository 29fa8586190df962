// Truncation of lines of any length, and measuring of text that is not valid UTF-8 or that the
// face lacks.
#include "Platform/ui/Font.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const std::string kEllipsis = "\xE2\x80\xA6";

// The cut keeps as many characters as fit: one more would not fit.
TEST(UiFontTest, TruncationKeepsTheMostCharactersThatFitInEachMode) {
  auto f = Font::systemFontOfSize(17);
  const std::string line = "Wake up with the morning radio, every day of the week";
  struct Case {
    LineBreakMode mode;
    std::string (*cut)(const std::string &, size_t);
  };
  const Case cases[] = {
      {LineBreakMode::TailTruncation,
       [](const std::string &s, size_t k) { return s.substr(0, k) + kEllipsis; }},
      {LineBreakMode::HeadTruncation,
       [](const std::string &s, size_t k) { return kEllipsis + s.substr(s.size() - k); }},
      {LineBreakMode::MiddleTruncation,
       [](const std::string &s, size_t k) {
         return s.substr(0, (k + 1) / 2) + kEllipsis + s.substr(s.size() - k / 2);
       }},
  };
  for (double width : {60.0, 150.0, 300.0}) {
    for (const Case &c : cases) {
      std::string got = f->truncateLine(line, width, c.mode);
      size_t keep = got.size() - kEllipsis.size();
      EXPECT_EQ(got, c.cut(line, keep)) << width;
      EXPECT_LE(f->widthOfText(got), width);
      EXPECT_GT(f->widthOfText(c.cut(line, keep + 1)), width) << width;
    }
  }
  EXPECT_EQ(f->truncateLine("Alarm", 300, LineBreakMode::TailTruncation), "Alarm");
  EXPECT_EQ(f->truncateLine(line, 60, LineBreakMode::Clip), line);
}

// A title of a megabyte is cut with one measure of it, not one per character dropped.
TEST(UiFontTest, AMegabyteLineIsTruncatedToTheWidth) {
  auto f = Font::systemFontOfSize(17);
  std::string huge;
  for (int i = 0; huge.size() < (1 << 20); ++i)
    huge += "Song " + std::to_string(i) + " \xC3\xA9t\xC3\xA9 ";
  for (LineBreakMode mode :
       {LineBreakMode::TailTruncation, LineBreakMode::HeadTruncation, LineBreakMode::MiddleTruncation}) {
    std::string got = f->truncateLine(huge, 240, mode);
    EXPECT_LE(f->widthOfText(got), 240);
    EXPECT_GT(f->widthOfText(got), 200);
    EXPECT_NE(got.find(kEllipsis), std::string::npos);
  }
  EXPECT_EQ(f->truncateLine(huge, 240, LineBreakMode::TailTruncation).rfind("Song 0 ", 0), 0u);
}

// Ill-formed bytes are measured as U+FFFD, and the measures after them are unchanged.
TEST(UiFontTest, TextThatIsNotUtf8IsMeasuredAndNeverSpoilsTheNextMeasure) {
  auto f = Font::boldSystemFontOfSize(20);
  double stop = f->widthOfText("Stop");
  ASSERT_GT(stop, 10);
  const std::string bad = "Song \xFF\xFE title \xC3";
  EXPECT_DOUBLE_EQ(f->widthOfText(bad), f->widthOfText("Song \xEF\xBF\xBD\xEF\xBF\xBD title \xEF\xBF\xBD"));
  std::string cut = f->truncateLine(bad + bad + bad, 80, LineBreakMode::TailTruncation);
  EXPECT_EQ(cut.rfind("Song ", 0), 0u);
  EXPECT_LE(f->widthOfText(cut), 80);
  EXPECT_DOUBLE_EQ(f->widthOfText("Stop"), stop);
  EXPECT_DOUBLE_EQ(f->lineHeight(), Font::boldSystemFontOfSize(20)->lineHeight());
}

} // namespace

// Characters the face lacks are measured in the fallback's face: a mixed line measures as its
// pieces do, the pen positions end at its width and are each further on, and a cut line fits.
TEST(UiFontTest, TextInTheFallbackFaceMeasuresAsItDraws) {
  auto f = Font::systemFontOfSize(17);
  const std::string latin = "Wake ", hangul = "\xEC\x95\x8C\xEB\x9E\x8C \xEC\x8B\x9C\xEA\xB0\x84"; // 알람 시간
  double whole = f->widthOfText(latin + hangul);
  EXPECT_GT(f->widthOfText(hangul), 4 * 10.0);
  EXPECT_NEAR(whole, f->widthOfText(latin) + f->widthOfText(hangul), 1e-6);
  std::vector<double> at = f->advancesAtCharacters(latin + hangul);
  ASSERT_EQ(at.size(), 11u);
  EXPECT_NEAR(at.back(), whole, 1e-6);
  EXPECT_NEAR(at[5], f->widthOfText(latin), 1e-6);
  for (size_t i = 1; i < at.size(); ++i)
    EXPECT_GT(at[i], at[i - 1]) << i;
  std::string cut = f->truncateLine(latin + hangul + hangul, whole, LineBreakMode::TailTruncation);
  EXPECT_LE(f->widthOfText(cut), whole);
  EXPECT_GT(f->widthOfText(cut), whole - 40);
}
