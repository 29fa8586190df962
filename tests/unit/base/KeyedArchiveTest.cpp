/*
 * Checks keyedArchive and keyedUnarchive against each other, the layout of the bytes written, and
 * the refusal of malformed input. Round trips exercise writer and reader together, while archives
 * put together with ArchiveBuilder reach the reader alone. A builder is filled object by object,
 * each index it returns serving as a reference in later records, and finish then turns the whole
 * into bytes. channelList is the mixed sample that several tests share.
 */
#include "Platform/base/KeyedArchive.h"
#include "Platform/base/PropertyList.h"

#include <gtest/gtest.h>
#include <plist/plist.h>

#include <random>

namespace {

// Builds archives by hand, object by object, the way the platform's keyed archiver lays them out.
class ArchiveBuilder {
public:
  // Index 0 goes to "$null" at once, so the first object a test adds gets index 1.
  ArchiveBuilder() : objects_(plist_new_array()) { add(plist_new_string("$null")); }
  // The array is still owned here only if finish never ran, since finish passes it on and clears
  // the pointer.
  ~ArchiveBuilder() {
    if (objects_)
      plist_free(objects_);
  }
  // The array takes the node over, so the caller must not free it. With "$null" and one more
  // object present, the next add makes the size 3 and returns 2.
  uint64_t add(plist_t node) {
    plist_array_append_item(objects_, node);
    return plist_array_get_size(objects_) - 1;
  }
  uint64_t str(const char *s) { return add(plist_new_string(s)); }
  // Adds a class record and returns its index, to be used as a record's "$class". The chain runs
  // from the class itself up to NSObject, and it is what lets a subclass with an unfamiliar name
  // be read as the kind it derives from.
  uint64_t cls(const char *name, std::initializer_list<const char *> chain) {
    plist_t rec = plist_new_dict();
    plist_t list = plist_new_array();
    for (const char *c : chain)
      plist_array_append_item(list, plist_new_string(c));
    plist_dict_set_item(rec, "$classes", list);
    plist_dict_set_item(rec, "$classname", plist_new_string(name));
    return add(rec);
  }
  // The list is not an entry of "$objects" and has no index. It is handed to a record as a member,
  // and the record then owns it.
  static plist_t uids(std::initializer_list<uint64_t> list) {
    plist_t a = plist_new_array();
    for (uint64_t u : list)
      plist_array_append_item(a, plist_new_uid(u));
    return a;
  }
  // Takes over the member nodes but does not add the record itself: it has an index only once the
  // result is passed to add.
  static plist_t record(uint64_t cls, std::initializer_list<std::pair<const char *, plist_t>> members) {
    plist_t rec = plist_new_dict();
    for (auto &[k, v] : members)
      plist_dict_set_item(rec, k, v);
    plist_dict_set_item(rec, "$class", plist_new_uid(cls));
    return rec;
  }
  // The node still belongs to the array. This lets a test reserve an index with an empty
  // dictionary and fill it after its members have indexes.
  plist_t at(uint64_t i) { return plist_array_get_item(objects_, uint32_t(i)); }
  // Call this last and once, because the object array moves into the tree that is freed here. A
  // topKey other than "root" gives an archive whose root cannot be found by name.
  Data finish(uint64_t root, const char *topKey = "root") {
    plist_t top = plist_new_dict();
    plist_dict_set_item(top, topKey, plist_new_uid(root));
    plist_t archive = plist_new_dict();
    plist_dict_set_item(archive, "$version", plist_new_uint(100000));
    plist_dict_set_item(archive, "$objects", objects_);
    plist_dict_set_item(archive, "$archiver", plist_new_string("NSKeyedArchiver"));
    plist_dict_set_item(archive, "$top", top);
    // The archive owns the array from here on. Without this the destructor would free the same
    // nodes again after plist_free.
    objects_ = nullptr;
    Data out = plistSerialize(archive, PropertyListFormat::Binary);
    plist_free(archive);
    return out;
  }

private:
  plist_t objects_;
};

// Mixes what a round trip could lose: nil between array members, nil under a key, non-ASCII text,
// a bool beside numbers, a date with half a second, raw data and an empty array within an array.
Value channelList() {
  return Value::array({
      Value::dictionary({{"title", "KBS Cool FM"}, {"url", "http://127.0.0.1/kbs"}, {"order", 1}}),
      Value(),
      Value::dictionary({{"title", "\uC11C\uC6B8"},
                         {"fav", true},
                         {"rate", 0.5},
                         {"added", Value::date(787000000.5)},
                         {"logo", Value(Data{0x89, 'P', 'N', 'G'})},
                         {"gone", Value()}}),
      Value(),
      Value::array({"nested", Value::array()}),
  });
}

} // namespace

TEST(KeyedArchiveTest, OurArchiveReadsBackWithNullGapsAndKinds) {
  Value list = channelList();
  Data bytes = keyedArchive(list);
  ASSERT_FALSE(bytes.empty());
  auto back = keyedUnarchive(bytes);
  ASSERT_TRUE(back.has_value());
  ASSERT_EQ(back->count(), 5u);
  EXPECT_TRUE(back->at(1).isNil());
  EXPECT_TRUE(back->at(3).isNil());
  EXPECT_EQ(*back, list) << back->description();
  Value second = back->at(2);
  // Kinds are asked for by name, so these checks hold whatever equality makes of a bool or a real
  // that came back as an integer.
  EXPECT_TRUE(second.get("fav").isBool());
  EXPECT_TRUE(second.get("rate").isReal());
  EXPECT_TRUE(back->at(0).get("order").isInteger());
  EXPECT_DOUBLE_EQ(second.get("added").dateValue(), 787000000.5);
  EXPECT_TRUE(second.has("gone")); // an NSNull value keeps its key
  EXPECT_TRUE(second.get("gone").isNil());
}

TEST(KeyedArchiveTest, OurArchiveHasTheStandardLayout) {
  Value shared = Value::dictionary({{"k", "v"}});
  Data bytes = keyedArchive(Value::array({shared, shared, "v"}));
  // Starts as XML so that the check for Binary passes only if the parser has set it.
  PropertyListFormat format = PropertyListFormat::XML;
  plist_t root = plistParse(bytes, &format);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(format, PropertyListFormat::Binary);
  auto doc = valueFromPlistNode(root);
  plist_free(root);
  ASSERT_TRUE(doc.has_value());
  EXPECT_EQ(doc->get("$archiver"), Value("NSKeyedArchiver"));
  EXPECT_EQ(doc->get("$version"), Value(100000));
  Value objects = doc->get("$objects");
  EXPECT_EQ(objects.at(0), Value("$null"));
  // References show up as {"CF$UID": n}. The path goes from "$top" to the root record, and from
  // its "$class" to the class record, each index being looked up in "$objects".
  int64_t rootIndex = doc->get("$top").get("root").get("CF$UID").intValue();
  Value rootRecord = objects.at(size_t(rootIndex));
  Value rootClass = objects.at(size_t(rootRecord.get("$class").get("CF$UID").intValue()));
  EXPECT_EQ(rootClass.get("$classname"), Value("NSMutableArray"));
  EXPECT_EQ(rootClass.get("$classes"), Value::array({"NSMutableArray", "NSArray", "NSObject"}));
  // The shared dictionary is one record, referenced twice; the equal strings are one object.
  Value members = rootRecord.get("NS.objects");
  // Both members are references, so equality means the same index. Two separate records with equal
  // contents would fail here.
  EXPECT_EQ(members.at(0), members.at(1));
  // "v" is both the dictionary's value and the array's third member, yet it may be stored once
  // only.
  size_t strings = 0;
  for (const Value &o : objects.arrayRef())
    strings += o == Value("v");
  EXPECT_EQ(strings, 1u);
}

TEST(KeyedArchiveTest, ReadsAnArchiveAsThePlatformWritesIt) {
  // An NSArray of NSDictionary entries with NSNull gaps, an NSMutableString, an NSDate and an
  // NSMutableData, and a custom subclass of NSMutableArray.
  ArchiveBuilder b;
  // The empty dictionary holds index 1 until the members have theirs, so the reader meets a root
  // whose references all point forward.
  uint64_t root = b.add(plist_new_dict()); // 1, filled below
  uint64_t arrayClass = b.cls("NSArray", {"NSArray", "NSObject"});
  uint64_t dict1 = b.add(plist_new_dict());
  uint64_t kTitle = b.str("title"), kUrl = b.str("url"), kWhen = b.str("when"), kLogo = b.str("logo");
  uint64_t vTitle = b.str("MBC"), vUrl = b.str("http://127.0.0.1/mbc");
  uint64_t dictClass = b.cls("NSDictionary", {"NSDictionary", "NSObject"});
  plist_t d1 = b.at(dict1);
  plist_dict_set_item(d1, "NS.keys", ArchiveBuilder::uids({kTitle, kUrl}));
  plist_dict_set_item(d1, "NS.objects", ArchiveBuilder::uids({vTitle, vUrl}));
  plist_dict_set_item(d1, "$class", plist_new_uid(dictClass));
  uint64_t nullClass = b.cls("NSNull", {"NSNull", "NSObject"});
  uint64_t null = b.add(ArchiveBuilder::record(nullClass, {}));
  uint64_t mstrClass = b.cls("NSMutableString", {"NSMutableString", "NSString", "NSObject"});
  uint64_t mstr = b.add(ArchiveBuilder::record(mstrClass, {{"NS.string", plist_new_string("SBS")}}));
  uint64_t dateClass = b.cls("NSDate", {"NSDate", "NSObject"});
  uint64_t date = b.add(ArchiveBuilder::record(dateClass, {{"NS.time", plist_new_real(787000000.0)}}));
  uint64_t mdataClass = b.cls("NSMutableData", {"NSMutableData", "NSData", "NSObject"});
  uint64_t data = b.add(ArchiveBuilder::record(mdataClass, {{"NS.data", plist_new_data("\x01\x02", 2)}}));
  uint64_t number = b.add(plist_new_uint(7));
  // Keys and objects pair up by position: "title" gets the mutable string, "when" the date, "logo"
  // the data, and "url" the null, which must come back as a key holding nil.
  uint64_t dict2 = b.add(
      ArchiveBuilder::record(dictClass, {{"NS.keys", ArchiveBuilder::uids({kTitle, kWhen, kLogo, kUrl})},
                                         {"NS.objects", ArchiveBuilder::uids({mstr, date, data, null})}}));
  // The array classes further along the chain are what mark this one as an array.
  uint64_t listClass = b.cls("LWChannelList", {"LWChannelList", "NSMutableArray", "NSArray", "NSObject"});
  uint64_t custom =
      b.add(ArchiveBuilder::record(listClass, {{"NS.objects", ArchiveBuilder::uids({number})}}));
  plist_t r = b.at(root);
  // One NSNull record is referenced twice and fills positions 1 and 3.
  plist_dict_set_item(r, "NS.objects", ArchiveBuilder::uids({dict1, null, dict2, null, custom}));
  plist_dict_set_item(r, "$class", plist_new_uid(arrayClass));

  auto v = keyedUnarchive(b.finish(root));
  ASSERT_TRUE(v.has_value());
  Value want = Value::array({
      Value::dictionary({{"title", "MBC"}, {"url", "http://127.0.0.1/mbc"}}),
      Value(),
      Value::dictionary({{"title", "SBS"},
                         {"when", Value::date(787000000)},
                         {"logo", Value(Data{1, 2})},
                         {"url", Value()}}),
      Value(),
      Value::array({7}),
  });
  EXPECT_EQ(*v, want) << v->description();
  EXPECT_TRUE(v->at(2).get("when").isDate());
  EXPECT_TRUE(v->at(2).get("logo").isData());
}

// An archive in the property list's XML form (its references as {"CF$UID": n}) reads as its
// binary form does: the arrays, sets and dictionaries, never their raw records.
TEST(KeyedArchiveTest, AnArchiveInXmlReadsAsItsBinaryFormDoes) {
  ArchiveBuilder b;
  uint64_t root = b.add(plist_new_dict());
  uint64_t setClass = b.cls("NSMutableSet", {"NSMutableSet", "NSSet", "NSObject"});
  uint64_t dictClass = b.cls("NSDictionary", {"NSDictionary", "NSObject"});
  uint64_t key = b.str("title"), value = b.str("MBC"), number = b.add(plist_new_uint(7));
  uint64_t dict = b.add(ArchiveBuilder::record(
      dictClass, {{"NS.keys", ArchiveBuilder::uids({key})}, {"NS.objects", ArchiveBuilder::uids({value})}}));
  plist_t r = b.at(root);
  plist_dict_set_item(r, "NS.objects", ArchiveBuilder::uids({dict, number}));
  plist_dict_set_item(r, "$class", plist_new_uid(setClass));
  // The first archive has a set as its root, and the second comes from our own writer.
  const Data binaries[] = {b.finish(root), keyedArchive(channelList())};
  for (const Data &binary : binaries) {
    plist_t tree = nullptr;
    plist_from_bin(reinterpret_cast<const char *>(binary.data()), uint32_t(binary.size()), &tree);
    ASSERT_NE(tree, nullptr);
    char *xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(tree, &xml, &length);
    plist_free(tree);
    ASSERT_NE(xml, nullptr);
    Data text(xml, xml + length);
    plist_to_xml_free(xml);
    // Guards the test itself: without references in this form, the comparison below would say
    // nothing about reading them.
    ASSERT_NE(std::string(text.begin(), text.end()).find("CF$UID"), std::string::npos);
    auto fromBinary = keyedUnarchive(binary), fromXml = keyedUnarchive(text);
    ASSERT_TRUE(fromBinary.has_value());
    ASSERT_TRUE(fromXml.has_value());
    // The binary reading is the expected value, so the test need not spell out how a set is
    // represented.
    EXPECT_EQ(*fromXml, *fromBinary) << fromXml->description();
  }
}

TEST(KeyedArchiveTest, ArchiveOfNilIsNotAFailure) {
  auto v = keyedUnarchive(keyedArchive(Value()));
  // An empty optional means failure, while a nil inside the optional means that nil was archived.
  ASSERT_TRUE(v.has_value());
  EXPECT_TRUE(v->isNil());
  auto s = keyedUnarchive(keyedArchive(Value("alone")));
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(*s, Value("alone"));
}

TEST(KeyedArchiveTest, CyclesCannotBeArchived) {
  Value a = Value::array({1});
  // The dictionary refers to the array itself and not to a copy, so this append closes a loop.
  a.append(Value::dictionary({{"back", a}}));
  EXPECT_TRUE(keyedArchive(a).empty());
  // Emptying the array breaks the loop, so the two containers do not go on holding each other.
  a.removeAll();
}

TEST(KeyedArchiveTest, CorruptArchivesAreRefused) {
  auto arrayClass = [](ArchiveBuilder &b, uint64_t &cls) {
    cls = b.cls("NSMutableArray", {"NSMutableArray", "NSArray", "NSObject"});
  };
  std::vector<std::pair<std::string, Data>> cases;
  {
    ArchiveBuilder b; // an array that holds itself
    uint64_t cls;
    arrayClass(b, cls);
    // The class took index 1, so this record gets 2 and its single reference points to itself.
    uint64_t self = b.add(ArchiveBuilder::record(cls, {{"NS.objects", ArchiveBuilder::uids({2})}}));
    cases.emplace_back("cycle", b.finish(self));
  }
  {
    ArchiveBuilder b; // a reference past the end
    uint64_t cls;
    arrayClass(b, cls);
    cases.emplace_back(
        "bad uid",
        b.finish(b.add(ArchiveBuilder::record(cls, {{"NS.objects", ArchiveBuilder::uids({99})}}))));
  }
  {
    ArchiveBuilder b; // a root past the end
    cases.emplace_back("bad root", b.finish(42));
  }
  {
    ArchiveBuilder b; // an unknown class
    // Nothing but NSObject stands behind the name, so the chain offers no kind to read it as.
    uint64_t cls = b.cls("LWWidget", {"LWWidget", "NSObject"});
    cases.emplace_back("unknown class", b.finish(b.add(ArchiveBuilder::record(cls, {}))));
  }
  {
    ArchiveBuilder b; // keys and objects of different lengths
    uint64_t cls = b.cls("NSDictionary", {"NSDictionary", "NSObject"});
    uint64_t k = b.str("k");
    cases.emplace_back(
        "lengths", b.finish(b.add(ArchiveBuilder::record(cls, {{"NS.keys", ArchiveBuilder::uids({k, k})},
                                                               {"NS.objects", ArchiveBuilder::uids({k})}}))));
  }
  {
    ArchiveBuilder b; // NS.objects is no array, and a class reference that is a string
    uint64_t cls;
    arrayClass(b, cls);
    cases.emplace_back("wrong types",
                       b.finish(b.add(ArchiveBuilder::record(cls, {{"NS.objects", plist_new_uint(3)}}))));
    ArchiveBuilder c;
    uint64_t s = c.str("x");
    cases.emplace_back("class is a string", c.finish(c.add(ArchiveBuilder::record(s, {}))));
  }
  {
    ArchiveBuilder b; // a dictionary key that is an array
    uint64_t arr;
    arrayClass(b, arr);
    // An empty array is valid and serves as the value too, so only its use as a key can be the
    // reason for refusal.
    uint64_t key = b.add(ArchiveBuilder::record(arr, {{"NS.objects", ArchiveBuilder::uids({})}}));
    uint64_t cls = b.cls("NSDictionary", {"NSDictionary", "NSObject"});
    cases.emplace_back(
        "array key",
        b.finish(b.add(ArchiveBuilder::record(
            cls, {{"NS.keys", ArchiveBuilder::uids({key})}, {"NS.objects", ArchiveBuilder::uids({key})}}))));
  }
  {
    ArchiveBuilder b; // $top without "root"
    // Index 0 exists, so the name under "$top" is all that is wrong.
    cases.emplace_back("no root", b.finish(0, "object"));
  }
  {
    ArchiveBuilder b; // nesting far deeper than any document
    uint64_t cls;
    arrayClass(b, cls);
    uint64_t inner = b.str("leaf");
    // Each round wraps the one before, giving 5000 nested arrays with valid references and no
    // cycle, so depth alone must cause the refusal.
    for (int i = 0; i < 5000; ++i)
      inner = b.add(ArchiveBuilder::record(cls, {{"NS.objects", ArchiveBuilder::uids({inner})}}));
    cases.emplace_back("too deep", b.finish(inner));
  }
  cases.emplace_back("plain plist", propertyListToData(Value::dictionary({{"root", 1}})));
  cases.emplace_back("garbage", Data{'b', 'p', 'l', 'i', 's', 't', '0', '0', 1, 2, 3});
  for (const auto &[name, bytes] : cases) {
    // Empty data could be refused for being empty, so a case that failed to build must not count
    // as a pass.
    ASSERT_FALSE(bytes.empty()) << name;
    EXPECT_FALSE(keyedUnarchive(bytes).has_value()) << name;
  }

  // Truncations and random corruptions of a real archive: any answer but a crash.
  Data good = keyedArchive(channelList());
  // A binary property list ends in a trailer that locates its objects, so every shorter prefix has
  // lost part of it.
  for (size_t n = 0; n < good.size(); ++n)
    EXPECT_FALSE(keyedUnarchive(Data(good.begin(), good.begin() + long(n))).has_value()) << "cut at " << n;
  // The fixed seed gives the same corruptions on each run, so a crash can be repeated.
  std::mt19937 rng(11);
  for (int i = 0; i < 2000; ++i) {
    Data bad = good;
    for (int k = 0; k < 1 + i % 3; ++k)
      bad[rng() % bad.size()] = uint8_t(rng());
    // The answer is ignored because a changed byte, say inside a title, can still leave a readable
    // archive.
    keyedUnarchive(bad);
  }
}

TEST(KeyedArchiveTest, SharedContainersStayShared) {
  // A dictionary referenced twice reads back as one container, as the platform's unarchiver does,
  // and a wide DAG does not blow up into copies.
  Value leaf = Value::dictionary({{"n", 1}});
  Value level = Value::array({leaf, leaf});
  // Forty rounds over the first pair make 2^41 paths to the leaf through only 41 arrays, far too
  // many to copy one by one.
  for (int i = 0; i < 40; ++i)
    level = Value::array({level, level});
  auto back = keyedUnarchive(keyedArchive(level));
  ASSERT_TRUE(back.has_value());
  EXPECT_TRUE(back->at(0).identical(back->at(1)));
}

TEST(KeyedArchiveTest, ArchivesPastSixtyFourKilobytesReadBack) {
  // Offsets then take three bytes each, which the writer uses and the format allows.
  for (size_t count : {400u, 5000u, 70000u}) {
    // The largest count also puts more than 65,536 records in "$objects", so indexes no longer fit
    // in two bytes either.
    Array list;
    for (size_t i = 0; i < count; ++i)
      list.push_back(
          Value::dictionary({{"id", Value(long(i + 1))}, {"name", "Channel " + std::to_string(i)}}));
    Data bytes = keyedArchive(Value(list));
    auto back = keyedUnarchive(bytes);
    ASSERT_TRUE(back.has_value()) << count << " channels, " << bytes.size() << " bytes";
    EXPECT_EQ(back->count(), count);
    EXPECT_EQ(back->at(count - 1).get("name"), Value("Channel " + std::to_string(count - 1)));
  }
}
