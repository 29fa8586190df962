// The whole program on a home that others wrote to: a named pipe at a file it reads, a link at a
// file it writes, a link in place of one of its own folders. The start and the ring go on, and
// nothing is written outside the home.
#include "ProgramProcess.h"
#include "SandboxFixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Starts at 06:59:00, waits until the watcher has its alarms, rings the 07:00 alarm and quits.
const char kRing[] = "until \"AlarmManager watching\" 120\nadvance 62\nrun 2\nquit\n";

class HostileHome : public ::testing::Test {
protected:
  void SetUp() override {
    dir = makeTempDir("lw-hostile");
    ASSERT_FALSE(dir.empty());
    writeFile(dir + "/first.lw", "alarm add 07:00\nuntil \"AlarmManager watching\" 120\nquit\n");
    writeFile(dir + "/ring.lw", kRing);
    ASSERT_NO_FATAL_FAILURE(firstRun(dir + "/made"));
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  static std::string command(const std::string &home, const std::string &script) {
    return ProgramProcess::command(
        {"--home", home, "--clock=virtual=2026-12-15T06:59:00", "--tz=Europe/Berlin", "--script", script});
  }
  // A home with an alarm at 07:00, as a first run leaves it.
  void firstRun(const std::string &home) {
    fs::create_directories(home);
    ProgramProcess p;
    ASSERT_TRUE(p.start(command(home, dir + "/first.lw")));
    ASSERT_EQ(p.wait(120), 0) << p.err;
  }
  // The files the first run left that a later run reads or writes (the store has its own case).
  std::vector<std::string> keptFiles() const {
    std::vector<std::string> files;
    std::string made = dir + "/made";
    for (const auto &e : fs::recursive_directory_iterator(made)) {
      std::string name = fs::relative(e.path(), made).string();
      // Of the unpacked theme's many pictures, one stands for the others.
      bool theme = name.rfind("Library/Caches/theme/theme_01/", 0) == 0;
      if (e.is_regular_file() && name.rfind("Documents/Larkwave.sqlite", 0) != 0 &&
          (!theme || name.ends_with("portrait/datalist.txt") || name.ends_with("portrait/background.png")))
        files.push_back(name);
    }
    return files;
  }
  // A copy of the first run's home for one case.
  std::string copyOfHome(const std::string &name) {
    std::string home = dir + "/" + name, made = dir + "/made";
    fs::create_directories(home);
    for (const auto &e : fs::recursive_directory_iterator(made)) {
      fs::path to = home / fs::relative(e.path(), made);
      if (e.is_symlink())
        fs::copy_symlink(e.path(), to);
      else if (e.is_directory())
        fs::create_directories(to);
      else if (e.is_regular_file())
        fs::copy_file(e.path(), to);
    }
    return home;
  }
  // Runs the ring in each home at once; the runs by home.
  std::map<std::string, std::unique_ptr<ProgramProcess>> ringIn(const std::vector<std::string> &homes) {
    std::map<std::string, std::unique_ptr<ProgramProcess>> runs;
    for (const auto &home : homes) {
      runs[home] = std::make_unique<ProgramProcess>();
      EXPECT_TRUE(runs[home]->start(command(home, dir + "/ring.lw")));
    }
    for (auto &[home, p] : runs)
      p->wait(300);
    return runs;
  }
  // A home whose 07:00 alarm rings the recording kRecordingKey, as a first run leaves it.
  void firstRunWithRecording(const std::string &home) {
    writeFile(dir + "/record.lw",
              std::string("alarm add 07:00 alarmSoundMode=\"recordMode\" alarmSoundName=\"") + kRecordingKey +
                  "\"\nuntil \"AlarmManager watching\" 120\nquit\n");
    fs::create_directories(home);
    ProgramProcess first;
    ASSERT_TRUE(first.start(command(home, dir + "/record.lw")));
    ASSERT_EQ(first.wait(120), 0) << tail(first.err);
  }
  // The recordings' list in folder, naming the recording kRecordingFile.
  static void writeRecordList(const std::string &folder) {
    fs::create_directories(folder);
    writeFile(
        folder + "/recordListData",
        std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><array><dict><key>") +
            kRecordingKey + "</key><array><string>Take</string><string>" + kRecordingFile +
            "</string></array></dict></array></plist>\n");
  }
  static constexpr const char *kRecordingKey = "R_0123456789ABCDEF0123456789ABCDEF";
  static constexpr const char *kRecordingFile = "recordList_0123456789ABCDEF0123456789ABCDEF.caf";
  static std::string tail(const std::string &text) {
    return text.substr(text.size() > 3000 ? text.size() - 3000 : 0);
  }

  std::string dir;
};

// Each file of the home in turn is a named pipe: the program starts, rings the alarm on its
// minute and quits, as with the file there.
TEST_F(HostileHome, ANamedPipeAtAnyFileItReadsHoldsUpNeitherTheStartNorTheRing) {
  std::vector<std::string> files = keptFiles();
  ASSERT_FALSE(files.empty());
  std::vector<std::string> homes;
  for (size_t i = 0; i < files.size(); ++i) {
    std::string home = copyOfHome("pipe-" + std::to_string(i));
    fs::remove(home + "/" + files[i]);
    ASSERT_EQ(::mkfifo((home + "/" + files[i]).c_str(), 0600), 0);
    homes.push_back(home);
  }
  auto runs = ringIn(homes);
  for (size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE("a named pipe at " + files[i]);
    ProgramProcess &p = *runs[homes[i]];
    EXPECT_EQ(p.wait(0), 0) << tail(p.err);
    EXPECT_NE(p.err.find("AlarmManager ring"), std::string::npos) << tail(p.err);
  }
}

// Each file of the home is a link to a file elsewhere: what the run writes replaces the links
// with its own files, and the files they named are as they were.
TEST_F(HostileHome, ALinkAtAFileItWritesIsReplacedAndWhatItNamedIsLeftAsItWas) {
  std::string home = copyOfHome("links");
  std::string outside = dir + "/outside";
  std::vector<std::string> files = keptFiles();
  for (size_t i = 0; i < files.size(); ++i) {
    std::string theirs = outside + "/" + std::to_string(i);
    writeFile(theirs, "theirs " + std::to_string(i));
    fs::remove(home + "/" + files[i]);
    fs::create_symlink(theirs, home + "/" + files[i]);
  }
  auto runs = ringIn({home});
  ProgramProcess &p = *runs[home];
  EXPECT_EQ(p.wait(0), 0) << tail(p.err);
  EXPECT_NE(p.err.find("AlarmManager ring"), std::string::npos) << tail(p.err);
  size_t replaced = 0;
  for (size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE("a link at " + files[i]);
    EXPECT_EQ(readFile(outside + "/" + std::to_string(i)), "theirs " + std::to_string(i));
    replaced += fs::symlink_status(home + "/" + files[i]).type() == fs::file_type::regular;
  }
  EXPECT_GT(replaced, 0u) << "the run wrote none of its files";
  EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), long(files.size()));
}

// One of the program's own folders is a link to a folder elsewhere: it is renamed aside and
// made anew with a copy of what it held, one line says so, the alarm rings, and nothing is
// written in the folder it named.
TEST_F(HostileHome, AFolderOfItsOwnThatIsALinkIsRenamedAsideAndNothingIsWrittenOutside) {
  const std::vector<std::string> folders = {"Documents", "Library", "Library/Caches", "Library/Preferences",
                                            "tmp"};
  std::vector<std::string> homes;
  for (size_t i = 0; i < folders.size(); ++i) {
    std::string home = copyOfHome("folder-" + std::to_string(i));
    std::string elsewhere = dir + "/elsewhere-" + std::to_string(i);
    // What the folder held, moved out where the link points.
    fs::rename(home + "/" + folders[i], elsewhere);
    fs::create_symlink(elsewhere, home + "/" + folders[i]);
    homes.push_back(home);
  }
  auto runs = ringIn(homes);
  for (size_t i = 0; i < folders.size(); ++i) {
    SCOPED_TRACE(folders[i] + " a link");
    ProgramProcess &p = *runs[homes[i]];
    std::string home = homes[i], elsewhere = dir + "/elsewhere-" + std::to_string(i);
    EXPECT_EQ(p.wait(0), 0) << tail(p.err);
    EXPECT_NE(p.err.find("home: " + folders[i] + " was a link; it is kept as " + folders[i] + ".link"),
              std::string::npos)
        << tail(p.err);
    EXPECT_EQ(fs::symlink_status(home + "/" + folders[i]).type(), fs::file_type::directory);
    EXPECT_EQ(fs::read_symlink(home + "/" + folders[i] + ".link"), fs::path(elsewhere));
    // Nothing in the folder elsewhere is newer than the move, or new.
    std::string before = dir + "/made/" + folders[i];
    for (const auto &e : fs::recursive_directory_iterator(elsewhere)) {
      std::string name = fs::relative(e.path(), elsewhere).string();
      EXPECT_TRUE(fs::exists(fs::symlink_status(before + "/" + name))) << "written outside: " << name;
      if (e.is_regular_file()) {
        EXPECT_EQ(readFile(e.path()), readFile(before + "/" + name)) << "changed outside: " << name;
      }
    }
    EXPECT_NE(p.err.find("AlarmManager ring"), std::string::npos) << "what it held is used" << tail(p.err);
  }
}

// The store is a link to a store elsewhere: the link is set aside, a store of the home's own
// takes what the run adds, and nothing is written where it pointed (no journal made there).
TEST_F(HostileHome, AStoreThatIsALinkIsSetAsideAndAStoreOfTheHomesOwnIsMade) {
  std::string home = copyOfHome("store-link");
  std::string outside = dir + "/outside-store";
  fs::create_directories(outside);
  std::string store = home + "/Documents/Larkwave.sqlite";
  fs::rename(store, outside + "/Larkwave.sqlite");
  for (const char *journal : {"-wal", "-shm"})
    fs::remove(store + journal);
  fs::create_symlink(outside + "/Larkwave.sqlite", store);
  std::string before = readFile(outside + "/Larkwave.sqlite");
  writeFile(dir + "/add.lw", "alarm add 08:00\nrows Alarm\nquit\n");
  ProgramProcess p;
  ASSERT_TRUE(p.start(command(home, dir + "/add.lw")));
  EXPECT_EQ(p.wait(300), 0) << tail(p.err);
  EXPECT_NE(p.err.find("store: Larkwave.sqlite was a link; it is kept as Larkwave.sqlite.link"),
            std::string::npos)
      << tail(p.err);
  EXPECT_EQ(fs::read_symlink(store + ".link"), fs::path(outside + "/Larkwave.sqlite"));
  EXPECT_EQ(fs::symlink_status(store).type(), fs::file_type::regular);
  EXPECT_NE(p.out.find("timeHour=8"), std::string::npos) << p.out;
  EXPECT_EQ(readFile(outside + "/Larkwave.sqlite"), before);
  EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1)
      << "a journal outside";
}

// Library/Caches is a link to a folder that holds more than a copy may take (a 20 GB sparse
// file, a file larger than the copy takes): the home's own folder is made anew, each file the
// start or the ring reads comes in at that read and the rest after the start, the files past the
// bounds stay where the link points, the disk holds no more than what came, and the start and the
// ring go on as ever.
TEST_F(HostileHome, ALinkedFolderHoldingMoreThanACopyMayTakeIsCopiedWithinBounds) {
  std::string home = copyOfHome("caches-large");
  std::string elsewhere = dir + "/elsewhere-caches";
  fs::rename(home + "/Library/Caches", elsewhere);
  fs::create_symlink(elsewhere, home + "/Library/Caches");
  // The bytes on the disk below a folder, no link followed.
  auto onDisk = [](const std::string &folder) {
    uint64_t bytes = 0;
    for (const auto &e : fs::recursive_directory_iterator(folder)) {
      struct stat st;
      if (::lstat(e.path().c_str(), &st) == 0)
        bytes += uint64_t(st.st_blocks) * 512;
    }
    return bytes;
  };
  uint64_t before = onDisk(home), held = onDisk(elsewhere);
  writeFile(elsewhere + "/sparse.bin", "");
  fs::resize_file(elsewhere + "/sparse.bin", 20ull << 30);
  writeFile(elsewhere + "/large.bin", std::string(40u << 20, 'x'));
  // A recording's size: copied after the start, on a thread of its own.
  writeFile(elsewhere + "/recordList/take.caf", std::string(3u << 20, 'r'));
  auto runs = ringIn({home});
  EXPECT_LT(onDisk(home), before + held + (3u << 20) + (16u << 20)) << "what came, and the run's own writes";
  ProgramProcess &p = *runs[home];
  EXPECT_EQ(p.wait(0), 0) << tail(p.err);
  EXPECT_NE(p.err.find("AlarmManager ring"), std::string::npos) << tail(p.err);
  EXPECT_NE(p.err.find("home: 2 files of Library/Caches.link were not copied"), std::string::npos)
      << tail(p.err);
  EXPECT_FALSE(fs::exists(home + "/Library/Caches/sparse.bin"));
  EXPECT_FALSE(fs::exists(home + "/Library/Caches/large.bin"));
  EXPECT_EQ(readFile(home + "/Library/Caches/recordList/take.caf"), std::string(3u << 20, 'r'));
  EXPECT_EQ(fs::file_size(elsewhere + "/sparse.bin"), 20ull << 30);
}

#ifdef LARKWAVE_STALLING_FS
constexpr const char *kStallingFs = LARKWAVE_STALLING_FS;
#else
constexpr const char *kStallingFs = "";
#endif

// Why a file system whose one file's open never answers cannot be mounted here; empty where it can.
std::string whyNoStallingMount() {
  if (!*kStallingFs)
    return "built without the FUSE library";
  if (::access("/dev/fuse", R_OK | W_OK) != 0)
    return "no FUSE device here";
  return "";
}

// A folder of the home on a file system of the test's own (stalling-fs) whose one file's open
// never answers, unmounted when it goes.
class StallingMount {
public:
  StallingMount(const std::string &folder, const std::string &mountPoint, const std::string &stalled)
      : mountPoint_(mountPoint) {
    started_ = fs_.start("exec " + ProgramProcess::quote(kStallingFs) + " " +
                         ProgramProcess::quote(folder) + " " + ProgramProcess::quote(mountPoint) + " " +
                         ProgramProcess::quote(stalled));
  }
  ~StallingMount() {
    fs_.signal(SIGKILL);
    fs_.wait(30);
    // The killed file system's mount stays until it is taken away.
    std::system(("fusermount3 -u -z " + ProgramProcess::quote(mountPoint_) + " 2>/dev/null").c_str());
  }
  // Whether the mount is up: the folder is on a file system other than its parent's, before the
  // file system's program ended (no FUSE here).
  bool mounted() {
    auto device = [](const std::string &path) {
      struct stat st;
      return ::stat(path.c_str(), &st) == 0 ? st.st_dev : dev_t(0);
    };
    std::string parent = fs::path(mountPoint_).parent_path().string();
    for (int polls = 0; started_ && polls < 3000; ++polls) {
      if (device(mountPoint_) != device(parent))
        return true;
      if (fs_.wait(0.01) != -1)
        return false;
    }
    return false;
  }
  std::string err() { return fs_.err; }

private:
  std::string mountPoint_;
  ProgramProcess fs_;
  bool started_ = false;
};

// The home's Library/Caches, its files moved to held already, made a link to held as stalling-fs
// shows it at shown, with the file stalled; null (and a reason) where FUSE cannot mount.
std::unique_ptr<StallingMount> linkCachesToStallingMount(const std::string &home, const std::string &held,
                                                         const std::string &shown, const std::string &stalled,
                                                         std::string &whyNot) {
  fs::create_directories(shown);
  auto mount = std::make_unique<StallingMount>(held, shown, stalled);
  if (!mount->mounted()) {
    whyNot = mount->err();
    return nullptr;
  }
  fs::create_symlink(shown, home + "/Library/Caches");
  return mount;
}

// The alarm's recording lies on a file system that has stopped answering (its open never
// returns: a share gone away): the start goes on, the alarm rings on its minute with the
// built-in sound, and the run quits; no thread of the start or the ring waits on that open.
TEST_F(HostileHome, ARecordingWhoseOpenNeverAnswersHoldsUpNeitherTheStartNorTheRing) {
  if (std::string why = whyNoStallingMount(); !why.empty())
    GTEST_SKIP() << why;
  const std::string file = kRecordingFile;
  std::string home = dir + "/stalled", held = dir + "/recordings";
  ASSERT_NO_FATAL_FAILURE(firstRunWithRecording(home));
  // The recordings' folder as the file system shows it: the list naming the recording, and the
  // recording, whose open never answers.
  writeRecordList(held);
  writeFile(held + "/" + file, std::string(4096, 'r'));
  std::string folder = home + "/Library/Caches/recordList";
  fs::remove_all(folder);
  fs::create_directories(folder);
  auto mount = std::make_unique<StallingMount>(held, folder, file);
  if (!mount->mounted())
    GTEST_SKIP() << "FUSE cannot mount here: " << tail(mount->err());
  ASSERT_TRUE(fs::exists(folder + "/recordListData"));
  ProgramProcess p;
  ASSERT_TRUE(p.start(command(home, dir + "/ring.lw")));
  // The program's own end comes with the open still unanswered; the kernel lets its process go
  // only once the file system answers the open (here: once it is gone).
  EXPECT_TRUE(p.waitFor("process: end with status 0", 300)) << tail(p.err);
  EXPECT_NE(p.err.find("AlarmManager ring"), std::string::npos) << tail(p.err);
  EXPECT_NE(p.err.find(file + " did not open within 5 s; the ring goes on without it"), std::string::npos)
      << tail(p.err);
  mount.reset();
  EXPECT_EQ(p.wait(60), 0) << tail(p.err);
}

// Library/Caches is a link to a folder on a file system where one file's open never answers: the
// copy of the folder's files after the start stops there for good, and still every file the start
// and the ring read comes in at its read, the alarm rings on its minute, and the run ends without
// the copy.
TEST_F(HostileHome, ALinkedFolderWhoseCopyNeverEndsHoldsUpNeitherTheStartNorTheRing) {
  if (std::string why = whyNoStallingMount(); !why.empty())
    GTEST_SKIP() << why;
  std::string home = copyOfHome("caches-stalled"), held = dir + "/caches-held", shown = dir + "/caches-shown";
  fs::rename(home + "/Library/Caches", held);
  writeFile(held + "/stalled.bin", "s"); // among the smallest: the copy comes to it early
  std::string whyNot;
  auto mount = linkCachesToStallingMount(home, held, shown, "stalled.bin", whyNot);
  if (!mount)
    GTEST_SKIP() << "FUSE cannot mount here: " << tail(whyNot);
  ProgramProcess p;
  ASSERT_TRUE(p.start(command(home, dir + "/ring.lw")));
  EXPECT_TRUE(p.waitFor("process: end with status 0", 300)) << tail(p.err);
  EXPECT_NE(p.err.find("AlarmManager ring"), std::string::npos) << tail(p.err);
  EXPECT_NE(p.err.find("had not ended (copy of a linked folder); leaving without it"), std::string::npos)
      << tail(p.err);
  mount.reset();
  EXPECT_EQ(p.wait(60), 0) << tail(p.err);
  EXPECT_FALSE(fs::exists(home + "/Library/Caches/stalled.bin"));
}

// Library/Caches is a link to a folder on a file system where the alarm's recording's open never
// answers, and the copy after the start took that file in hand first: the ring's read of it waits
// a few seconds, then rings without it, and the run ends.
TEST_F(HostileHome, AFileTheCopyHoldsInAnOpenThatNeverAnswersHoldsUpNoUseOfIt) {
  if (std::string why = whyNoStallingMount(); !why.empty())
    GTEST_SKIP() << why;
  const std::string file = kRecordingFile;
  std::string home = dir + "/copy-stalled", held = dir + "/copy-held", shown = dir + "/copy-shown";
  ASSERT_NO_FATAL_FAILURE(firstRunWithRecording(home));
  fs::rename(home + "/Library/Caches", held);
  writeRecordList(held + "/recordList");
  writeFile(held + "/recordList/" + file, "r"); // the smallest: the copy comes to it first
  std::string whyNot;
  auto mount = linkCachesToStallingMount(home, held, shown, "recordList/" + file, whyNot);
  if (!mount)
    GTEST_SKIP() << "FUSE cannot mount here: " << tail(whyNot);
  ProgramProcess p;
  ASSERT_TRUE(p.start(command(home, dir + "/ring.lw")));
  EXPECT_TRUE(p.waitFor("process: end with status 0", 300)) << tail(p.err);
  EXPECT_NE(p.err.find("AlarmManager ring"), std::string::npos) << tail(p.err);
  EXPECT_NE(p.err.find("recordList/" + file + " did not come in within"), std::string::npos) << tail(p.err);
  mount.reset();
  EXPECT_EQ(p.wait(60), 0) << tail(p.err);
}

} // namespace
