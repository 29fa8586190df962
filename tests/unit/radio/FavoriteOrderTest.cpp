// The favourites' display order: the property-list array every build reads, the uids appended
// beside it, the fold of those into the array, and every way the appended file can be found
// broken or replaced, without an order or a favourite lost.
#include "SandboxFixture.h"

#include "Classes/core/Base_FileManager.h"
#include "Classes/radio/FavoriteOrder.h"
#include "Platform/base/FileManager.h"

#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::vector<std::string> uidsOf(const Value &list) {
  std::vector<std::string> out;
  for (const Value &uid : list.arrayRef())
    out.push_back(uid.stringValue());
  return out;
}

Value arrayOf(const std::vector<std::string> &uids) {
  Value list = Value::array();
  for (const std::string &uid : uids)
    list.append(uid);
  return list;
}

class FavoriteOrderTest : public SandboxFixture {
protected:
  // The array as a build that knows only it reads it.
  static Value storedArray() {
    return Base_FileManager::readNSArrayFileInLibCacheFolder_withFileName("radioOrder", "radioFavOrder");
  }
  static void writeArray(const std::vector<std::string> &uids) {
    ASSERT_TRUE(Base_FileManager::writeNSArrayFileInLibCacheFolder_withFileName_withData(
        "radioOrder", "radioFavOrder", arrayOf(uids)));
  }
  static bool addedExists() {
    struct stat st {};
    return ::lstat(FavoriteOrder::addedPath().c_str(), &st) == 0;
  }
};

TEST_F(FavoriteOrderTest, AddsAreAppendedBesideTheArrayAndFoldedIntoItWhole) {
  EXPECT_TRUE(FavoriteOrder::read().isNil()); // no order at all
  EXPECT_FALSE(FavoriteOrder::append(""));
  EXPECT_TRUE(FavoriteOrder::read().isNil());

  // An older home: the array alone.
  writeArray({"Radio_old1", "Radio_old2"});
  std::vector<std::string> expected = {"Radio_old1", "Radio_old2"};
  // Adds until the appended uids are folded: the array is left as it was until then.
  size_t appendedBytes = 0;
  for (int i = 0; i < 5000; ++i) {
    std::string uid = "Radio_" + std::string(24, 'A') + std::to_string(100000 + i);
    ASSERT_TRUE(FavoriteOrder::append(uid));
    expected.push_back(uid);
    appendedBytes += uid.size() + 1;
    ASSERT_EQ(uidsOf(FavoriteOrder::read()).back(), uid);
    if (!addedExists()) {
      EXPECT_GE(appendedBytes, FavoriteOrder::kFoldBytes) << "folded only once the appended uids fill a fold";
      break;
    }
    ASSERT_EQ(uidsOf(storedArray()), (std::vector<std::string>{"Radio_old1", "Radio_old2"}));
  }
  EXPECT_FALSE(addedExists());
  EXPECT_EQ(uidsOf(storedArray()), expected) << "the fold writes every uid into the array";
  EXPECT_EQ(uidsOf(FavoriteOrder::read()), expected);

  // The next add is appended again; a whole write replaces everything, appended uids included.
  ASSERT_TRUE(FavoriteOrder::append("Radio_next"));
  EXPECT_TRUE(addedExists());
  ASSERT_TRUE(FavoriteOrder::write(arrayOf({"Radio_b", "Radio_a"})));
  EXPECT_FALSE(addedExists());
  EXPECT_EQ(uidsOf(FavoriteOrder::read()), (std::vector<std::string>{"Radio_b", "Radio_a"}));
}

TEST_F(FavoriteOrderTest, EveryBrokenOrReplacedAppendedFileKeepsTheOrder) {
  const std::string added = FavoriteOrder::addedPath();
  struct Case {
    const char *name;
    std::vector<std::string> array;     // the array before
    std::function<void()> appendedFile; // what is found in the appended file's place
    std::string uid;                    // then added
    std::vector<std::string> order;     // the order afterwards
    bool arrayHoldsTheOrder;            // the add went through a whole write of the array
  };
  std::string elsewhere = home + "/elsewhere";
  const std::vector<Case> cases = {
      {"a plain append", {"Radio_a"}, [] {}, "Radio_new", {"Radio_a", "Radio_new"}, false},
      {"no array yet", {}, [] {}, "Radio_new", {"Radio_new"}, false},
      {"a torn last line",
       {"Radio_a"},
       [&] { writeFile(added, "Radio_b\nRadio_c-torn"); },
       "Radio_new",
       {"Radio_a", "Radio_b", "Radio_new"},
       true},
      {"a fold cut short before the removal",
       {"Radio_a", "Radio_b"},
       [&] { writeFile(added, "Radio_b\n"); },
       "Radio_new",
       {"Radio_a", "Radio_b", "Radio_new"},
       false},
      {"an older build reordered the array with an appended uid",
       {"Radio_b", "Radio_a"},
       [&] { writeFile(added, "Radio_b\n"); },
       "Radio_new",
       {"Radio_b", "Radio_a", "Radio_new"},
       false},
      {"empty lines",
       {"Radio_a"},
       [&] { writeFile(added, "\n\nRadio_b\n\n"); },
       "Radio_new",
       {"Radio_a", "Radio_b", "Radio_new"},
       false},
      {"a uid with control characters",
       {"Radio_a"},
       [&] { writeFile(added, "Radio_b\n"); },
       "Radio_\nx\ty",
       {"Radio_a", "Radio_b", "Radio_\nx\ty"},
       true},
      {"a link in its place",
       {"Radio_a"},
       [&] {
         writeFile(elsewhere, "Radio_elsewhere\n");
         ASSERT_EQ(::symlink(elsewhere.c_str(), added.c_str()), 0);
       },
       "Radio_new",
       {"Radio_a", "Radio_new"},
       true},
      {"a folder in its place",
       {"Radio_a"},
       [&] { std::filesystem::create_directories(added + "/inside"); },
       "Radio_new",
       {"Radio_a", "Radio_new"},
       true},
      {"a pipe in its place",
       {"Radio_a"},
       [&] { ASSERT_EQ(::mkfifo(added.c_str(), 0600), 0); },
       "Radio_new",
       {"Radio_a", "Radio_new"},
       true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    std::filesystem::remove_all(caches() + "/radioOrder", ec);
    std::filesystem::remove(elsewhere, ec);
    if (!c.array.empty())
      writeArray(c.array);
    std::filesystem::create_directories(caches() + "/radioOrder");
    c.appendedFile();
    ASSERT_TRUE(FavoriteOrder::append(c.uid));
    EXPECT_EQ(uidsOf(FavoriteOrder::read()), c.order);
    if (c.arrayHoldsTheOrder) {
      EXPECT_EQ(uidsOf(storedArray()), c.order);
    } else {
      EXPECT_EQ(uidsOf(storedArray()), c.array) << "the array is left as it was";
    }
    // A later add is appended after it all, and a fold keeps the lot.
    ASSERT_TRUE(FavoriteOrder::append("Radio_later"));
    std::vector<std::string> later = c.order;
    later.push_back("Radio_later");
    EXPECT_EQ(uidsOf(FavoriteOrder::read()), later);
    ASSERT_TRUE(FavoriteOrder::write(FavoriteOrder::read()));
    EXPECT_EQ(uidsOf(storedArray()), later);
  }
}

TEST_F(FavoriteOrderTest, LinkTargetIsLeftAsItWas) {
  std::string elsewhere = home + "/elsewhere";
  writeFile(elsewhere, "Radio_elsewhere\n");
  writeArray({"Radio_a"});
  ASSERT_EQ(::symlink(elsewhere.c_str(), FavoriteOrder::addedPath().c_str()), 0);
  ASSERT_TRUE(FavoriteOrder::append("Radio_new"));
  EXPECT_EQ(readFile(elsewhere), "Radio_elsewhere\n");
  EXPECT_EQ(uidsOf(FavoriteOrder::read()), (std::vector<std::string>{"Radio_a", "Radio_new"}));
}

TEST_F(FavoriteOrderTest, AnArrayThatCannotBeWrittenLosesNoAppendedUid) {
  // A folder where the array goes: no whole write can succeed.
  std::filesystem::create_directories(FavoriteOrder::orderPath() + "/inside");
  std::vector<std::string> expected;
  for (int i = 0; i < 500; ++i) { // past the size of a fold
    std::string uid = "Radio_" + std::string(24, 'B') + std::to_string(100000 + i);
    ASSERT_TRUE(FavoriteOrder::append(uid)) << i;
    expected.push_back(uid);
  }
  EXPECT_EQ(uidsOf(FavoriteOrder::read()), expected);
  EXPECT_FALSE(FavoriteOrder::write(arrayOf({"Radio_x"})));
  EXPECT_EQ(uidsOf(FavoriteOrder::read()), expected) << "a failed whole write keeps the appended uids";
  EXPECT_FALSE(FavoriteOrder::append("Radio_\n")) << "nor can a uid that needs the whole write";
}

} // namespace
