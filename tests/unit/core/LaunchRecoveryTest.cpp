// Launches after damage: a settings file or an alarms' store that cannot be read, a store that
// cannot be opened at all, and a save the store refuses. No alarm is lost or silenced by any.
#include "AudioTestKit.h"

#include "Classes/alarm/AlarmLocalNotification.h"
#include "Classes/alarm/AlarmManager.h"
#include "Classes/alarm/CAlarmOnViewControl_iPhone.h"
#include "Classes/alarm/DataManager.h"
#include "Classes/core/CoreDataManager.h"
#include "Classes/core/LarkwaveAppDelegate.h"
#include "Platform/base/FileManager.h"
#include "Platform/base/PropertyList.h"
#include "Platform/base/RunLoop.h"
#include "Platform/base/Sandbox.h"
#include "Platform/base/Settings.h"
#include "Platform/base/StringUtil.h"
#include "Platform/device/LocalNotification.h"
#include "Platform/ui/AlertView.h"

#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <functional>

namespace fs = std::filesystem;

namespace {

std::string settingsFile() { return Sandbox::preferencesDirectory() + "/settings.plist"; }
std::string storeFile() { return Sandbox::documentsDirectory() + "/Larkwave.sqlite"; }
std::vector<std::string> documents() {
  return FileManager::contentsOfDirectory(Sandbox::documentsDirectory()).value_or(std::vector<std::string>{});
}

void overwrite(const std::string &path, const std::string &bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string garbage() {
  std::string g;
  for (int i = 0; i < 8192; ++i)
    g += char((i * 7919 + 13) & 0xff);
  return g;
}

// Runs one statement on the store file through a connection of its own.
void storeSQL(const std::string &sql) {
  sqlite3 *db = nullptr;
  ASSERT_EQ(sqlite3_open(storeFile().c_str(), &db), SQLITE_OK);
  char *err = nullptr;
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
  sqlite3_free(err);
  sqlite3_close(db);
}

class LaunchRecoveryTest : public RingTest {
protected:
  // A one-shot alarm (at 07:30 unless told) with its notification, as the editing screen leaves
  // it; the program then ends and its delegate goes, as a process does.
  std::string alarmThenQuit(int hour = 7, int minute = 30) {
    std::string uid = addAlarm(hour, minute);
    AlarmManager::doRenewalLocalNotificationWithIndex(1);
    EXPECT_EQ(Application::shared().scheduledLocalNotifications().size(), 1u);
    Application::shared().terminate();
    AlarmManager::sharedAlarmManager()->resetForTesting();
    app.reset();
    Application::shared().resetForTesting();
    return uid;
  }
  bool isOn(const std::string &uid) {
    auto r = row("Alarm", uid);
    return r && r->valueForKey("alarmState").boolValue();
  }
  static std::vector<std::string> keys() {
    std::vector<std::string> out;
    for (const auto &n : Application::shared().scheduledLocalNotifications())
      out.push_back(n->userInfoText("AlarmKey"));
    return out;
  }
};

} // namespace

TEST_F(LaunchRecoveryTest, ADamagedSettingsFileNeverCostsAnAlarm) {
  struct Case {
    const char *name;
    std::function<void(const std::string &)> damage;
  } damages[] = {
      {"truncated", [](const std::string &p) { fs::resize_file(p, fs::file_size(p) / 3); }},
      {"garbage", [](const std::string &p) { overwrite(p, garbage()); }},
      {"wrong root type",
       [](const std::string &p) {
         writePropertyListFile(p, Value::array({1, 2}));
       }},
      {"missing", [](const std::string &p) { fs::remove(p); }},
  };
  for (bool copyToo : {false, true}) {
    for (const auto &d : damages) {
      SCOPED_TRACE(std::string(d.name) + (copyToo ? ", its last good copy too" : ""));
      // The alarm comes a minute after the start: the ring's capture follows every second.
      start(wall(2026, 12, 15, 6, 59, 55));
      std::string uid = alarmThenQuit(7, 1);
      d.damage(settingsFile());
      if (copyToo)
        d.damage(settingsFile() + ".last-good");
      start(Clock::now());
      EXPECT_TRUE(isOn(uid));
      EXPECT_EQ(keys(), std::vector<std::string>{uid + ":0"}) << "the notification is kept";
      EXPECT_TRUE(AlarmManager::checkGlobalAlarmState());
      EXPECT_EQ(Settings::standard().get("doinitialize"), Value(true));
      // Settings that went back to their defaults are told of; a restored copy needs no word.
      auto alert = AlertView::topAlert();
      bool told = alert && alert->title() == "Your settings could not be read";
      EXPECT_EQ(told, copyToo);
      if (told)
        alert->dismissWithClickedButtonIndex_animated(0, false);
      advanceTo(wall(2026, 12, 15, 7, 1, 1) + 0.5);
      ASSERT_TRUE(screen()) << "the alarm rings";
      press(screen()->alarmOnView()->closeBtn());
      advance(1);
      CoreDataManager::sharedCoreDataManager()->deleteItemWithDatabase_withUid("Alarm", uid);
      Application::shared().cancelAllLocalNotifications();
    }
  }
  // Told once: the next start says nothing.
  alarmThenQuit();
  start(Clock::now());
  auto alert = AlertView::topAlert();
  EXPECT_FALSE(alert && alert->title() == "Your settings could not be read");
}

TEST_F(LaunchRecoveryTest, ADamagedOrEmptyStoreIsKeptAsideAndItsNotificationsStillRingA08) {
  struct Case {
    const char *name;
    std::string bytes;
  } cases[] = {{"garbage", garbage()}, {"empty", ""}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    start(wall(2026, 12, 15, 6, 59, 55));
    std::string uid = alarmThenQuit();
    for (const auto &name : documents())
      if (name != "Larkwave.sqlite")
        fs::remove_all(Sandbox::documentsDirectory() + "/" + name);
    overwrite(storeFile(), c.bytes);
    start(Clock::now());

    // The damaged file is kept, named with the time; a new store holds no alarm.
    std::string kept;
    for (const auto &name : documents())
      if (strHasPrefix(name, "Larkwave.sqlite.damaged-20261215-0659"))
        kept = Sandbox::documentsDirectory() + "/" + name;
    ASSERT_FALSE(kept.empty());
    auto bytes = FileManager::readData(kept);
    ASSERT_TRUE(bytes);
    EXPECT_TRUE(std::string(bytes->begin(), bytes->end()) == c.bytes);
    EXPECT_FALSE(row("Alarm", uid));
    EXPECT_TRUE(DataManager::createAlarmData(DataManager::getTempAlarmData())) << "the new store works";
    // The main screen says so.
    auto alert = AlertView::topAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "Your alarms could not be read");
    alert->dismissWithClickedButtonIndex_animated(0, false);

    // The notification of the alarm that is gone still rings, with the built-in sound.
    EXPECT_EQ(keys(), std::vector<std::string>{uid + ":0"});
    advanceTo(wall(2026, 12, 15, 7, 30, 2) + 2);
    auto ringing = screen();
    ASSERT_TRUE(ringing && ringing->alarmControl());
    EXPECT_TRUE(ringing->alarmControl()->didRingFallback());
    advance(3);
    EXPECT_NEAR(frequency(Clock::now() - 1, Clock::now()), 440, 5);
    EXPECT_GT(volume(), 0.0f);
    press(ringing->alarmOnView()->closeBtn());
    advance(1);
    CoreDataManager::sharedCoreDataManager()->deleteItemWithDatabase_withUid("Alarm", "");
    Application::shared().terminate();
    AlarmManager::sharedAlarmManager()->resetForTesting();
    app.reset();
    Application::shared().resetForTesting();
    fs::remove(kept);
  }
}

TEST_F(LaunchRecoveryTest, ADamagedPageOfTheStoreCostsOnlyTheRowsOnIt) {
  start(wall(2026, 12, 15, 6, 59, 55));
  // Many favourites, so that they fill many pages after the alarm's.
  auto ctx = CoreDataManager::currentContext();
  const int favourites = 400;
  for (int i = 0; i < favourites; ++i) {
    auto r = ctx->insertNewObjectForEntityForName("Radio");
    r->setValueForKey("uid", Value("Radio_" + std::to_string(i)));
    r->setValueForKey("name", Value(std::string(150, 'r')));
  }
  ASSERT_TRUE(CoreDataManager::saveContext(*ctx));
  ctx.reset();
  std::string uid = alarmThenQuit();
  storeSQL("PRAGMA wal_checkpoint(TRUNCATE)");

  // One page of the favourites is overwritten.
  std::vector<long> leaves;
  {
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(storeFile().c_str(), &db), SQLITE_OK);
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(db, "SELECT pageno FROM dbstat WHERE name = 'Radio' AND pagetype = 'leaf'", -1, &st,
                       nullptr);
    while (sqlite3_step(st) == SQLITE_ROW)
      leaves.push_back(sqlite3_column_int64(st, 0));
    sqlite3_finalize(st);
    sqlite3_close(db);
  }
  ASSERT_GT(leaves.size(), 4u);
  {
    std::fstream f(storeFile(), std::ios::in | std::ios::out | std::ios::binary);
    f.seekp((leaves[leaves.size() / 2] - 1) * 4096);
    f << std::string(4096, '\x5a');
  }
  start(Clock::now());

  // The alarm and the readable favourites are in the new store; the damaged file is kept.
  EXPECT_TRUE(isOn(uid));
  auto radios = CoreDataManager::sharedCoreDataManager()->retrieveWithDatabase_sortedKeyName("Radio", "");
  ASSERT_TRUE(radios);
  EXPECT_LT(radios->size(), size_t(favourites));
  EXPECT_GT(radios->size(), size_t(favourites) * 3 / 4);
  EXPECT_FALSE(app->setAsideStorePath().empty());
  EXPECT_TRUE(FileManager::fileExists(app->setAsideStorePath()));
  auto alert = AlertView::topAlert();
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->title(), "Your alarms' file was damaged");
  EXPECT_NE(alert->message().find("1 alarms, " + std::to_string(radios->size()) + " favourites"),
            std::string::npos)
      << alert->message();
  alert->dismissWithClickedButtonIndex_animated(0, false);

  // It rings as it did.
  advanceTo(wall(2026, 12, 15, 7, 30, 1) + 0.5);
  ASSERT_TRUE(screen());
  EXPECT_FALSE(screen()->alarmControl()->didRingFallback());
  press(screen()->alarmOnView()->closeBtn());
  advance(1);
}

// A store that cannot be made (its folder is a file) does not stop the launch: the program starts
// with nothing stored, says once that changes cannot be saved, and refuses them.
TEST_F(LaunchRecoveryTest, AStoreThatCannotBeMadeStartsReadOnlyAndSaysSo) {
  Sandbox::setHome(home);
  fs::remove_all(Sandbox::documentsDirectory());
  overwrite(Sandbox::documentsDirectory(), "not a folder");
  start(wall(2026, 12, 15, 6, 59, 55));
  EXPECT_TRUE(Application::shared().startFailure().empty()) << Application::shared().startFailure();
  EXPECT_FALSE(app->storeReadOnlyReason().empty());
  ASSERT_TRUE(app->rootNavController());
  auto alert = AlertView::topAlert();
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->title(), "Changes cannot be saved");
  alert->dismissWithClickedButtonIndex_animated(0, false);
  EXPECT_FALSE(DataManager::createAlarmData(DataManager::getTempAlarmData())) << "a change is refused";
  EXPECT_FALSE(AlertView::topAlert()) << "said once";
  fs::remove(Sandbox::documentsDirectory());
}

// A store another program holds a write lock on: the alarms are read meanwhile and ring, changes
// are refused, and once the lock is gone the store is written again.
TEST_F(LaunchRecoveryTest, AWriteLockedStoreIsReadMeanwhileAndWrittenOnceFree) {
  start(wall(2026, 12, 15, 6, 59, 55));
  std::string uid = alarmThenQuit();
  sqlite3 *other = nullptr;
  ASSERT_EQ(sqlite3_open(storeFile().c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  start(Clock::now());
  EXPECT_TRUE(Application::shared().startFailure().empty()) << Application::shared().startFailure();
  EXPECT_NE(app->storeReadOnlyReason().find("locked"), std::string::npos) << app->storeReadOnlyReason();
  EXPECT_TRUE(isOn(uid));
  ASSERT_TRUE(AlertView::topAlert());
  AlertView::topAlert()->dismissWithClickedButtonIndex_animated(0, false);
  EXPECT_FALSE(DataManager::createAlarmData(DataManager::getTempAlarmData()));

  advanceTo(wall(2026, 12, 15, 7, 30, 1) + 0.5);
  ASSERT_TRUE(screen()) << "the stored alarm rings";
  press(screen()->alarmOnView()->closeBtn());
  advance(1);

  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  advance(LarkwaveAppDelegate::kStoreRetryInterval + 1);
  EXPECT_TRUE(app->storeReadOnlyReason().empty());
  Value d = DataManager::getTempAlarmData();
  EXPECT_TRUE(DataManager::createAlarmData(d)) << "saved once the lock is gone";
  EXPECT_TRUE(row("Alarm", d.get("alarmUID").stringValue()));
}

TEST_F(LaunchRecoveryTest, ASaveTheStoreRefusesIsRolledBackAndQuittingAfterItIsSafe) {
  start(wall(2026, 12, 15, 6, 59, 55));
  std::string kept = addAlarm(7, 30);
  // From now on the file refuses new alarms and changes, as a full disk does.
  storeSQL("CREATE TRIGGER refuseInsert BEFORE INSERT ON Alarm BEGIN SELECT RAISE(ABORT, 'disk full'); END;"
           "CREATE TRIGGER refuseUpdate BEFORE UPDATE ON Alarm BEGIN SELECT RAISE(ABORT, 'disk full'); END;");
  Value d = DataManager::getTempAlarmData();
  std::string refused = d.get("alarmUID").stringValue();
  EXPECT_FALSE(DataManager::createAlarmData(d));
  EXPECT_FALSE(row("Alarm", refused)) << "a row that could not be saved is not listed";
  DataManager::updateAlarmStateWithUID_withState(kept, false);
  EXPECT_TRUE(isOn(kept)) << "a switch that could not be saved is undone";
  auto rows = CoreDataManager::sharedCoreDataManager()->retrieveWithDatabase_sortedKeyName("Alarm", "");
  ASSERT_TRUE(rows);
  EXPECT_EQ(rows->size(), 1u);
  Application::shared().terminate(); // saves what is pending: nothing, and no end of the process
  storeSQL("DROP TRIGGER refuseInsert; DROP TRIGGER refuseUpdate;");
  start(Clock::now());
  EXPECT_TRUE(isOn(kept));
  EXPECT_FALSE(row("Alarm", refused));
}
