/*
 * Runs the shared CoreDataManager against a store file of its own and checks how it fetches,
 * switches and deletes rows by entity name and uid. The tests insert rows through the fixture's
 * context and save, then call the manager and read the outcome through it or by raw SQL, which
 * shows what reached the file. The manager gets its store by way of the application's delegate.
 * Settings and the notification centre are shared by the whole process, so they are reset before
 * and after each test.
 */
#include "SandboxFixture.h"

#include "Classes/alarm/AlarmLocalNotification.h"
#include "Classes/core/CoreDataManager.h"
#include "Platform/base/RunLoop.h"
#include "Platform/device/Application.h"
#include "Platform/device/LocalNotification.h"
#include "Platform/device/LocalNotificationCenter.h"
#include "Platform/base/Settings.h"

#include <algorithm>
#include <utility>

class CoreDataManagerTest : public StoreFixture {
protected:
  void SetUp() override {
    StoreFixture::SetUp();
    Settings::standard().reset();
    LocalNotificationCenter::shared().resetForTesting();
    context = useApplicationStore(dir);
    // A fatal failure here keeps the test body from running, so the tests can use context
    // unchecked.
    ASSERT_TRUE(context);
  }
  void TearDown() override {
    Settings::standard().reset();
    LocalNotificationCenter::shared().resetForTesting();
    Application::shared().setDelegate(nullptr);
    StoreFixture::TearDown();
  }
  // The keys of the scheduled notifications, sorted.
  static std::vector<std::string> scheduledKeys() {
    std::vector<std::string> keys;
    for (const auto &n : LocalNotificationCenter::shared().scheduled())
      keys.push_back(n->userInfoText("AlarmKey"));
    // Sorted so that comparisons don't depend on the order in which the centre lists its
    // notifications.
    std::sort(keys.begin(), keys.end());
    return keys;
  }

  Ref<CoreDataManager> manager = CoreDataManager::sharedCoreDataManager();
};

TEST_F(CoreDataManagerTest, IsOneInstance) {
  EXPECT_EQ(manager.get(), CoreDataManager::sharedCoreDataManager().get());
}

TEST_F(CoreDataManagerTest, SortedFetchesAreDescendingUnlessTheSortSettingIsYes) {
  // The order b, c, a differs from both the ascending and the descending order, so the checks
  // below can tell all three apart.
  for (const char *uid : {"Radio_b", "Radio_c", "Radio_a"})
    insert("Radio", {{"uid", uid}, {"url", "http://127.0.0.1/x"}});
  ASSERT_TRUE(context->save());

  auto all = manager->retrieveWithDatabase_sortedKeyName("Radio", "uid");
  ASSERT_TRUE(all);
  EXPECT_EQ(strings(*all, "uid"), (std::vector<std::string>{"Radio_c", "Radio_b", "Radio_a"}));
  // An empty key name means no sorting: the rows come back as they were inserted.
  EXPECT_EQ(strings(*manager->retrieveWithDatabase_sortedKeyName("Radio", ""), "uid"),
            (std::vector<std::string>{"Radio_b", "Radio_c", "Radio_a"}));

  auto some = manager->retrieveAttributeData_attributeName_withValue("Radio", "uid", "Radio_a");
  ASSERT_TRUE(some);
  EXPECT_EQ(strings(*some, "uid"), std::vector<std::string>{"Radio_a"});
  // Callers must tell two outcomes apart: no matching row gives an empty list, but an unknown
  // attribute or entity gives no list at all.
  EXPECT_TRUE(manager->retrieveAttributeData_attributeName_withValue("Radio", "uid", "Radio_none")->empty());
  EXPECT_FALSE(
      manager->retrieveAttributeData_attributeName_withValue("Radio", "radioId", "x")); // unknown key
  EXPECT_FALSE(manager->retrieveWithDatabase_sortedKeyName("Station", "uid"));

  Settings::standard().set("dataSortState", true);
  EXPECT_EQ(strings(*manager->retrieveWithDatabase_sortedKeyName("Radio", "uid"), "uid"),
            (std::vector<std::string>{"Radio_a", "Radio_b", "Radio_c"}));

  Application::shared().setDelegate(nullptr); // no delegate, no store
  EXPECT_FALSE(manager->retrieveWithDatabase_sortedKeyName("Radio", "uid"));
}

TEST_F(CoreDataManagerTest, BoolStateUpdateSwitchesTheLastMatchingAlarmOnly) {
  insert("Alarm", {{"uid", "alarmDB_1"}, {"name", "first"}, {"alarmState", false}});
  // Both rows carry the same uid, and only the one inserted last may change, hence "first:0" and
  // "second:1" below.
  insert("Alarm", {{"uid", "alarmDB_1"}, {"name", "second"}, {"alarmState", false}});
  insert("Snooze", {{"uid", "alarmDB_1"}});
  ASSERT_TRUE(context->save());

  manager->updateBoolStateWithDB_withUid_withAttribute_withState("Alarm", "alarmDB_1", "uid", true);
  manager->updateBoolStateWithDB_withUid_withAttribute_withState("Snooze", "alarmDB_1", "uid", true);
  EXPECT_FALSE(context->hasChanges()); // saved
  EXPECT_EQ(rawSQL("SELECT name || ':' || alarmState FROM Alarm ORDER BY Z_PK"),
            (std::vector<std::string>{"first:0", "second:1"}));
}

TEST_F(CoreDataManagerTest, DeleteByUidOrEveryRowWhenTheUidIsEmpty) {
  insert("Snooze", {{"uid", "snooze_alarmDB_1"}});
  insert("Snooze", {{"uid", "snooze_alarmDB_2"}});
  insert("Snooze", {{"uid", "snooze_alarmDB_3"}});
  insert("Radio", {{"uid", "Radio_1"}});
  ASSERT_TRUE(context->save());
  // Each snooze's notification, and an alarm's that a snooze deletion must leave alone.
  for (const char *uid : {"snooze_alarmDB_1", "snooze_alarmDB_2", "snooze_alarmDB_3", "alarmDB_1"})
    AlarmLocalNotification::makeUpSnoozeLocalNotificationWithName_withUID_time_alarmTime(
        "Wake", uid, Clock::now() + 300, Clock::now() + 300);
  const std::vector<std::string> all = scheduledKeys();
  ASSERT_EQ(all.size(), 4u);

  // A uid that matches nothing must delete nothing; only an empty uid stands for every row.
  manager->deleteItemWithDatabase_withUid("Snooze", "snooze_alarmDB_none");
  EXPECT_EQ(scheduledKeys(), all);
  manager->deleteItemWithDatabase_withUid("Snooze", "snooze_alarmDB_2");
  EXPECT_EQ(rawSQL("SELECT uid FROM Snooze ORDER BY Z_PK"),
            (std::vector<std::string>{"snooze_alarmDB_1", "snooze_alarmDB_3"}));

  manager->deleteItemWithDatabase_withUid("Snooze", "");
  EXPECT_TRUE(rawSQL("SELECT uid FROM Snooze").empty());
  // The scheduled key is the uid with ":0" added. Deleting the snooze rows also cancelled their
  // notifications, and the alarm's own is the one left.
  EXPECT_EQ(scheduledKeys(), std::vector<std::string>{"alarmDB_1:0"});
  EXPECT_EQ(rawSQL("SELECT uid FROM Radio"), std::vector<std::string>{"Radio_1"}); // other entities untouched
  EXPECT_FALSE(context->hasChanges());
}
