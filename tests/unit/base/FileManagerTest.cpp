#include "Platform/base/FileManager.h"
#include "Platform/base/Bundle.h"
#include "Platform/base/FileWriter.h"
#include "Platform/base/PropertyList.h"
#include "Platform/base/RunLoop.h"
#include "Platform/base/Sandbox.h"
#include "Platform/base/Settings.h"
#include "Platform/base/StringUtil.h"
#include "Platform/base/UUID.h"
#include "TextPattern.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

namespace fs = std::filesystem;

namespace {

class TempDir {
public:
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "lw-data-XXXXXX").string();
    path = ::mkdtemp(tmpl.data()) ? tmpl : "";
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  std::string operator/(const std::string &name) const { return path + "/" + name; }
  std::string path;
};

void writeFile(const std::string &path, const std::string &text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string readThroughFileManager(const std::string &path) {
  auto d = FileManager::readData(path);
  return d ? std::string(d->begin(), d->end()) : "<none>";
}

} // namespace

TEST(FileManagerTest, CreateDirectoryWithAndWithoutIntermediates) {
  TempDir t;
  std::string error;
  EXPECT_FALSE(FileManager::createDirectory(t / "a/b/c", false, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_TRUE(FileManager::createDirectory(t / "a/b/c", true));
  EXPECT_TRUE(FileManager::createDirectory(t / "a/b/c", true)); // already there
  EXPECT_FALSE(FileManager::createDirectory(t / "a/b/c", false));
  EXPECT_TRUE(FileManager::createDirectory(t / "a/b/d", false));
  bool isDir = false;
  EXPECT_TRUE(FileManager::fileExists(t / "a/b/d", &isDir));
  EXPECT_TRUE(isDir);
  writeFile(t / "file", "x");
  EXPECT_FALSE(FileManager::createDirectory(t / "file", true)); // a file is in the way
  EXPECT_TRUE(FileManager::fileExists(t / "file", &isDir));
  EXPECT_FALSE(isDir);
}

TEST(FileManagerTest, MoveAndCopyNeverReplaceAnExistingItem) {
  TempDir t;
  writeFile(t / "src", "new");
  writeFile(t / "dst", "old");
  std::string error;
  EXPECT_FALSE(FileManager::moveItem(t / "src", t / "dst", &error));
  EXPECT_FALSE(error.empty());
  error.clear();
  EXPECT_FALSE(FileManager::copyItem(t / "src", t / "dst", &error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(readThroughFileManager(t / "dst"), "old");
  EXPECT_EQ(readThroughFileManager(t / "src"), "new");

  EXPECT_FALSE(FileManager::moveItem(t / "missing", t / "x"));
  EXPECT_TRUE(FileManager::moveItem(t / "src", t / "moved"));
  EXPECT_FALSE(FileManager::fileExists(t / "src"));
  EXPECT_EQ(readThroughFileManager(t / "moved"), "new");

  ASSERT_TRUE(FileManager::createDirectory(t / "tree/sub", true));
  writeFile(t / "tree/sub/leaf", "leaf");
  EXPECT_TRUE(FileManager::copyItem(t / "tree", t / "copy"));
  EXPECT_EQ(readThroughFileManager(t / "copy/sub/leaf"), "leaf");
}

TEST(FileManagerTest, RemoveIsRecursiveAndFailsWhenNothingIsThere) {
  TempDir t;
  ASSERT_TRUE(FileManager::createDirectory(t / "d/e", true));
  writeFile(t / "d/e/f", "x");
  EXPECT_TRUE(FileManager::removeItem(t / "d"));
  EXPECT_FALSE(FileManager::fileExists(t / "d"));
  std::string error;
  EXPECT_FALSE(FileManager::removeItem(t / "d", &error));
  EXPECT_FALSE(error.empty());
}

TEST(FileManagerTest, ListingReadingAndAtomicWriting) {
  TempDir t;
  EXPECT_FALSE(FileManager::contentsOfDirectory(t / "none").has_value());
  EXPECT_FALSE(FileManager::readData(t / "none").has_value());
  EXPECT_FALSE(FileManager::fileSize(t / "none").has_value());
  EXPECT_FALSE(FileManager::readData(t.path).has_value()); // a folder is no file

  ASSERT_TRUE(FileManager::writeDataAtomically(t / "b.dat", Data{1, 2, 3}));
  ASSERT_TRUE(FileManager::writeDataAtomically(t / "b.dat", std::string("four")));
  ASSERT_TRUE(FileManager::writeDataAtomically(t / "a.dat", Data{}));
  EXPECT_EQ(readThroughFileManager(t / "b.dat"), "four");
  EXPECT_EQ(FileManager::fileSize(t / "b.dat"), std::optional<uint64_t>(4));
  EXPECT_EQ(FileManager::fileSize(t / "a.dat"), std::optional<uint64_t>(0));
  // Only the two files: no temporary is left beside them.
  EXPECT_EQ(FileManager::contentsOfDirectory(t.path),
            std::optional<std::vector<std::string>>({"a.dat", "b.dat"}));
  EXPECT_FALSE(FileManager::writeDataAtomically(t / "no/such/folder.dat", Data{1}));
  EXPECT_TRUE(FileManager::modificationDate(t / "b.dat").has_value());
}

// A home is written by more than this program: whatever sits at a path, only a regular file is
// read, never through a link, never waiting on a pipe or a device, and never past its limit.
// The property-list and text readers keep the same rules.
TEST(FileManagerTest, ReadersTakeOnlyARegularFileWithinItsLimit) {
  TempDir t, outside;
  const std::string plist = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\">"
                            "<string>kept</string></plist>";
  writeFile(outside / "secret", plist);
  writeFile(t / "plain", plist);
  writeFile(t / "longer", plist + "\n");
  ASSERT_EQ(::mkfifo((t / "pipe").c_str(), 0600), 0);
  ASSERT_EQ(::symlink("/dev/zero", (t / "zero").c_str()), 0);
  ASSERT_EQ(::symlink((outside / "secret").c_str(), (t / "outside").c_str()), 0);
  ASSERT_TRUE(FileManager::createDirectory(t / "folder", false));
  {
    // Past the default limit without a byte written: the size alone refuses it.
    std::ofstream(t / "huge");
    ASSERT_EQ(::truncate((t / "huge").c_str(), off_t(FileManager::kReadLimit) + 1), 0);
  }
  const size_t fits = plist.size();
  using Outcome = FileManager::ReadOutcome;
  struct Case {
    const char *name;
    size_t limit;
    bool read;
    Outcome outcome;
  } cases[] = {
      {"plain", FileManager::kReadLimit, true, Outcome::read},
      {"plain", fits, true, Outcome::read},
      {"longer", fits, false, Outcome::tooLarge},
      {"huge", FileManager::kReadLimit, false, Outcome::tooLarge},
      {"pipe", FileManager::kReadLimit, false, Outcome::notRegular},
      {"zero", FileManager::kReadLimit, false, Outcome::notRegular},
      {"outside", FileManager::kReadLimit, false, Outcome::notRegular},
      {"folder", FileManager::kReadLimit, false, Outcome::notRegular},
      {"missing", FileManager::kReadLimit, false, Outcome::missing},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.name) + " within " + std::to_string(c.limit));
    std::string path = t / c.name;
    auto data = FileManager::readData(path, c.limit);
    EXPECT_EQ(data.has_value(), c.read);
    EXPECT_EQ(FileManager::readFile(path, c.limit).outcome, c.outcome);
    // A reader that reads as it goes gets a descriptor of a regular file only, and never waits.
    int fd = FileManager::openRegularFile(path, FileManager::Links::refuse);
    EXPECT_EQ(fd >= 0, c.outcome == Outcome::read || c.outcome == Outcome::tooLarge);
    if (fd >= 0)
      ::close(fd);
    if (data) {
      EXPECT_EQ(std::string(data->begin(), data->end()), plist);
    }
    EXPECT_EQ(readTextFile(path, c.limit).has_value(), c.read);
    EXPECT_EQ(readPropertyListFile(path, c.limit).has_value(), c.read);
  }
}

// A kernel file tells no size (0) and holds what it holds when read: the reader reads it to its
// end, and still refuses it whole past its limit.
TEST(FileManagerTest, AKernelFileThatTellsNoSizeIsReadToItsEndWithinItsLimit) {
  // The test program's mappings: its libraries make them several pages of text.
  FileManager::FileRead maps = FileManager::readFile("/proc/self/maps", FileManager::kReadLimit);
  ASSERT_EQ(maps.outcome, FileManager::ReadOutcome::read);
  EXPECT_EQ(maps.status.size, 0u);
  ASSERT_GT(maps.data.size(), 4096u);
  EXPECT_EQ(maps.data.back(), '\n') << "read to its end";
  EXPECT_EQ(FileManager::readFile("/proc/self/maps", maps.data.size() / 2).outcome,
            FileManager::ReadOutcome::tooLarge);
  EXPECT_FALSE(FileManager::readData("/proc/self/maps", maps.data.size() / 2).has_value());
}

// Whatever is at the path (a link to a file or a folder elsewhere, a link to nothing, a named
// pipe), each way of writing replaces it with the program's own file and leaves what a link
// named as it was; nothing waits on the pipe, and no temporary file stays behind.
TEST(FileManagerTest, EveryWriteReplacesWhatIsAtThePathAndNeverWritesThroughIt) {
  struct Writer {
    const char *name;
    std::function<bool(const std::string &, const std::string &)> write;
  } writers[] = {
      {"renamed",
       [](const std::string &p, const std::string &b) { return FileManager::writeDataAtomically(p, b); }},
      {"durable",
       [](const std::string &p, const std::string &b) {
         return FileManager::writeDataAtomically(p, b, nullptr, FileManager::Sync::durable);
       }},
      {"as it goes",
       [](const std::string &p, const std::string &b) {
         FileManager::ReplacingFile file(p);
         return file.create() && file.write(b.data(), 2) && file.write(b.data() + 2, b.size() - 2) &&
                file.commit(FileManager::Sync::durable);
       }},
  };
  struct Place {
    const char *name;
    std::function<void(const std::string &path, const TempDir &outside)> make;
  } places[] = {
      {"a link to a file",
       [](const std::string &p, const TempDir &o) {
         ASSERT_EQ(::symlink((o / "target").c_str(), p.c_str()), 0);
       }},
      {"a link to a folder",
       [](const std::string &p, const TempDir &o) { ASSERT_EQ(::symlink(o.path.c_str(), p.c_str()), 0); }},
      {"a link to nothing",
       [](const std::string &p, const TempDir &o) {
         ASSERT_EQ(::symlink((o / "none").c_str(), p.c_str()), 0);
       }},
      {"a named pipe",
       [](const std::string &p, const TempDir &) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
      {"a file of others' bits",
       [](const std::string &p, const TempDir &) {
         writeFile(p, "old");
         ::chmod(p.c_str(), 0644);
       }},
  };
  for (const auto &w : writers)
    for (const auto &place : places) {
      SCOPED_TRACE(std::string(w.name) + " over " + place.name);
      TempDir t, outside;
      writeFile(outside / "target", "theirs");
      place.make(t / "file", outside);
      ASSERT_TRUE(w.write(t / "file", "ours"));
      EXPECT_EQ(readThroughFileManager(t / "file"), "ours");
      EXPECT_EQ(readThroughFileManager(outside / "target"), "theirs");
      EXPECT_FALSE(fs::exists(outside / "none"));
      EXPECT_EQ(FileManager::contentsOfDirectory(outside.path),
                std::optional<std::vector<std::string>>({"target"}));
      EXPECT_EQ(FileManager::contentsOfDirectory(t.path), std::optional<std::vector<std::string>>({"file"}));
      struct stat st {};
      ASSERT_EQ(::lstat((t / "file").c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0600u) << "the user's alone";
    }
}

// A file written as it goes shows under its name only once committed: one given up (or never
// committed) leaves the old file as it was and no temporary file.
TEST(FileManagerTest, AFileWrittenAsItGoesIsAllOrNothing) {
  TempDir t;
  writeFile(t / "take", "old");
  {
    FileManager::ReplacingFile file(t / "take");
    ASSERT_TRUE(file.create());
    ASSERT_TRUE(file.write("new bytes", 9));
    ASSERT_TRUE(file.writeAt(0, "N", 1));
    EXPECT_EQ(readThroughFileManager(t / "take"), "old");
  }
  EXPECT_EQ(readThroughFileManager(t / "take"), "old");
  EXPECT_EQ(FileManager::contentsOfDirectory(t.path), std::optional<std::vector<std::string>>({"take"}));
  FileManager::ReplacingFile file(t / "take");
  ASSERT_TRUE(file.create());
  ASSERT_TRUE(file.write("new bytes", 9));
  ASSERT_TRUE(file.writeAt(0, "N", 1));
  ASSERT_TRUE(file.commit(FileManager::Sync::renamed));
  EXPECT_EQ(readThroughFileManager(t / "take"), "New bytes");
  EXPECT_FALSE(FileManager::ReplacingFile(t / "missing/folder").create());
}

// A folder of the home whose files still lie elsewhere: a look answers from there, each file comes
// in alone at its first use (a read, a library's open), what the program writes or removes there
// is its own, and the rest comes within its bounds: never a link, a pipe or a sparse file, nothing
// past the budget, and nothing written where the files lie.
TEST(FileManagerTest, AnArrivingFolderBringsEachFileInAloneAtItsFirstUse) {
  TempDir t;
  std::string from = t / "elsewhere", in = t / "home";
  fs::create_directories(from + "/sub");
  fs::create_directories(in);
  for (const auto &[name, text] : std::vector<std::pair<std::string, std::string>>{
           {"a.plist", "A"}, {"sub/b", "B"}, {"sub/c", "C"}, {"e", "E"}, {"d", "DDD"}})
    writeFile(from + "/" + name, text);
  writeFile(t / "secret", "secret");
  fs::create_symlink(t / "secret", from + "/link");
  fs::create_directory_symlink(t.path, from + "/sub/linked");
  ASSERT_EQ(::mkfifo((from + "/fifo").c_str(), 0600), 0);
  writeFile(from + "/sparse", "");
  fs::resize_file(from + "/sparse", 1ull << 30);
  FileManager::beginArrival(in, from, 3);

  EXPECT_EQ(FileManager::contentsOfDirectory(in),
            std::optional<std::vector<std::string>>({"a.plist", "d", "e", "sub"}));
  EXPECT_EQ(FileManager::contentsOfDirectory(in + "/sub"), std::optional<std::vector<std::string>>({"b", "c"}));
  bool folder = false;
  EXPECT_TRUE(FileManager::fileExists(in + "/sub", &folder) && folder);
  EXPECT_EQ(FileManager::fileSize(in + "/d"), std::optional<uint64_t>(3));
  EXPECT_FALSE(FileManager::fileExists(in + "/link"));
  EXPECT_TRUE(fs::is_empty(in)) << "a look copies nothing";
  EXPECT_NE(FileManager::readFile(in + "/sub", 100).outcome, FileManager::ReadOutcome::read);
  EXPECT_TRUE(FileManager::fileExists(in + "/sub", &folder) && folder) << "a folder read is still on its way";

  EXPECT_EQ(readThroughFileManager(in + "/sub/b"), "B");
  EXPECT_TRUE(fs::exists(in + "/sub/b"));
  EXPECT_FALSE(fs::exists(in + "/sub/c")) << "each file alone";
  int fd = FileManager::openForLibrary((in + "/e").c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(::pwrite(fd, "X", 1, 0), 1);
  ::close(fd);
  EXPECT_EQ(readThroughFileManager(in + "/e"), "X");
  ASSERT_TRUE(FileManager::writeDataAtomically(in + "/a.plist", std::string("mine")));
  EXPECT_TRUE(FileManager::removeItem(in + "/sub/c")) << "it lay elsewhere";
  for (const char *name : {"link", "fifo", "sub/linked/secret"})
    EXPECT_EQ(readThroughFileManager(in + "/" + name), "<none>") << name;

  // The sparse file and the one past the budget (3 bytes, 2 of them taken) stay where they lie.
  EXPECT_EQ(FileManager::finishArrival(in, 30), 2u);
  EXPECT_EQ(FileManager::finishArrival(in, 30), 0u) << "ended";
  EXPECT_EQ(readThroughFileManager(in + "/a.plist"), "mine");
  EXPECT_FALSE(fs::exists(in + "/sub/c"));
  EXPECT_EQ(FileManager::contentsOfDirectory(in), std::optional<std::vector<std::string>>({"a.plist", "e", "sub"}));
  EXPECT_EQ(FileManager::contentsOfDirectory(in + "/sub"), std::optional<std::vector<std::string>>({"b"}));
  for (const auto &[name, text] : std::vector<std::pair<std::string, std::string>>{
           {"a.plist", "A"}, {"sub/b", "B"}, {"sub/c", "C"}, {"e", "E"}, {"d", "DDD"}})
    EXPECT_EQ(readThroughFileManager(from + "/" + name), text) << "left as it was: " << name;
}

// The program's own data files of an arriving folder come whatever the budget the other files
// spent, and one that cannot come (sparse here; a full disk alike) fails its open and is never
// made anew empty in its place.
TEST(FileManagerTest, AnArrivingFolderBringsItsOwnDataFilesOutsideTheBudgetAndNeverMakesOneAnew) {
  TempDir t;
  std::string from = t / "elsewhere", in = t / "home";
  fs::create_directories(from);
  fs::create_directories(in);
  for (const char *name : {"cache-1", "cache-2", "cache-3"})
    writeFile(from + "/" + name, "cc");
  writeFile(from + "/alarms.db", "ALARMS");
  writeFile(from + "/alarms.db-wal", "WAL");
  writeFile(from + "/sparse.db", "");
  fs::resize_file(from + "/sparse.db", 1ull << 30);
  FileManager::beginArrival(in, from, 4, [](const std::string &rel) { return rel.find(".db") != std::string::npos; });

  EXPECT_EQ(readThroughFileManager(in + "/cache-1"), "cc");
  EXPECT_EQ(readThroughFileManager(in + "/cache-2"), "cc");
  EXPECT_EQ(readThroughFileManager(in + "/cache-3"), "<none>") << "past the budget";
  int fd = FileManager::openForLibrary((in + "/alarms.db").c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  char got[16] = {};
  EXPECT_EQ(::pread(fd, got, sizeof got, 0), 6);
  EXPECT_STREQ(got, "ALARMS");
  ::close(fd);
  errno = 0;
  EXPECT_EQ(FileManager::openForLibrary((in + "/sparse.db").c_str(), O_RDWR | O_CREAT, 0600), -1);
  EXPECT_EQ(errno, EIO);
  EXPECT_EQ(FileManager::readFile(in + "/sparse.db", 100).outcome, FileManager::ReadOutcome::unreadable);
  EXPECT_FALSE(fs::exists(in + "/sparse.db")) << "never made anew";

  // What no use asked for comes after the start, the own files first and whatever the budget.
  EXPECT_EQ(FileManager::finishArrival(in, 30), 2u);
  EXPECT_EQ(readThroughFileManager(in + "/alarms.db-wal"), "WAL");
  EXPECT_EQ(FileManager::openForLibrary((in + "/sparse.db").c_str(), O_RDWR | O_CREAT, 0600), -1) << "nor later";
  EXPECT_FALSE(fs::exists(in + "/sparse.db"));
}

TEST(SandboxTest, SetHomeCreatesTheStandardFoldersAndPointsTheSettingsThere) {
  TempDir t;
  ASSERT_TRUE(Sandbox::setHome(t / "home/"));
  EXPECT_EQ(Sandbox::home(), t / "home");
  EXPECT_EQ(Sandbox::documentsDirectory(), t / "home/Documents");
  EXPECT_EQ(Sandbox::libraryDirectory(), t / "home/Library");
  EXPECT_EQ(Sandbox::cachesDirectory(), t / "home/Library/Caches");
  EXPECT_EQ(Sandbox::tmpDirectory(), t / "home/tmp");
  for (const std::string &d :
       {Sandbox::documentsDirectory(), Sandbox::cachesDirectory(), Sandbox::tmpDirectory()}) {
    bool isDir = false;
    EXPECT_TRUE(FileManager::fileExists(d, &isDir) && isDir) << d;
  }
  EXPECT_EQ(Settings::standard().storePath(), t / "home/Library/Preferences/settings.plist");
  Settings::standard().setStorePath("");
  Settings::standard().reset();
}

// Each of the program's own folders that is a link (to a folder elsewhere, which would take all
// that is written there) is renamed aside and made anew as a real folder of the home with a copy
// of what it held; the folder it named is left as it was, and the settings are written inside
// the home.
TEST(SandboxTest, AFolderOfTheHomeThatIsALinkIsRenamedAsideAndMadeAnew) {
  for (const char *sub : {"Documents", "Library", "Library/Caches", "Library/Preferences", "tmp"}) {
    SCOPED_TRACE(sub);
    TempDir t, outside;
    writeFile(outside / "theirs", "theirs");
    fs::create_directories(fs::path(t / ("home/" + std::string(sub))).parent_path());
    ASSERT_EQ(::symlink(outside.path.c_str(), (t / "home/" + sub).c_str()), 0);
    ASSERT_TRUE(Sandbox::setHome(t / "home"));
    EXPECT_EQ(fs::symlink_status(t / "home/" + sub).type(), fs::file_type::directory);
    EXPECT_EQ(fs::read_symlink(t / "home/" + sub + ".link"), fs::path(outside.path)) << "kept for its maker";
    EXPECT_EQ(readThroughFileManager(t / "home/" + sub + "/theirs"), "theirs") << "what it held is copied";
    Settings::standard().set("written", Value("here"));
    ASSERT_TRUE(FileWriter::shared().waitUntilWritten(30)); // put in place on the writer's thread
    EXPECT_TRUE(fs::exists(t / "home/Library/Preferences/settings.plist"));
    EXPECT_EQ(FileManager::contentsOfDirectory(outside.path),
              std::optional<std::vector<std::string>>({"theirs"}));
    EXPECT_TRUE(waitForDetachedThreads(30)) << "the rest of the folder comes on a thread of its own";
    Settings::standard().setStorePath("");
    Settings::standard().reset();
  }
}

TEST(SandboxTest, SetHomeRemovesTheTemporaryFilesOfUnfinishedWrites) {
  TempDir t;
  ASSERT_TRUE(Sandbox::setHome(t / "home"));
  // What a run killed between writing and renaming leaves, and look-alikes that are data.
  const std::string left[] = {"Library/Preferences/settings.plist.tmp.a1B2c3",
                              "Library/Preferences/.settings.plist.tmp.Q1w2E3",
                              "Library/LocalNotifications.plist.tmp.Zz9Yy8",
                              "Library/Caches/LocalNotification/scheduledLocalNotification.tmp.000000"};
  const std::string kept[] = {"Documents/report.tmp.abc", "Documents/.tmp.abcdef",
                              "Documents/song.tmp.abcdef.mp3", "Library/Caches/x.tmp.ab-cde"};
  for (const auto &name : left) {
    fs::create_directories(fs::path(t / "home/" + name).parent_path());
    writeFile(t / "home/" + name, "half");
  }
  for (const auto &name : kept)
    writeFile(t / "home/" + name, "data");
  ASSERT_TRUE(Sandbox::setHome(t / "home"));
  for (const auto &name : left)
    EXPECT_FALSE(FileManager::fileExists(t / "home/" + name)) << name;
  for (const auto &name : kept)
    EXPECT_EQ(readThroughFileManager(t / "home/" + name), "data") << name;
  Settings::standard().setStorePath("");
  Settings::standard().reset();
}

// Only the user may read the home: a home that others could read (an earlier version's) is made
// private with what it holds, and every file written there is the user's alone.
TEST(SandboxTest, TheHomeAndItsFilesArePrivate) {
  TempDir t;
  auto mode = [](const std::string &p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 0777;
  };
  fs::create_directories(t / "home/Documents");
  writeFile(t / "home/Documents/recording.caf", "sound");
  ::chmod((t / "home/Documents/recording.caf").c_str(), 0644);
  ::chmod((t / "home/Documents").c_str(), 0755);
  ::chmod((t / "home").c_str(), 0755);
  ASSERT_TRUE(Sandbox::setHome(t / "home"));
  EXPECT_EQ(mode(t / "home"), 0700u);
  EXPECT_EQ(mode(t / "home/Documents"), 0700u);
  EXPECT_EQ(mode(t / "home/Documents/recording.caf"), 0600u);
  EXPECT_EQ(readThroughFileManager(t / "home/Documents/recording.caf"), "sound");

  ASSERT_TRUE(Settings::standard().set("wifiOnly", true));
  ASSERT_TRUE(Settings::standard().set("wifiOnly", false));
  ASSERT_TRUE(FileWriter::shared().waitUntilWritten(30));
  EXPECT_EQ(mode(Settings::standard().storePath()), 0600u);
  EXPECT_EQ(mode(Settings::standard().lastGoodPath()), 0600u);
  ASSERT_TRUE(FileManager::writeDataAtomically(t / "home/Documents/new.dat", std::string("x")));
  EXPECT_EQ(mode(t / "home/Documents/new.dat"), 0600u);
  // A copy of files others may read (the bundle's) is private too, folder by folder.
  ASSERT_TRUE(FileManager::createDirectory(t / "bundle/theme/pictures", true));
  writeFile(t / "bundle/channels.plist", "list");
  writeFile(t / "bundle/theme/pictures/clock.png", "png");
  for (const char *p : {"bundle/channels.plist", "bundle/theme/pictures/clock.png"})
    ::chmod((t / p).c_str(), 0644);
  ::chmod((t / "bundle/theme").c_str(), 0755);
  ASSERT_TRUE(FileManager::copyItem(t / "bundle/channels.plist", t / "home/Documents/channels.plist"));
  ASSERT_TRUE(FileManager::copyItem(t / "bundle/theme", t / "home/Documents/theme"));
  EXPECT_EQ(mode(t / "home/Documents/channels.plist"), 0600u);
  EXPECT_EQ(mode(t / "home/Documents/theme"), 0700u);
  EXPECT_EQ(mode(t / "home/Documents/theme/pictures"), 0700u);
  EXPECT_EQ(mode(t / "home/Documents/theme/pictures/clock.png"), 0600u);
  EXPECT_EQ(readThroughFileManager(t / "home/Documents/theme/pictures/clock.png"), "png");
  Settings::standard().setStorePath("");
  Settings::standard().reset();
}

TEST(BundleTest, FindsResourcesInsideTheBundleOnly) {
  TempDir t;
  ASSERT_TRUE(FileManager::createDirectory(t / "app/data/effect", true));
  writeFile(t / "app/data/effect/click.caf", "x");
  writeFile(t / "app/README", "x");
  writeFile(t / "secret.txt", "x");
  ASSERT_TRUE(FileManager::createDirectory(t / "app/objects", true));
  ASSERT_TRUE(writePropertyListFile(
      t / "app/Info.plist",
      Value::dictionary({{"CFBundleVersion", "2.4.1"}, {"CFBundleDisplayName", "Larkwave"}})));
  Bundle::setMainBundlePath(t / "app");

  EXPECT_EQ(Bundle::resourcePath(), t / "app");
  EXPECT_EQ(Bundle::pathForResource("data/effect/click", "caf"), t / "app/data/effect/click.caf");
  EXPECT_EQ(Bundle::pathForResource("data/effect/click", ".caf"), t / "app/data/effect/click.caf");
  EXPECT_EQ(Bundle::pathForResource("data/effect/click.caf", ""), t / "app/data/effect/click.caf");
  EXPECT_EQ(Bundle::pathForResource("README", ""), t / "app/README");
  EXPECT_EQ(Bundle::pathForResource("data/effect/click", "mp3"), "");
  EXPECT_EQ(Bundle::pathForResource("", "caf"), "");
  EXPECT_EQ(Bundle::pathForResource("../secret", "txt"), "");
  EXPECT_EQ(Bundle::pathForResource("data/../../secret", "txt"), "");
  EXPECT_EQ(Bundle::pathForResource(t / "secret", "txt"), "");

  EXPECT_EQ(Bundle::infoValue("CFBundleVersion"), Value("2.4.1"));
  EXPECT_EQ(Bundle::infoValue("CFBundleDisplayName"), Value("Larkwave"));
  EXPECT_TRUE(Bundle::infoValue("Missing").isNil());
  EXPECT_EQ(Bundle::objectsPath(), t / "app/objects");

  Bundle::setMainBundlePath(t / "nothing");
  EXPECT_TRUE(Bundle::infoValue("CFBundleVersion").isNil());
  Bundle::setMainBundlePath("");
}

TEST(UUIDTest, VersionFourInTheStandardUpperCaseForm) {
  const TextPattern form("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
  const TextPattern hex32("[0-9A-F]{12}4[0-9A-F]{19}");
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    std::string u = newUUIDString();
    EXPECT_TRUE(form.matches(u)) << u;
    seen.insert(u);
    std::string h = newUUIDHex32();
    EXPECT_TRUE(hex32.matches(h)) << h;
    seen.insert(h);
  }
  EXPECT_EQ(seen.size(), 400u);
}
