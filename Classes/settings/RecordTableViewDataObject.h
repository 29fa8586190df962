// The recordings tab: the recorder row above the user's recordings (one list shared by every
// alarm and the sleep timer). A tap on a recording chooses it ("recordMode" and its key in the
// dictionary; a running sleep timer switches to it at once) and plays it; the edit mode
// reorders and deletes recordings (a deleted recording's file goes at once) or deletes them all.
#pragma once

#include "Classes/settings/EditableSoundListDataObject.h"

class RecordTableViewDataObject : public EditableSoundListDataObject {
public:
  void initAlarmWithView_withDataDic(const Ref<TableView> &table, const Value &dictionary);
  void initTimerWithView_withDataDic(const Ref<TableView> &table, const Value &dictionary);
  // Whether there are no recordings.
  bool checkRecordTableData() const { return hasNoItems(); }
  // The marked key into the dictionary ("recordMode"); mode 'b' first hands it to a running
  // sleep timer, which plays it at once.
  void recordModeSelect();
  void saveToRecordFile();

  Ref<TableViewCell> tableView_cellForRowAtIndexPath(const Ref<TableView> &table,
                                                     const IndexPath &ip) override;
  void tableView_didSelectRowAtIndexPath(const Ref<TableView> &table, const IndexPath &ip) override;

  const std::string &strCheckedKey() const { return strCheckedKey_; }
  const IndexPath &lastIndexPath() const { return lastIndexPath_; }
  // The recording key of an entry (its only key).
  static std::string entryKey(const Value &entry);

protected:
  void makeUpData() override;
  void saveEditedItems() override { saveToRecordFile(); }
  void removeAllItem() override;
  void didDeleteEditedItem(const Value &entry) override;
  void deleteEachCellWhenSlidingCellWithData(const Value &entries, const Value &deleted) override;
  bool leavesEditModeWhenEmptied() const override { return true; }

private:
  void load(const Ref<TableView> &table, const Value &dictionary, char mode);
  void forgetDeletedRecording(const std::string &key);
  Value dataDic_;
  std::string strCheckedKey_;
  IndexPath lastIndexPath_ = IndexPath::none();
};
