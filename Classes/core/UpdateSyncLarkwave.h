// The move of an older version's data into this one: its settings, manual and favourite
// channels, recordings and alarms, kept in property-list files of its own under Library/Caches
// ("RadioHomeData.txt", "/Radio/UserTypeRadioStation.txt", "/Radio/UserRadioStation.txt",
// "/RecordLists/RecordFile.txt", "/AlarmLists/AlarmFile.txt"). Once their data is in, they are
// set aside ("<file>.retired"), so that nothing moves them in a second time; and a store that
// holds rows of this version's own is never replaced by them (they are set aside unmoved).
//
// The main screen starts it; a thread of its own reads and converts the old files into a plan
// of everything the migration writes (rows, the favourites order, the recordings and their
// list, the alarms' music lists, notifications, settings), with every new uid chosen. The plan
// is written to Library/updateSyncPlan.plist before anything else changes, then carried out on
// the main thread: the recordings are moved and listed, the store's alarms and channels are
// replaced in one transaction, then the order file, the notifications and the settings are
// written, and only then is "updateState" set and the plan removed. Every step can be carried
// out again, so a migration that ended halfway (a refused store, the process ended) runs again
// at the next attempt from the same plan to the same result.
#pragma once

#include "Platform/base/Object.h"
#include "Platform/base/Value.h"

#include <optional>
#include <string>

class ManagedObjectContext;
class View;

class UpdateSyncLarkwave {
public:
  // YES when "RadioHomeData.txt" reads as a dictionary with at least one entry.
  static bool isNeedToUpdate();
  // Starts the migration on a thread of its own (once at a time) and returns YES at once. When
  // it ends it removes the activity overlay of the view and refreshes the visible main screen.
  static bool updateBeforeVersionLarkwave(const Ref<View> &view);
  static bool isHaveAKeyWithName_dataDic(const std::string &key, const Value &dic);
  // Whether a migration runs now.
  static bool isRunning();

  // ---- the steps -----------------------------------------------------------------------------------
  // The migration thread: the plan (the one an earlier attempt left, else a new one), carried
  // out on the main thread; YES when it was.
  static bool doUpdate();
  // Reads and converts the old files (any thread; the music library is asked here).
  static Value makeUpdatePlan();
  // Carries the plan out (main thread); NO when the store refused it: nothing is marked done.
  static bool applyUpdatePlan(const Value &plan);

  // Conversion of one old file each into the plan; NO when the file is missing or empty.
  static bool updateRadioManualChannelFile(Value &plan);
  static bool updateRadioFavoriteChannelFile(Value &plan);
  static bool updateRecordFiles(Value &plan);
  static bool updateAlarmList(Value &plan);
  static bool updateSettingFile(Value &plan);

  // Inserts the Alarm row of a new alarm dictionary into the context (saved with the rest).
  static void createAlarmData(ManagedObjectContext &context, const Value &alarm);
  // Positions whose boolean is YES as days (position 0 is 7), "%d" joined by ","; "0" for none.
  static std::string convertRepeatData(const Value &repeat);
  static std::string convertSoundMode(long index);
  // The sound of an old alarm's "sound" dictionary by its index; nothing when it has none.
  // recordings: the new recordings list the recording sounds point into.
  static std::optional<std::string> convertSoundName_dataDic(long index, const Value &sound,
                                                             const Value &recordings);
  // The music list of an old alarm's songs (the songs still in the library, each found by
  // title), kept in the plan under its file name "ipodlistData_<uid>"; nothing when no song
  // is found or a song has no title key.
  static std::optional<std::string> convertMP3Sound_withAlarmUID(const Value &songs, const std::string &uid,
                                                                 Value &plan);
  static double convertSnoozeTime(long index);
  static long convertIncreaseVolume(long index);
  static long convertShakeIndex(long index);
  // The text "NO" is NO, any other text YES (a boolean stands for itself).
  static bool covertState(const Value &text);

  // Where the plan of a migration waits until it is carried out.
  static std::string planPath();
};
