// The tests' text patterns: a check that said yes to every text would pass every test that uses
// it, so each answer is shown both ways.
#include "TextPattern.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The cases run patterns against short texts and compare three answers: whether the whole text
// matches, whether some part of it does, and how many matches it holds. The first test walks a
// table through the first two; the second covers the groups a search hands back and the count.
TEST(TextPatternTest, MatchesTakesTheWholeTextAndSearchAnyPartOfIt) {
  struct Case {
    const char *pattern, *text;
    bool matches, found;
  } cases[] = {
      {"recordList_[0-9A-Fa-f]{4}\\.caf", "recordList_0a9F.caf", true, true},
      {"recordList_[0-9A-Fa-f]{4}\\.caf", "recordList_0a9F.caf.tmp", false, true},
      {"recordList_[0-9A-Fa-f]{4}\\.caf", "recordList_0a9G.caf", false, false},
      {"av_open_input_file -[0-9]+", "av_open_input_file -", false, false},
      {"[-AX]{0,4}c+-{0,3}[AX]+c.*", "--cc-Acc.", true, true},
      {"[-AX]{0,4}c+-{0,3}[AX]+c.*", "Z--cc-Acc", false, true},
      {"[-AX]{0,4}c+-{0,3}[AX]+c.*", "--cc----Acc", false, false},
      {"(^|\n)error: [^\n]+\n", "ok\nerror: full\n", false, true},
      {"(^|\n)error: [^\n]+\n", "an error: full\n", false, false},
      {"", "", true, true},
  };
  for (const Case &c : cases) {
    // Without the trace a failure would name only the line in the loop, not the row.
    SCOPED_TRACE(std::string(c.pattern) + " in " + c.text);
    TextPattern pattern(c.pattern);
    EXPECT_EQ(pattern.matches(c.text), c.matches);
    // In "--cc----Acc" four hyphens stand between the c and the A where the pattern allows at most
    // three, so even a search from a later start fails.
    EXPECT_EQ(pattern.search(c.text), c.found);
  }
}

TEST(TextPatternTest, SearchGivesTheFirstMatchWithItsGroupsAndCountTakesEachMatchOnce) {
  const TextPattern commit(R"(-> wl_surface@(\d+)\.commit\(\)( now)?)");
  std::vector<std::string> groups{"left from before"};
  EXPECT_TRUE(commit.search("x -> wl_surface@12.commit() -> wl_surface@13.commit() now", &groups));
  // The whole match comes first, then the groups; the optional one that took no part is an empty
  // string, so indexes stay fixed.
  EXPECT_EQ(groups, (std::vector<std::string>{"-> wl_surface@12.commit()", "12", ""}));
  EXPECT_FALSE(commit.search("-> wl_surface@.commit()", &groups));
  // A failed search empties the vector rather than leaving the groups of the earlier success.
  EXPECT_TRUE(groups.empty());

  const TextPattern row("uid=\"a_[0-9]{2}\" ");
  // "a_1" has one digit and "a_33" is followed by x instead of the space, which leaves two.
  EXPECT_EQ(row.count("uid=\"a_01\" uid=\"a_1\" uid=\"a_22\" uid=\"a_33\"x"), 2u);
  EXPECT_EQ(row.count(""), 0u);
  // Matches do not overlap: two pairs are taken and the fifth letter is left over.
  EXPECT_EQ(TextPattern("aa").count("aaaaa"), 2u);
}

} // namespace
