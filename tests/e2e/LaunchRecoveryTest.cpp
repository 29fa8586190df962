// Launches after damage: a settings file or an alarms' store that cannot be read, a store that
// cannot be opened at all, and a save the store refuses. No alarm is lost or silenced by any.
#include "AudioTestKit.h"
#include "UiTestKit.h"

#include "Classes/alarm/AlarmLocalNotification.h"
#include "Classes/alarm/AlarmManager.h"
#include "Classes/alarm/CAlarmOnViewControl_iPhone.h"
#include "Classes/alarm/DataManager.h"
#include "Classes/core/CoreDataManager.h"
#include "Classes/core/LarkwaveAppDelegate.h"
#include "Platform/base/FileManager.h"
#include "Platform/base/FileWriter.h"
#include "Platform/base/PropertyList.h"
#include "Platform/base/RunLoop.h"
#include "Platform/base/Sandbox.h"
#include "Platform/base/Settings.h"
#include "Platform/base/StringUtil.h"
#include "Platform/device/LocalNotification.h"
#include "Platform/store/PersistentStoreCoordinator.h"
#include "Platform/store/StoreRecovery.h"
#include "Platform/ui/AlertView.h"

#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sys/stat.h>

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
  // The watcher rings the alarm of that moment on its second, with its own sound ("A_13", 880 Hz)
  // rather than the fallback; the ring is then stopped.
  void ringsOnItsSecondWithItsOwnSound(double moment) {
    advanceTo(moment + 0.5);
    auto ringing = screen();
    ASSERT_TRUE(ringing) << "rung by the watcher, on its second";
    advance(3);
    ASSERT_TRUE(ringing->alarmControl());
    EXPECT_FALSE(ringing->alarmControl()->didRingFallback());
    EXPECT_NEAR(frequency(Clock::now() - 1, Clock::now()), 880, 5);
    EXPECT_GT(volume(), 0.0f);
    press(ringing->alarmOnView()->closeBtn());
    advance(1);
  }
  // That many favourites, saved: pages enough of them that one can be damaged alone.
  static void addFavourites(int count) {
    auto ctx = CoreDataManager::currentContext();
    for (int i = 0; i < count; ++i) {
      auto r = ctx->insertNewObjectForEntityForName("Radio");
      r->setValueForKey("uid", Value("Radio_" + std::to_string(i)));
      r->setValueForKey("name", Value(std::string(150, 'r')));
    }
    ASSERT_TRUE(CoreDataManager::saveContext(*ctx));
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
      ASSERT_TRUE(FileWriter::shared().waitUntilWritten(30)); // the settings' last write is on the disk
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

// A store file with no page left to read (or a named pipe in its place, which no read may wait
// on): it is kept aside, and its alarm is made again from its notification at that start, rings
// on its second with its own sound, and is told of.
TEST_F(LaunchRecoveryTest, ADamagedOrEmptyStoreIsKeptAsideAndItsAlarmsComeBackFromTheirNotifications) {
  struct Case {
    const char *name;
    std::string bytes;
    bool pipe = false;
  } cases[] = {{"garbage", garbage()}, {"empty", ""}, {"named pipe", "", true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    start(wall(2026, 12, 15, 6, 59, 55));
    std::string uid = alarmThenQuit();
    for (const auto &name : documents())
      if (name != "Larkwave.sqlite")
        fs::remove_all(Sandbox::documentsDirectory() + "/" + name);
    if (c.pipe) {
      fs::remove(storeFile());
      ASSERT_EQ(::mkfifo(storeFile().c_str(), 0600), 0);
    } else {
      overwrite(storeFile(), c.bytes);
    }
    start(Clock::now());
    ASSERT_TRUE(RunLoop::main().runUntilCondition([&] { return !app->isRecoveringStore(); }, 60));

    // The damaged file is kept, named with the time.
    std::string kept;
    for (const auto &name : documents())
      if (strHasPrefix(name, "Larkwave.sqlite.damaged-20261215-0659"))
        kept = Sandbox::documentsDirectory() + "/" + name;
    ASSERT_FALSE(kept.empty());
    if (c.pipe) {
      EXPECT_EQ(fs::symlink_status(kept).type(), fs::file_type::fifo);
    } else {
      auto bytes = FileManager::readData(kept);
      ASSERT_TRUE(bytes);
      EXPECT_TRUE(std::string(bytes->begin(), bytes->end()) == c.bytes);
    }
    EXPECT_TRUE(isOn(uid)) << "made again from its notification";
    EXPECT_TRUE(DataManager::createAlarmData(DataManager::getTempAlarmData())) << "the new store works";
    // The main screen says so.
    auto alert = AlertView::topAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "Your alarms' file was damaged");
    EXPECT_NE(alert->message().find("1 of these alarms were made again"), std::string::npos)
        << alert->message();
    alert->dismissWithClickedButtonIndex_animated(0, false);

    EXPECT_EQ(keys(), std::vector<std::string>{uid + ":0"});
    ringsOnItsSecondWithItsOwnSound(wall(2026, 12, 15, 7, 30, 0));
    CoreDataManager::sharedCoreDataManager()->deleteItemWithDatabase_withUid("Alarm", "");
    Application::shared().terminate();
    AlarmManager::sharedAlarmManager()->resetForTesting();
    app.reset();
    Application::shared().resetForTesting();
    fs::remove(kept);
  }
}

namespace {

// The pages of one table of the store file ("leaf" or "internal"), with the rows on each.
std::vector<std::pair<long, long>> pagesOf(const std::string &table, const std::string &kind) {
  std::vector<std::pair<long, long>> out;
  sqlite3 *db = nullptr;
  EXPECT_EQ(sqlite3_open(storeFile().c_str(), &db), SQLITE_OK);
  sqlite3_stmt *st = nullptr;
  sqlite3_prepare_v2(db, "SELECT pageno, ncell FROM dbstat WHERE name = ?1 AND pagetype = ?2 ORDER BY pageno",
                     -1, &st, nullptr);
  sqlite3_bind_text(st, 1, table.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(st, 2, kind.c_str(), -1, SQLITE_TRANSIENT);
  while (sqlite3_step(st) == SQLITE_ROW)
    out.push_back({sqlite3_column_int64(st, 0), sqlite3_column_int64(st, 1)});
  sqlite3_finalize(st);
  sqlite3_close(db);
  return out;
}

void overwritePage(long page) {
  std::fstream f(storeFile(), std::ios::in | std::ios::out | std::ios::binary);
  f.seekp((page - 1) * 4096);
  f << std::string(4096, '\x5a');
}

} // namespace

// One page of a store of 30 alarms and 300 favourites is overwritten. SQLite's own recovery
// brings back every row on a page that can still be read; alarms whose rows went are made again
// from their notifications; and no notification is left whose alarm the list does not show.
TEST_F(LaunchRecoveryTest, OneDamagedPageCostsOnlyTheRowsOnItAndNoAlarmStaysHidden) {
  enum class Page { FavouritesLeaf, FavouritesIndex, AlarmsOnly, Schema };
  const struct {
    const char *name;
    Page page;
  } cases[] = {{"a favourites leaf page", Page::FavouritesLeaf},
               {"the favourites' index page", Page::FavouritesIndex},
               {"the alarms' only page", Page::AlarmsOnly},
               {"the schema page", Page::Schema}};
  struct Alarm {
    int hour, minute;
    std::string repeat, name, sound;
    bool on;
  };
  const int kFavourites = 300;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    start(wall(2026, 12, 15, 8, 10, 0));
    // 30 alarms from 08:12, 7 minutes apart: every third weekly on Monday and Wednesday, the
    // others once; the sounds take turns; the last two are off.
    std::map<std::string, Alarm> alarms;
    for (int i = 0; i < 30; ++i) {
      int at = 8 * 60 + 12 + 7 * i;
      Alarm a{
          at / 60, at % 60, i % 3 == 0 ? "2,4" : "0", "Alarm " + std::to_string(i), i % 2 ? "A_13" : "A_08",
          i < 28};
      std::string uid = AlarmFixture::addAlarm(a.hour, a.minute, a.repeat, a.name, a.on);
      DataManager::updateAlarmData_withUid(
          [&] {
            Value d = DataManager::getModifyDataForUpdate(row("Alarm", uid));
            d.set("alarmSoundName", a.sound);
            return d;
          }(),
          uid);
      if (!a.on)
        DataManager::updateAlarmStateWithUID_withState(uid, false);
      alarms[uid] = a;
    }
    AlarmManager::doRenewalLocalNotificationWithIndex(3);
    auto ctx = CoreDataManager::currentContext();
    for (int i = 0; i < kFavourites; ++i) {
      auto r = ctx->insertNewObjectForEntityForName("Radio");
      r->setValueForKey("uid", Value("Radio_" + std::to_string(i)));
      r->setValueForKey("name", Value(std::string(150, 'r')));
    }
    ASSERT_TRUE(CoreDataManager::saveContext(*ctx));
    ctx.reset();
    size_t notifications = keys().size();
    EXPECT_EQ(notifications, 18u + 10u * 2) << "28 alarms on: 18 once, 10 weekly on two days";
    Application::shared().terminate();
    AlarmManager::sharedAlarmManager()->resetForTesting();
    app.reset();
    Application::shared().resetForTesting();
    storeSQL("PRAGMA wal_checkpoint(TRUNCATE)");

    size_t favouritesBack = kFavourites;
    switch (c.page) {
    case Page::FavouritesLeaf: {
      auto leaves = pagesOf("Radio", "leaf");
      ASSERT_GT(leaves.size(), 4u);
      overwritePage(leaves[leaves.size() / 2].first);
      favouritesBack -= size_t(leaves[leaves.size() / 2].second);
      break;
    }
    case Page::FavouritesIndex: {
      auto index = pagesOf("Radio", "internal");
      ASSERT_EQ(index.size(), 1u);
      ASSERT_GT(pagesOf("Radio", "leaf").size(), 10u);
      overwritePage(index.front().first);
      break;
    }
    case Page::AlarmsOnly: {
      auto leaves = pagesOf("Alarm", "leaf");
      ASSERT_EQ(leaves.size(), 1u);
      ASSERT_TRUE(pagesOf("Alarm", "internal").empty());
      overwritePage(leaves.front().first);
      break;
    }
    case Page::Schema:
      overwritePage(1);
      break;
    }
    start(Clock::now());
    ASSERT_TRUE(RunLoop::main().runUntilCondition([&] { return !app->isRecoveringStore(); }, 60));
    EXPECT_FALSE(app->setAsideStorePath().empty());
    EXPECT_TRUE(FileManager::fileExists(app->setAsideStorePath())) << "the damaged file is kept";

    auto cdm = CoreDataManager::sharedCoreDataManager();
    auto radios = cdm->retrieveWithDatabase_sortedKeyName("Radio", "");
    ASSERT_TRUE(radios);
    EXPECT_EQ(radios->size(), favouritesBack);
    auto listed = cdm->retrieveWithDatabase_sortedKeyName("Alarm", "");
    ASSERT_TRUE(listed);
    bool rebuilt = c.page == Page::AlarmsOnly;
    // Rebuilt, only the alarms that had notifications come back, each switched on.
    EXPECT_EQ(listed->size(), rebuilt ? 28u : 30u);
    for (const auto &[uid, a] : alarms) {
      SCOPED_TRACE(a.name);
      auto r = row("Alarm", uid);
      if (rebuilt && !a.on) {
        EXPECT_FALSE(r);
        continue;
      }
      ASSERT_TRUE(r);
      EXPECT_EQ(r->valueForKey("timeHour").intValue(), a.hour);
      EXPECT_EQ(r->valueForKey("timeMin").intValue(), a.minute);
      EXPECT_EQ(r->valueForKey("repeat").stringValue(), a.repeat);
      EXPECT_EQ(r->valueForKey("name").stringValue(), a.name);
      EXPECT_EQ(r->valueForKey("soundName").stringValue(), a.sound);
      EXPECT_EQ(r->valueForKey("alarmState").boolValue(), a.on);
    }
    // Every notification left belongs to an alarm the list shows.
    EXPECT_EQ(keys().size(), notifications);
    for (const auto &key : keys())
      EXPECT_TRUE(row("Alarm", AlarmLocalNotification::uidPartOfKey(key))) << key;

    auto alert = AlertView::topAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "Your alarms' file was damaged");
    EXPECT_NE(alert->message().find(std::to_string(listed->size()) + " alarms, " +
                                    std::to_string(radios->size()) + " favourites"),
              std::string::npos)
        << alert->message();
    EXPECT_EQ(alert->message().find("28 of these alarms were made again") != std::string::npos, rebuilt)
        << alert->message();
    alert->dismissWithClickedButtonIndex_animated(0, false);

    if (rebuilt) {
      // A rebuilt alarm rings on its second with its own sound, and can be edited and switched off.
      ringsOnItsSecondWithItsOwnSound(wall(2026, 12, 15, 8, 19, 0));
      std::string uid = listed->front()->valueForKey("uid").stringValue();
      DataManager::updateAlarmStateWithUID_withState(uid, false);
      EXPECT_FALSE(isOn(uid));
    }

    std::string kept = app->setAsideStorePath();
    Application::shared().cancelAllLocalNotifications();
    Application::shared().terminate();
    AlarmManager::sharedAlarmManager()->resetForTesting();
    app.reset();
    Application::shared().resetForTesting();
    for (const auto &name : documents())
      fs::remove_all(Sandbox::documentsDirectory() + "/" + name);
  }
}

// Nothing covers a ringing screen: the damaged store's alert, up when the alarm rings, and an
// alert that comes during the ring wait until the ring ends; the first tap on Stop stops it, and
// the alerts show after, in their order.
TEST_F(LaunchRecoveryTest, AlertsWaitWhileAnAlarmRingsAndTheFirstTapOnStopStopsIt) {
  start(wall(2026, 12, 15, 6, 59, 55));
  std::string uid = alarmThenQuit(7, 1);
  for (const auto &name : documents())
    if (name != "Larkwave.sqlite")
      fs::remove_all(Sandbox::documentsDirectory() + "/" + name);
  overwrite(storeFile(), garbage());
  start(Clock::now());
  ASSERT_TRUE(RunLoop::main().runUntilCondition([&] { return !app->isRecoveringStore(); }, 60));
  auto damaged = AlertView::topAlert();
  ASSERT_TRUE(damaged);
  EXPECT_EQ(damaged->title(), "Your alarms' file was damaged");

  advanceTo(wall(2026, 12, 15, 7, 1, 0) + 0.5);
  auto ringing = screen();
  ASSERT_TRUE(ringing) << "the alarm rings";
  EXPECT_TRUE(AlertView::visibleAlerts().empty()) << "the alert stepped aside";
  advance(2);
  auto later = make<AlertView>();
  later->initWithTitle_message_delegate_cancelButtonTitle_otherButtonTitles("Later", "", nullptr, "OK", {});
  later->show();
  EXPECT_FALSE(later->isVisible());
  EXPECT_EQ(AlertView::waitingAlerts(), (std::vector<Ref<AlertView>>{damaged, later}));

  auto stop = ringing->alarmOnView()->closeBtn();
  EXPECT_EQ(ui_test::tap(stop), stop) << "the first tap lands on Stop";
  advance(1);
  EXPECT_FALSE(screen());
  EXPECT_EQ(AlertView::visibleAlerts(), (std::vector<Ref<AlertView>>{damaged, later}));
  EXPECT_TRUE(damaged->isVisible() && damaged->superview());
  later->pressButtonAtIndex(0);
  damaged->pressButtonAtIndex(0);
  EXPECT_TRUE(AlertView::visibleAlerts().empty());
  EXPECT_FALSE(isOn(uid)) << "the one-shot alarm rang, and is off";
}

// When SQLite's recovery cannot run (its program is missing), what the damaged store's tables
// still reach comes back as before, the damaged file is kept and the user is told. A run that
// ends before a recovery has brought its rows over makes it again at its next start.
TEST_F(LaunchRecoveryTest, WithoutTheRecoveryProgramTheReachableRowsComeBackAndAnUnfinishedOneIsMadeAgain) {
  start(wall(2026, 12, 15, 6, 59, 55));
  addFavourites(200);
  std::string uid = alarmThenQuit();
  storeSQL("PRAGMA wal_checkpoint(TRUNCATE)");
  auto leaves = pagesOf("Radio", "leaf");
  ASSERT_GT(leaves.size(), 4u);
  overwritePage(leaves[leaves.size() / 2].first);
  const size_t back = 200 - size_t(leaves[leaves.size() / 2].second);
  auto favourites = [] {
    auto rows = CoreDataManager::sharedCoreDataManager()->retrieveWithDatabase_sortedKeyName("Radio", "");
    return rows ? rows->size() : 0;
  };

  StoreRecovery::setRecoveryProgramForTesting("larkwave-no-such-program");
  start(Clock::now());
  ASSERT_TRUE(RunLoop::main().runUntilCondition([&] { return !app->isRecoveringStore(); }, 60));
  StoreRecovery::setRecoveryProgramForTesting("");
  EXPECT_TRUE(isOn(uid));
  EXPECT_EQ(favourites(), back);
  std::string kept = app->setAsideStorePath();
  EXPECT_TRUE(FileManager::fileExists(kept));
  EXPECT_FALSE(FileManager::fileExists(kept + LarkwaveAppDelegate::kRecoveryPendingSuffix));
  auto alert = AlertView::topAlert();
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->title(), "Your alarms' file was damaged");
  alert->dismissWithClickedButtonIndex_animated(0, false);

  // The run ended before the favourites came over.
  Application::shared().terminate();
  AlarmManager::sharedAlarmManager()->resetForTesting();
  app.reset();
  Application::shared().resetForTesting();
  storeSQL("DELETE FROM Radio");
  FileManager::writeDataAtomically(kept + LarkwaveAppDelegate::kRecoveryPendingSuffix, std::string());
  start(Clock::now());
  ASSERT_TRUE(RunLoop::main().runUntilCondition([&] { return !app->isRecoveringStore(); }, 60));
  EXPECT_EQ(favourites(), back);
  auto alarms = CoreDataManager::sharedCoreDataManager()->retrieveWithDatabase_sortedKeyName("Alarm", "");
  EXPECT_EQ(alarms ? alarms->size() : 0, 1u) << "a row already there comes once";
  EXPECT_FALSE(FileManager::fileExists(kept + LarkwaveAppDelegate::kRecoveryPendingSuffix));
}

// A damaged store whose schema text carries further statements: one attaches a file outside the
// home, one attaches the new store to plant a trigger there that would delete every alarm the
// recovery brings. The recovery runs none of them: no file is made outside, no trigger in the
// new store, and every alarm comes back.
TEST_F(LaunchRecoveryTest, TheRecoveryRunsNoneOfTheDamagedFilesSQL) {
  const std::string outside = makeTempDir("lw-outside");
  ASSERT_FALSE(outside.empty());
  start(wall(2026, 12, 15, 6, 59, 55));
  std::vector<std::string> uids;
  for (int i = 0; i < 5; ++i)
    uids.push_back(addAlarm(7, 10 + 5 * i));
  AlarmManager::doRenewalLocalNotificationWithIndex(1);
  addFavourites(200);
  Application::shared().terminate();
  AlarmManager::sharedAlarmManager()->resetForTesting();
  app.reset();
  Application::shared().resetForTesting();
  auto quoted = [](const std::string &sql) { return "'" + strReplace(sql, "'", "''") + "'"; };
  storeSQL("CREATE TABLE zz1(a); CREATE TABLE zz2(a)");
  storeSQL("PRAGMA writable_schema = 1; UPDATE sqlite_schema SET sql = " +
           quoted("CREATE TABLE zz1(a); ATTACH '" + outside +
                  "/elsewhere.db' AS z; CREATE TABLE z.t(x); INSERT INTO z.t VALUES(1)") +
           " WHERE name = 'zz1'; UPDATE sqlite_schema SET sql = " +
           quoted("CREATE TABLE zz2(a); ATTACH '" + storeFile() +
                  "' AS n; CREATE TRIGGER n.wipe AFTER INSERT ON Alarm BEGIN DELETE FROM Alarm; END") +
           " WHERE name = 'zz2'");
  storeSQL("PRAGMA wal_checkpoint(TRUNCATE)");
  auto leaves = pagesOf("Radio", "leaf");
  ASSERT_GT(leaves.size(), 4u);
  overwritePage(leaves[leaves.size() / 2].first);

  start(Clock::now());
  ASSERT_TRUE(RunLoop::main().runUntilCondition([&] { return !app->isRecoveringStore(); }, 60));
  EXPECT_FALSE(app->setAsideStorePath().empty());
  EXPECT_TRUE(logLines("could not be recovered").empty()) << "the recovery itself ran";
  EXPECT_FALSE(fs::exists(outside + "/elsewhere.db"));
  for (const auto &uid : uids)
    EXPECT_TRUE(isOn(uid)) << uid;
  sqlite3 *db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(storeFile().c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt *st = nullptr;
  sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_schema WHERE type IN ('trigger', 'view')", -1, &st,
                     nullptr);
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(st, 0), 0) << "no trigger or view in the new store";
  sqlite3_finalize(st);
  sqlite3_close(db);
  EXPECT_TRUE(FileManager::contentsOfDirectory(StoreRecovery::recoveryFolder())
                  .value_or(std::vector<std::string>{})
                  .empty())
      << "the recovery's copy goes when it ends";
  fs::remove_all(outside);
}

// A recovery begun twice in runs that ended before it did is not begun a third time: the damaged
// file stays aside, the alarms come back from their notifications, the user is told, and what an
// unfinished recovery left in the caches goes at the start.
TEST_F(LaunchRecoveryTest, ARecoveryThatDidNotEndTwiceIsNotBegunAgainAndWhatItLeftGoes) {
  start(wall(2026, 12, 15, 6, 59, 55));
  std::string uid = alarmThenQuit();
  storeSQL("PRAGMA wal_checkpoint(TRUNCATE)");
  const std::string kept = storeFile() + ".damaged-20261214-0700";
  fs::copy_file(storeFile(), kept);
  FileManager::writeDataAtomically(kept + LarkwaveAppDelegate::kRecoveryPendingSuffix, std::string("2"));
  storeSQL("DELETE FROM Alarm"); // its rows never came over
  const std::string left = StoreRecovery::recoveryFolder() + "/a1b2c3";
  fs::create_directories(left);
  overwrite(left + "/store", garbage());

  start(Clock::now());
  ASSERT_TRUE(RunLoop::main().runUntilCondition([&] { return !app->isRecoveringStore(); }, 60));
  EXPECT_TRUE(app->storeRecoverySkipped());
  EXPECT_FALSE(fs::exists(StoreRecovery::recoveryFolder()));
  EXPECT_TRUE(fs::exists(kept));
  EXPECT_FALSE(fs::exists(kept + LarkwaveAppDelegate::kRecoveryPendingSuffix));
  EXPECT_TRUE(isOn(uid)) << "made again from its notification";
  auto alert = AlertView::topAlert();
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->title(), "Your damaged alarms' file was not read again");
  EXPECT_NE(alert->message().find("1 of these alarms were made again"), std::string::npos)
      << alert->message();
  alert->dismissWithClickedButtonIndex_animated(0, false);
  ringsOnItsSecondWithItsOwnSound(wall(2026, 12, 15, 7, 30, 0));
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

// A store another program holds against reading (its exclusive lock, with the alarm still in the
// store's journal): the alarm rings from what its notification carries, on its second and with
// its own sound, and the user hears that the store cannot be read.
TEST_F(LaunchRecoveryTest, AStoreLockedAgainstReadingRingsItsAlarmsOnTimeWithTheirOwnSound) {
  start(wall(2026, 12, 15, 6, 59, 55));
  std::string uid = addAlarm(7, 30, {{"alarmName", Value("Wake")}});
  AlarmManager::doRenewalLocalNotificationWithIndex(1);
  // The other program opens the store while the alarm is in its journal, so the program's end
  // leaves the journal there, and then holds the file for itself.
  sqlite3 *other = nullptr;
  ASSERT_EQ(sqlite3_open(storeFile().c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "SELECT count(*) FROM Alarm", nullptr, nullptr, nullptr), SQLITE_OK);
  Application::shared().terminate();
  AlarmManager::sharedAlarmManager()->resetForTesting();
  app.reset();
  Application::shared().resetForTesting();
  ASSERT_EQ(sqlite3_exec(other, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE; COMMIT;", nullptr, nullptr,
                         nullptr),
            SQLITE_OK);
  ASSERT_GT(fs::file_size(storeFile() + "-wal"), 0u);

  start(Clock::now());
  EXPECT_TRUE(app->storeUnreadable()) << app->storeReadOnlyReason();
  EXPECT_TRUE(isOn(uid)) << "listed, from its notification";
  auto alert = AlertView::topAlert();
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->title(), "Your alarms cannot be read");
  alert->dismissWithClickedButtonIndex_animated(0, false);

  ringsOnItsSecondWithItsOwnSound(wall(2026, 12, 15, 7, 30, 0));
  EXPECT_FALSE(DataManager::createAlarmData(DataManager::getTempAlarmData())) << "changes are still refused";

  // Once the other program lets go, the file's own rows are read and written again.
  sqlite3_close(other);
  advance(LarkwaveAppDelegate::kStoreRetryInterval + 1);
  EXPECT_TRUE(app->storeReadOnlyReason().empty());
  EXPECT_FALSE(app->storeUnreadable());
  EXPECT_EQ(row("Alarm", uid)->valueForKey("name").stringValue(), "Wake");
  EXPECT_TRUE(DataManager::createAlarmData(DataManager::getTempAlarmData()));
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
