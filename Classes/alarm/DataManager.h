// Class operations over the alarm data: the alarm dictionary the editing screens change (made
// from and written back to "Alarm" rows), switching alarms on and off, the section lists of the
// sound-choice screens, the recordings list file and the deletion of snoozes. Main thread only.
//
// The alarm dictionary's keys: "alarmUID", "alarmName", "alarmTime", "alarmTimeHour",
// "alarmTimeMin", "alarmTimeAMPM", "alarmTimeSecondsFromGMT", "alarmRepeat", "alarmSoundMode",
// "alarmSoundName", "alarmSnooze", "alarmVolumeLevel", "alarmVolumeMode", "alarmVolumeCount",
// "alarmVibrate", "alarmShakeCount", "alarmIPodSuffle".
#pragma once

#include "Platform/base/Object.h"
#include "Platform/base/Value.h"

#include <string>
#include <vector>

class ManagedObject;

class DataManager {
public:
  // The recordings' folder under the caches folder and the list of recordings in it.
  static constexpr const char *kRecordFolder = "recordList";
  static constexpr const char *kRecordListFile = "recordListData";

  // A new alarm dictionary with the defaults of a new alarm.
  static Value getTempAlarmData();
  // An alarm dictionary with every value of the row (a row without secondsFromGMT first gets 0).
  static Value getModifyDataForUpdate(const Ref<ManagedObject> &alarm);
  // Inserts an "Alarm" row from the dictionary, switched on; false when the save failed.
  static bool createAlarmData(const Value &dictionary);
  // Whether a new alarm's dictionary holds what the alarm screens can write: each key of the
  // right kind and in its range ("alarmTimeHour" 0-23, "alarmRepeat" "0" or weekdays 1-7, a
  // snooze and shake count of the option tables, a ramp of 0-300 s...), and a uid no alarm has
  // yet. False with the first key that does not fit and why.
  static bool checkNewAlarmData(const Value &dictionary, std::string *key, std::string *reason);
  // Overwrites the row with that uid from the dictionary; the row ends switched on (the alarm
  // editing screen's save).
  // False when the store refused the change (CoreDataManager::lastSaveFailure says why).
  static bool updateAlarmData_withUid(const Value &dictionary, const std::string &uid);
  // Switches the alarm on or off and saves. Switching off also cancels the alarm's own
  // notifications (not its pending snooze's), so an alarm that is off never rings.
  static void updateAlarmStateWithUID_withState(const std::string &uid, bool state);
  // The same for every alarm, one save per row.
  static void updateAllAlarmState(bool state);
  // Stamps every alarm with the current offset of the default zone, each keeping its own on/off
  // state; true when every fetched row was visited.
  static bool updateAlarmDataBaseAsAddedTimeZone();
  // The names of all alarms.
  static Value getAlarmNameUID();

  // Section lists of the sound-choice screens: arrays of {"title", "data"}.
  static Value createBasicSoundList();
  static Value createTimerBasicSoundList();
  static Value createMoreNotificationSoundList();
  // The music-list file name ("ipodlistData_" + owner's uid) in the Caches folder "ipodList".
  static Value createiPodSoundList(const std::string &listName);
  static Value createRecordSoundList();

  // Music-library items are dictionaries; an item is present when its kMediaItemTitleKey text
  // is not empty and its kMediaItemPlaybackDurationKey is not 0.
  static constexpr const char *kMediaItemTitleKey = "title";
  static constexpr const char *kMediaItemPlaybackDurationKey = "playbackDuration";
  // The present items; nil for nil and when none is present.
  static Value removeNullItemData(const Value &items);

  // The weekday names of a repeat text ("2,4,1") joined by ", "; the name for none for an
  // empty or missing text.
  static std::string getRepeatTextWithKeyIndex(const Value &repeat);
  // The title of the first row [title, value text] whose value text is the value as "%@"; nil
  // when none is.
  static Value getSelectTextWithValue_withData(const Value &value, const Value &rows);

  // Deletes the snooze rows with that uid (and their notifications); an empty uid deletes
  // nothing.
  static void deleteSnoozeDatabase(const std::string &uid);
  // Every pending snooze of the alarm (a snooze of a snooze included).
  static void deleteSnoozesOfAlarmWithUID(const std::string &alarmUid);

  // The recordings list Library/Caches/recordList/recordListData: entries {"R_<UUID>": [title,
  // ..., file name]} in recording order.
  // Appends the entry under a new key and returns the key; "" when the list could not be written.
  static std::string saveToRecordListFile(const Value &entry);
  // The list; nil when there is none. A list that cannot be read is made again from the
  // recording files (the readable entries keep their keys) and the damaged file is kept aside.
  static Value getRecordListFile();
  static void removeCellItemOnRecordListFile(const std::string &key);
  static void removeAllRecordList();
};
