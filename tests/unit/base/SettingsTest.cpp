#include "Platform/base/Settings.h"
#include "Platform/base/FileManager.h"
#include "Platform/base/PropertyList.h"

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
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  // What the file holds now.
  Value onDisk() const {
    auto v = readPropertyListFile(path);
    return v ? *v : Value();
  }

  Settings settings;
  std::string dir, path;
};

} // namespace

TEST_F(SettingsTest, EveryWriteReachesTheFileAtOnceWithItsKind) {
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
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
  };
  ASSERT_TRUE(settings.set("wifiOnly", true));
  ASSERT_TRUE(settings.set("globelAlarmState", true)); // the copy lacks it: one change behind
  EXPECT_FALSE(readPropertyListFile(path + ".last-good")->has("globelAlarmState"));
  auto file = id(path);
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(settings.set("globelAlarmState", true));
  EXPECT_EQ(id(path), file) << "the file is not written again";
  EXPECT_TRUE(readPropertyListFile(path + ".last-good")->has("globelAlarmState"));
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
  ASSERT_TRUE(readPropertyListFile(path + ".last-good")->has("authData"));
  ASSERT_TRUE(settings.forget("authData"));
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
