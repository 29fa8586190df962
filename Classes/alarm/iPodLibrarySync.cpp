#include "Classes/alarm/iPodLibrarySync.h"

#include "Classes/alarm/Alarm.h"
#include "Classes/alarm/DataManager.h"
#include "Classes/alarm/TimerDataManager.h"
#include "Classes/core/BaseCommon.h"
#include "Classes/core/Base_FileManager.h"
#include "Classes/core/CoreDataManager.h"
#include "Platform/base/RunLoop.h"
#include "Platform/base/Log.h"
#include "Platform/media/MediaLibrary.h"
#include "Platform/store/ManagedObject.h"

namespace {

constexpr const char *kUpdateList = "updateList";
constexpr const char *kListPrefix = "ipodlistData_";
// Beside a song of a list that a check found missing: that check's date.
constexpr const char *kMissingSince = "missingSince";

Value readUpdateList() {
  return Base_FileManager::readNSDictionaryFileInLibCacheFolder_withFileName(
      iPodLibrarySync::kMusicListFolder, kUpdateList);
}

void writeUpdateList(const Value &list) {
  Base_FileManager::writeNSDictionaryFileInLibCacheFolder_withFileName_withData(
      iPodLibrarySync::kMusicListFolder, kUpdateList, list);
}

// The alarm switched to the built-in "A_08" with every other setting kept.
void switchAlarmToFallback(const Ref<ManagedObject> &row) {
  Value d = DataManager::getModifyDataForUpdate(row);
  Alarm::
      updateDatabase_name_time_timeHour_timeMin_timeAMPM_repeat_soundMode_soundName_snooze_volumeLevel_volumeMode_volumeCount_shakeCount_vibrationMode_ipodShuffle_secondsFromGMT(
          d["alarmUID"], d["alarmName"], d["alarmTime"], d["alarmTimeHour"], d["alarmTimeMin"],
          d["alarmTimeAMPM"], d["alarmRepeat"], Value("basicMode"), Value("A_08"), d["alarmSnooze"],
          d["alarmVolumeLevel"], d["alarmVolumeMode"], d["alarmVolumeCount"], d["alarmShakeCount"],
          d["alarmVibrate"], d["alarmIPodSuffle"], d["alarmTimeSecondsFromGMT"], AlarmStateOnUpdate::Keep);
  Log::line("iPodLibrarySync: alarm " + d["alarmUID"].stringValue() + " rings A_08 now, its songs are gone");
}

bool soundsList(const Ref<ManagedObject> &row) {
  return row->valueForKey("soundMode").stringValue() == "mp3Mode";
}

} // namespace

void iPodLibrarySync::createMP3UpdateList(const std::string &listFileName) {
  Value date = Value::date(MediaLibrary::defaultMediaLibrary()->lastModifiedDate());
  Value list = readUpdateList();
  if (list.isDictionary() && list.count() > 0) {
    list.set(listFileName, date);
    writeUpdateList(list);
  } else {
    Base_FileManager::createFolderInLibCaches(iPodLibrarySync::kMusicListFolder);
    writeUpdateList(Value::dictionary({{listFileName, date}}));
  }
}

void iPodLibrarySync::removeiPodMP3UpdateListWithUID(const std::string &uid) {
  std::string name = kListPrefix + uid;
  Value list = readUpdateList();
  if (!list.has(name))
    return;
  list.remove(name);
  writeUpdateList(list);
  Base_FileManager::deleteFileInLibCache_withFileName(iPodLibrarySync::kMusicListFolder, name);
}

// What the check found for one list, against the library as it stood.
struct iPodLibrarySync::ListCheck {
  std::string name;
  Value stored; // the list file as read (nil when missing)
  Value kept;   // what stays of it
  bool empty = true;
};

struct iPodLibrarySync::Check {
  double libraryModified = 0;
  bool anyMissing = false; // a list holds a song found missing at an earlier check
  std::vector<ListCheck> lists;
};

void iPodLibrarySync::updateMP3Library() {
  // Reading the library and comparing the lists stays on this thread. What follows writes the
  // lists, the alarm rows and the timer, which the main thread owns.
  auto library = MediaLibrary::defaultMediaLibrary();
  double modified = library->lastModifiedDate();
  if (!library->isAvailable()) {
    // A drive that is not mounted says nothing about the songs: the lists stay as they are, and
    // the next check with the folder back compares them.
    Log::line("iPodLibrarySync: the music library " + library->folder() +
              " is missing or cannot be read; the music lists are kept");
    return;
  }
  auto check = std::make_shared<Check>(compareLists(modified));
  performOnMainThread([check] { updateMP3LibraryOnMainThread(*check); }, true);
}

iPodLibrarySync::Check iPodLibrarySync::compareLists(double libraryModified) {
  Check check;
  check.libraryModified = libraryModified;
  Value updateList = readUpdateList();
  if (!updateList.isDictionary())
    return check;
  for (const std::string &name : updateList.keys()) {
    ListCheck list;
    list.name = name;
    list.stored = Base_FileManager::readNSKeyedFileInLibCacheFolder_withFileName(
        iPodLibrarySync::kMusicListFolder, name);
    list.kept = Value::array();
    for (const Value &entry : list.stored.arrayRef()) {
      auto item = MediaItem::itemWithArchivedValue(entry);
      if (!item)
        continue;
      bool missingBefore = entry.has(kMissingSince);
      check.anyMissing |= missingBefore;
      if (!item->title().empty() && item->playbackDuration() != 0) {
        // Present (at its place, or found again by its tags after a move: its new id is kept).
        list.kept.append(item->archivedValue());
        list.empty = false;
      } else if (!missingBefore) {
        // Missing at this check only: kept, marked, until the next check finds it missing too.
        Value marked = entry.copy();
        marked.set(kMissingSince, Value::date(Clock::now()));
        list.kept.append(marked);
        list.empty = false;
      }
    }
    check.lists.push_back(std::move(list));
  }
  return check;
}

void iPodLibrarySync::updateMP3LibraryOnMainThread(const Check &check) {
  Value last = BaseCommon::loadedUserDefault("updateDate");
  if (last.isDate() && check.libraryModified <= last.dateValue() && !check.anyMissing)
    return;
  Log::line("iPodLibrarySync: the music library changed; checking the music lists");
  auto store = CoreDataManager::sharedCoreDataManager();
  Value updateList = readUpdateList();
  if (!updateList.isDictionary() || updateList.count() == 0) {
    // No list is known to be valid: every alarm's list goes, and an alarm that sounded one
    // falls back to the built-in sound rather than staying silent.
    if (auto rows = store->retrieveWithDatabase_sortedKeyName("Alarm", "")) {
      for (const auto &row : *rows) {
        Base_FileManager::deleteFileInLibCache_withFileName(
            iPodLibrarySync::kMusicListFolder, kListPrefix + row->valueForKey("uid").stringValue());
        if (soundsList(row))
          switchAlarmToFallback(row);
      }
    }
  }
  for (const ListCheck &list : check.lists) {
    // A list saved again while the check compared is newer than what was compared.
    if (!updateList.has(list.name) || !(Base_FileManager::readNSKeyedFileInLibCacheFolder_withFileName(
                                            iPodLibrarySync::kMusicListFolder, list.name) == list.stored))
      continue;
    if (list.empty)
      fallBackOwnerOfList(list.name);
    else if (!(list.kept == list.stored))
      Base_FileManager::writeNSKeyedFileInLibCacheFolder_withFileName_withData(
          iPodLibrarySync::kMusicListFolder, list.name, list.kept);
  }
  BaseCommon::savedUserDefault_withValue("updateDate", Value::date(check.libraryModified));
}

void iPodLibrarySync::fallBackOwnerOfList(const std::string &name) {
  // "ipodlistData_alarmDB_<id>" or "ipodlistData_timer_<id>": the owner's uid follows the
  // prefix, and its kind is the part before the uid's own "_".
  std::string uid = name.rfind(kListPrefix, 0) == 0 ? name.substr(std::string(kListPrefix).size()) : name;
  std::string kind = uid.substr(0, uid.find('_'));
  Value list = readUpdateList();
  list.remove(name);
  writeUpdateList(list);
  Base_FileManager::deleteFileInLibCache_withFileName(iPodLibrarySync::kMusicListFolder, name);
  if (kind == "alarmDB") {
    auto rows = CoreDataManager::sharedCoreDataManager()->retrieveAttributeData_attributeName_withValue(
        "Alarm", "uid", Value(uid));
    if (rows && !rows->empty() && soundsList(rows->back()))
      switchAlarmToFallback(rows->back());
    return;
  }
  Value timer = TimerDataManager::doMakeTimerDataDic();
  if (timer.count() > 0 && timer.get("timerSoundMode").stringValue() == "mp3Mode" &&
      timer.get("timerSoundName").stringValue() == name) {
    timer.set("timerSoundMode", Value("basicMode"));
    timer.set("timerSoundName", Value("B_01"));
    TimerDataManager::saveToTimerDataDic(timer);
    Log::line("iPodLibrarySync: the sleep timer plays B_01 now, its songs are gone");
  }
}
