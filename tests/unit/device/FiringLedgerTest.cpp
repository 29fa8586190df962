// A firing rings once: a ring noted here or by another start answers for the same firing (a few
// seconds apart), not for a later one; another start's note is read only as a small regular file
// of the home's own folder.
#include "Platform/device/FiringLedger.h"
#include "Platform/base/FileManager.h"
#include "Platform/base/StringUtil.h"
#include "SandboxFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

class FiringLedgerTest : public ::testing::Test {
protected:
  void SetUp() override {
    dir = makeTempDir("larkwave-firings");
    folder = dir + "/LocalNotifications.plist.rung-elsewhere";
    ledger().resetForTesting();
    ledger().setNotesFolder(folder);
  }
  void TearDown() override {
    ledger().resetForTesting();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  static FiringLedger &ledger() { return FiringLedger::shared(); }
  // Waits for the reader's work, at most a bound no load reaches.
  static bool eventually(const std::function<bool()> &pred) {
    for (int i = 0; i < 6000 && !pred(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return pred();
  }
  std::string notePath(const std::string &key) const { return folder + "/" + strHexEncode(key); }

  std::string dir;
  std::string folder;
};

TEST_F(FiringLedgerTest, ARingAnswersForItsFiringOnlyWhereverItRang) {
  const double t = 1'800'000'000;
  ledger().noteRung("here:0", t);
  FiringLedger::noteRungElsewhere(folder, "there:0", t + 2);
  struct Case {
    std::string key;
    double due;
    FiringLedger::Rung want;
  } cases[] = {
      {"here:0", t + 2, FiringLedger::Rung::Here}, // its notification, two seconds after the clock's ring
      {"here:0", t - 2, FiringLedger::Rung::Here},
      {"there:0", t, FiringLedger::Rung::Elsewhere},
      {"other:0", t, FiringLedger::Rung::No},
      {"here:0", t + FiringLedger::kSameFiring, FiringLedger::Rung::No}, // a later firing
      {"there:0", t + 7 * 86400, FiringLedger::Rung::No},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.key + " at " + std::to_string(c.due - t));
    EXPECT_EQ(ledger().rung(c.key, c.due), c.want);
  }
  // A later firing asked for took the note of the earlier one away (the reader removes it).
  EXPECT_TRUE(eventually([&] { return !std::filesystem::exists(notePath("there:0")); }));
}

// A note the disk refuses (here a folder stands at its name; a full disk refuses any new file) is
// kept in the folder's reserve, written in place: a later start knows the firing as rung from it,
// and once a later firing is asked for, its slot is emptied.
TEST_F(FiringLedgerTest, ANoteTheDiskRefusesIsKeptInTheReserveForALaterStart) {
  const double t = 1'800'000'000;
  const std::string reserve = folder + "/reserve", slot = strHexEncode("full:0") + " ";
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(reserve); }));
  std::filesystem::create_directories(notePath("full:0"));
  ledger().noteRung("full:0", t);
  ASSERT_TRUE(eventually([&] { return readFile(reserve).find(slot) != std::string::npos; }));
  // The program ends with the note unwritten; a later start reads the folder, its reserve as left
  // (at a path of its own here, so that nothing of this run writes there).
  std::string later = dir + "/later";
  std::filesystem::create_directories(later);
  std::filesystem::copy_file(reserve, later + "/reserve");
  ledger().resetForTesting();
  ledger().setNotesFolder(later);
  EXPECT_EQ(ledger().rung("full:0", t + 2), FiringLedger::Rung::Elsewhere);
  EXPECT_EQ(ledger().rung("full:0", t + 86400), FiringLedger::Rung::No);
  EXPECT_TRUE(eventually([&] { return readFile(later + "/reserve").find(slot) == std::string::npos; }));
}

// A question is answered from the notes read ahead of it: a note changed behind the reader's back
// in a way the folder does not tell (written in place, the file still open) is not read again.
TEST_F(FiringLedgerTest, AQuestionIsAnsweredFromTheNotesReadBeforeIt) {
  const double t = 1'800'000'000;
  FiringLedger::noteRungElsewhere(folder, "ahead:0", t);
  EXPECT_EQ(ledger().rung("ahead:0", t), FiringLedger::Rung::Elsewhere);
  ASSERT_TRUE(eventually([&] { return ledger().isCurrent(); }));
  int fd = ::open(notePath("ahead:0").c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "x", 1), 1);
  for (int i = 0; i < 1000; ++i)
    ASSERT_EQ(ledger().rung("ahead:0", t + (i % 20)), FiringLedger::Rung::Elsewhere);
  ::close(fd);
  // The folder tells of a new note: it is read before the next question is answered.
  FiringLedger::noteRungElsewhere(folder, "next:0", t);
  EXPECT_EQ(ledger().rung("next:0", t), FiringLedger::Rung::Elsewhere);
}

TEST_F(FiringLedgerTest, ANoteIsReadOnlyAsASmallRegularFileOfTheFolderItself) {
  const double t = 1'800'000'000;
  std::string outside = dir + "/outside";
  std::string moment = std::to_string(t);
  writeFile(outside + "/note", moment);
  std::filesystem::create_directories(folder);
  struct Case {
    std::string name;
    std::function<void(const std::string &path)> make;
  } cases[] = {
      {"a named pipe", [](const std::string &p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
      {"a link to the zero device",
       [](const std::string &p) { std::filesystem::create_symlink("/dev/zero", p); }},
      {"a link to a file outside the home",
       [&](const std::string &p) { std::filesystem::create_symlink(outside + "/note", p); }},
      {"a file larger than a note",
       [&](const std::string &p) { writeFile(p, moment + std::string(4096, ' ')); }},
  };
  int i = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::string key = "hostile" + std::to_string(i++) + ":0";
    c.make(notePath(key));
    EXPECT_EQ(ledger().rung(key, t), FiringLedger::Rung::No);
    // Nothing was deleted through it, and the reader is free for the next question: a real note
    // of another firing is read at once.
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(notePath(key))));
    FiringLedger::noteRungElsewhere(folder, "real:0", t);
    EXPECT_EQ(ledger().rung("real:0", t), FiringLedger::Rung::Elsewhere);
  }
  EXPECT_EQ(readFile(outside + "/note"), moment);

  // The folder itself a link to one outside the home: nothing there is read or written.
  std::filesystem::remove_all(folder);
  std::filesystem::create_symlink(outside, folder);
  writeFile(outside + "/" + strHexEncode("linked:0"), moment);
  EXPECT_EQ(ledger().rung("linked:0", t), FiringLedger::Rung::No);
  FiringLedger::noteRungElsewhere(folder, "written:0", t);
  EXPECT_FALSE(std::filesystem::exists(outside + "/" + strHexEncode("written:0")));
  EXPECT_TRUE(std::filesystem::exists(outside + "/" + strHexEncode("linked:0")));
}

// The notes' folder still lies where a link of the home had its folder (on its way in): the
// folder of the home is made and watched, the ring's note and the reserve go in it, another
// start's note is read from where it lies, and a spent one never comes.
TEST_F(FiringLedgerTest, ANotesFolderOnItsWayInIsMadeWatchedAndWritten) {
  const double t = 1'800'000'000;
  std::string library = dir + "/Library", from = dir + "/Library.link";
  std::string notes = library + "/LocalNotifications.plist.rung-elsewhere";
  std::filesystem::create_directories(library);
  std::filesystem::create_directories(from + "/LocalNotifications.plist.rung-elsewhere");
  writeFile(from + "/LocalNotifications.plist.rung-elsewhere/" + strHexEncode("old:0"), std::to_string(t));
  FileManager::beginArrival(library, from, 1u << 20);
  ledger().resetForTesting();
  ledger().setNotesFolder(notes);

  EXPECT_EQ(ledger().rung("old:0", t), FiringLedger::Rung::Elsewhere);
  ledger().noteRung("here:0", t);
  EXPECT_TRUE(eventually([&] { return std::filesystem::exists(notes + "/" + strHexEncode("here:0")); }));
  EXPECT_TRUE(eventually([&] { return std::filesystem::exists(notes + "/reserve"); }));
  ASSERT_TRUE(eventually([&] { return ledger().isCurrent(); }));
  // Another start's note: the folder tells of it before the question.
  FiringLedger::noteRungElsewhere(notes, "there:0", t);
  EXPECT_EQ(ledger().rung("there:0", t), FiringLedger::Rung::Elsewhere);
  EXPECT_EQ(ledger().rung("old:0", t + 86400), FiringLedger::Rung::No);
  EXPECT_TRUE(eventually([&] { return !FileManager::fileExists(notes + "/" + strHexEncode("old:0")); }));
  FileManager::finishArrival(library, 30);
  EXPECT_FALSE(std::filesystem::exists(notes + "/" + strHexEncode("old:0"))) << "a spent note came in";
}

} // namespace
