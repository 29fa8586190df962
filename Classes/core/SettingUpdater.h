// The time-zone watch, the one-time stamping of stored alarms with their time-zone offset, the
// one-time moves of older versions' folders into Library/Caches, and the copy of built-in
// sounds left in an old Documents folder.
#pragma once

#include "Platform/base/Object.h"

#include <string>

class SettingUpdater : public Object {
public:
  // The one instance, made and set up once per process (under a class-wide lock).
  static Ref<SettingUpdater> defaultUpdater();
  ~SettingUpdater() override;

  // Registers the time-zone watch (which checks just after the launch), then stamps the alarms
  // unless done.
  void init();
  // Watches the device's time-zone change and runs the check once, just after the launch.
  void registSettingUpdater();
  // YES when the zone is the one the alarms were last set up in ("SavedTimeZone"; a missing
  // name is taken to be the current zone).
  bool checkTimeZone();
  // On a changed zone: the alarm notifications re-timed for it, the zone saved, the watcher
  // re-armed (on the main thread, waited for).
  void doChangeAlarmDataAndLocalNotificationSetting();
  // Stamps every alarm with the current offset once ("DatabaseTimeZoneUpdateState").
  void doUpdateDatabaseTimeZone();

  // Once per installation: the older Documents folders moved to Library/Caches and the older
  // Library folders copied there ("UpdateDocumentFolderMoveToLibraryCacheFolder").
  static void doMoveToCacheDirectory();
  // Copies Documents/<name> to Library/Caches/<name>; true when this copy made the destination
  // (false when there was nothing to copy, the destination existed, or the copy failed).
  static bool doMoveToCacheDirectoryWithDirPath(const std::string &name);
  // Copies Library/<name> to Library/Caches/<name> when there is a source and no destination.
  static void doLibraryMoveToCacheDirctoryWithDirPath(const std::string &name);
  // Removes every item of Documents/<name>, then the folder (errors ignored).
  static void doRemoveDocumentDirWithDirPath(const std::string &name);

  // When Library/Caches/data/alarmbasic holds at most one item (or is missing) and
  // Documents/data/alarmbasic holds items, copies each of them there under its name; files
  // already there are kept, errors are ignored.
  static void isHaveBasicSoundInDocumentFolder();

  // Tests: the next defaultUpdater() is a new instance, set up as in a new process.
  static void resetForTesting();
};
