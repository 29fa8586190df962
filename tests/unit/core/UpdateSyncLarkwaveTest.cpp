// The move of an older version's data: the fixture tests/peers/legacy holds that version's
// files (XML property lists and three recordings) as it left them under Library/Caches.
#include "MusicLibraryKit.h"
#include "SandboxFixture.h"

#include "Classes/alarm/AlarmLocalNotification.h"
#include "Classes/alarm/DataManager.h"
#include "Classes/core/BaseCommon.h"
#include "Classes/core/Base_FileManager.h"
#include "Classes/core/CoreDataManager.h"
#include "Classes/core/LarkwaveAppDelegate.h"
#include "Classes/core/UpdateSyncLarkwave.h"
#include "Classes/mainscreen/MainViewController.h"
#include "Classes/radio/RadioDataManager.h"
#include "Classes/radio/XMLDataDownloader.h"
#include "Platform/base/BuildSettings.h"
#include "Platform/base/FileManager.h"
#include "Platform/base/FileWriter.h"
#include "Platform/base/PropertyList.h"
#include "Platform/base/RunLoop.h"
#include "Platform/base/Sandbox.h"
#include "Platform/base/Settings.h"
#include "Platform/device/LocalNotification.h"
#include "Platform/device/LocalNotificationCenter.h"
#include "Platform/store/ManagedObject.h"
#include "Platform/ui/ActivityOverlay.h"

#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

namespace fs = std::filesystem;

namespace {

// The playlist address that the build settings below lead to: the configured directory host plus a
// fixed path. It is on the loopback interface, so nothing here reaches a real station.
const std::string kTuneIn = "http://127.0.0.1:9/sbin/tunein-station.pls";

// Runs the whole application against the old version's files. installOldVersion puts them in
// place, runUntil drives the main run loop while the migration works, and expectMigrated compares
// the resulting rows, files, notifications and settings; storeSQL changes the store from outside
// the application.
class UpdateSyncTest : public AppFixture {
protected:
  void SetUp() override {
    AppFixture::SetUp();
    // Copied, extended and set back whole, so the other settings stay. The developer key is there
    // so that expectMigrated can show it does not end up in a stored address.
    Value settings = BuildSettings::all().copy();
    settings.set("DirectoryTuneInURL", "http://127.0.0.1:9");
    settings.set("DirectoryDeveloperKey", "KEY123");
    BuildSettings::set(settings);
  }

  // Existing folders are merged, but a file that is already there makes fs::copy throw, as no
  // overwrite option is given. A test may run this a second time only after the migration has
  // moved or renamed the earlier files.
  void installOldVersion() {
    fs::create_directories(caches());
    fs::copy(LARKWAVE_SOURCE_DIR "/tests/peers/legacy", caches(), fs::copy_options::recursive);
  }
  bool runUntil(const std::function<bool()> &pred) { return RunLoop::main().runUntilCondition(pred, 20); }
  // Opens a second connection to the application's database file, which lets a test change the
  // schema behind the store's back. sqlite3_exec sets err only on failure, and sqlite3_free
  // accepts null. The ASSERT leaves just this helper, not the calling test.
  void storeSQL(const std::string &sql) {
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open((home + "/Documents/Larkwave.sqlite").c_str(), &db), SQLITE_OK);
    char *err = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
    sqlite3_free(err);
    sqlite3_close(db);
  }

  static std::vector<Ref<ManagedObject>> rows(const std::string &entity) {
    auto found = CoreDataManager::sharedCoreDataManager()->retrieveWithDatabase_sortedKeyName(entity, "");
    return found ? *found : std::vector<Ref<ManagedObject>>{};
  }
  // Rows with the same name fall together, the last one winning, so a size check on the map counts
  // distinct names. Looking up a missing name with [] adds a null reference, which is why callers
  // check the size or the reference first.
  static std::map<std::string, Ref<ManagedObject>> byName(const std::string &entity) {
    std::map<std::string, Ref<ManagedObject>> out;
    for (const auto &r : rows(entity))
      out[r->valueForKey("name").stringValue()] = r;
    return out;
  }
  // Sorted because the order of scheduling does not matter; duplicates are kept, so an alarm
  // scheduled twice shows as an extra key.
  static std::vector<std::string> notificationKeys() {
    std::vector<std::string> keys;
    for (const auto &n : LocalNotificationCenter::shared().scheduled())
      keys.push_back(n->userInfo.get("AlarmKey").stringValue());
    std::sort(keys.begin(), keys.end());
    return keys;
  }

  // A made-up id by its prefix ("Country_", "Manual_"), a directory id as it is.
  static std::string idKind(const std::string &id) {
    // Country_17 gives Country_ and 4242 gives 4242. The part after the underscore is made up, so
    // a test can compare the prefix alone.
    size_t cut = id.find('_');
    return cut == std::string::npos ? id : id.substr(0, cut + 1);
  }
  // Everything the fixture's migration makes (and the recordings the user made meanwhile).
  void expectMigrated(const std::vector<std::string> &ownRecordings = {}) {
    auto manual = byName("ManualRadio");
    ASSERT_EQ(manual.size(), 2u);
    EXPECT_EQ(manual["My Stream"]->valueForKey("type").stringValue(), "m3u");
    EXPECT_EQ(manual["My Station"]->valueForKey("url").stringValue(), "http://127.0.0.1:9/noname.mp3")
        << "a channel without a name gets the placeholder";
    EXPECT_TRUE(manual["My Stream"]->valueForKey("uid").stringValue().starts_with("Manual_"));

    // The favourites in the old order, written in the order file.
    Value order =
        Base_FileManager::readNSArrayFileInLibCacheFolder_withFileName("radioOrder", "radioFavOrder");
    // Walks the saved order and collects the matching Radio rows, so order and content are
    // compared at once. A row missing from the order file would go unnoticed here; the count of
    // four rows below catches it.
    std::vector<std::vector<std::string>> favorites;
    for (const Value &uid : order.arrayRef())
      for (const auto &r : rows("Radio"))
        if (r->valueForKey("uid") == uid)
          favorites.push_back({r->valueForKey("name").stringValue(),
                               idKind(r->valueForKey("radioID").stringValue()),
                               r->valueForKey("url").stringValue(), r->valueForKey("type").stringValue(),
                               r->valueForKey("genre").stringValue()});
    EXPECT_EQ(rows("Radio").size(), 4u);
    EXPECT_EQ(favorites, (std::vector<std::vector<std::string>>{
                             {"Seoul FM", "Country_", "http://127.0.0.1:9/seoul.pls", "pls", "RadioCountry"},
                             {"Radio", "Manual_", "http://127.0.0.1:9/plain.mp3", "none", "RadioCountry"},
                             {"Jazz One", "4242", kTuneIn, "pls", "Jazz"},
                             {"Classic One", "77", kTuneIn, "pls", "Classic"}}));

    // The recordings moved and listed; the one whose file is gone, and a name that leads out of
    // the folder, are left out.
    Value recordings = DataManager::getRecordListFile();
    std::vector<std::string> titles;
    std::string birdsKey;
    for (const Value &entry : recordings.arrayRef()) {
      // Each list entry is a dictionary with one key, the recording's id, whose value holds the
      // title and then the file name. The key for Birds is kept, since an alarm refers to it.
      std::string key = entry.keys().front();
      Value item = entry.get(key);
      titles.push_back(item.at(0).stringValue());
      if (item.at(0).stringValue() == "Birds")
        birdsKey = key;
      EXPECT_TRUE(fs::exists(caches() + "/recordList/" + item.at(1).stringValue()))
          << item.at(1).stringValue();
    }
    std::vector<std::string> expectedTitles{"Kids", "Recording 1", "Birds"};
    expectedTitles.insert(expectedTitles.end(), ownRecordings.begin(), ownRecordings.end());
    EXPECT_EQ(titles, expectedTitles);
    for (const char *old : {"rec1.caf", "rec2.caf", "rec3.caf"})
      EXPECT_FALSE(fs::exists(caches() + "/RecordLists/" + old)) << old;
    // The old files are set aside, so that nothing moves them in a second time.
    for (const char *old :
         {"RadioHomeData.txt", "Radio/UserTypeRadioStation.txt", "Radio/UserRadioStation.txt",
          "RecordLists/RecordFile.txt", "AlarmLists/AlarmFile.txt"}) {
      EXPECT_FALSE(fs::exists(caches() + "/" + old)) << old;
      EXPECT_TRUE(fs::exists(caches() + "/" + old + ".retired")) << old;
    }

    // The alarms.
    auto alarms = byName("Alarm");
    ASSERT_EQ(alarms.size(), 5u);
    // Snooze, ramp and shakes are values already converted: 600, 30 and 20 for Weekdays equal what
    // convertSnoozeTime(3), convertIncreaseVolume(0) and convertShakeIndex(5) return. An empty
    // sound marks an alarm whose sound name is an address or depends on a generated id; those are
    // checked after the loop.
    struct Expected {
      const char *name;
      long hour, minute;
      const char *repeat, *mode, *sound;
      long snooze, ramp, shakes;
      double level;
      bool fixed, vibrate, on;
    } expected[] = {
        {"Weekdays", 7, 30, "1,2,3,4,5", "basicMode", "A_05", 600, 30, 20, 0.5, false, true, true},
        {"Jazz wake", 6, 0, "7,6", "radioMode", "", 0, 0, 0, 0.8, false, false, false},
        {"Alarm 0", 22, 15, "0", "recordMode", "", 0, 0, 0, 0.8, false, false, true},
        {"Songs", 5, 45, "0", "mp3Mode", "", 0, 0, 0, 0.8, false, false, true},
        {"Silent radio", 9, 0, "0", "basicMode", "A_08", 0, 0, 0, 0.8, false, false, false},
    };
    for (const Expected &e : expected) {
      SCOPED_TRACE(e.name);
      auto a = alarms[e.name];
      ASSERT_TRUE(a);
      EXPECT_EQ(a->valueForKey("timeHour").intValue(), e.hour);
      EXPECT_EQ(a->valueForKey("timeMin").intValue(), e.minute);
      EXPECT_EQ(a->valueForKey("repeat").stringValue(), e.repeat);
      EXPECT_EQ(a->valueForKey("soundMode").stringValue(), e.mode);
      if (*e.sound) {
        EXPECT_EQ(a->valueForKey("soundName").stringValue(), e.sound);
      }
      EXPECT_EQ(a->valueForKey("snooze").intValue(), e.snooze);
      EXPECT_EQ(a->valueForKey("volumeCount").intValue(), e.ramp);
      EXPECT_EQ(a->valueForKey("shakeCount").intValue(), e.shakes);
      EXPECT_NEAR(a->valueForKey("volumeLevel").doubleValue(), e.level, 1e-6);
      EXPECT_EQ(a->valueForKey("volumeMode").boolValue(), e.fixed);
      EXPECT_EQ(a->valueForKey("vibrationMode").boolValue(), e.vibrate);
      EXPECT_EQ(a->valueForKey("alarmState").boolValue(), e.on);
      EXPECT_TRUE(a->valueForKey("ipodShuffle").boolValue());
    }
    EXPECT_EQ(alarms["Jazz wake"]->valueForKey("soundName").stringValue(), kTuneIn + "?id=4242")
        << "the developer key is added when the playlist is fetched, never stored";
    EXPECT_EQ(alarms["Alarm 0"]->valueForKey("soundName").stringValue(), birdsKey) << "the third recording";
    // The song list is named after the alarm's own uid, so the two have to agree: an alarm given
    // another uid would no longer match its list.
    std::string songs = alarms["Songs"]->valueForKey("soundName").stringValue();
    EXPECT_EQ(songs, "ipodlistData_" + alarms["Songs"]->valueForKey("uid").stringValue());
    EXPECT_EQ(musiclib::readList(songs), (std::vector<std::string>{"Song Two"})) << "the song still there";

    // Notifications for exactly the alarms that are on: the weekdays of one, the others once.
    std::vector<std::string> keys;
    // Five keys for the repeating alarm, uid:1 to uid:5, and one uid:0 for each of the two others
    // that are on: seven in all. The two alarms that are off must add none.
    for (int day = 1; day <= 5; ++day)
      keys.push_back(alarms["Weekdays"]->valueForKey("uid").stringValue() + ":" + std::to_string(day));
    keys.push_back(alarms["Alarm 0"]->valueForKey("uid").stringValue() + ":0");
    keys.push_back(alarms["Songs"]->valueForKey("uid").stringValue() + ":0");
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(notificationKeys(), keys);

    // The settings, and the migration marked done.
    Settings &s = Settings::standard();
    EXPECT_TRUE(s.get("screenLock").boolValue());
    EXPECT_FALSE(s.get("clickSoundLock").boolValue());
    EXPECT_FALSE(s.get("wifiOnly").boolValue());
    EXPECT_TRUE(s.get("radioFavoriteInitState").boolValue());
    EXPECT_TRUE(s.get("radioGuideMsgState").boolValue());
    EXPECT_TRUE(s.get("globelAlarmState").boolValue());
    EXPECT_TRUE(s.get("updateState").boolValue());
    // The flag and the missing plan file belong together: a failed attempt leaves the flag false
    // and the plan on disk, from which the next one continues.
    EXPECT_FALSE(fs::exists(UpdateSyncLarkwave::planPath()));
  }
};

TEST_F(UpdateSyncTest, AnOlderVersionsDataMovesInWhenTheMainScreenFirstShows) {
  installOldVersion();
  // The library has to exist before the launch, as the migration that starts with the main screen
  // looks up an alarm's songs in it.
  musiclib::installLibrary(home + "/Music");
  launchToMainScreen();
  // isRunning is also false before the migration has begun, so the wait needs the flag as well.
  ASSERT_TRUE(runUntil([] {
    return !UpdateSyncLarkwave::isRunning() && Settings::standard().get("updateState").boolValue();
  }));
  expectMigrated();
  EXPECT_FALSE(ActivityOverlay::isShown(app->mainController()->view()));

  // Marked done: a later start moves nothing again.
  size_t alarms = rows("Alarm").size();
  app->mainController()->doUpdate();
  // Checked right after the call, without running the loop: doUpdate must not even start when the
  // flag is set.
  EXPECT_FALSE(UpdateSyncLarkwave::isRunning());
  EXPECT_EQ(rows("Alarm").size(), alarms);
}

TEST_F(UpdateSyncTest, AMigrationThatEndedHalfwayRunsAgainToTheSameResult) {
  musiclib::installLibrary(home + "/Music");
  launchToMainScreen();
  ASSERT_TRUE(runUntil([] { return Settings::standard().get("updateState").boolValue(); }))
      << "nothing to migrate: marked done";

  // The older version's files turn up, and the store refuses the new alarms (a full disk).
  installOldVersion();
  // The launch above found nothing to move and set the flag; with it still set, doUpdate would do
  // nothing.
  Settings::standard().set("updateState", false);
  // The trigger aborts any insert into Alarm. It is part of the database's schema, so it also
  // holds for the application's own connection. That Radio is empty afterwards too shows that a
  // refused alarm leaves no favourites behind.
  storeSQL("CREATE TRIGGER refuse BEFORE INSERT ON Alarm BEGIN SELECT RAISE(ABORT, 'disk full'); END;");
  app->mainController()->doUpdate();
  // Waits for the end of the attempt rather than for the flag, which a failed attempt leaves
  // false.
  ASSERT_TRUE(runUntil([] { return !UpdateSyncLarkwave::isRunning(); }));
  EXPECT_FALSE(Settings::standard().get("updateState").boolValue()) << "not marked done";
  EXPECT_TRUE(fs::exists(UpdateSyncLarkwave::planPath()));
  EXPECT_TRUE(rows("Alarm").empty()) << "nothing written";
  EXPECT_TRUE(rows("Radio").empty());
  EXPECT_TRUE(notificationKeys().empty());
  EXPECT_TRUE(fs::exists(caches() + "/RadioHomeData.txt")) << "the old files stay until it succeeded";
  EXPECT_FALSE(ActivityOverlay::isShown(app->mainController()->view()));
  // Kept in memory because a successful run removes the plan; it is written back later to repeat
  // the last stage.
  Data plan = *FileManager::readData(UpdateSyncLarkwave::planPath());

  // As if it had ended between two moves of the recordings: the last one is back in its old place.
  Value moves = readPropertyListFile(UpdateSyncLarkwave::planPath())->get("recordings");
  ASSERT_GT(moves.count(), 1u);
  Value last = moves.at(moves.count() - 1);
  fs::rename(caches() + "/recordList/" + last.get("to").stringValue(),
             caches() + "/RecordLists/" + last.get("from").stringValue());
  // Meanwhile the user recorded one of their own: the next attempts keep it.
  std::ofstream(caches() + "/recordList/mine.caf") << "x";
  DataManager::saveToRecordListFile(Value::array({"Mine", "mine.caf"}));

  // The next attempt, with the store taking the rows again, ends as a migration in one go.
  storeSQL("DROP TRIGGER refuse;");
  app->mainController()->doUpdate();
  ASSERT_TRUE(runUntil([] { return Settings::standard().get("updateState").boolValue(); }));
  expectMigrated({"Mine"});
  std::vector<std::string> uids;
  for (const auto &r : rows("Alarm"))
    uids.push_back(r->valueForKey("uid").stringValue());

  // Ended after the store's transaction but before it was marked done: it runs once more from
  // the same plan, and nothing is doubled. The old files were not set aside yet.
  ASSERT_TRUE(FileManager::writeDataAtomically(UpdateSyncLarkwave::planPath(), plan));
  // Collected first and renamed afterwards, since it is unspecified whether a running
  // recursive_directory_iterator sees changes made to the tree meanwhile.
  std::vector<fs::path> retired;
  for (const auto &entry : fs::recursive_directory_iterator(caches()))
    if (entry.path().extension() == ".retired")
      retired.push_back(entry.path());
  for (const auto &file : retired)
    fs::rename(file, fs::path(file).replace_extension());
  Settings::standard().set("updateState", false);
  app->mainController()->doUpdate();
  ASSERT_TRUE(runUntil([] { return Settings::standard().get("updateState").boolValue(); }));
  expectMigrated({"Mine"});
  std::vector<std::string> again;
  for (const auto &r : rows("Alarm"))
    again.push_back(r->valueForKey("uid").stringValue());
  std::sort(uids.begin(), uids.end());
  std::sort(again.begin(), again.end());
  // Equal uids show that the replay reused them: newly made ones would differ, and rows inserted
  // twice would lengthen the list.
  EXPECT_EQ(again, uids);
}

TEST_F(UpdateSyncTest, AHomeThatLostItsSettingsAfterAMigrationKeepsTheUsersRows) {
  installOldVersion();
  musiclib::installLibrary(home + "/Music");
  launchToMainScreen();
  ASSERT_TRUE(runUntil([] { return Settings::standard().get("updateState").boolValue(); }));
  // The user's own alarm and favourite after the migration.
  Value mine = DataManager::getTempAlarmData();
  mine.set("alarmName", "Mine");
  ASSERT_TRUE(DataManager::createAlarmData(mine));
  std::string favorite = RadioDataManager::getUIDAddFavoriteRadio(
      Value::dictionary({{"id", "Country_1"}, {"name", "Own"}, {"url", "http://127.0.0.1:9/own.mp3"}}));
  ASSERT_FALSE(favorite.empty());
  auto uids = [](const std::string &entity) {
    std::vector<std::string> out;
    for (const auto &r : rows(entity))
      out.push_back(r->valueForKey("uid").stringValue());
    std::sort(out.begin(), out.end());
    return out;
  };
  auto alarms = uids("Alarm"), radios = uids("Radio"), manual = uids("ManualRadio");
  ASSERT_EQ(alarms.size(), 6u);
  Application::shared().terminate();
  // The application is ended in order, with its detached threads finished and the object dropped,
  // before files in its home are removed below.
  waitForDetachedThreads(10);
  app.reset();

  struct Case {
    const char *name;
    bool oldFilesInPlace; // as a version that left them there did
  } cases[] = {{"old files retired", false}, {"old files left in place", true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Both copies of the settings are destroyed; the store is as the user left it.
    ASSERT_TRUE(FileWriter::shared().waitUntilWritten(30));
    // Pending writes were awaited first, because one finishing late could bring back a file
    // removed here. Both files have to go, so that no copy of updateState is left to say the
    // migration is done.
    fs::remove(Sandbox::preferencesDirectory() + "/settings.plist");
    fs::remove(Sandbox::preferencesDirectory() + "/settings.plist.last-good");
    if (c.oldFilesInPlace)
      installOldVersion();
    launchToMainScreen();
    ASSERT_TRUE(runUntil([] {
      return !UpdateSyncLarkwave::isRunning() && Settings::standard().get("updateState").boolValue();
    }));
    // The store already holds the migrated rows, so with the flag lost the update must neither add
    // to them nor drop the user's own.
    EXPECT_EQ(uids("Alarm"), alarms);
    EXPECT_EQ(uids("Radio"), radios);
    EXPECT_EQ(uids("ManualRadio"), manual);
    EXPECT_FALSE(fs::exists(caches() + "/RadioHomeData.txt"));
    // In the second case a .retired file is there from before, and the freshly installed old file
    // still has to be set aside.
    EXPECT_TRUE(fs::exists(caches() + "/RadioHomeData.txt.retired"));
    Application::shared().terminate();
    waitForDetachedThreads(10);
    app.reset();
  }
}

// ---- conversions -----------------------------------------------------------------------------------

class UpdateSyncConversions : public SandboxFixture {};

TEST_F(UpdateSyncConversions, OldValuesConvertAsTheTablesSay) {
  // The same old value gives different sounds by language: 0:0:5 is A_13 for ko and A_05 for en.
  // The negative number still gives a sound, while one part or four parts instead of three give
  // none, written here as a null expected.
  struct Sound {
    const char *language, *basic, *expected;
  } sounds[] = {
      {"ko", "0:0:5", "A_13"}, {"en", "0:0:5", "A_05"},  {"en", "0:1:2", "B_03"}, {"ko", "0:0:9", "A_09"},
      {"en", "0:0:9", "A_00"}, {"en", "0:0:-3", "A_06"}, {"en", "7", nullptr},    {"en", "0:0:0:0", nullptr},
  };
  for (const Sound &s : sounds) {
    Settings::standard().set("AppleLanguages", Value::array({s.language}));
    auto name =
        UpdateSyncLarkwave::convertSoundName_dataDic(1, Value::dictionary({{"Basic", s.basic}}), Value());
    EXPECT_EQ(name, s.expected ? std::optional<std::string>(s.expected) : std::nullopt)
        << s.language << " " << s.basic;
  }

  Value recordings = Value::array({Value::dictionary({{"R_1", Value::array({"a", "f1"})}}),
                                   Value::dictionary({{"R_2", Value::array({"b", "f2"})}}),
                                   Value::dictionary({{"R_3", Value::array({"c", "f3"})}})});
  // The number after the colon is a zero-based position in the recordings, so x:2 gives the third
  // key, R_3. A position past the end falls back to the first, but empty text gives no sound at
  // all.
  auto record = [&](const char *text) {
    return UpdateSyncLarkwave::convertSoundName_dataDic(4, Value::dictionary({{"Record", text}}), recordings);
  };
  EXPECT_EQ(record("x:2"), std::optional<std::string>("R_3"));
  EXPECT_EQ(record("x:7"), std::optional<std::string>("R_1")) << "out of range: the first";
  EXPECT_EQ(record(""), std::nullopt);
  EXPECT_EQ(UpdateSyncLarkwave::convertSoundName_dataDic(
                2, Value::dictionary({{"RadioExtension", Value::dictionary({{"name", "x"}})}}), Value()),
            std::nullopt)
      << "a station with neither address nor id";
  // A directory station keeps its station with or without a configured directory; a kept
  // host-less address plays through the directory once one is configured.
  Value jazz = Value::dictionary(
      {{"RadioExtension", Value::dictionary({{"id", 4242}, {"name", "Jazz One"}, {"genre", "Jazz"}})}});
  // Build settings are shared by the whole process, so the original is kept, changed only in
  // copies, and set back after the directory cases.
  Value before = BuildSettings::all().copy();
  auto useTuneInHost = [&](const char *host) {
    Value settings = before.copy();
    settings.set("DirectoryTuneInURL", host);
    BuildSettings::set(settings);
  };
  struct Directory {
    const char *host, *stored;
  } directories[] = {
      {"http://127.0.0.1:9", "http://127.0.0.1:9/sbin/tunein-station.pls?id=4242"},
      {"", "/sbin/tunein-station.pls?id=4242"},
  };
  for (const Directory &d : directories) {
    useTuneInHost(d.host);
    EXPECT_EQ(UpdateSyncLarkwave::convertSoundName_dataDic(2, jazz, Value()),
              std::optional<std::string>(d.stored))
        << d.host;
    EXPECT_EQ(XMLDataDownloader::tuneInAddressCompleting(d.stored), d.stored) << "played as it is";
  }
  // A different port from the one above, so the completed address is seen to come from the
  // settings in force at the time of the call.
  useTuneInHost("http://127.0.0.1:8");
  EXPECT_EQ(XMLDataDownloader::tuneInAddressCompleting("/sbin/tunein-station.pls?id=4242"),
            "http://127.0.0.1:8/sbin/tunein-station.pls?id=4242");
  BuildSettings::set(before);

  auto days = [](std::initializer_list<bool> flags) {
    Value v = Value::array();
    for (bool f : flags)
      v.append(f);
    return UpdateSyncLarkwave::convertRepeatData(v);
  };
  // Position 0 becomes 7 and the other positions keep their number, in the order of the flags:
  // flags at 0 and 6 give 7,6. A list shorter than seven is accepted, and no flag set or no list
  // at all gives 0, meaning no repeat.
  EXPECT_EQ(days({true, false, false, false, false, false, true}), "7,6");
  EXPECT_EQ(days({true, false, true}), "7,2");
  EXPECT_EQ(days({false, false, false, false, false, false, false}), "0");
  EXPECT_EQ(UpdateSyncLarkwave::convertRepeatData(Value()), "0");

  EXPECT_EQ(UpdateSyncLarkwave::convertSnoozeTime(3), 600);
  EXPECT_EQ(UpdateSyncLarkwave::convertSnoozeTime(6), 0);
  EXPECT_EQ(UpdateSyncLarkwave::convertIncreaseVolume(0), 30);
  EXPECT_EQ(UpdateSyncLarkwave::convertIncreaseVolume(-1), 0);
  EXPECT_EQ(UpdateSyncLarkwave::convertShakeIndex(5), 20);
  EXPECT_EQ(UpdateSyncLarkwave::convertShakeIndex(6), 0);
  // The comparison is exact: NO in capitals gives false, while no in small letters and an empty
  // text both count as true.
  EXPECT_FALSE(UpdateSyncLarkwave::covertState(Value("NO")));
  EXPECT_TRUE(UpdateSyncLarkwave::covertState(Value("no")));
  EXPECT_TRUE(UpdateSyncLarkwave::covertState(Value("")));
}

} // namespace
