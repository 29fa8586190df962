/*
 * Runs the cache file helpers of Base_FileManager against the Caches folder of a test home. Values
 * are written as property lists or keyed archives under a folder name and a file name, then read
 * back and compared. The failure tests rest on one rule: a reader answers nil for whatever it
 * cannot use, and a writer that refuses its input leaves the disk as it was. The last test applies
 * that to names with ".." in them, which must not reach a file beside Caches.
 */
#include "SandboxFixture.h"

#include "Classes/core/Base_FileManager.h"
#include "Platform/base/FileManager.h"
#include "Platform/base/KeyedArchive.h"
#include "Platform/base/PropertyList.h"

namespace {

using FM = Base_FileManager;

class CacheFilesTest : public SandboxFixture {};

// Holds one value of each kind the round trips should keep: string, integer, real, boolean, date,
// bytes and a nested array. A format that loses or converts one of them makes the comparison with
// a fresh copy fail.
Value sampleDictionary() {
  return Value::dictionary({{"name", "Morning"},
                            {"count", 3},
                            {"level", 0.8},
                            {"on", true},
                            {"when", Value::date(123456789.0)},
                            {"bytes", Value(Data{1, 2, 3})},
                            {"days", Value::array({"2", "4"})}});
}

TEST_F(CacheFilesTest, PathsJoinFolderAndFile) {
  EXPECT_EQ(FM::getLibCacheName_withFileName("radioOrder", "radioFavOrder"),
            caches() + "/radioOrder/radioFavOrder");
  // An empty folder name adds no slash of its own, so the file lies directly in Caches.
  EXPECT_EQ(FM::getLibCacheName_withFileName("", "updateList"), caches() + "/updateList");
}

TEST_F(CacheFilesTest, EachFormatRoundTripsIntoANewFolder) {
  Value list = Value::array({"alarmDB_1", 7, Value::array({"x"}), sampleDictionary()});
  // Nothing in this test makes the radioOrder folder beforehand, so the writer has to do it.
  FM::writeNSArrayFileInLibCacheFolder_withFileName_withData("radioOrder", "radioFavOrder", list);
  EXPECT_TRUE(FileManager::fileExists(caches() + "/radioOrder/radioFavOrder"));
  EXPECT_EQ(FM::readNSArrayFileInLibCacheFolder_withFileName("radioOrder", "radioFavOrder"), list);
  // Written as an XML property list.
  EXPECT_NE(readFile(caches() + "/radioOrder/radioFavOrder").find("<plist"), std::string::npos);

  EXPECT_TRUE(FM::writeNSDictionaryFileInLibCacheFolder_withFileName_withData("timer", "timerData",
                                                                              sampleDictionary()));
  Value back = FM::readNSDictionaryFileInLibCacheFolder_withFileName("timer", "timerData");
  EXPECT_EQ(back, sampleDictionary());
  // The kinds are checked apart from equality, so that a boolean read back as 1, or a 3 read back
  // as a real, is noticed however Value compares numbers.
  EXPECT_TRUE(back.get("on").isBool());
  EXPECT_TRUE(back.get("count").isInteger());

  // A keyed archive keeps null markers inside arrays.
  Value catalogue = Value::array({sampleDictionary(), Value(), sampleDictionary()});
  FM::writeNSKeyedFileInLibCacheFolder_withFileName_withData("channelData", "channelListData", catalogue);
  Value unarchived = FM::readNSKeyedFileInLibCacheFolder_withFileName("channelData", "channelListData");
  // Stops here if the archive did not read back as an array, since the lines below index into it.
  ASSERT_TRUE(unarchived.isArray());
  // A dropped null marker would give a count of 2 and move the second dictionary from index 2 to
  // index 1.
  EXPECT_EQ(unarchived.count(), 3u);
  EXPECT_TRUE(unarchived.at(1).isNil());
  EXPECT_EQ(unarchived.at(2), sampleDictionary());

  // An archive of nil reads back as nil.
  FM::writeNSKeyedFileInLibCacheFolder_withFileName_withData("channelData", "empty", Value());
  // A missing file reads as nil too, so the nil below proves something only if the file is known
  // to exist.
  EXPECT_TRUE(FileManager::fileExists(caches() + "/channelData/empty"));
  EXPECT_TRUE(FM::readNSKeyedFileInLibCacheFolder_withFileName("channelData", "empty").isNil());
}

TEST_F(CacheFilesTest, SecondWriteReplacesTheFirstWhole) {
  FM::writeNSArrayFileInLibCacheFolder_withFileName_withData("recordList", "recordListData",
                                                             Value::array({"a", "b", "c", "d"}));
  // The second array is shorter on purpose: bytes left from the four-element file would spoil the
  // result or show up as extra elements.
  FM::writeNSArrayFileInLibCacheFolder_withFileName_withData("recordList", "recordListData",
                                                             Value::array({"e"}));
  EXPECT_EQ(FM::readNSArrayFileInLibCacheFolder_withFileName("recordList", "recordListData"),
            Value::array({"e"}));
  // A nil array or one that cannot be a property list leaves the file as it was.
  FM::writeNSArrayFileInLibCacheFolder_withFileName_withData("recordList", "recordListData", Value());
  // A property list has no form for nil. The valid "f" comes first, so a writer that stored the
  // part it could would be caught by the read below.
  FM::writeNSArrayFileInLibCacheFolder_withFileName_withData("recordList", "recordListData",
                                                             Value::array({"f", Value()}));
  EXPECT_EQ(FM::readNSArrayFileInLibCacheFolder_withFileName("recordList", "recordListData"),
            Value::array({"e"}));
  // The dictionary writer reports its refusal through its result; an array is the wrong root type
  // even when it is empty.
  EXPECT_FALSE(
      FM::writeNSDictionaryFileInLibCacheFolder_withFileName_withData("timer", "timerData", Value::array()));
}

TEST_F(CacheFilesTest, MissingWrongOrBrokenFilesReadAsNil) {
  struct Case {
    const char *what;
    std::string bytes; // "" = no file
  };
  // These two are valid property lists, used after the loop to show that a well-formed file with
  // the other root type is refused as well.
  Data arrayPlist = propertyListToData(Value::array({"x"}), PropertyListFormat::XML);
  Data dictPlist = propertyListToData(Value::dictionary({{"k", "v"}}), PropertyListFormat::XML);
  // Only the first half of these bytes goes into the table, which gives a file that starts like an
  // archive and breaks off.
  Data archive = keyedArchive(Value::array({"x"}));
  Case cases[] = {
      {"missing", ""},
      {"garbage", "not a property list \x01\x02"},
      {"truncated archive", std::string(archive.begin(), archive.begin() + long(archive.size() / 2))},
      {"binary header only", "bplist00"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Removing the whole folder keeps the bytes of one case from reaching the next. In the
    // "missing" case not even the folder is there when the readers run.
    FileManager::removeItem(caches() + "/f");
    if (!c.bytes.empty())
      writeFile(caches() + "/f/x", c.bytes);
    // All three readers get the same bytes, and each must answer nil instead of crashing or
    // returning a partly read value.
    EXPECT_TRUE(FM::readNSArrayFileInLibCacheFolder_withFileName("f", "x").isNil());
    EXPECT_TRUE(FM::readNSDictionaryFileInLibCacheFolder_withFileName("f", "x").isNil());
    EXPECT_TRUE(FM::readNSKeyedFileInLibCacheFolder_withFileName("f", "x").isNil());
  }
  // The wrong root type.
  writeFile(caches() + "/f/array", std::string(arrayPlist.begin(), arrayPlist.end()));
  // The files lie side by side under different names, so each can be given to the reader that
  // expects the other type.
  writeFile(caches() + "/f/dict", std::string(dictPlist.begin(), dictPlist.end()));
  EXPECT_TRUE(FM::readNSDictionaryFileInLibCacheFolder_withFileName("f", "array").isNil());
  EXPECT_TRUE(FM::readNSArrayFileInLibCacheFolder_withFileName("f", "dict").isNil());
  // A plain property list is no keyed archive.
  EXPECT_TRUE(FM::readNSKeyedFileInLibCacheFolder_withFileName("f", "dict").isNil());
  // A folder where the file should be.
  FileManager::createDirectory(caches() + "/f/folder", true);
  // The path exists here, so a reader that only tested for existence would go on and try to read a
  // folder.
  EXPECT_TRUE(FM::readNSArrayFileInLibCacheFolder_withFileName("f", "folder").isNil());
  EXPECT_TRUE(FM::readNSKeyedFileInLibCacheFolder_withFileName("f", "folder").isNil());
}

TEST_F(CacheFilesTest, DeleteAndFolderCreation) {
  FM::deleteFileInLibCache_withFileName("nowhere", "nothing"); // nothing there: no change, no failure
  FM::writeNSArrayFileInLibCacheFolder_withFileName_withData("ipodList", "ipodlistData_alarmDB_1",
                                                             Value::array({1}));
  FM::deleteFileInLibCache_withFileName("ipodList", "ipodlistData_alarmDB_1");
  EXPECT_FALSE(FileManager::fileExists(caches() + "/ipodList/ipodlistData_alarmDB_1"));
  // Only the file goes; its folder stays although it is now empty.
  EXPECT_TRUE(FileManager::fileExists(caches() + "/ipodList"));
  // An empty file name never removes the folder or Caches itself.
  FM::deleteFileInLibCache_withFileName("ipodList", "");
  FM::deleteFileInLibCache_withFileName("", "");
  // This one check covers both calls: the first path would be the ipodList folder, the second
  // Caches itself, and removing either would take ipodList away.
  EXPECT_TRUE(FileManager::fileExists(caches() + "/ipodList"));

  // The folder is made directly inside Caches, without missing parents.
  FM::createFolderInLibCaches("a/b");
  // With "a" missing, "a/b" must fail as a whole; a creation that filled in parents would leave
  // "a" behind.
  EXPECT_FALSE(FileManager::fileExists(caches() + "/a"));
  FM::createFolderInLibCaches("a");
  FM::createFolderInLibCaches("a"); // again: not reported
  EXPECT_TRUE(FileManager::fileExists(caches() + "/a"));
}

TEST_F(CacheFilesTest, NamesCannotLeaveCaches) {
  // The names below all lead here once resolved. For radioOrder with "../../escaped", the first
  // ".." goes back from radioOrder to Caches and the second from Caches to Library, which leaves
  // Library/escaped.
  std::string outside = home + "/Library/escaped";
  FM::writeNSArrayFileInLibCacheFolder_withFileName_withData("..", "escaped", Value::array({1}));
  FM::writeNSArrayFileInLibCacheFolder_withFileName_withData("radioOrder", "../../escaped",
                                                             Value::array({1}));
  EXPECT_FALSE(FM::writeNSDictionaryFileInLibCacheFolder_withFileName_withData(
      "x/../..", "escaped", Value::dictionary({{"k", 1}})));
  FM::writeNSKeyedFileInLibCacheFolder_withFileName_withData("..", "escaped", Value::array({1}));
  EXPECT_FALSE(FileManager::fileExists(outside));
  // Also looks one level higher, in case a name climbs further than expected.
  EXPECT_FALSE(FileManager::fileExists(home + "/escaped"));

  // The delete needs a real file at the target; without one it would pass by having nothing to
  // remove.
  writeFile(outside, std::string("x"));
  FM::deleteFileInLibCache_withFileName("..", "escaped");
  EXPECT_TRUE(FileManager::fileExists(outside));
  EXPECT_TRUE(FM::readNSKeyedFileInLibCacheFolder_withFileName("..", "escaped").isNil());
}

} // namespace
