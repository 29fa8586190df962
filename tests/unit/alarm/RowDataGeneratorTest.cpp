/*
 * Checks the choice lists and text tables that the alarm and sleep-timer settings offer: which
 * values they hold, in what order, and which localized title belongs to each. Expected titles are
 * looked up with LS at run time instead of being written out in English, so a wrong key fails but
 * a reworded translation does not. The fixture puts English first in the language list before each
 * test, because the set of built-in sounds depends on that list. The last test goes one step
 * further, to the texts that DataManager and Alarm_Common build from a stored value.
 */
#include "SandboxFixture.h"

#include "Classes/alarm/DataManager.h"
#include "Platform/base/Settings.h"

#include "Classes/alarm/Alarm.h"
#include "Classes/alarm/RowDataGenerator.h"
#include "Platform/base/Localization.h"
#include "Platform/base/StringUtil.h"

namespace {

class OptionTableTest : public ::testing::Test {
protected:
  // Settings::standard() is shared by the whole process, so it is reset before English is put
  // first and again after the test; otherwise a language set here would reach later tests.
  void SetUp() override {
    Settings::standard().reset();
    language("en");
  }
  void TearDown() override { Settings::standard().reset(); }
  // The given language goes in front and English stays behind it: language("ko") gives the list
  // ko, en. It is a registration default, not a stored setting.
  void language(const char *first) {
    Settings::standard().setRegistrationDefault("AppleLanguages", Value::array({first, "en"}));
  }
  // [[title, value], ...] -> the value texts, and the titles compared with the keys' texts.
  static std::vector<std::string> values(const Value &list, const std::vector<std::string> &titleKeys) {
    // Titles are checked here, row by row, and the values are handed back, so one EXPECT_EQ in the
    // caller covers both columns and the row order. Values are compared as text.
    std::vector<std::string> out;
    EXPECT_EQ(list.count(), titleKeys.size());
    for (size_t i = 0; i < list.count(); ++i) {
      EXPECT_EQ(list.at(i).count(), 2u);
      EXPECT_EQ(list.at(i).at(0).stringValue(), LS(titleKeys[i]));
      out.push_back(list.at(i).at(1).stringValue());
    }
    return out;
  }
};

// Each of these four lists ends with the value 0. The durations are in seconds, so the 10-minute
// snooze is "600"; the shake list holds plain counts.
TEST_F(OptionTableTest, ChoiceListsKeepTheirValuesAndOrder) {
  EXPECT_EQ(values(RowDataGenerator::getSnoozeCellData(),
                   {"ADDALARMSNOOZE_TABLEVIEW_CELL_1_MIN", "ADDALARMSNOOZE_TABLEVIEW_CELL_3_MIN",
                    "ADDALARMSNOOZE_TABLEVIEW_CELL_5_MIN", "ADDALARMSNOOZE_TABLEVIEW_CELL_10_MIN",
                    "ADDALARMSNOOZE_TABLEVIEW_CELL_20_MIN", "ADDALARMSNOOZE_TABLEVIEW_CELL_30_MIN",
                    "ADDALARMSNOOZE_TABLEVIEW_CELL_NONE"}),
            (std::vector<std::string>{"60", "180", "300", "600", "1200", "1800", "0"}));
  std::vector<std::string> ramp;
  // These keys differ only in their index, 0 to 6, which is also the row: INDEX2 must be the title
  // of the third row, whose value is "120".
  for (int i = 0; i <= 6; ++i)
    ramp.push_back(strFormat("ADDALARM_INCREASEVOLUME_CELL_INDEX%d", i));
  EXPECT_EQ(values(RowDataGenerator::getVolumeCountCellData(), ramp),
            (std::vector<std::string>{"30", "60", "120", "180", "240", "300", "0"}));
  EXPECT_EQ(values(RowDataGenerator::getShakeCountCellData(),
                   {"ADDALARM_SHAKENUMBER_CELL_INDEX0_1", "ADDALARM_SHAKENUMBER_CELL_INDEX1_3",
                    "ADDALARM_SHAKENUMBER_CELL_INDEX2_5", "ADDALARM_SHAKENUMBER_CELL_INDEX3_10",
                    "ADDALARM_SHAKENUMBER_CELL_INDEX4_15", "ADDALARM_SHAKENUMBER_CELL_INDEX5_20",
                    "ADDALARM_SHAKENUMBER_CELL_INDEX6_NONE"}),
            (std::vector<std::string>{"1", "3", "5", "10", "15", "20", "0"}));
  // The key numbers start at 1 here, so INDEX1 belongs to row 0 with the value "30".
  EXPECT_EQ(
      values(RowDataGenerator::getTimerDecreaseVolumeData(),
             {"SLEEPTIMER_DECREASEVOLUME_CELL_INDEX1_30SEC", "SLEEPTIMER_DECREASEVOLUME_CELL_INDEX2_60SEC",
              "SLEEPTIMER_DECREASEVOLUME_CELL_INDEX3_180SEC", "SLEEPTIMER_DECREASEVOLUME_CELL_INDEX4_300SEC",
              "SLEEPTIMER_DECREASEVOLUME_CELL_INDEX5_600SEC", "SLEEPTIMER_DECREASEVOLUME_CELL_INDEX6_NONE"}),
      (std::vector<std::string>{"30", "60", "180", "300", "600", "0"}));
}

TEST_F(OptionTableTest, TitleListsAndKeyTables) {
  // These lists hold bare titles, not title and value pairs, so values() above does not fit them.
  auto titles = [](const Value &list) {
    std::vector<std::string> out;
    for (const Value &v : list.arrayRef())
      out.push_back(v.stringValue());
    return out;
  };
  // The rows start on Monday, while the repeat keys in the table below start on Sunday: row 0 is
  // Monday, but Monday's key is "2". A row index is therefore not a repeat key.
  EXPECT_EQ(titles(RowDataGenerator::getRepeatCellData()),
            (std::vector<std::string>{LS("ADDALARMREPEAT_WEEK_MONDAY"), LS("ADDALARMREPEAT_WEEK_TUESDAY"),
                                      LS("ADDALARMREPEAT_WEEK_WEDNESDAY"), LS("ADDALARMREPEAT_WEEK_THURSDAY"),
                                      LS("ADDALARMREPEAT_WEEK_FRIDAY"), LS("ADDALARMREPEAT_WEEK_SATURDAY"),
                                      LS("ADDALARMREPEAT_WEEK_SUNDAY")}));
  EXPECT_EQ(
      titles(RowDataGenerator::getRadioChannelData()),
      (std::vector<std::string>{LS("RADIOSTATION_TABLEVIEW_CELL_COUNTRY_SEARCH_KO_TITLE"),
                                LS("SHOUTCAST_CELL_TEXT"), LS("RADIOCHANNELADD_CELL_MANUAL_STATIONS")}));
  // The entries must stand in the order in which keys() returns them, since the comparison below
  // is by position. That is text order, not number order: in the last table "180" comes before
  // "30", and "300" before "60".
  struct Table {
    Value table;
    std::vector<std::pair<std::string, std::string>> entries;
  } tables[] = {
      {RowDataGenerator::getRepeatData(),
       {{"0", "ALARMSET_TABLEVIEW_CELL_DETAIL_REPEAT_NONE"},
        {"1", "ALARMSET_TABLEVIEW_CELL_DETAIL_REPEAT_SUN"},
        {"2", "ALARMSET_TABLEVIEW_CELL_DETAIL_REPEAT_MON"},
        {"3", "ALARMSET_TABLEVIEW_CELL_DETAIL_REPEAT_TUE"},
        {"4", "ALARMSET_TABLEVIEW_CELL_DETAIL_REPEAT_WED"},
        {"5", "ALARMSET_TABLEVIEW_CELL_DETAIL_REPEAT_THU"},
        {"6", "ALARMSET_TABLEVIEW_CELL_DETAIL_REPEAT_FRI"},
        {"7", "ALARMSET_TABLEVIEW_CELL_DETAIL_REPEAT_SAT"}}},
      {RowDataGenerator::getLocalNotificationSound(),
       {{"A_08", "SOUND_BASIC_ALARM_LOUD_08_DESCRIPTION"},
        {"A_13", "SOUND_BASIC_ALARM_LOUD_13_DESCRIPTION"}}},
      {RowDataGenerator::getiPodSoundData(),
       {{"I_01", "ADDALARMSOUND_TABLEVIEW_CELL_ADD_MUSIC"},
        {"I_02", "ADDALARMSOUND_TABLEVIEW_CELL_SHUFFLE"}}},
      {RowDataGenerator::getRecordSoundData(), {{"R_01", "ADDALARMSOUND_TABLEVIEW_CELL_RECORD"}}},
      {RowDataGenerator::getTimerDecreaseVolumeDicData(),
       {{"0", "SLEEPTIMER_DECREASEVOLUME_CELL_DETAIL_INDEX6_NONE"},
        {"180", "SLEEPTIMER_DECREASEVOLUME_CELL_DETAIL_INDEX3_180SEC"},
        {"30", "SLEEPTIMER_DECREASEVOLUME_CELL_DETAIL_INDEX1_30SEC"},
        {"300", "SLEEPTIMER_DECREASEVOLUME_CELL_DETAIL_INDEX4_300SEC"},
        {"60", "SLEEPTIMER_DECREASEVOLUME_CELL_DETAIL_INDEX2_60SEC"},
        {"600", "SLEEPTIMER_DECREASEVOLUME_CELL_DETAIL_INDEX5_600SEC"}}},
  };
  // Whole lists of key and title are compared, so an extra or missing key fails just as a wrong
  // title does.
  for (const auto &t : tables) {
    std::vector<std::pair<std::string, std::string>> got;
    for (const auto &k : t.table.keys())
      got.push_back({k, t.table.get(k).stringValue()});
    std::vector<std::pair<std::string, std::string>> want;
    for (const auto &[k, title] : t.entries)
      want.push_back({k, LS(title)});
    EXPECT_EQ(got, want);
  }
  // The number is looked up as a key of the repeat table. Keys run from 0 to 7, so 8 finds nothing
  // and gives nil, not a fallback text.
  EXPECT_EQ(RowDataGenerator::getRepeatDataWithKeyIndex(0),
            Value(LS("ALARMSET_TABLEVIEW_CELL_DETAIL_REPEAT_NONE")));
  EXPECT_EQ(RowDataGenerator::getRepeatDataWithKeyIndex(1),
            Value(LS("ALARMSET_TABLEVIEW_CELL_DETAIL_REPEAT_SUN")));
  EXPECT_TRUE(RowDataGenerator::getRepeatDataWithKeyIndex(8).isNil());
  // A number finds its text key: 60 matches "60". The match is exact, so 61 gives nil and not the
  // nearest choice.
  EXPECT_EQ(RowDataGenerator::getTimerDataWithKey(Value(60)),
            Value(LS("SLEEPTIMER_DECREASEVOLUME_CELL_DETAIL_INDEX2_60SEC")));
  EXPECT_TRUE(RowDataGenerator::getTimerDataWithKey(Value(61)).isNil());
}

// The first language decides: nine loud sounds, A_05 to A_13, or all thirteen when Korean leads.
TEST_F(OptionTableTest, TheFirstFourLoudSoundsOnlyWithKoreanFirst) {
  auto keysOf = [](const Value &table) { return table.keys(); };
  std::vector<std::string> loud;
  // The two-digit padding matters: 5 becomes "A_05", which keeps text order and number order the
  // same up to "A_13".
  for (int i = 5; i <= 13; ++i)
    loud.push_back(strFormat("A_%02d", i));
  EXPECT_EQ(keysOf(RowDataGenerator::getBasicSoundDataWithBasicMode()), loud);
  // A single lookup obeys the same language rule as the table, so a sound left out of the table
  // has no text either.
  EXPECT_TRUE(RowDataGenerator::getBasicSoundTextWithKey("A_03").isNil());
  EXPECT_EQ(RowDataGenerator::getBasicSoundTextWithKey("A_05"),
            Value(LS("SOUND_BASIC_ALARM_LOUD_05_DESCRIPTION")));
  // The same lookup serves both sound families, A and B; a key from neither gives nil.
  EXPECT_EQ(RowDataGenerator::getBasicSoundTextWithKey("B_05"),
            Value(LS("SOUND_BASIC_ALARM_COMFORTABLE_05_DESCRIPTION")));
  EXPECT_TRUE(RowDataGenerator::getBasicSoundTextWithKey("C_01").isNil());

  // The language changes in mid-test with nothing rebuilt by hand, so the calls below must take
  // the new list into account themselves.
  language("ko");
  loud.insert(loud.begin(), {"A_01", "A_02", "A_03", "A_04"});
  EXPECT_EQ(keysOf(RowDataGenerator::getBasicSoundDataWithBasicMode()), loud);
  EXPECT_EQ(RowDataGenerator::getBasicSoundTextWithKey("A_03"),
            Value(LS("SOUND_BASIC_ALARM_LOUD_03_DESCRIPTION")));
  // Korean as a later language is not enough.
  Settings::standard().setRegistrationDefault("AppleLanguages", Value::array({"en", "ko"}));
  // Back to 13 - 4 = 9 sounds, since Korean is now second.
  EXPECT_EQ(RowDataGenerator::getBasicSoundDataWithBasicMode().count(), 9u);

  std::vector<std::string> comfortable;
  for (int i = 1; i <= 10; ++i)
    comfortable.push_back(strFormat("B_%02d", i));
  EXPECT_EQ(keysOf(RowDataGenerator::getNaturalSoundDataWithBasicMode()), comfortable);
}

TEST_F(OptionTableTest, RepeatSelectAndSnoozeButtonTexts) {
  std::string mon = LS("ALARMSET_TABLEVIEW_CELL_DETAIL_REPEAT_MON"),
              wed = LS("ALARMSET_TABLEVIEW_CELL_DETAIL_REPEAT_WED"),
              sun = LS("ALARMSET_TABLEVIEW_CELL_DETAIL_REPEAT_SUN"),
              none = LS("ALARMSET_TABLEVIEW_CELL_DETAIL_REPEAT_NONE");
  // The days come out in the order of the keys, not sorted: 2, 4, 1 reads Monday, Wednesday,
  // Sunday, joined by a comma and a space.
  EXPECT_EQ(DataManager::getRepeatTextWithKeyIndex(Value("2,4,1")), mon + ", " + wed + ", " + sun);
  // Key 0, a text without keys and a nil value all end in the same "none" text, so callers need
  // not tell them apart.
  EXPECT_EQ(DataManager::getRepeatTextWithKeyIndex(Value("0")), none);
  EXPECT_EQ(DataManager::getRepeatTextWithKeyIndex(Value("")), none);
  EXPECT_EQ(DataManager::getRepeatTextWithKeyIndex(Value()), none);

  Value snooze = RowDataGenerator::getSnoozeCellData();
  // The list stores "300" as text, yet both the integer 300 and the floating 300.0 find it. 301 is
  // in no row and gives nil.
  EXPECT_EQ(DataManager::getSelectTextWithValue_withData(Value(300), snooze),
            Value(LS("ADDALARMSNOOZE_TABLEVIEW_CELL_5_MIN")));
  EXPECT_EQ(DataManager::getSelectTextWithValue_withData(Value(300.0), snooze),
            Value(LS("ADDALARMSNOOZE_TABLEVIEW_CELL_5_MIN")));
  EXPECT_TRUE(DataManager::getSelectTextWithValue_withData(Value(301), snooze).isNil());

  // Minutes are not simply seconds divided by 60: 120 would give 2, but it is not a snooze choice,
  // so the button text carries -1. The same holds for 0, although that value is in the snooze
  // list.
  struct Case {
    long seconds, minutes;
  } buttons[] = {{60, 1}, {180, 3}, {300, 5}, {600, 10}, {1200, 20}, {1800, 30}, {0, -1}, {120, -1}};
  // In English, from the bundle's table or, without one, from the built-in text.
  for (const auto &b : buttons)
    EXPECT_EQ(Alarm_Common::getStringForAlarmSnoozeButton(Value(b.seconds)),
              strFormat("Snooze %d min", b.minutes));
}

} // namespace
