// The contains[cd] filter and localizedCompare: ordering.
#include "Platform/base/StringSearch.h"
#include "Platform/base/Locale.h"

#include <gtest/gtest.h>

namespace {

TEST(StringSearchTest, ContainsIgnoresCaseAndDiacritics) {
  // Both sides are folded before the search, so accents and capitals may stand in either one.
  // Folding can change the length: ß becomes ss, which lets the six letters of Straße contain the
  // seven of STRASSE. The Hangul row guards against matching on decomposed text, where 가 would be
  // a prefix of 각.
  struct Case {
    const char *hay, *needle;
    bool want;
  } cases[] = {
      {"Radio Zürich", "zur", true},
      {"RADIO ZURICH", "zür", true},
      {"Café Olé", "CAFE OLE", true},
      {"Straße FM", "STRASSE", true},
      {"Ångström", "angs", true},
      {"서울 라디오", "라디", true},
      {"각", "가", false}, // a Hangul syllable is not its parts
      {"Jazz", "jazzy", false},
      {"Jazz", "", false},
      {"", "a", false},
      {"ＡＢＣ", "abc", false}, // width is not folded
      {"ÉCOLE", "école", true},
      {"naïve", "NAIVE", true},
  };
  for (const auto &c : cases)
    EXPECT_EQ(strContainsCD(c.hay, c.needle), c.want) << c.hay << " contains[cd] " << c.needle;
  EXPECT_EQ(strFoldCaseAndDiacritics("Ça Va"), "ca va");
}

TEST(StringSearchTest, FilterKeepsOrderAndSkipsRowsWithoutText) {
  // Rows 2 and 3 and the bare string have no text under the key: the name is missing, is a number,
  // or there is no dictionary to look in. They are passed over without an error.
  Value rows = Value::array({
      Value::dictionary({{"name", "Jazz Café"}, {"id", 1}}),
      Value::dictionary({{"id", 2}}),
      Value::dictionary({{"name", 42}, {"id", 3}}),
      Value::dictionary({{"name", "Smooth JAZZ"}, {"id", 4}}),
      "not a dictionary",
      Value::dictionary({{"name", "Rock"}, {"id", 5}}),
  });
  Value found = filteredArrayContainsCD(rows, "name", "jázz");
  ASSERT_EQ(found.count(), 2u);
  EXPECT_EQ(found.at(0)["id"].intValue(), 1);
  EXPECT_EQ(found.at(1)["id"].intValue(), 4);
  // The result shares the rows: they are the same dictionaries.
  EXPECT_TRUE(found.at(0).identical(rows.at(0)));
  EXPECT_EQ(filteredArrayContainsCD(rows, "name", "").count(), 0u);
  // A nil list filters to an empty result.
  EXPECT_EQ(filteredArrayContainsCD(Value(), "name", "jazz").count(), 0u);
  // Here the elements are strings themselves, and two of the three match once case and accents are
  // folded.
  Value names = Value::array({"Seoul", "séoul fm", "Busan"});
  EXPECT_EQ(filteredArrayContainsCD(names, "", "SEOUL").count(), 2u);
}

// The current locale is shared by the whole process. The fixture saves it on construction, before
// a test body changes it, and puts it back even when an assertion ends the test early.
class LocalizedSortTest : public ::testing::Test {
protected:
  void TearDown() override { Locale::setCurrentLocale(saved_); }
  std::string saved_ = Locale::currentLocale().identifier();
};

TEST_F(LocalizedSortTest, OrdersByTheCurrentLocalesCollation) {
  Locale::setCurrentLocale("en_US");
  // By code point B (66) would come before a (97), and É after z, so these three comparisons fail
  // under a plain byte comparison.
  EXPECT_LT(strLocalizedCompare("apple", "Banana"), 0); // not by code point
  EXPECT_LT(strLocalizedCompare("eagle", "Émile"), 0);
  EXPECT_LT(strLocalizedCompare("Émile", "zebra"), 0);
  EXPECT_EQ(strLocalizedCompare("same", "same"), 0);
  Value words = Value::array({"zebra", "Émile", "Öl", "apple", "Banana"});
  // Reads the text from either shape of list: the element itself if it is a string, otherwise its
  // name.
  auto texts = [](const Value &a) {
    std::vector<std::string> out;
    for (const auto &v : a.arrayRef())
      out.push_back(v.isString() ? v.stringValue() : v["name"].stringValue());
    return out;
  };
  EXPECT_EQ(texts(sortedArrayUsingLocalizedCompare(words)),
            (std::vector<std::string>{"apple", "Banana", "Émile", "Öl", "zebra"}));
  // Swedish puts Ö after Z.
  Locale::setCurrentLocale("sv_SE");
  // The same input is sorted again after the switch, so the order has to follow the locale set at
  // the time of the call. Only Öl moves; Émile still sorts as an e.
  EXPECT_EQ(texts(sortedArrayUsingLocalizedCompare(words)),
            (std::vector<std::string>{"apple", "Banana", "Émile", "zebra", "Öl"}));
  // By a key; equal names keep their order and missing names come first.
  Locale::setCurrentLocale("en_US");
  Value rows = Value::array({Value::dictionary({{"name", "b"}, {"id", 1}}), Value::dictionary({{"id", 2}}),
                             Value::dictionary({{"name", "a"}, {"id", 3}}),
                             Value::dictionary({{"name", "b"}, {"id", 4}})});
  Value sorted = sortedArrayUsingLocalizedCompare(rows, "name");
  std::vector<int64_t> ids;
  for (const auto &r : sorted.arrayRef())
    ids.push_back(r["id"].intValue());
  // Row 2 has no name and leads, row 3 is "a", and rows 1 and 4 are both "b" and stay in input
  // order, which needs a stable sort.
  EXPECT_EQ(ids, (std::vector<int64_t>{2, 3, 1, 4}));
  EXPECT_EQ(rows.at(0)["id"].intValue(), 1); // the input is left as it was
}

} // namespace
