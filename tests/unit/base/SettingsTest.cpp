#include "Platform/base/Settings.h"
#include "Platform/base/FileManager.h"
#include "Platform/base/FileWriter.h"
#include "Platform/base/PropertyList.h"
#include "WriterStallKit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

class SettingsTest : public ::testing::Test {
protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "lw-data-settings-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
    path = dir + "/Library/Preferences/settings.plist";
    settings.setStorePath(path);
  }
  void TearDown() override {
    flushed();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  // The writes handed over are on the disk.
  static void flushed() { ASSERT_TRUE(FileWriter::shared().waitUntilWritten(300)); }
  // What the file holds once the writes handed over are on the disk.
  Value onDisk(const std::string &file = "") const {
    flushed();
    auto v = readPropertyListFile(file.empty() ? path : file);
    return v ? *v : Value();
  }

  Settings settings;
  std::string dir, path;
};

} // namespace

TEST_F(SettingsTest, EveryWriteReachesTheFileWithItsKind) {
  EXPECT_FALSE(settings.get("doinitialize").boolValue()); // never written: nil, read as NO
  EXPECT_TRUE(settings.get("doinitialize").isNil());
  ASSERT_TRUE(settings.set("doinitialize", true));
  ASSERT_TRUE(settings.set("alarmSnooze", 600));
  ASSERT_TRUE(settings.set("mainBrightValue", 0.0f));
  ASSERT_TRUE(settings.set("radioCurrentChannelCountry", ""));
  ASSERT_TRUE(settings.set("AppleLanguages", Value::array({"ko", "en"})));
  Value disk = onDisk();
  EXPECT_TRUE(disk.get("doinitialize").isBool());
  EXPECT_TRUE(disk.get("alarmSnooze").isInteger());
  EXPECT_TRUE(disk.get("mainBrightValue").isReal());
  EXPECT_EQ(disk.get("radioCurrentChannelCountry"), Value(""));
  EXPECT_EQ(disk.get("AppleLanguages").at(0), Value("ko"));

  // A fresh store reads the same back.
  Settings again;
  again.setStorePath(path);
  EXPECT_TRUE(again.load());
  EXPECT_EQ(again.dictionaryRepresentation(), settings.dictionaryRepresentation());
  EXPECT_TRUE(again.get("doinitialize").isBool());
}

// A value set again as it is stored writes nothing; the last good copy is brought up to the file
// once, as a copy of its own, so a damaged file still comes back with that value.
TEST_F(SettingsTest, AValueSetAgainAsStoredIsNotWrittenAndTheCopyCatchesUp) {
  auto id = [](const std::string &p) {
    flushed();
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
  };
  ASSERT_TRUE(settings.set("wifiOnly", true));
  ASSERT_TRUE(settings.set("globelAlarmState", true)); // the copy lacks it: one change behind
  EXPECT_FALSE(onDisk(path + ".last-good").has("globelAlarmState"));
  auto file = id(path);
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(settings.set("globelAlarmState", true));
  EXPECT_EQ(id(path), file) << "the file is not written again";
  EXPECT_TRUE(onDisk(path + ".last-good").has("globelAlarmState"));
  EXPECT_NE(id(path + ".last-good"), file) << "the copy is no second name of the file";
  auto copy = id(path + ".last-good");
  ASSERT_TRUE(settings.set("globelAlarmState", true));
  EXPECT_EQ(id(path + ".last-good"), copy) << "caught up once";

  // Another kind of the same value is a change; so is another value.
  ASSERT_TRUE(settings.set("globelAlarmState", 1));
  EXPECT_TRUE(onDisk().get("globelAlarmState").isInteger());
  ASSERT_TRUE(settings.set("globelAlarmState", true));
  EXPECT_TRUE(onDisk().get("globelAlarmState").isBool());

  // The file damaged in place: the copy, untouched, restores it.
  for (int i = 0; i < 2; ++i)
    ASSERT_TRUE(settings.set("globelAlarmState", true));
  flushed();
  std::ofstream(path, std::ios::binary | std::ios::trunc) << "junk";
  Settings again;
  again.setStorePath(path);
  EXPECT_FALSE(again.load());
  EXPECT_EQ(again.get("globelAlarmState"), Value(true));
  EXPECT_EQ(again.get("wifiOnly"), Value(true));
}

TEST_F(SettingsTest, NilRemovesTheKey) {
  settings.set("localNotificationUID", "alarmDB_1");
  settings.set("localNotificationUID", Value());
  EXPECT_TRUE(settings.get("localNotificationUID").isNil());
  EXPECT_FALSE(onDisk().has("localNotificationUID"));
}

TEST_F(SettingsTest, ValuesAreCopiesOnTheWayInAndOut) {
  Value alarm = Value::dictionary({{"alarmName", "Wake"}});
  settings.set("alarm", alarm);
  alarm.set("alarmName", "Changed after set");
  Value read = settings.get("alarm");
  read.set("alarmName", "Changed after get");
  EXPECT_EQ(settings.get("alarm").get("alarmName"), Value("Wake"));
}

TEST_F(SettingsTest, ValueThatIsNoPropertyListIsRefused) {
  settings.set("list", Value::array({1}));
  EXPECT_FALSE(settings.set("list", Value::array({1, Value()})));
  EXPECT_EQ(settings.get("list"), Value::array({1}));
  EXPECT_EQ(onDisk().get("list"), Value::array({1}));
}

TEST_F(SettingsTest, RegistrationDefaultsAnswerUntilAValueIsStored) {
  settings.setRegistrationDefault("AppleLanguages", Value::array({"en"}));
  EXPECT_EQ(settings.get("AppleLanguages"), Value::array({"en"}));
  EXPECT_FALSE(onDisk().has("AppleLanguages")); // defaults are not stored
  settings.set("AppleLanguages", Value::array({"ko"}));
  EXPECT_EQ(settings.get("AppleLanguages"), Value::array({"ko"}));
  settings.remove("AppleLanguages");
  EXPECT_EQ(settings.get("AppleLanguages"), Value::array({"en"}));
  settings.reset();
  EXPECT_TRUE(settings.get("AppleLanguages").isNil());
}

TEST_F(SettingsTest, CorruptFileIsKeptAsideAndTheStoreStartsEmpty) {
  settings.set("keep", 1);
  flushed();
  std::ofstream(path, std::ios::binary | std::ios::trunc) << "bplist00 this is not a property list";
  Settings again;
  again.setStorePath(path);
  EXPECT_FALSE(again.load());
  EXPECT_TRUE(again.get("keep").isNil());
  EXPECT_TRUE(FileManager::fileExists(path + ".corrupt"));
  EXPECT_FALSE(FileManager::fileExists(path));
  again.set("fresh", true);
  EXPECT_EQ(onDisk().get("fresh"), Value(true));

  // A readable plist whose top is no dictionary counts as corrupt too.
  ASSERT_TRUE(writePropertyListFile(path, Value::array({1})));
  EXPECT_FALSE(again.load());
  EXPECT_TRUE(again.dictionaryRepresentation().dictRef().empty());
}

TEST_F(SettingsTest, ADamagedOrMissingFileComesBackFromItsLastGoodCopy) {
  struct Case {
    const char *name;
    std::function<void(const std::string &)> damage;
    bool keptAside;
  } cases[] = {
      {"truncated", [](const std::string &p) { fs::resize_file(p, fs::file_size(p) / 2); }, true},
      {"garbage",
       [](const std::string &p) { std::ofstream(p, std::ios::binary | std::ios::trunc) << "\x01\x02 junk"; },
       true},
      {"wrong root type", [](const std::string &p) { writePropertyListFile(p, Value::array({1})); }, true},
      {"empty", [](const std::string &p) { std::ofstream(p, std::ios::trunc); }, true},
      {"missing", [](const std::string &p) { fs::remove(p); }, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(path + ".corrupt");
    settings.set("globelAlarmState", true);
    settings.set("doinitialize", true); // the copy is the file before this write
    flushed();
    c.damage(path);
    Settings again;
    again.setStorePath(path);
    EXPECT_FALSE(again.load());
    EXPECT_EQ(again.get("globelAlarmState"), Value(true));
    EXPECT_EQ(FileManager::fileExists(path + ".corrupt"), c.keptAside);
    // The file is whole again.
    EXPECT_EQ(onDisk().get("globelAlarmState"), Value(true));
  }
  // With the copy damaged too the store starts empty.
  settings.set("doinitialize", true);
  flushed();
  std::ofstream(path + ".last-good", std::ios::binary | std::ios::trunc) << "junk";
  std::ofstream(path, std::ios::binary | std::ios::trunc) << "junk";
  Settings again;
  again.setStorePath(path);
  EXPECT_FALSE(again.load());
  EXPECT_TRUE(again.dictionaryRepresentation().dictRef().empty());
}

// A value forgotten (a secret moved elsewhere) leaves neither the file nor its last good copy
// holding it; the copy still restores the rest.
TEST_F(SettingsTest, AForgottenValueLeavesNoCopyOnDisk) {
  settings.set("authData", "oauth_token=secret-token");
  settings.set("wifiOnly", true);
  ASSERT_TRUE(onDisk(path + ".last-good").has("authData"));
  ASSERT_TRUE(settings.forget("authData"));
  flushed();
  for (const std::string &file : {path, path + ".last-good"}) {
    std::ifstream in(file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(bytes.find("secret-token"), std::string::npos) << file;
  }
  fs::remove(path);
  Settings again;
  again.setStorePath(path);
  again.load();
  EXPECT_EQ(again.get("wifiOnly"), Value(true));
  EXPECT_TRUE(again.get("authData").isNil());
}

// A forget handed while the write before it is on its way to the disk (that write keeps the file
// holding the value as the copy) still leaves no copy holding it once the writer is done.
TEST_F(SettingsTest, AForgetRightAfterAWriteLeavesNoCopyHoldingTheValue) {
  auto holds = [](const std::string &file, const std::string &text) {
    std::ifstream in(file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    return bytes.find(text) != std::string::npos;
  };
  for (int round = 0; round < 20; ++round) {
    std::string secret = "secret-" + std::to_string(round);
    ASSERT_TRUE(settings.set("authData", secret));
    flushed();
    ASSERT_TRUE(settings.set("round", round));
    ASSERT_TRUE(settings.forget("authData"));
    flushed();
    EXPECT_FALSE(holds(path, secret)) << "round " << round;
    EXPECT_FALSE(holds(path + ".last-good", secret)) << "round " << round;
    EXPECT_EQ(onDisk(path + ".last-good").get("round"), Value(round));
  }
}

TEST_F(SettingsTest, WritesFromManyThreadsAllLand) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([this, t] {
      for (int i = 0; i < 25; ++i)
        settings.set("k" + std::to_string(t) + "_" + std::to_string(i), i);
    });
  for (auto &th : threads)
    th.join();
  EXPECT_EQ(onDisk().count(), 100u);
}

TEST_F(SettingsTest, WithoutAPathTheStoreWorksInMemory) {
  settings.setStorePath("");
  EXPECT_FALSE(settings.set("x", 1)); // not written anywhere
  EXPECT_EQ(settings.get("x"), Value(1));
  EXPECT_TRUE(settings.load()); // nothing to read
}

// The disk's half of a write is the file writer's: while its thread is held, set() has returned
// and the store answers with the new value, the file still holding the old one; a burst of
// changes waits as one temporary file, and once the writer goes on the file holds the last, its
// copy the one before.
TEST_F(SettingsTest, TheDisksHalfOfAWriteIsTheWritersAndABurstBecomesOneWrite) {
  ASSERT_TRUE(settings.set("alarmSnooze", 300));
  flushed();
  auto temporaryFiles = [this] {
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(fs::path(path).parent_path()))
      if (e.path().filename().string().starts_with(".settings.plist.tmp."))
        names.push_back(e.path().filename().string());
    return names;
  };
  {
    WriterStall stall;
    stall.hold(dir + "/held");
    for (int i = 1; i <= 20; ++i)
      ASSERT_TRUE(settings.set("alarmSnooze", 300 + i));
    EXPECT_EQ(settings.get("alarmSnooze"), Value(320));
    EXPECT_EQ(readPropertyListFile(path)->get("alarmSnooze"), Value(300))
        << "nothing was put in place on the caller's thread";
    EXPECT_EQ(temporaryFiles().size(), 1u) << "a later write replaces the one waiting";
  }
  EXPECT_EQ(onDisk().get("alarmSnooze"), Value(320));
  EXPECT_EQ(onDisk(path + ".last-good").get("alarmSnooze"), Value(319)) << "the copy is one change behind";
  EXPECT_TRUE(temporaryFiles().empty());
}

// A write that fails is never told as a success: one whose temporary file cannot be made (a full
// disk, a home that cannot be written) at once, one that fails on the writer's thread at the next
// synchronize; both until a write succeeds again.
TEST_F(SettingsTest, AWriteThatFailsIsToldAtOnceOrAtTheNextSynchronize) {
  std::string folder = fs::path(path).parent_path().string();
  struct Case {
    const char *name;
    std::function<void()> spoil, mend;
    bool toldAtOnce;
  } cases[] = {
      {"its temporary file cannot be made",
       [&] {
         fs::remove_all(folder);
         std::ofstream(folder) << "in the way";
       },
       [&] {
         fs::remove(folder);
         fs::create_directories(folder);
       },
       true},
      {"it cannot be put in place",
       [&] {
         fs::remove(path);
         fs::create_directory(path);
       },
       [&] { fs::remove(path); }, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(settings.set("alarmSnooze", 300));
    flushed();
    c.spoil();
    EXPECT_EQ(settings.set("alarmSnooze", 600), !c.toldAtOnce);
    flushed();
    EXPECT_FALSE(settings.synchronize());
    EXPECT_EQ(settings.get("alarmSnooze"), Value(600)) << "the store keeps what was set";
    flushed();
    c.mend();
    settings.synchronize();
    flushed();
    EXPECT_TRUE(settings.synchronize());
    EXPECT_EQ(onDisk().get("alarmSnooze"), Value(600));
  }
}
