#include "Classes/core/LarkwaveAppDelegate.h"

#include "Classes/alarm/AlarmManager.h"
#include "Classes/alarm/AlarmRebuild.h"
#include "Classes/alarm/DetailSet.h"
#include "Classes/core/CoreDataManager.h"
#include "Classes/core/LarkwaveModel.h"
#include "Platform/base/DateFormatter.h"
#include "Platform/base/FileManager.h"
#include "Platform/base/Localization.h"
#include "Platform/base/Log.h"
#include "Platform/base/RunLoop.h"
#include "Platform/base/Sandbox.h"
#include "Platform/base/StringUtil.h"
#include "Platform/device/Application.h"
#include "Platform/store/ManagedObjectContext.h"
#include "Platform/store/ManagedObjectModel.h"
#include "Platform/store/PersistentStoreCoordinator.h"
#include "Platform/store/StoreRecovery.h"
#include "Platform/ui/AlertView.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

// ---- the store ----

std::string LarkwaveAppDelegate::applicationDocumentsDirectory() const {
  return Sandbox::documentsDirectory();
}

Ref<ManagedObjectModel> LarkwaveAppDelegate::managedObjectModel() {
  if (!model_)
    model_ = LarkwaveModel::makeModel();
  return model_;
}

// Moves a damaged store file, with its journal files, to "<file>.damaged-<local time>", where
// it stays for whoever can repair it.
bool LarkwaveAppDelegate::setAsideDamagedStore(const std::string &path) {
  DateFormatter stamp("yyyyMMdd-HHmmss", Locale("en_US_POSIX"));
  std::string kept = path + ".damaged-" + stamp.stringFromDate(Clock::now());
  for (int n = 2; FileManager::fileExists(kept); ++n)
    kept = path + ".damaged-" + stamp.stringFromDate(Clock::now()) + "-" + std::to_string(n);
  std::string error;
  if (!FileManager::moveItem(path, kept, &error)) {
    storeFailure_ = "the alarms' store " + path + " is damaged and cannot be set aside: " + error;
    return false;
  }
  for (const char *journal : {"-wal", "-shm"})
    if (FileManager::fileExists(path + journal))
      FileManager::moveItem(path + journal, kept + journal);
  setAsideStorePath_ = kept;
  std::fprintf(stderr,
               "larkwave: the alarms' store could not be read; it is kept as %s and a new one begins\n",
               kept.c_str());
  Log::line("LarkwaveAppDelegate: damaged store set aside as " + kept);
  return true;
}

// Brings every row that can still be read out of the store just set aside into the new one:
// SQLite's own recovery, else what the file's tables still reach. It reads files and runs a
// program, on a thread of its own; the rows are written here, on the main thread, when it ends.
void LarkwaveAppDelegate::salvageSetAsideStore() {
  recoveringStore_ = true;
  Weak<LarkwaveAppDelegate> weak = self<LarkwaveAppDelegate>();
  // Until its rows are in the new store, the kept file says that its recovery is to be made, and
  // how many times it was begun (an empty note is from a run that did not count).
  std::string pending = setAsideStorePath_ + kRecoveryPendingSuffix;
  int begun = 0;
  if (FileManager::fileExists(pending)) {
    std::optional<std::string> text = readTextFile(pending, 16);
    begun = !text ? kMostRecoveryAttempts : text->empty() ? 1 : std::max(1, std::atoi(text->c_str()));
  }
  recoverySkipped_ = begun >= kMostRecoveryAttempts;
  if (recoverySkipped_) {
    // What crashed or stalled it would again: the kept file stays for whoever can repair it, and
    // the alarms come back from their notifications.
    Log::line("LarkwaveAppDelegate: " + std::to_string(begun) + " recoveries of " + setAsideStorePath_ +
              " did not end; it is not recovered again");
    performOnMainThread(
        [weak] {
          if (auto me = weak.lock())
            me->finishStoreRecovery({});
        },
        false);
    return;
  }
  FileManager::writeDataAtomically(pending, std::to_string(begun + 1));
  detachNewThread(
      [weak, model = managedObjectModel(), kept = setAsideStorePath_] {
        auto rows = std::make_shared<PersistentStoreCoordinator::RecoveredRows>();
        std::string why;
        if (!StoreRecovery::recoverRowsOfStoreFile(kept, model, LarkwaveModel::ownerOfLostRow, rows.get(),
                                                   &why)) {
          Log::line("LarkwaveAppDelegate: the damaged store could not be recovered (" + why +
                    "); copying what its tables still reach");
          if (!StoreRecovery::readableRowsOfStoreFile(kept, model, rows.get(), &why)) {
            Log::line("LarkwaveAppDelegate: nothing could be copied out of the damaged store: " + why);
            rows->clear();
          }
        }
        performOnMainThread(
            [weak, rows] {
              if (auto me = weak.lock())
                me->finishStoreRecovery(*rows);
            },
            false);
      },
      "store recovery");
}

void LarkwaveAppDelegate::finishStoreRecovery(const PersistentStoreCoordinator::RecoveredRows &found) {
  recoveringStore_ = false;
  salvagedRows_.clear();
  // A row whose uid the new store has already (a recovery made again) comes once.
  PersistentStoreCoordinator::RecoveredRows rows;
  size_t total = 0;
  for (const auto &[entity, values] : found) {
    const auto &attrs = entity->attributes();
    size_t key =
        size_t(std::find_if(attrs.begin(), attrs.end(), [](const auto &a) { return a.name == "uid"; }) -
               attrs.begin());
    std::set<std::string> stored;
    if (auto existing =
            CoreDataManager::sharedCoreDataManager()->retrieveWithDatabase_sortedKeyName(entity->name(), ""))
      for (const auto &row : *existing)
        stored.insert(row->valueForKey("uid").stringValue());
    rows.push_back({entity, {}});
    for (const auto &row : values)
      if (key >= row.size() || !stored.count(row[key].stringValue()))
        rows.back().second.push_back(row);
    total += rows.back().second.size();
  }
  std::vector<std::pair<std::string, size_t>> copied;
  std::string why;
  if (total > 0 && coordinator_ && !coordinator_->insertRecoveredRows(rows, &copied, &why))
    Log::line("LarkwaveAppDelegate: the rows read out of the damaged store could not be written: " + why);
  else
    FileManager::removeItem(setAsideStorePath_ + kRecoveryPendingSuffix);
  total = 0;
  for (const auto &[entity, count] : copied) {
    salvagedRows_[entity] = count;
    total += count;
  }
  if (total > 0) {
    std::fprintf(stderr, "larkwave: %zu rows that could still be read were copied into the new store\n",
                 total);
    Log::line("LarkwaveAppDelegate: copied out of the damaged store: " +
              std::to_string(salvagedRows_["Alarm"]) + " alarms, " + std::to_string(salvagedRows_["Snooze"]) +
              " snoozes, " + std::to_string(salvagedRows_["Radio"]) + " favourites, " +
              std::to_string(salvagedRows_["ManualRadio"]) + " manual channels");
  }
  // No notification rings as an alarm the list does not show.
  rebuiltAlarms_ = AlarmRebuild::rebuildAlarmsFromNotifications().size();
  // The watcher looks for the alarms it has now.
  if (total > 0 || rebuiltAlarms_ > 0) {
    auto &app = Application::shared();
    if (app.applicationState() != ApplicationState::Background || DetailSet::isMultitaskingMode())
      AlarmManager::sharedAlarmManager()->startAlarmManager();
  }
  if (mainController_)
    tellAlarmsUnreadable();
}

Ref<PersistentStoreCoordinator> LarkwaveAppDelegate::persistentStoreCoordinator() {
  if (coordinator_)
    return coordinator_;
  std::string path = applicationDocumentsDirectory() + "/" + LarkwaveModel::kStoreFileName;
  // What a recovery that did not end left (a copy as large as the store) goes before any begins.
  StoreRecovery::removeRecoveryLeftovers();
  auto open = [&](std::string &error) {
    auto coordinator = make<PersistentStoreCoordinator>();
    coordinator->initWithManagedObjectModel(managedObjectModel());
    if (coordinator->addSQLiteStoreAtPath(path, &error))
      coordinator_ = coordinator;
    return coordinator;
  };
  std::string error;
  // An empty file (with no journal that still holds its rows) is a store cut short: every row it
  // had is gone, which the user must hear of.
  auto empty = [](const std::string &file) { return FileManager::fileSize(file).value_or(0) == 0; };
  bool damaged = FileManager::fileExists(path) && empty(path) && empty(path + "-wal");
  if (!damaged) {
    auto tried = open(error);
    damaged = !coordinator_ && tried->storeIsDamaged();
  }
  if (damaged && setAsideDamagedStore(path)) {
    open(error);
    if (coordinator_)
      salvageSetAsideStore();
  } else if (coordinator_) {
    // A recovery the last run did not finish (it ended meanwhile) is made again, at most
    // kMostRecoveryAttempts times.
    for (const auto &name : FileManager::contentsOfDirectory(applicationDocumentsDirectory())
                                .value_or(std::vector<std::string>{})) {
      std::string kept = applicationDocumentsDirectory() + "/" + name;
      if (strHasSuffix(name, kRecoveryPendingSuffix) &&
          FileManager::fileExists(kept.substr(0, kept.size() - std::strlen(kRecoveryPendingSuffix)))) {
        setAsideStorePath_ = kept.substr(0, kept.size() - std::strlen(kRecoveryPendingSuffix));
        Log::line("LarkwaveAppDelegate: recovering " + setAsideStorePath_ +
                  " again; the last run ended first");
        salvageSetAsideStore();
        break;
      }
    }
  }
  if (!coordinator_) {
    // A store that cannot be written (a home that cannot be written, a full disk, a folder in its
    // place, a lock another program holds) must not silence the alarms it holds: they are read
    // from a copy, and changes are refused until the file can be written again.
    auto copy = make<PersistentStoreCoordinator>();
    copy->initWithManagedObjectModel(managedObjectModel());
    std::string unread;
    if (copy->addReadOnlyCopyOfSQLiteStoreAtPath(path, &unread)) {
      coordinator_ = copy;
      storeFailure_.clear();
      storeReadOnlyReason_ = error.empty() ? "the store cannot be written" : error;
      // A file that is there and cannot be read (another program may hold it so).
      bool folder = false;
      storeUnreadable_ = !unread.empty() && FileManager::fileExists(path, &folder) && !folder;
      std::fprintf(stderr,
                   storeUnreadable_
                       ? "larkwave: the alarms' store cannot be read (%s); the alarms ring as their "
                         "notifications keep them and changes are not saved until it can\n"
                       : "larkwave: the alarms' store cannot be written (%s); the alarms ring as "
                         "stored and changes are not saved until it can\n",
                   storeReadOnlyReason_.c_str());
      if (storeUnreadable_)
        Log::line("LarkwaveAppDelegate: the store file could not be read either: " + unread);
    }
  }
  if (!coordinator_ && storeFailure_.empty())
    storeFailure_ = "cannot open the alarms' store (can its folder be written, is the disk full?): " + error;
  return coordinator_;
}

bool LarkwaveAppDelegate::retryStoreForWriting() {
  if (!coordinator_ || !coordinator_->isReadOnly())
    return true;
  std::string error;
  if (!coordinator_->reopenForWriting(&error))
    return false;
  storeReadOnlyReason_.clear();
  storeUnreadable_ = false;
  std::fprintf(stderr, "larkwave: the alarms' store can be written again; changes are saved\n");
  Log::line("LarkwaveAppDelegate: the store is written to its file again");
  return true;
}

Ref<ManagedObjectContext> LarkwaveAppDelegate::managedObjectContext() {
  if (context_)
    return context_;
  auto coordinator = persistentStoreCoordinator();
  if (!coordinator)
    return nullptr;
  context_ = make<ManagedObjectContext>();
  context_->initWithPersistentStoreCoordinator(coordinator);
  return context_;
}

void LarkwaveAppDelegate::saveContext() {
  if (!context_ || !context_->hasChanges())
    return;
  if (!CoreDataManager::saveContext(*context_))
    std::fprintf(stderr, "larkwave: the last changes to the alarms could not be saved\n");
}

namespace {
// An alert with an OK button over the main screen.
void showStoreAlert(const std::string &title, const std::string &message) {
  auto alert = make<AlertView>();
  alert->initWithTitle_message_delegate_cancelButtonTitle_otherButtonTitles(title, message, nullptr,
                                                                            LS("ALERTVIEW_BUTTON_OK"), {});
  alert->show();
}
} // namespace

// Once, over the main screen: the alarms of a store that was set aside are not there any more.
void LarkwaveAppDelegate::tellAlarmsUnreadable() {
  if (setAsideStorePath_.empty() || toldAlarmsUnreadable_)
    return;
  if (recoveringStore_)
    return; // told when the recovery ends
  toldAlarmsUnreadable_ = true;
  std::string rebuilt =
      rebuiltAlarms_ > 0 ? " " + strFormat(LS("ALERTVIEW_ALARMS_REBUILT_MESSAGE"), long(rebuiltAlarms_)) : "";
  if (recoverySkipped_) {
    showStoreAlert(LS("ALERTVIEW_ALARMS_RECOVERY_SKIPPED_TITLE"),
                   LS("ALERTVIEW_ALARMS_RECOVERY_SKIPPED_MESSAGE") + rebuilt);
    return;
  }
  if (salvagedRows_.empty() && rebuiltAlarms_ == 0) {
    showStoreAlert(LS("ALERTVIEW_ALARMS_UNREADABLE_TITLE"), LS("ALERTVIEW_ALARMS_UNREADABLE_MESSAGE"));
    return;
  }
  // What came back, as the user counts it.
  std::string counts =
      strFormat(LS("ALERTVIEW_ALARMS_RECOVERED_COUNTS"), long(salvagedRows_["Alarm"] + rebuiltAlarms_),
                long(salvagedRows_["Radio"]), long(salvagedRows_["ManualRadio"]));
  showStoreAlert(LS("ALERTVIEW_ALARMS_RECOVERED_TITLE"),
                 strFormat(LS("ALERTVIEW_ALARMS_RECOVERED_MESSAGE"), counts) + rebuilt);
}

// Once, over the main screen: the settings went back to their defaults.
void LarkwaveAppDelegate::tellSettingsLost() {
  if (!settingsLost_)
    return;
  settingsLost_ = false;
  showStoreAlert(LS("ALERTVIEW_SETTINGS_LOST_TITLE"), LS("ALERTVIEW_SETTINGS_LOST_MESSAGE"));
}

// Once, over the main screen: the alarms ring as stored, but what the user changes now is not
// kept (the store's file is tried again every few seconds from the launch on).
void LarkwaveAppDelegate::tellStoreReadOnly() {
  if (storeReadOnlyReason_.empty() || toldStoreReadOnly_)
    return;
  toldStoreReadOnly_ = true;
  if (storeUnreadable_)
    showStoreAlert(LS("ALERTVIEW_STORE_UNREADABLE_TITLE"), LS("ALERTVIEW_STORE_UNREADABLE_MESSAGE"));
  else
    showStoreAlert(LS("ALERTVIEW_STORE_READ_ONLY_TITLE"), LS("ALERTVIEW_STORE_READ_ONLY_MESSAGE"));
}

void LarkwaveAppDelegate::scheduleStoreRetry() {
  Weak<LarkwaveAppDelegate> weak = self<LarkwaveAppDelegate>();
  RunLoop::main().performAfter(kStoreRetryInterval, self<LarkwaveAppDelegate>(), "retryStoreForWriting",
                               [weak] {
                                 auto me = weak.lock();
                                 if (me && !me->retryStoreForWriting())
                                   me->scheduleStoreRetry();
                               });
}
