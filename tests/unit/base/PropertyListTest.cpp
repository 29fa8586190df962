/*
 * Sends values through propertyListToData and back through propertyListFromData, in XML and in
 * binary, and compares what returns with what went in. The tests rely on two signs of refusal: an
 * empty byte buffer when a value cannot be written, and an empty optional when bytes cannot be
 * read. Damaged and extremely deep input is built by hand or by altering good output, since the
 * writer would not produce it. The file test adds a real directory and checks that a refused write
 * leaves the earlier contents readable.
 */
#include "Platform/base/PropertyList.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The members are picked for what a form could lose: 1 << 40 does not fit in 32 bits, 2.0 must not
// come back as an integer, and the title has characters that XML must escape. The date is a whole
// second, because the XML form drops fractions and the round trip would then differ.
Value sampleDocument() {
  return Value::dictionary({
      {"alarmOn", true},
      {"off", false},
      {"alarmSnooze", 600},
      {"negative", -42},
      {"big", Value(static_cast<long long>(1) << 40)},
      {"volume", 0.8},
      {"wholeReal", 2.0},
      {"title", "\uC54C\uB78C <&> \"wake\""},
      {"empty", ""},
      {"bytes", Value(Data{0, 1, 2, 255})},
      {"when", Value::date(787000000)},
      {"repeat", Value::array({2, 4, 1})},
      {"nested", Value::dictionary({{"list", Value::array({Value::dictionary(), Value::array()})}})},
  });
}

// Checks the kind of every member, which == alone does not (numbers compare across kinds).
void expectSameKinds(const Value &a, const Value &b) {
  // A failed ASSERT leaves only this call, so a mismatch stops the descent into that member while
  // the callers go on with its siblings.
  ASSERT_EQ(a.type(), b.type()) << a.description() << " vs " << b.description();
  if (a.isArray())
    for (size_t i = 0; i < a.count(); ++i)
      expectSameKinds(a.at(i), b.at(i));
  if (a.isDictionary())
    for (const auto &k : a.keys())
      expectSameKinds(a.get(k), b.get(k));
}

} // namespace

TEST(PropertyListTest, RoundTripKeepsValuesAndNumberKindsInBothForms) {
  Value doc = sampleDocument();
  for (PropertyListFormat format : {PropertyListFormat::XML, PropertyListFormat::Binary}) {
    Data bytes = propertyListToData(doc, format);
    ASSERT_FALSE(bytes.empty());
    // Starts as the other format, so the check below passes only if the reader really sets it.
    PropertyListFormat seen =
        format == PropertyListFormat::XML ? PropertyListFormat::Binary : PropertyListFormat::XML;
    auto back = propertyListFromData(bytes, &seen);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(seen, format);
    EXPECT_EQ(*back, doc) << back->description();
    expectSameKinds(doc, *back);
  }
}

TEST(PropertyListTest, DatesKeepFractionsInBinaryAndWholeSecondsInXml) {
  // The second date lies before the reference date, so negative seconds are covered too. Both
  // fractions, .25 and .5, are exact in a double.
  Value doc = Value::array({Value::date(787000000.25), Value::date(-3600.5)});
  auto bin = propertyListFromData(propertyListToData(doc, PropertyListFormat::Binary));
  ASSERT_TRUE(bin.has_value());
  EXPECT_DOUBLE_EQ(bin->at(0).dateValue(), 787000000.25);
  EXPECT_DOUBLE_EQ(bin->at(1).dateValue(), -3600.5);
  auto xml = propertyListFromData(propertyListToData(doc, PropertyListFormat::XML));
  ASSERT_TRUE(xml.has_value());
  EXPECT_DOUBLE_EQ(xml->at(0).dateValue(), 787000000);
  // Dates count seconds from the start of 2001 in UTC, so 0 must be written as exactly that
  // moment.
  Data zero = propertyListToData(Value::date(0), PropertyListFormat::XML);
  std::string text(zero.begin(), zero.end());
  EXPECT_NE(text.find("<date>2001-01-01T00:00:00Z</date>"), std::string::npos);
}

TEST(PropertyListTest, ValuesThatAreNoPropertyListAreNotWritten) {
  // One nil member makes the whole array unwritable; it is not skipped or replaced.
  Value withNil = Value::array({1, Value(), 2});
  EXPECT_FALSE(isPropertyListValue(withNil));
  EXPECT_TRUE(propertyListToData(withNil).empty());
  EXPECT_TRUE(propertyListToData(Value()).empty());
  Value cycle = Value::array();
  // The array now contains itself, so a writer that simply followed members would never end.
  cycle.append(cycle);
  EXPECT_TRUE(propertyListToData(cycle).empty());
  cycle.removeAll(); // break the cycle so it is freed
  EXPECT_TRUE(isPropertyListValue(sampleDocument()));
}

TEST(PropertyListTest, IllFormedUtf8IsWrittenAsReplacementCharacters) {
  Value doc = Value::dictionary({{"bad\xFFkey", "bad\xFF\xED\xA0\x80text"}});
  // Each offending byte becomes its own U+FFFD: one for FF, then three for ED A0 80, the encoded
  // form of a surrogate, which UTF-8 forbids. That makes four in the text and one in the key.
  Value want = Value::dictionary({{"bad\uFFFDkey", "bad\uFFFD\uFFFD\uFFFD\uFFFDtext"}});
  for (PropertyListFormat format : {PropertyListFormat::XML, PropertyListFormat::Binary}) {
    auto back = propertyListFromData(propertyListToData(doc, format));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, want) << back->description();
  }
}

TEST(PropertyListTest, MalformedInputIsRefused) {
  auto parse = [](const std::string &s) { return propertyListFromData(Data(s.begin(), s.end())); };
  EXPECT_FALSE(propertyListFromData(Data()).has_value());
  EXPECT_FALSE(parse("hello").has_value());
  EXPECT_FALSE(parse("bplist00").has_value());
  EXPECT_FALSE(parse("<plist><dict><key>a</key></plist>").has_value());
  EXPECT_FALSE(parse("<plist><integer>1</plist>").has_value());
  // A leading byte order mark and a missing XML declaration are both accepted.
  EXPECT_TRUE(parse("\xEF\xBB\xBF<plist version=\"1.0\"><string>ok</string></plist>").has_value());

  // Every truncation of a binary document, and a couple thousand corruptions of it.
  Data good = propertyListToData(sampleDocument(), PropertyListFormat::Binary);
  // The lengths run from 0 to one byte short of the whole, so the intact document is never among
  // the cuts.
  for (size_t n = 0; n < good.size(); ++n) {
    Data cut(good.begin(), good.begin() + long(n));
    auto v = propertyListFromData(cut);
    EXPECT_FALSE(v.has_value()) << "cut at " << n;
  }
  // The fixed seed gives the same corruptions on each run, so a crash can be repeated.
  std::mt19937 rng(7);
  for (int i = 0; i < 2000; ++i) {
    Data bad = good;
    // Changes one to four bytes of a fresh copy: i = 0 gives one, i = 3 gives four, i = 4 gives
    // one again.
    for (int k = 0; k < 1 + i % 4; ++k)
      bad[rng() % bad.size()] = uint8_t(rng());
    propertyListFromData(bad); // any answer but a crash
  }
}

TEST(PropertyListTest, DeepNestingIsRefusedWithoutOverflowingTheStack) {
  const int depth = 200000;
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\">";
  for (int i = 0; i < depth; ++i)
    xml += "<array>";
  for (int i = 0; i < depth; ++i)
    xml += "</array>";
  xml += "</plist>";
  EXPECT_FALSE(propertyListFromData(Data(xml.begin(), xml.end())).has_value());

  // The same in the binary form: object i is an array holding object i + 1.
  Data bin = {'b', 'p', 'l', 'i', 's', 't', '0', '0'};
  std::vector<uint32_t> offsets;
  // Appends the value with its highest byte first, the byte order of binary property lists.
  auto be32 = [&bin](uint32_t v) {
    for (int s = 24; s >= 0; s -= 8)
      bin.push_back(uint8_t(v >> s));
  };
  for (int i = 0; i < depth; ++i) {
    offsets.push_back(uint32_t(bin.size()));
    if (i + 1 < depth) {
      // The high half of the byte marks an array and the low half is its count, so A1 is followed
      // by one reference and A0 by none. With the 8 byte header and 5 bytes an object, object 2
      // starts at 18.
      bin.push_back(0xA1);
      be32(uint32_t(i + 1));
    } else {
      bin.push_back(0xA0);
    }
  }
  uint32_t table = uint32_t(bin.size());
  for (uint32_t o : offsets)
    be32(o);
  // The trailer is 32 bytes: six zeros, the two sizes, then the object count, the top object's
  // index and the table's offset as 8 byte numbers.
  for (int i = 0; i < 6; ++i)
    bin.push_back(0);
  bin.push_back(4); // offset size
  bin.push_back(4); // reference size
  for (uint64_t v : {uint64_t(depth), uint64_t(0), uint64_t(table)})
    for (int s = 56; s >= 0; s -= 8)
      bin.push_back(uint8_t(v >> s));
  EXPECT_FALSE(propertyListFromData(bin).has_value());

  // Moderate nesting is fine.
  Value v = 1;
  for (int i = 0; i < 100; ++i)
    v = Value::array({v});
  EXPECT_TRUE(propertyListFromData(propertyListToData(v)).has_value());
}

TEST(PropertyListTest, FilesAreWrittenAtomicallyAndReadInEitherForm) {
  std::string dir = ::testing::TempDir() + "lw-data-plist-" + std::to_string(::getpid());
  ::mkdir(dir.c_str(), 0755);
  std::string path = dir + "/list.plist";
  EXPECT_FALSE(readPropertyListFile(path).has_value());
  ASSERT_TRUE(writePropertyListFile(path, Value::array({"a"})));
  EXPECT_FALSE(writePropertyListFile(path, Value::array({Value()}))); // refused, old file stays
  EXPECT_EQ(readPropertyListFile(path), std::optional<Value>(Value::array({"a"})));
  // The reader is given no format, so it has to recognise the binary form from the contents.
  ASSERT_TRUE(writePropertyListFile(path, sampleDocument(), PropertyListFormat::Binary));
  EXPECT_EQ(readPropertyListFile(path), std::optional<Value>(sampleDocument()));
  // The file goes first, because rmdir removes only an empty directory.
  std::remove(path.c_str());
  ::rmdir(dir.c_str());
}
