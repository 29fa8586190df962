/*
 * Exercises the layer between the alarm screens and what is kept on disk: alarm and snooze rows,
 * their scheduled notifications, the list of the user's recordings and the sound lists built for
 * display. Alarm data travels as a dictionary, is written into a row and is read back as a
 * dictionary or as a detached snapshot. The tests change one side and check the others, such as a
 * switch turned off and the notifications left behind. Each test calls start() before it touches
 * data, and recordings and music lists are real files under the caches directory.
 */
#include "SandboxFixture.h"

#include "Classes/alarm/AlarmManager.h"
#include "Classes/alarm/DataManager.h"
#include "Platform/base/RunLoop.h"
#include "Platform/base/Settings.h"
#include "Platform/base/TimeZone.h"

#include "Classes/alarm/Alarm.h"
#include "Classes/alarm/AlarmData.h"
#include "Classes/alarm/AlarmLocalNotification.h"
#include "Classes/alarm/RowDataGenerator.h"
#include "Classes/alarm/SoundPlayerManager.h"
#include "Classes/core/CoreDataManager.h"
#include "Platform/base/FileManager.h"
#include "Platform/base/KeyedArchive.h"
#include "Platform/base/Localization.h"
#include "Platform/base/PropertyList.h"
#include "Platform/base/Sandbox.h"
#include "Platform/base/StringUtil.h"
#include "Platform/store/ManagedObjectContext.h"

#include <chrono>
#include <filesystem>

namespace {

class DataManagerTest : public AlarmFixture {
protected:
  std::string caches(const std::string &rest) { return Sandbox::cachesDirectory() + "/" + rest; }
  // Makes the folder above the file first, since the recordings folder may not exist yet.
  // ASSERT_TRUE needs a void function, and on failure it leaves only this helper, not the test
  // that called it.
  void touch(const std::string &path) {
    FileManager::createDirectory(path.substr(0, path.rfind('/')), true);
    ASSERT_TRUE(FileManager::writeDataAtomically(path, std::string("x")));
  }
};

TEST_F(DataManagerTest, ANewAlarmsDefaults) {
  start();
  Value d = DataManager::getTempAlarmData();
  // The count matches the fields checked below one by one, so a field added to the defaults fails
  // here until it gets its own expectation.
  EXPECT_EQ(d.keys().size(), 17u);
  EXPECT_TRUE(strHasPrefix(d["alarmUID"].stringValue(), "alarmDB_"));
  EXPECT_EQ(d["alarmUID"].stringValue().size(), 8u + 32u);
  // The full date is a minute from now while hour and minute say 7:00; the two are separate
  // defaults and do not have to agree.
  EXPECT_EQ(d["alarmTime"].dateValue(), Clock::now() + 60);
  EXPECT_EQ(d["alarmTimeHour"], Value(7));
  EXPECT_EQ(d["alarmTimeMin"], Value(0));
  EXPECT_EQ(d["alarmTimeAMPM"], Value("AM"));
  EXPECT_EQ(d["alarmTimeSecondsFromGMT"], Value(3600));
  EXPECT_EQ(d["alarmRepeat"], Value("0"));
  EXPECT_EQ(d["alarmSoundMode"], Value("basicMode"));
  EXPECT_EQ(d["alarmSoundName"], Value("A_13"));
  EXPECT_EQ(d["alarmSnooze"], Value(300));
  EXPECT_EQ(d["alarmVolumeLevel"], Value(0.8));
  EXPECT_TRUE(d["alarmVolumeMode"].isBool());
  EXPECT_EQ(d["alarmVolumeMode"], Value(false));
  EXPECT_EQ(d["alarmVolumeCount"], Value(30));
  EXPECT_EQ(d["alarmVibrate"], Value(false));
  EXPECT_EQ(d["alarmShakeCount"], Value(0));
  EXPECT_EQ(d["alarmIPodSuffle"], Value(true));
  EXPECT_EQ(d["alarmName"], Value(strFormat(LS("ADDALARM_DEFAULT_ALARMNAME"), 1)));

  // The default sound depends on the preferred language at the time of the call: A_13 before, A_01
  // once Korean comes first.
  Settings::standard().setRegistrationDefault("AppleLanguages", Value::array({"ko"}));
  EXPECT_EQ(DataManager::getTempAlarmData()["alarmSoundName"], Value("A_01"));
}

TEST_F(DataManagerTest, DefaultNamesTakeTheFirstFreeNumber) {
  start();
  std::string format = LS("ADDALARM_DEFAULT_ALARMNAME");
  // Number 2 is taken first, leaving a gap at 1. The name must fill the gap, and only with 1 and 2
  // both taken move on to 3, so counting the alarms is not enough.
  addAlarm(7, 0, "0", strFormat(format, 2));
  EXPECT_EQ(DataManager::getTempAlarmData()["alarmName"], Value(strFormat(format, 1)));
  std::string first = addAlarm(7, 0, "0", strFormat(format, 1));
  EXPECT_EQ(DataManager::getTempAlarmData()["alarmName"], Value(strFormat(format, 3)));
  // A deleted alarm's name is free again, and one added after it is taken.
  CoreDataManager::sharedCoreDataManager()->deleteItemWithDatabase_withUid("Alarm", first);
  EXPECT_EQ(DataManager::getTempAlarmData()["alarmName"], Value(strFormat(format, 1)));
  addAlarm(7, 0, "0", strFormat(format, 3));
  // Two alarms exist again, but they hold 2 and 3, so the free number is still 1.
  EXPECT_EQ(DataManager::getTempAlarmData()["alarmName"], Value(strFormat(format, 1)));
}

TEST_F(DataManagerTest, DictionaryAndRowMapOneToOne) {
  start();
  Value d = DataManager::getTempAlarmData();
  // The days are deliberately out of order: they have to come back from the row exactly as they
  // went in.
  d.set("alarmRepeat", "2,4,1");
  d.set("alarmSoundMode", "radioMode");
  d.set("alarmSoundName", "http://127.0.0.1:8000/stream");
  d.set("alarmVibrate", true);
  d.set("alarmIPodSuffle", false);
  d.set("alarmShakeCount", 5);
  ASSERT_TRUE(DataManager::createAlarmData(d));
  auto r = row("Alarm", d["alarmUID"].stringValue());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->valueForKey("alarmState"), Value(true));
  EXPECT_EQ(r->valueForKey("vibrationMode"), Value(true));
  EXPECT_EQ(r->valueForKey("ipodShuffle"), Value(false));
  // Comparing whole dictionaries catches any key that is dropped, renamed or changed in type on
  // the way into the row and back.
  EXPECT_EQ(DataManager::getModifyDataForUpdate(r), d);

  auto snapshot = make<AlarmData>();
  // The snapshot copies the row's values. Renaming the row below must not reach it, so code
  // holding a snapshot keeps the alarm as it was when taken.
  snapshot->initWithAlarm(r);
  EXPECT_EQ(snapshot->soundName, Value("http://127.0.0.1:8000/stream"));
  EXPECT_EQ(snapshot->volumeLevel, Value(0.8));
  EXPECT_TRUE(snapshot->timeSec.isNil());
  EXPECT_EQ(snapshot->alarmState, Value(true));
  r->setValueForKey("name", "changed");
  EXPECT_EQ(snapshot->name, d["alarmName"]);

  // Rows of older data lack the offset: it reads as 0 and is written into the row.
  r->setValueForKey("secondsFromGMT", Value());
  // This read has a side effect: it fills the missing offset in the row itself, not just in the
  // dictionary it returns.
  EXPECT_EQ(DataManager::getModifyDataForUpdate(r)["alarmTimeSecondsFromGMT"], Value(0));
  EXPECT_EQ(r->valueForKey("secondsFromGMT"), Value(0));

  std::string snoozeUid = addSnooze(d["alarmUID"].stringValue(), Clock::now(), 300);
  auto s = make<AlarmData>();
  s->initWithSnooze(row("Snooze", snoozeUid));
  // A snooze carries seconds and has no on/off state; an alarm is the reverse, with timeSec nil
  // and alarmState set.
  EXPECT_EQ(s->timeSec, Value(1));
  EXPECT_EQ(s->timeMin, Value(4));
  EXPECT_TRUE(s->alarmState.isNil());
}

TEST_F(DataManagerTest, OnlyTheEditingScreensSaveSwitchesAnAlarmOn) {
  start();
  // The last argument leaves the alarm off, which is the state that the updates below must
  // preserve.
  std::string uid = addAlarm(7, 0, "0", "Wake", false);
  Value d = DataManager::getModifyDataForUpdate(row("Alarm", uid));
  d.set("alarmName", "Renamed");

  // Time-zone stamping and a plain update keep the alarm off.
  TimeZone::setDefaultTimeZone(*TimeZone::named("Asia/Seoul"));
  EXPECT_TRUE(DataManager::updateAlarmDataBaseAsAddedTimeZone());
  // Seoul is nine hours ahead of GMT, so the stamp is 9 * 3600 = 32400 seconds.
  EXPECT_EQ(row("Alarm", uid)->valueForKey("secondsFromGMT"), Value(9 * 3600));
  EXPECT_FALSE(isOn(uid));
  // The arguments are matched by position alone, in the order the long name spells out; note that
  // the shake count comes before vibration. The name passed is "Synced" while the dictionary holds
  // "Renamed", so the later check can tell which call wrote the row.
  Alarm::
      updateDatabase_name_time_timeHour_timeMin_timeAMPM_repeat_soundMode_soundName_snooze_volumeLevel_volumeMode_volumeCount_shakeCount_vibrationMode_ipodShuffle_secondsFromGMT(
          Value(uid), Value("Synced"), d["alarmTime"], d["alarmTimeHour"], d["alarmTimeMin"],
          d["alarmTimeAMPM"], d["alarmRepeat"], d["alarmSoundMode"], Value("A_08"), d["alarmSnooze"],
          d["alarmVolumeLevel"], d["alarmVolumeMode"], d["alarmVolumeCount"], d["alarmShakeCount"],
          d["alarmVibrate"], d["alarmIPodSuffle"], d["alarmTimeSecondsFromGMT"]);
  EXPECT_FALSE(isOn(uid));
  EXPECT_EQ(row("Alarm", uid)->valueForKey("soundName"), Value("A_08"));

  // Saving from the editing screen is the one update here that also switches the alarm on, since
  // someone who edits an alarm expects it to ring.
  DataManager::updateAlarmData_withUid(d, uid);
  EXPECT_TRUE(isOn(uid));
  EXPECT_EQ(row("Alarm", uid)->valueForKey("name"), Value("Renamed"));
  // No row with that uid: nothing changes.
  DataManager::updateAlarmData_withUid(d, "alarmDB_NONE");
  EXPECT_FALSE(row("Alarm", "alarmDB_NONE"));
}

TEST_F(DataManagerTest, SwitchingAnAlarmOffTakesItsOwnNotificationsButNotItsSnoozes) {
  start();
  std::string a = addAlarm(7, 30, "2,3");
  std::string b = addAlarm(8, 0);
  AlarmManager::doRenewalLocalNotificationWithIndex(3);
  // The snooze's uid contains the alarm's own uid, so removing the alarm's notifications must not
  // match on a mere part of the uid.
  AlarmLocalNotification::makeUpSnoozeLocalNotificationWithName_withUID_time_alarmTime(
      "Wake", "snooze_" + a, Clock::now() + 300, Clock::now() + 300);
  DataManager::updateAlarmStateWithUID_withState(a, false);
  EXPECT_FALSE(isOn(a));
  EXPECT_FALSE(AlarmLocalNotification::isNotificationOn(a));
  EXPECT_TRUE(AlarmLocalNotification::isNotificationOn("snooze_" + a));
  DataManager::updateAllAlarmState(true);
  EXPECT_TRUE(isOn(a) && isOn(b));
  DataManager::updateAllAlarmState(false);
  EXPECT_FALSE(isOn(a) || isOn(b));
  // The only key left is the snooze's, its uid followed by ":0"; switching all alarms off spares
  // snoozes just as switching off one does.
  EXPECT_EQ(keys(), std::vector<std::string>{"snooze_" + a + ":0"});
}

TEST_F(DataManagerTest, ExpiredOneShotAlarmsGoOffWhenTheListIsShown) {
  // At 7:30:40 the alarm of 7:29 is over, while that of 7:30 is still within its minute and must
  // stay on. The weekly one has further days to ring, and the one-shot of 7:00 is kept by the
  // notification still pending for it.
  start(wall(2026, 12, 15, 7, 30, 40));
  std::string over = addAlarm(7, 29);
  std::string now = addAlarm(7, 30);
  std::string weekly = addAlarm(6, 0, "2,3,4,5,6");
  std::string scheduled = addAlarm(7, 0);
  AlarmLocalNotification::makeUpLocalNotificationWithName_withUID_time_withRepeat(
      "S", scheduled, Clock::now() + 3600, Value("0"));
  AlarmManager::saveToGlobalAlarmState(false);
  Alarm::retrieveAlarm("Alarm");
  EXPECT_TRUE(isOn(over)); // the global switch is off

  AlarmManager::saveToGlobalAlarmState(true);
  // Fetching the list is what switches expired alarms off, and only while the global switch is on.
  // The rows come back by time of day (6:00, 7:00, 7:29, 7:30), not in the order they were added.
  auto rows = Alarm::retrieveAlarm("Alarm");
  ASSERT_TRUE(rows);
  std::vector<std::string> order;
  for (const auto &r : *rows)
    order.push_back(r->valueForKey("uid").stringValue());
  EXPECT_EQ(order, (std::vector<std::string>{weekly, scheduled, over, now}));
  EXPECT_FALSE(isOn(over));
  EXPECT_TRUE(isOn(now));
  EXPECT_TRUE(isOn(weekly));
  EXPECT_TRUE(isOn(scheduled));
}

TEST_F(DataManagerTest, DeletingASnoozeTakesItsNotificationAndAMissingUidDeletesNothing) {
  start();
  std::string one = addSnooze("alarmDB_ONE", Clock::now(), 300);
  std::string two = addSnooze("alarmDB_TWO", Clock::now(), 600);
  for (const auto &s : {one, two})
    AlarmLocalNotification::makeUpSnoozeLocalNotificationWithName_withUID_time_alarmTime(
        "W", s, Clock::now() + 300, Clock::now() + 300);
  // A uid that names no snooze must leave both rows and both notifications in place, rather than
  // act as a wish to delete everything.
  DataManager::deleteSnoozeDatabase("");
  EXPECT_TRUE(row("Snooze", one) && row("Snooze", two));
  EXPECT_EQ(keys().size(), 2u);
  DataManager::deleteSnoozeDatabase(one);
  EXPECT_FALSE(row("Snooze", one));
  EXPECT_TRUE(row("Snooze", two));
  EXPECT_EQ(keys(), std::vector<std::string>{two + ":0"});
}

TEST_F(DataManagerTest, RecordingsList) {
  start();
  EXPECT_TRUE(DataManager::getRecordListFile().isNil());
  // Without a list there is still the fixed section; the user's recordings add a second one only
  // when there are some.
  EXPECT_EQ(DataManager::createRecordSoundList().count(), 1u);
  touch(caches("recordList/rec1.caf"));
  touch(caches("recordList/rec2.caf"));
  // The argument pairs a title with a file name, and the returned key identifies the entry from
  // then on, for removal as well as for an alarm's choice of sound.
  std::string first = DataManager::saveToRecordListFile(Value::array({"Morning", "rec1.caf"}));
  std::string second = DataManager::saveToRecordListFile(Value::array({"Evening", "rec2.caf"}));
  EXPECT_TRUE(strHasPrefix(first, "R_"));
  EXPECT_EQ(first.size(), 2u + 32u);
  Value list = DataManager::getRecordListFile();
  ASSERT_EQ(list.count(), 2u);
  EXPECT_EQ(list.at(0), Value::dictionary({{first, Value::array({"Morning", "rec1.caf"})}}));
  Value sections = DataManager::createRecordSoundList();
  ASSERT_EQ(sections.count(), 2u);
  EXPECT_EQ(sections.at(0).get("title"), Value(""));
  EXPECT_EQ(sections.at(0).get("data"), RowDataGenerator::getRecordSoundData());
  EXPECT_EQ(sections.at(1).get("data"), list);

  // Removing an entry deletes its audio file too, so no recording stays on disk without a row in
  // the list.
  DataManager::removeCellItemOnRecordListFile(first);
  EXPECT_FALSE(FileManager::fileExists(caches("recordList/rec1.caf")));
  EXPECT_EQ(DataManager::getRecordListFile().count(), 1u);
  DataManager::removeCellItemOnRecordListFile(second);
  // After the last single removal the list is an empty array, not nil; nil means there is no list
  // at all, as before the first save and after removeAllRecordList.
  EXPECT_EQ(DataManager::getRecordListFile(), Value::array());
  EXPECT_FALSE(FileManager::fileExists(caches("recordList/rec2.caf")));

  // A file name that leaves the folder is not followed.
  touch(caches("keep.caf"));
  // From inside recordList this name would lead to keep.caf one folder up. Clearing the list must
  // drop the entry but leave that file.
  DataManager::saveToRecordListFile(Value::array({"Bad", "../keep.caf"}));
  DataManager::removeAllRecordList();
  EXPECT_TRUE(FileManager::fileExists(caches("keep.caf")));
  EXPECT_TRUE(DataManager::getRecordListFile().isNil());
}

TEST_F(DataManagerTest, AnUnreadableRecordingsListIsMadeAgainFromItsRecordings) {
  start();
  auto file = [](char c) { return "recordList_" + std::string(32, c) + ".caf"; };
  struct Case {
    const char *name;
    bool keepsNamedOnes; // the entries before the damage keep their keys and titles
  } cases[] = {{"cut short", true}, {"garbage", false}, {"empty", false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a clean folder, or the recordings and the set-aside list of the case
    // before would mix into the rebuilt one.
    std::filesystem::remove_all(caches("recordList"));
    // Three recordings listed, and an older one the list lost long ago.
    std::string keys[3];
    const char letters[] = {'A', 'B', 'C', 'D'};
    const char *titled[] = {"Morning", "Birds & Rain", "Evening"};
    auto now = std::filesystem::file_time_type::clock::now();
    for (int i = 0; i < 4; ++i) {
      touch(caches("recordList/" + file(letters[i])));
      // The files get distinct ages because a rebuild orders unlisted recordings by them: A, B and
      // C are 10, 9 and 8 minutes old, D is 60 and so the oldest.
      std::filesystem::last_write_time(caches("recordList/" + file(letters[i])),
                                       now - std::chrono::minutes(i == 3 ? 60 : 10 - i));
      // D exists on disk but is never listed, so it can only turn up through a scan of the folder.
      if (i < 3)
        keys[i] = DataManager::saveToRecordListFile(Value::array({titled[i], file(letters[i])}));
    }
    std::string list = caches("recordList/recordListData");
    auto bytes = FileManager::readData(list);
    ASSERT_TRUE(bytes);
    std::string text(bytes->begin(), bytes->end());
    // Cutting at the third key leaves the first two entries whole and loses C, although its file
    // is still there.
    if (std::string(c.name) == "cut short")
      text.resize(text.find(keys[2]));
    else if (std::string(c.name) == "garbage")
      text = std::string(300, '\x5a');
    else
      text.clear();
    ASSERT_TRUE(FileManager::writeDataAtomically(list, text));

    // Reading is what triggers the repair; callers get the rebuilt list and need no separate step.
    Value rebuilt = DataManager::getRecordListFile();
    std::vector<std::string> titles, files;
    for (const Value &entry : rebuilt.arrayRef()) {
      Value v = entry.get(entry.keys().front());
      titles.push_back(v.at(0).stringValue());
      files.push_back(v.at(1).stringValue());
    }
    if (c.keepsNamedOnes) {
      // The surviving entries come first with their own titles, then the recordings that no entry
      // names, oldest first and numbered from 1: D, then C.
      EXPECT_EQ(titles, (std::vector<std::string>{"Morning", "Birds & Rain", "Recording 1", "Recording 2"}));
      EXPECT_EQ(files, (std::vector<std::string>{file('A'), file('B'), file('D'), file('C')}));
      EXPECT_EQ(SoundPlayerManager::getRecordSoundPlayFileName(keys[1]), file('B'))
          << "the alarms' choice holds";
    } else {
      // With nothing readable all four are numbered by age, so A becomes "Recording 2" after the
      // older D, and the user's titles are gone.
      EXPECT_EQ(titles,
                (std::vector<std::string>{"Recording 1", "Recording 2", "Recording 3", "Recording 4"}));
      EXPECT_EQ(files, (std::vector<std::string>{file('D'), file('A'), file('B'), file('C')}));
    }
    // The unreadable list is put aside under another name before the new one takes its place, so
    // its bytes are not lost.
    EXPECT_TRUE(FileManager::fileExists(list + ".damaged"));
    EXPECT_EQ(readPropertyListFile(list), std::optional<Value>(rebuilt)) << "written back";
  }
}

TEST_F(DataManagerTest, SoundSectionListsAndMusicItems) {
  start();
  Value basic = DataManager::createBasicSoundList();
  ASSERT_EQ(basic.count(), 2u);
  EXPECT_EQ(basic.at(0).get("title"), Value(LS("ADDALARMSOUND_TABLEVIEW_SECTION_LOUD")));
  EXPECT_EQ(basic.at(1).get("data"), RowDataGenerator::getNaturalSoundDataWithBasicMode());
  Value timer = DataManager::createTimerBasicSoundList();
  EXPECT_EQ(timer.at(0).get("title"), Value(LS("ADDALARMSOUND_TABLEVIEW_SECTION_COMFORTABLE")));
  // The timer's list puts the calm sounds first and the basic ones second, the reverse of the
  // alarm's list, so a position means something different in each.
  EXPECT_EQ(timer.at(1).get("data"), RowDataGenerator::getBasicSoundDataWithBasicMode());
  Value more = DataManager::createMoreNotificationSoundList();
  ASSERT_EQ(more.count(), 1u);
  EXPECT_EQ(more.at(0).get("title"), Value(LS("SETTING_LOCALNOTIFICATION_SOUND_LIST")));

  Value song = Value::dictionary({{"title", "Song"}, {"playbackDuration", 200.0}});
  Value items = Value::array({song, Value::dictionary({{"title", ""}, {"playbackDuration", 10.0}}),
                              Value::dictionary({{"title", "Silent"}, {"playbackDuration", 0.0}}),
                              Value::dictionary({{"playbackDuration", 3.0}})});
  // Only the first song stays. Among the dropped, "Silent" has a length of 0 and the last item has
  // no title entry at all.
  EXPECT_EQ(DataManager::removeNullItemData(items), Value::array({song}));
  // When no item is left the result is nil rather than an empty array, the same answer as for nil
  // input, so callers have one case to test.
  EXPECT_TRUE(DataManager::removeNullItemData(Value::array({items.at(1), items.at(2)})).isNil());
  EXPECT_TRUE(DataManager::removeNullItemData(Value()).isNil());

  std::string list = "ipodlistData_alarmDB_X";
  EXPECT_EQ(DataManager::createiPodSoundList(list).count(), 1u);
  FileManager::createDirectory(caches("ipodList"), true);
  ASSERT_TRUE(
      FileManager::writeDataAtomically(caches("ipodList/" + list), keyedArchive(Value::array({song}))));
  // The file now exists, so the same call that gave one section gives two: the fixed rows first,
  // then the unarchived songs.
  Value sections = DataManager::createiPodSoundList(list);
  ASSERT_EQ(sections.count(), 2u);
  EXPECT_EQ(sections.at(0).get("data"), RowDataGenerator::getiPodSoundData());
  EXPECT_EQ(sections.at(1).get("data"), Value::array({song}));
  // A broken archive and a name outside the folder read as no list.
  ASSERT_TRUE(FileManager::writeDataAtomically(caches("ipodList/broken"), std::string("not an archive")));
  EXPECT_EQ(DataManager::createiPodSoundList("broken").count(), 1u);
  // This path leads back to the very list that was just read, so a count of 1 shows the name
  // itself was refused, not that the file was absent.
  EXPECT_EQ(DataManager::createiPodSoundList("../ipodList/" + list).count(), 1u);
}

} // namespace
