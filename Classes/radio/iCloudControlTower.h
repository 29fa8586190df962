// The cloud backup of the favourite channels (Radio rows and their order) and the channels
// entered by hand (ManualRadio rows), so that the programs of one account share them.
//
// Two documents in the container's "Documents" folder, each the keyed archive of a dictionary:
// the favourites ("icloudFavoList" rows, "icloudFavoOrder" uids, "icloudUpdateDate") and the
// manual channels ("icloudManualList" rows, "icloudUpdateDate"). A local change writes its
// document; a document another program changed is merged into the store 2.0 s after its last
// change; the iCloud settings screen pulls both in on request. Before anything replaces a list
// its local backup (Library/Caches/backupRestore) is written, a list is only ever replaced from
// a non-empty source, and each merge or restore is one store transaction, so a failure leaves
// the list as it was.
//
// Main thread. There is no tower below the fifth system version (every call on nothing does
// nothing there).
#pragma once

#include "Platform/base/Object.h"
#include "Platform/base/Value.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

class iCloudNSDataDocument;
class MetadataQuery;
struct Notification;

// Told after a merge replaced the favourites, so that the favourites list reloads.
class iCloudControlTowerDelegate {
public:
  virtual ~iCloudControlTowerDelegate() = default;
  virtual void didFinishRefreshiCloudData() = 0;
};

class iCloudControlTower : public Object {
public:
  static constexpr const char *kFavoriteDocumentName = "E15B1E360E064660A900C73E78B3A98D_favorite.dox";
  static constexpr const char *kManualDocumentName = "C15C633B7A614365854D737EBCAA9C7D_manual.dox";
  static constexpr const char *kBackupFolder = "backupRestore";
  static constexpr const char *kFavoriteBackupFile = "localBackUpFavoriteChannelFile";
  static constexpr const char *kManualBackupFile = "localBackUpManualChannelFile";
  // Quiet time after a document's last change before it is merged.
  static constexpr double kMergeDelay = 2.0;
  // Two dates closer than this name the same save: the settings file keeps a moment only to a
  // few microseconds, the document keeps it whole.
  static constexpr double kDatePrecision = 1e-3;
  // The save of the merged lists after a refresh.
  static constexpr double kRefreshSaveDelay = 1.0;

  ~iCloudControlTower() override;
  // The one instance; nothing below the fifth system version.
  static Ref<iCloudControlTower> defaultiCloudControlTower();
  // Start-up: observes the documents and the return to the foreground, then looks for the
  // container.
  void initiailzeiCloudControlTower();

  // ---- what the lists and the iCloud settings screen call ------------------------------------
  // Writes the favourites document (with "iCloudState" and "iCloudFavoriteState" on).
  void syncRadioFavoriteChannelToiCloud();
  // Writes the manual channels document (with "iCloudState" and "iCloudManualChannelState" on).
  void syncRadioManualChannelToiCloud();
  // Brings the lists that take part into step with the open documents, or, with none open,
  // writes the local lists up.
  void refreshFromiCloudData();
  // The favourites switch went off: the local favourites backup replaces the favourites (when
  // the backup holds any; otherwise they stay as they are).
  void accessRestoreLocalFavoriteList();
  // The same for the manual channels.
  void accessRestoreLocalManualList();
  bool isAvailableiCloud() const { return isAvailableiCloud_; }
  // What the iCloud screen says of documents that were not read for their size ("" when none
  // was refused); each refusal is logged once.
  std::string refusedDocumentsMessage() const;
  void setICloudDelegate(const Weak<iCloudControlTowerDelegate> &delegate) { iCloudDelegate_ = delegate; }
  Ref<iCloudControlTowerDelegate> iCloudDelegate() const { return iCloudDelegate_.lock(); }

  // ---- the steps -----------------------------------------------------------------------------------
  // Looks up the container on this thread and hands the result to the main thread.
  void reloadisAvailableState();
  void updateWithUbiquityContainer(const std::optional<std::string> &containerPath);
  // Finds a document by name and opens what is found (entered in favoDocData).
  void loadDocumentWithName(const std::string &name);
  void dataReloaded(const Notification &notification);
  // A document changed: its merge is scheduled kMergeDelay later (replacing one pending).
  void documentStateChanged();
  // YES when either date is missing or they name different moments (kDatePrecision apart).
  static bool checkUpdateStateWithLocalDate_icloudDate(const Value &localDate, const Value &icloudDate);
  // Reads the document on a thread of its own and hands its rows to the main thread, which
  // replaces the favourites with them (when its date is not the one last written or merged).
  void favoriteDocumentStateChagned(const Ref<iCloudNSDataDocument> &document);
  void manualChannelDocumetStateChanged(const Ref<iCloudNSDataDocument> &document);
  void refreshToFavoriteChannelWithDoc(const Ref<iCloudNSDataDocument> &document);
  void refreshToManualChannelWithDoc(const Ref<iCloudNSDataDocument> &document);
  void icloudManualListWriteToDatabaseWithListData(const Value &list);
  void saveToiCloudWithData_withFileName(const Data &data, const std::string &fileName);
  // Write the list's backup when the rule allows (it holds rows, or no refresh found documents);
  // NO only when a write was due and failed.
  bool backUpFavoriteChannelDatabase();
  bool backUpManualChannelDatabase();
  // Add the backup's rows that the list lacks (one transaction).
  void restoreFavoriteChannelDatabase();
  void restoreManualChannelDatabase();

  const std::map<std::string, Ref<iCloudNSDataDocument>> &favoDocData() const { return favoDocData_; }
  bool isNotingData() const { return isNotingData_; }
  double savedFavoriteDate() const { return savedFavoriteDate_; }
  double savedManualDate() const { return savedManualDate_; }

  // Forgets the documents, the observers, pending merges and the delegate (tests).
  void resetForTesting();

private:
  // Writes one list's document stamped with now, and the local date its own change notice is
  // then recognised by.
  void uploadList(Value contents, const std::string &fileName, const std::string &dateKey, double &savedDate);
  void tellDelegate();
  void mergeDocumentNamed(const std::string &name);
  void backUpThenApplyFavoriteMerge(uint64_t generation, const std::shared_ptr<Value> &rows,
                                    const Value &documentDate);
  // The main thread's part of a favourites merge, once the backup is written: the document's
  // rows, in its order, replace the favourites in one transaction, each under a new uid.
  void applyFavoriteMerge(const Value &rows, const Value &documentDate);

  std::map<std::string, Ref<MetadataQuery>> query_;
  std::map<std::string, Ref<iCloudNSDataDocument>> favoDocData_;
  // Documents whose first save (which makes their file) is still running.
  std::map<std::string, Ref<iCloudNSDataDocument>> creating_;
  Weak<iCloudControlTowerDelegate> iCloudDelegate_;
  bool isAvailableiCloud_ = false;
  std::string containerPath_;
  std::map<std::string, std::string> refused_; // document name -> why it was not read
  double savedFavoriteDate_ = 0, savedManualDate_ = 0;
  bool isNotingData_ = false;
  uint64_t favoriteMergeGeneration_ = 0; // main thread only
};
