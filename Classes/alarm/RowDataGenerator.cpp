/*
 * Turns literal lists of localisation keys and values into the tables that list screens show.
 * Three file-local helpers give the three shapes: a dictionary, an array of title and value rows,
 * and a plain array of titles. The built-in sound tables are numbered in a loop instead, and the
 * more menu is put together section by section from what the device and its system offer. Look-up
 * methods build the whole table first and then take one entry from it, so a title shown alone
 * matches the one in its list.
 */
#include "Classes/alarm/RowDataGenerator.h"

#include "Classes/core/BaseCommon.h"
#include "Classes/radio/iCloudControlTower.h"
#include "Platform/base/Localization.h"
#include "Platform/base/Settings.h"
#include "Platform/base/StringUtil.h"
#include "Platform/device/Device.h"
#include "XRProjectSetting/Components/XRProjectSetting.h"

#include <utility>
#include <vector>

namespace {

using Pairs = std::vector<std::pair<const char *, const char *>>;

// A key table from (key, localisation key) pairs.
Value keyTable(const Pairs &pairs) {
  Value table = Value::dictionary();
  for (const auto &[key, title] : pairs)
    table.set(key, LS(title));
  return table;
}

// A choice list from (localisation key, value text) pairs.
Value choiceList(const Pairs &rows) {
  // Each row is itself an array: index 0 is the translated title, index 1 the value, which stays
  // text. The pair (..._3_MIN, "180") becomes [title, "180"].
  Value list = Value::array();
  for (const auto &[title, value] : rows)
    list.append(Value::array({LS(title), value}));
  return list;
}

Value titleList(std::initializer_list<const char *> keys) {
  // Titles carry no key, so a row is known by its position alone; inserting one shifts the rows
  // after it.
  Value list = Value::array();
  for (const char *key : keys)
    list.append(LS(key));
  return list;
}

} // namespace

bool RowDataGenerator::isKoreanFirstLanguage() {
  // An exact match on the first entry: a list of "en", "ko" gives false although Korean is in it.
  return Settings::standard().get("AppleLanguages").at(0).stringValue() == "ko";
}

Value RowDataGenerator::getBasicSoundDataWithBasicMode() {
  Value table = Value::dictionary();
  // One number makes both the sound key and its localisation key, zero-padded to two digits: 5
  // gives "A_05" and ..._LOUD_05_DESCRIPTION, 13 gives "A_13". The start of 1 or 5 decides whether
  // the table has thirteen or nine sounds.
  for (int i = isKoreanFirstLanguage() ? 1 : 5; i <= 13; ++i)
    table.set(strFormat("A_%02d", i), LS(strFormat("SOUND_BASIC_ALARM_LOUD_%02d_DESCRIPTION", i)));
  return table;
}

Value RowDataGenerator::getNaturalSoundDataWithBasicMode() {
  Value table = Value::dictionary();
  for (int i = 1; i <= 10; ++i)
    table.set(strFormat("B_%02d", i), LS(strFormat("SOUND_BASIC_ALARM_COMFORTABLE_%02d_DESCRIPTION", i)));
  return table;
}

Value RowDataGenerator::getBasicSoundTextWithKey(const std::string &key) {
  // The loud table depends on the language, so the same key can have a title on one device and
  // none on another: "A_03" is found with Korean first, otherwise it misses here and in the
  // comfortable table, whose keys begin with "B_".
  Value title = getBasicSoundDataWithBasicMode().get(key);
  // Tests the text and not the presence of the key, so an empty translation also goes on to the
  // second table.
  if (title.stringValue().empty())
    title = getNaturalSoundDataWithBasicMode().get(key);
  return title;
}

Value RowDataGenerator::getLocalNotificationSound() {
  return keyTable(
      {{"A_08", "SOUND_BASIC_ALARM_LOUD_08_DESCRIPTION"}, {"A_13", "SOUND_BASIC_ALARM_LOUD_13_DESCRIPTION"}});
}

Value RowDataGenerator::getRepeatData() {
  // Keys count from Sunday as 1, while the pairs are written Monday first; look-ups go by key, so
  // the written order does not matter to getRepeatDataWithKeyIndex.
  return keyTable({{"2", "ALARMSET_TABLEVIEW_CELL_DETAIL_REPEAT_MON"},
                   {"3", "ALARMSET_TABLEVIEW_CELL_DETAIL_REPEAT_TUE"},
                   {"4", "ALARMSET_TABLEVIEW_CELL_DETAIL_REPEAT_WED"},
                   {"5", "ALARMSET_TABLEVIEW_CELL_DETAIL_REPEAT_THU"},
                   {"6", "ALARMSET_TABLEVIEW_CELL_DETAIL_REPEAT_FRI"},
                   {"7", "ALARMSET_TABLEVIEW_CELL_DETAIL_REPEAT_SAT"},
                   {"1", "ALARMSET_TABLEVIEW_CELL_DETAIL_REPEAT_SUN"},
                   {"0", "ALARMSET_TABLEVIEW_CELL_DETAIL_REPEAT_NONE"}});
}

Value RowDataGenerator::getRepeatDataWithKeyIndex(long index) {
  return getRepeatData().get(strFormat("%d", index));
}

Value RowDataGenerator::getRepeatCellData() {
  // The row position is not the weekday number of getRepeatData. Rows 0 to 5 stand for 2 to 7 (row
  // 0, Monday, is "2"), and row 6, Sunday, is "1".
  return titleList({"ADDALARMREPEAT_WEEK_MONDAY", "ADDALARMREPEAT_WEEK_TUESDAY",
                    "ADDALARMREPEAT_WEEK_WEDNESDAY", "ADDALARMREPEAT_WEEK_THURSDAY",
                    "ADDALARMREPEAT_WEEK_FRIDAY", "ADDALARMREPEAT_WEEK_SATURDAY",
                    "ADDALARMREPEAT_WEEK_SUNDAY"});
}

Value RowDataGenerator::getSnoozeCellData() {
  // Values are seconds: the 10-minute row holds "600". The row for no snooze comes last with "0".
  return choiceList({{"ADDALARMSNOOZE_TABLEVIEW_CELL_1_MIN", "60"},
                     {"ADDALARMSNOOZE_TABLEVIEW_CELL_3_MIN", "180"},
                     {"ADDALARMSNOOZE_TABLEVIEW_CELL_5_MIN", "300"},
                     {"ADDALARMSNOOZE_TABLEVIEW_CELL_10_MIN", "600"},
                     {"ADDALARMSNOOZE_TABLEVIEW_CELL_20_MIN", "1200"},
                     {"ADDALARMSNOOZE_TABLEVIEW_CELL_30_MIN", "1800"},
                     {"ADDALARMSNOOZE_TABLEVIEW_CELL_NONE", "0"}});
}

Value RowDataGenerator::getVolumeCountCellData() {
  // The title keys give just a position, so each translation must agree with the value beside it:
  // the text of INDEX2 has to describe 120. Moving a row means moving both halves of the pair.
  return choiceList({{"ADDALARM_INCREASEVOLUME_CELL_INDEX0", "30"},
                     {"ADDALARM_INCREASEVOLUME_CELL_INDEX1", "60"},
                     {"ADDALARM_INCREASEVOLUME_CELL_INDEX2", "120"},
                     {"ADDALARM_INCREASEVOLUME_CELL_INDEX3", "180"},
                     {"ADDALARM_INCREASEVOLUME_CELL_INDEX4", "240"},
                     {"ADDALARM_INCREASEVOLUME_CELL_INDEX5", "300"},
                     {"ADDALARM_INCREASEVOLUME_CELL_INDEX6", "0"}});
}

Value RowDataGenerator::getShakeCountCellData() {
  return choiceList({{"ADDALARM_SHAKENUMBER_CELL_INDEX0_1", "1"},
                     {"ADDALARM_SHAKENUMBER_CELL_INDEX1_3", "3"},
                     {"ADDALARM_SHAKENUMBER_CELL_INDEX2_5", "5"},
                     {"ADDALARM_SHAKENUMBER_CELL_INDEX3_10", "10"},
                     {"ADDALARM_SHAKENUMBER_CELL_INDEX4_15", "15"},
                     {"ADDALARM_SHAKENUMBER_CELL_INDEX5_20", "20"},
                     {"ADDALARM_SHAKENUMBER_CELL_INDEX6_NONE", "0"}});
}

Value RowDataGenerator::getTimerDecreaseVolumeData() {
  // These values must be the same set as the keys of getTimerDecreaseVolumeDicData: a value added
  // here alone could be chosen but would have no short title.
  return choiceList({{"SLEEPTIMER_DECREASEVOLUME_CELL_INDEX1_30SEC", "30"},
                     {"SLEEPTIMER_DECREASEVOLUME_CELL_INDEX2_60SEC", "60"},
                     {"SLEEPTIMER_DECREASEVOLUME_CELL_INDEX3_180SEC", "180"},
                     {"SLEEPTIMER_DECREASEVOLUME_CELL_INDEX4_300SEC", "300"},
                     {"SLEEPTIMER_DECREASEVOLUME_CELL_INDEX5_600SEC", "600"},
                     {"SLEEPTIMER_DECREASEVOLUME_CELL_INDEX6_NONE", "0"}});
}

Value RowDataGenerator::getTimerDecreaseVolumeDicData() {
  return keyTable({{"30", "SLEEPTIMER_DECREASEVOLUME_CELL_DETAIL_INDEX1_30SEC"},
                   {"60", "SLEEPTIMER_DECREASEVOLUME_CELL_DETAIL_INDEX2_60SEC"},
                   {"180", "SLEEPTIMER_DECREASEVOLUME_CELL_DETAIL_INDEX3_180SEC"},
                   {"300", "SLEEPTIMER_DECREASEVOLUME_CELL_DETAIL_INDEX4_300SEC"},
                   {"600", "SLEEPTIMER_DECREASEVOLUME_CELL_DETAIL_INDEX5_600SEC"},
                   {"0", "SLEEPTIMER_DECREASEVOLUME_CELL_DETAIL_INDEX6_NONE"}});
}

Value RowDataGenerator::getTimerDataWithKey(const Value &value) {
  // Formatting makes the value text before the look-up, so the number 180 and the text "180" both
  // find the key "180".
  return getTimerDecreaseVolumeDicData().get(strFormat("%@", value));
}

Value RowDataGenerator::getiPodSoundData() {
  return keyTable(
      {{"I_01", "ADDALARMSOUND_TABLEVIEW_CELL_ADD_MUSIC"}, {"I_02", "ADDALARMSOUND_TABLEVIEW_CELL_SHUFFLE"}});
}

Value RowDataGenerator::getRecordSoundData() {
  return keyTable({{"R_01", "ADDALARMSOUND_TABLEVIEW_CELL_RECORD"}});
}

Value RowDataGenerator::getRadioChannelData() {
  return titleList({"RADIOSTATION_TABLEVIEW_CELL_COUNTRY_SEARCH_KO_TITLE", "SHOUTCAST_CELL_TEXT",
                    "RADIOCHANNELADD_CELL_MANUAL_STATIONS"});
}

bool RowDataGenerator::isMoreiCloudSectionShown() {
  auto tower = iCloudControlTower::defaultiCloudControlTower();
  // The comparison is numeric, so "10.0" ranks above "5.0", which a plain text comparison would
  // get wrong. The tower is tested for null before it is asked about its container.
  return strNumericCompare(Device::current().systemVersion(), "5.0") >= 0 && tower &&
         tower->isAvailableiCloud();
}

Value RowDataGenerator::createMoreDataList(bool withAirPlay) {
  // Optional rows and sections move what follows them, so a fixed index cannot identify an entry.
  // There are seven sections, or eight with iCloud; the remote-control section is index 3 without
  // iCloud and 4 with it.
  Value list = Value::array();
  list.append(titleList({"ALARMCONFIG_TABLEVIEW_CELL_RECOMMENDED_APPS", "ALARMCONFIG_TABLEVIEW_CELL_NOTICE",
                         "ALARMCONFIG_TABLEVIEW_CELL_RECOMMEND"}));
  list.append(titleList({"MORE_THEME"}));
  Value delivery = titleList({"ALARMCONFIG_HOW_TO_PLAY_ALARM"});
  if (BaseCommon::checkCurrentiOSis4Version())
    delivery.append(LS("ALARMCONFIG_BACKGROUND_SETTING_ALARM"));
  list.append(delivery);
  if (isMoreiCloudSectionShown())
    list.append(titleList({"SETTING_ICLOUD_SYNC"}));
  Value remote = titleList({"SETTING_REMOTE_CONTROL"});
  // The AirPlay row goes in the middle: the how-to-use row is row 2 with it and row 1 without.
  if (withAirPlay)
    remote.append(LS("SETTING_AIR_PLAY"));
  remote.append(LS("SETTING_HOW_TO_USE"));
  list.append(remote);
  Value screen = titleList({"ALARMCONFIG_TABLEVIEW_CELL_SCREEN_AUTOLOCK"});
  // With the proximity row the Wi-Fi row is row 3 of this section, otherwise row 2.
  if (XRProjectSetting::xrCommonCurrentDeviceIsiPhone())
    screen.append(LS("SETTING_PROXIMITY_SENSOR_TITLE"));
  screen.append(LS("ALARMCONFIG_TABLEVIEW_CELL_TAB_SOUND"));
  screen.append(LS("ALARMCONFIG_TABLEVIEW_CELL_ONLY_USE_WIFI"));
  list.append(screen);
  list.append(
      titleList({"ALARMCONFIG_TABLEVIEW_CELL_LEAVE_REVIEW", "ALARMCONFIG_TABLEVIEW_CELL_CONTACT_US"}));
  list.append(titleList({"ALARMCONFIG_TABLEVIEW_CELL_ABOUT"}));
  return list;
}

Value RowDataGenerator::createMoreHowToPlayAlarmDataList() {
  return titleList({"ALARMCONFIG_HOW_TO_CELL_INDEX0", "ALARMCONFIG_HOW_TO_CELL_INDEX1"});
}

Value RowDataGenerator::createMoreBackgroundAlarmDataList() {
  return titleList({"ALARMCONFIG_BACKGROUND_CELL_INDEX0", "ALARMCONFIG_BACKGROUND_CELL_INDEX1"});
}

Value RowDataGenerator::getMoreBackgroundAlarmSound() {
  Value stored = Settings::standard().get("backgroundAlarmSound");
  // Covers a missing setting and an empty one. Any other text is taken as a sound key: "A_08"
  // gives that sound's title, and a key found in neither sound table gives nil.
  if (stored.stringValue().empty())
    return LS("ALARMCONFIG_BACKGROUND_CELL_INDEX2");
  return getBasicSoundTextWithKey(stored.stringValue());
}

Value RowDataGenerator::createMoreScreenLockDataList() {
  // Same shape as the more menu, section first and then row: [0][0] is the switch and [1][1] the
  // choice for charging.
  return Value::array({titleList({"ALARMCONFIG_TABLEVIEW_CELL_SCREEN_AUTOLOCK"}),
                       titleList({"MORE_SCREENLOCK_ALWAYS", "MORE_SCREENLOCK_CHARGE"})});
}

Value RowDataGenerator::createMoreiCloudDataList() {
  return Value::array({titleList({"MORE_ICLOUD_STATE_TITLE"}),
                       titleList({"MORE_ICLOUD_FAVORITE_CHANNEL", "MORE_ICLOUD_MANUAL_CHANNEL"})});
}
