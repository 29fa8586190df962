/*
 * Checks that two ways of reading the kept notification file come to the same lists: a direct
 * reader of binary property lists and a general one that builds a value tree first. The first test
 * writes lists with the real property list writer and compares both results with each other and
 * with the originals. The second builds binary files byte by byte, most of the helpers serving
 * that, and expects the direct reader to decline each damaged or unusual one.
 * readKeptNotifications, which also takes what the direct reader declines, then decides whether
 * there are lists.
 */
#include "Platform/device/LocalNotificationCenterFile.h"

#include "Platform/base/PropertyList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The lists as the center writes them (LocalNotificationCenter's snapshot).
Data written(const std::vector<std::pair<Ref<LocalNotification>, double>> &scheduled,
             const std::vector<Ref<LocalNotification>> &shown, PropertyListFormat format) {
  Value s = Value::array(), v = Value::array();
  for (const auto &[n, next] : scheduled)
    s.append(Value::dictionary({{"notification", n->toValue()}, {"nextFireDate", Value::date(next)}}));
  for (const auto &n : shown)
    v.append(n->toValue());
  return propertyListToData(Value::dictionary({{"scheduled", s}, {"shown", v}}), format);
}

// Fills nearly every field, so a reader that drops one shows up in the comparison. The quarter
// second in the fire date would be lost if dates were cut to whole seconds.
Ref<LocalNotification> note(const std::string &key, const std::string &body) {
  auto n = make<LocalNotification>();
  n->identifier = key;
  n->fireDate = 795675600.25;
  n->timeZone = "Europe/Berlin";
  n->repeatInterval = RepeatInterval::Week;
  n->alertBody = body;
  n->soundName = kLocalNotificationDefaultSoundName;
  n->applicationIconBadgeNumber = 1;
  n->userInfo = Value::dictionary({{"AlarmKey", key}});
  return n;
}

void expectSameLists(const KeptNotifications &a, const KeptNotifications &b) {
  // The sizes are asserted first because a fatal failure returns from this helper, before the loop
  // could index past the shorter list.
  ASSERT_EQ(a.scheduled.size(), b.scheduled.size());
  for (size_t i = 0; i < a.scheduled.size(); ++i) {
    EXPECT_EQ(a.scheduled[i].first->toValue(), b.scheduled[i].first->toValue()) << i;
    EXPECT_EQ(a.scheduled[i].first->hasAction, b.scheduled[i].first->hasAction) << i;
    // Exact equality is right for these doubles: both readers take the date from the same stored
    // bytes, with no arithmetic in between.
    EXPECT_EQ(a.scheduled[i].second, b.scheduled[i].second) << i;
  }
  ASSERT_EQ(a.shown.size(), b.shown.size());
  for (size_t i = 0; i < a.shown.size(); ++i)
    EXPECT_EQ(a.shown[i]->toValue(), b.shown[i]->toValue()) << i;
}

// The file the center writes is read straight into its notifications, to the lists the tree
// reads from it; its XML form (earlier builds) is left to the tree, which reads the same.
TEST(LocalNotificationCenterFile, TheKeptFileReadsDirectlyToTheTreesLists) {
  auto plain = note("weekly:0", "Wake");
  // The three characters take two, three and four bytes in UTF-8. The last lies beyond the basic
  // plane, so the UTF-16 text of a binary list holds it as a surrogate pair.
  auto accented = note("weekly:1", "R\xC3\xA9veil \xE2\x98\x80 \xF0\x9D\x84\x9E"); // Réveil ☀ 𝄞
  auto bare = make<LocalNotification>(); // no identifier, fire date, zone or user info
  bare->hasAction = false;
  bare->applicationIconBadgeNumber = -3;
  auto rich = note("once:2", "Rich");
  rich->repeatInterval = RepeatInterval::None;
  rich->alertAction = "Open";
  // One value of each kind a property list can nest: whole number, real, boolean, text, data,
  // date, list and dictionary.
  rich->userInfo.set("extra", Value::array({1, 2.5, true, "two", Value(Data{0, 1, 2}), Value::date(1.5),
                                            Value::dictionary({{"deep", Value::array({"x"})}})}));
  auto shown = note("past:3", "Past");
  shown->timeZone.clear();
  const std::vector<std::pair<Ref<LocalNotification>, double>> scheduled = {
      {plain, 795675600.0}, {accented, 795675660.5}, {bare, 795676000.0}, {rich, -1234.000001}};

  Data binary = written(scheduled, {shown}, PropertyListFormat::Binary);
  auto direct = readKeptNotificationsDirectly(binary);
  ASSERT_TRUE(direct) << "the direct reader takes the file as the center writes it";
  auto tree = readKeptNotificationsThroughTree(binary);
  ASSERT_TRUE(tree);
  expectSameLists(*direct, *tree);
  // Compared with the original as well, since two readers making the same mistake would still
  // agree with each other.
  EXPECT_EQ(direct->scheduled[1].first->alertBody, accented->alertBody);
  EXPECT_FALSE(direct->scheduled[2].first->fireDate);
  EXPECT_FALSE(direct->scheduled[2].first->hasAction);
  EXPECT_EQ(direct->scheduled[2].first->applicationIconBadgeNumber, -3);
  EXPECT_TRUE(direct->scheduled[3].first->isEqual(*rich));

  Data xml = written(scheduled, {shown}, PropertyListFormat::XML);
  // The direct reader gives no answer for XML, and readKeptNotifications still returns the lists.
  EXPECT_FALSE(readKeptNotificationsDirectly(xml));
  auto fromXML = readKeptNotifications(xml);
  ASSERT_TRUE(fromXML);
  ASSERT_EQ(fromXML->scheduled.size(), 4u);
  EXPECT_EQ(fromXML->scheduled[1].first->alertBody, accented->alertBody);
  EXPECT_EQ(fromXML->shown.size(), 1u);
}

// Binary property lists laid out by hand: the objects' bytes in order (the first the top),
// references of one byte, offsets of two. A dictionary's references are its keys, then its values.
std::string text(const std::string &s) { return char(0x50 | s.size()) + s; }
// The marker's low half holds the count, and 15 there means that the count follows, so these
// helpers serve up to 14 entries. A dictionary counts pairs: refs(0xD0, {6, 8, 7, 9}) gives the
// bytes D2 06 08 07 09.
std::string refs(uint8_t marker, const std::vector<int> &r) {
  std::string o(1, char(marker | (marker == 0xD0 ? r.size() / 2 : r.size())));
  for (int i : r)
    o.push_back(char(i));
  return o;
}
Data bplist(const std::vector<std::string> &objects, int top = 0) {
  std::string out = "bplist00";
  std::vector<size_t> offsets;
  for (const auto &o : objects) {
    offsets.push_back(out.size());
    out += o;
  }
  size_t table = out.size();
  // Offsets are written high byte first: an object at 300, 0x012C, gets the bytes 01 2C.
  for (size_t off : offsets) {
    out.push_back(char(off >> 8));
    out.push_back(char(off));
  }
  // Bytes 6 and 7 give the widths of offsets and references. Three eight-byte numbers follow, high
  // byte first: object count, top object and table offset. Only their low bytes are filled in, so
  // count and top must stay below 256 and the table offset below 65536.
  std::string trailer(32, '\0');
  trailer[6] = 2;
  trailer[7] = 1;
  trailer[15] = char(objects.size());
  trailer[23] = char(top);
  trailer[30] = char(table >> 8);
  trailer[31] = char(table);
  out += trailer;
  return Data(out.begin(), out.end());
}

// A file of one scheduled notification ("a") whose user info is object 9, the first of `info`.
std::vector<std::string> withInfo(const std::vector<std::string> &info) {
  // Object 0 maps "scheduled" (1) to the list 2, which holds entry 3; that maps "notification" (4)
  // to 5, whose keys 6 and 8 have the values 7 and 9. Further info objects count on from 10, and 7
  // serves the cases as a ready text.
  std::vector<std::string> objects = {
      refs(0xD0, {1, 2}),       text("scheduled"),  refs(0xA0, {3}), refs(0xD0, {4, 5}), text("notification"),
      refs(0xD0, {6, 8, 7, 9}), text("identifier"), text("a"),       text("userInfo"),
  };
  objects.insert(objects.end(), info.begin(), info.end());
  return objects;
}

// Damaged or hostile files: the direct reader stops within the bytes and leaves each to the
// general reader, whose answer stands (a broken file, or lists it reads).
TEST(LocalNotificationCenterFile, TheDirectReaderStaysWithinTheBytesAndLeavesTheRestToTheTree) {
  // The undamaged layout has to read first; otherwise a slip in the helpers would look like a
  // refusal in every case below.
  ASSERT_TRUE(readKeptNotificationsDirectly(bplist(withInfo({refs(0xD0, {})})))) << "the layout itself reads";
  // Object 9 maps "a" to object 10. Objects 10 to 49 are lists that each hold just the next one,
  // and object 50 is the empty list that ends the chain.
  std::vector<std::string> deep = {refs(0xD0, {7, 10})};
  for (int i = 0; i < 40; ++i)
    deep.push_back(refs(0xA0, {11 + i}));
  deep.push_back(refs(0xA0, {}));
  // Object 10 holds object 11 fourteen times, 11 holds 12 fourteen times and 12 holds the text 7
  // fourteen times. Following every reference means 14 * 14 * 14 = 2744 text reads from a file of
  // 172 bytes.
  const std::vector<int> fourteen(14, 11), fourteenMore(14, 12), fourteenTexts(14, 7);
  const struct {
    const char *name;
    // Lengths are passed explicitly where a literal holds zero bytes. Some literals are split
    // after a hex escape, which would otherwise take the letters "a" and "b" that follow as more
    // hex digits.
    Data bytes;
    // Whether the general reader gets lists from the bytes. The direct reader's refusal is
    // expected either way: it means "not by this path", not "broken".
    bool readable;
  } cases[] = {
      {"the top past the objects", bplist(withInfo({refs(0xD0, {})}), 10), false},
      {"a reference past the objects", bplist(withInfo({refs(0xD0, {7, 200})})), false},
      {"user info that holds itself", bplist(withInfo({refs(0xD0, {7, 9})})), false},
      {"a count past the end", bplist(withInfo({std::string("\xAF\x10\xFF", 3)})), false},
      {"a text past the end",
       bplist(withInfo({refs(0xD0, {7, 10}), std::string("\x5F\x10\xFF"
                                                         "ab",
                                                         5)})),
       false},
      {"a zero character",
       bplist(withInfo({refs(0xD0, {7, 10}), std::string("\x52"
                                                         "a\0",
                                                         3)})),
       false},
      {"a date whose marker says another size",
       bplist(withInfo({refs(0xD0, {7, 10}), std::string("\x37\x41\xC7\xB6\x85\xE8\0\0\0", 9)})), false},
      {"an empty UTF-16 key", bplist(withInfo({refs(0xD0, {10, 7}), std::string("\x60", 1)})), false},
      {"an unpaired surrogate", bplist(withInfo({refs(0xD0, {7, 10}), std::string("\x61\xD8\x00", 3)})),
       true},
      {"nested deeper than the direct reader goes", bplist(withInfo(deep)), true},
      {"lists shared into more reads than the file has bytes",
       bplist(withInfo(
           {refs(0xD0, {7, 10}), refs(0xA0, fourteen), refs(0xA0, fourteenMore), refs(0xA0, fourteenTexts)})),
       true},
  };
  for (const auto &c : cases) {
    EXPECT_FALSE(readKeptNotificationsDirectly(c.bytes)) << c.name;
    auto read = readKeptNotifications(c.bytes);
    EXPECT_EQ(bool(read), c.readable) << c.name;
    if (read) {
      EXPECT_EQ(read->scheduled.size(), 1u) << c.name;
    }
  }
}

} // namespace
