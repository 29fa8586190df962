#include "Classes/alarm/iPodLibrarySync.h"

#include "Classes/alarm/Alarm.h"
#include "Classes/alarm/DataManager.h"
#include "Classes/alarm/TimerDataManager.h"
#include "Classes/core/BaseCommon.h"
#include "Classes/core/Base_FileManager.h"
#include "Classes/core/CoreDataManager.h"
#include "Platform/base/RunLoop.h"
#include "Platform/device/Log.h"
#include "Platform/media/MediaLibrary.h"
#include "Platform/store/ManagedObject.h"

namespace {

constexpr const char *kFolder = "ipodList";
constexpr const char *kUpdateList = "updateList";
constexpr const char *kListPrefix = "ipodlistData_";

Value readUpdateList() {
  return Base_FileManager::readNSDictionaryFileInLibCacheFolder_withFileName(kFolder, kUpdateList);
}

void writeUpdateList(const Value &list) {
  Base_FileManager::writeNSDictionaryFileInLibCacheFolder_withFileName_withData(kFolder, kUpdateList, list);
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
    Base_FileManager::createFolderInLibCaches(kFolder);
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
  Base_FileManager::deleteFileInLibCache_withFileName(kFolder, name);
}

void iPodLibrarySync::updateMP3Library() {
  // Reading the library opens every new or changed song file: that stays on this thread. What
  // follows writes the lists, the alarm rows and the timer, which the main thread owns.
  auto library = MediaLibrary::defaultMediaLibrary();
  double modified = library->lastModifiedDate();
  library->items();
  performOnMainThread([modified] { updateMP3LibraryOnMainThread(modified); }, true);
}

void iPodLibrarySync::updateMP3LibraryOnMainThread(double libraryModified) {
  Value last = BaseCommon::loadedUserDefault("updateDate");
  if (last.isDate() && libraryModified <= last.dateValue())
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
            kFolder, kListPrefix + row->valueForKey("uid").stringValue());
        if (soundsList(row))
          switchAlarmToFallback(row);
      }
    }
  }
  for (const std::string &name : updateList.keys()) {
    Value stored = Base_FileManager::readNSKeyedFileInLibCacheFolder_withFileName(kFolder, name);
    std::vector<Ref<MediaItem>> items = MediaItem::itemsWithArchivedArray(stored);
    Value songs = Value::array();
    for (const auto &item : items)
      songs.append(item->propertiesValue());
    Value present = DataManager::removeNullItemData(songs);
    if (present.isArray() && present.count() > 0) {
      Value kept = Value::array();
      for (const Value &song : present.arrayRef())
        kept.append(
            Value::dictionary({{kMediaItemPropertyPersistentID, song.get(kMediaItemPropertyPersistentID)}}));
      Base_FileManager::writeNSKeyedFileInLibCacheFolder_withFileName_withData(kFolder, name, kept);
    } else {
      fallBackOwnerOfList(name);
    }
  }
  BaseCommon::savedUserDefault_withValue("updateDate", Value::date(libraryModified));
}

void iPodLibrarySync::fallBackOwnerOfList(const std::string &name) {
  // "ipodlistData_alarmDB_<id>" or "ipodlistData_timer_<id>": the owner's uid follows the
  // prefix, and its kind is the part before the uid's own "_".
  std::string uid = name.rfind(kListPrefix, 0) == 0 ? name.substr(std::string(kListPrefix).size()) : name;
  std::string kind = uid.substr(0, uid.find('_'));
  Value list = readUpdateList();
  list.remove(name);
  writeUpdateList(list);
  Base_FileManager::deleteFileInLibCache_withFileName(kFolder, name);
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
