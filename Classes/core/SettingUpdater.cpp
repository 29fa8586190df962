#include "Classes/core/SettingUpdater.h"

#include "Classes/alarm/AlarmLocalNotification.h"
#include "Classes/alarm/AlarmManager.h"
#include "Classes/alarm/DataManager.h"
#include "Platform/base/FileManager.h"
#include "Platform/base/Log.h"
#include "Platform/base/NotificationCenter.h"
#include "Platform/base/RunLoop.h"
#include "Platform/base/Settings.h"
#include "Platform/base/StringUtil.h"
#include "Platform/base/TimeZone.h"
#include "Platform/device/Application.h"
#include "XRProjectSetting/Components/XRProjectSetting.h"

#include <mutex>

namespace {
constexpr const char *kSavedTimeZone = "SavedTimeZone";
constexpr const char *kDatabaseTimeZoneUpdateState = "DatabaseTimeZoneUpdateState";
constexpr const char *kFolderMoveState = "UpdateDocumentFolderMoveToLibraryCacheFolder";
// A start by an alarm's timer rings 0.8 s after its launch: the check of the zone at launch comes
// after that ring, so that a zone changed while the program was closed never delays it.
constexpr double kLaunchCheckDelay = 1.0;

std::mutex gUpdaterMutex;
Ref<SettingUpdater> &updaterSlot() {
  static Ref<SettingUpdater> updater;
  return updater;
}

Settings &defaults() { return Settings::standard(); }

std::string inDirectory(const std::string &directory, const std::string &name) {
  return strFormat("%@/%@", directory, name);
}
} // namespace

Ref<SettingUpdater> SettingUpdater::defaultUpdater() {
  std::lock_guard<std::mutex> lock(gUpdaterMutex);
  auto &updater = updaterSlot();
  if (!updater) {
    updater = make<SettingUpdater>();
    updater->init();
  }
  return updater;
}

void SettingUpdater::resetForTesting() {
  std::lock_guard<std::mutex> lock(gUpdaterMutex);
  updaterSlot().reset();
}

SettingUpdater::~SettingUpdater() { NotificationCenter::defaultCenter().removeObserver(this); }

void SettingUpdater::init() {
  registSettingUpdater();
  if (!defaults().get(kDatabaseTimeZoneUpdateState).boolValue())
    doUpdateDatabaseTimeZone();
}

// ---- the time-zone watch ----

void SettingUpdater::registSettingUpdater() {
  Weak<SettingUpdater> weak = self<SettingUpdater>();
  NotificationCenter::defaultCenter().addObserver(this, TimeZone::DidChangeNotification,
                                                  [weak](const Notification &) {
                                                    if (auto me = weak.lock())
                                                      me->doChangeAlarmDataAndLocalNotificationSetting();
                                                  });
  // The zone of a first launch is kept at once, however short the run.
  if (defaults().get(kSavedTimeZone).stringValue().empty())
    defaults().set(kSavedTimeZone, TimeZone::localTimeZone().name());
  // The check is counted from the loop's first turn after the launch, so it comes after a ring
  // the launch set up however long the launch took.
  RunLoop::main().post([weak] {
    auto me = weak.lock();
    if (!me)
      return;
    RunLoop::main().performAfter(kLaunchCheckDelay, me, "doChangeAlarmDataAndLocalNotificationSetting",
                                 [weak] {
                                   if (auto again = weak.lock())
                                     again->doChangeAlarmDataAndLocalNotificationSetting();
                                 });
  });
}

bool SettingUpdater::checkTimeZone() {
  std::string saved = defaults().get(kSavedTimeZone).stringValue();
  if (saved.empty()) {
    saved = TimeZone::localTimeZone().name();
    defaults().set(kSavedTimeZone, saved);
  }
  return saved == TimeZone::defaultTimeZone().name();
}

void SettingUpdater::doChangeAlarmDataAndLocalNotificationSetting() {
  // The store and the watcher belong to the main thread: the whole change runs there, and the
  // thread that delivered the notice waits until it is done.
  auto self = this->self<SettingUpdater>();
  performOnMainThread(
      [self] {
        if (self->checkTimeZone())
          return;
        std::string zone = TimeZone::defaultTimeZone().name();
        Log::line("SettingUpdater: the time zone changed from " +
                  defaults().get(kSavedTimeZone).stringValue() + " to " + zone);
        // Every notification made again, kept and handed to the service manager once.
        Application::shared().performLocalNotificationChanges(
            [] { AlarmLocalNotification::changeLocalNotificationMessageAsTimeZone(); });
        defaults().set(kSavedTimeZone, zone);
        AlarmManager::sharedAlarmManager()->startAlarmManager();
      },
      true);
}

void SettingUpdater::doUpdateDatabaseTimeZone() {
  // The stamping keeps each alarm's on/off state; it only adds the offset.
  if (DataManager::updateAlarmDataBaseAsAddedTimeZone())
    defaults().set(kDatabaseTimeZoneUpdateState, true);
}

// ---- the one-time folder moves ----

void SettingUpdater::doMoveToCacheDirectory() {
  if (defaults().get(kFolderMoveState).boolValue())
    return;
  for (const char *name : {"ipodList", "recordList", "radioOrder", "timer", "LocalNotification"}) {
    // Only a folder this move copied is taken out of Documents: one whose copy failed, or that
    // met a folder already in Library/Caches, stays where it is, so nothing of it is lost.
    if (doMoveToCacheDirectoryWithDirPath(name))
      doRemoveDocumentDirWithDirPath(name);
  }
  for (const char *name : {"backupRestore", "theme"})
    doLibraryMoveToCacheDirctoryWithDirPath(name);
  defaults().set(kFolderMoveState, true);
}

bool SettingUpdater::doMoveToCacheDirectoryWithDirPath(const std::string &name) {
  std::string from = inDirectory(XRProjectSetting::xrCommonGetDocumentDirectory(), name);
  std::string to = inDirectory(XRProjectSetting::xrCommonGetLibraryCacheDirectory(), name);
  if (!FileManager::fileExists(from))
    return false;
  std::string error;
  if (!FileManager::copyItem(from, to, &error)) {
    Log::line("SettingUpdater: Documents/" + name + " stays: " + error);
    return false;
  }
  return true;
}

void SettingUpdater::doLibraryMoveToCacheDirctoryWithDirPath(const std::string &name) {
  std::string from = inDirectory(XRProjectSetting::xrCommonGetLibraryDirectory(), name);
  if (FileManager::fileExists(from))
    FileManager::copyItem(from, inDirectory(XRProjectSetting::xrCommonGetLibraryCacheDirectory(), name));
}

void SettingUpdater::doRemoveDocumentDirWithDirPath(const std::string &name) {
  std::string folder = inDirectory(XRProjectSetting::xrCommonGetDocumentDirectory(), name);
  if (auto items = FileManager::contentsOfDirectory(folder))
    for (const std::string &item : *items)
      FileManager::removeItem(inDirectory(folder, item));
  FileManager::removeItem(folder);
}

// ---- built-in sounds of an old Documents folder ----

void SettingUpdater::isHaveBasicSoundInDocumentFolder() {
  std::string cached =
      strFormat("%@/%@/", XRProjectSetting::xrCommonGetLibraryCacheDirectory(), "data/alarmbasic");
  std::string old = strFormat("%@/%@/", XRProjectSetting::xrCommonGetDocumentDirectory(), "data/alarmbasic");
  auto present = FileManager::contentsOfDirectory(cached);
  if (present && present->size() > 1)
    return;
  auto items = FileManager::contentsOfDirectory(old);
  if (!items || items->empty())
    return;
  FileManager::createDirectory(cached, true);
  for (const std::string &name : *items)
    FileManager::copyItem(old + name, cached + name); // an existing file stays
}
