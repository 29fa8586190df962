// The fixed option tables of the alarm and sleep-timer screens, built afresh on every call with
// titles from the localisation table:
//   key table   - a dictionary from a key text to a title;
//   choice list - an array of rows [title, value text], in display order (the value text is the
//                 number stored when the row is chosen);
//   title list  - an array of titles in display order.
#pragma once

#include "Platform/base/Value.h"

#include <string>

class RowDataGenerator {
public:
  // Loud built-in sounds "A_05" ... "A_13"; "A_01" ... "A_04" too when the first preferred
  // language is Korean.
  static Value getBasicSoundDataWithBasicMode();
  // Comfortable built-in sounds "B_01" ... "B_10".
  static Value getNaturalSoundDataWithBasicMode();
  // The title of a built-in sound (loud first, then comfortable); nil when neither has it.
  static Value getBasicSoundTextWithKey(const std::string &key);
  // The sounds offered for notification mode: "A_08" and "A_13".
  static Value getLocalNotificationSound();
  // Weekday numbers "0" (none), "1" (Sunday) ... "7" (Saturday) to their short names.
  static Value getRepeatData();
  // The short name of a weekday number; nil outside 0 ... 7.
  static Value getRepeatDataWithKeyIndex(long index);
  // The seven weekday names of the repeat picker, Monday first.
  static Value getRepeatCellData();
  static Value getSnoozeCellData();
  static Value getVolumeCountCellData();
  static Value getShakeCountCellData();
  static Value getTimerDecreaseVolumeData();
  // Sleep-timer fade values to their short titles.
  static Value getTimerDecreaseVolumeDicData();
  // The short fade title of a value (formatted with "%@"); nil for other values.
  static Value getTimerDataWithKey(const Value &value);
  static Value getiPodSoundData();
  static Value getRecordSoundData();
  static Value getRadioChannelData();

  // The more menu's sections, each an array of titles. withAirPlay NO leaves the AirPlay row out;
  // the background row needs iOS 4, the iCloud section iOS 5 and an iCloud container
  // (isMoreiCloudSectionShown), the proximity row an iPhone.
  static Value createMoreDataList(bool withAirPlay);
  static bool isMoreiCloudSectionShown();
  // The two rows of the delivery choice screens.
  static Value createMoreHowToPlayAlarmDataList();
  static Value createMoreBackgroundAlarmDataList();
  // The title of the stored notification-mode sound ("ALARMCONFIG_BACKGROUND_CELL_INDEX2" when
  // none is stored).
  static Value getMoreBackgroundAlarmSound();
  // Two sections: the switch row, then the two choices.
  static Value createMoreScreenLockDataList();
  static Value createMoreiCloudDataList();

  // Whether the first entry of the device's preferred languages ("AppleLanguages") is "ko".
  static bool isKoreanFirstLanguage();
};
