/*
 * Drives the table of recordings from which an alarm or the sleep timer takes its sound. The two
 * init methods meet in load, which stores the mode and the dictionary, builds the list and reads
 * the chosen key. Outside edit mode rows come from the section data, and a tap stores its key in
 * strCheckedKey_, which recordModeSelect copies into the dictionary. In edit mode rows come from
 * editDataArray_, which saveToRecordFile writes out and then drops. Deletions pass through
 * forgetDeletedRecording, so the dictionary does not go on naming a recording that is gone.
 */
#include "Classes/settings/RecordTableViewDataObject.h"

#include "Classes/alarm/DataManager.h"
#include "Classes/alarm/TimerManager.h"
#include "Classes/core/Base_FileManager.h"
#include "Classes/settings/AlarmSetPlayCell.h"
#include "Classes/settings/AlarmSetRecordViewController.h"
#include "Classes/settings/SettingsAppearance.h"
#include "Platform/base/StringUtil.h"
#include "Platform/ui/NavigationController.h"

std::string RecordTableViewDataObject::entryKey(const Value &entry) {
  auto keys = entry.keys();
  // An entry without keys gives an empty string, which forgetDeletedRecording ignores.
  return keys.empty() ? std::string() : keys.front();
}

void RecordTableViewDataObject::initAlarmWithView_withDataDic(const Ref<TableView> &table,
                                                              const Value &dictionary) {
  load(table, dictionary, kAlarmMode);
}

void RecordTableViewDataObject::initTimerWithView_withDataDic(const Ref<TableView> &table,
                                                              const Value &dictionary) {
  load(table, dictionary, kTimerMode);
}

void RecordTableViewDataObject::load(const Ref<TableView> &table, const Value &dictionary, char mode) {
  // The mode decides later which pair of dictionary keys is read and written: alarmSoundName and
  // alarmSoundMode, or timerSoundName and timerSoundMode.
  currentViewMode_ = mode;
  dataDic_ = dictionary;
  makeUpData();
  // This may be a name that belongs to no recording, such as the "A_13" written by
  // forgetDeletedRecording. No row's key equals it then, and the list shows no check mark.
  strCheckedKey_ = dictionary.get(mode == kAlarmMode ? "alarmSoundName" : "timerSoundName").stringValue();
  // Must be reset before reloadData, because the cell method picks its data source and cell
  // identifier by this flag.
  isEditMode_ = false;
  attachToTable(table, mode);
  table->setEditing(false);
  table->reloadData();
}

void RecordTableViewDataObject::makeUpData() { dataArray_ = DataManager::createRecordSoundList(); }

void RecordTableViewDataObject::recordModeSelect() {
  if (currentViewMode_ == kAlarmMode) {
    dataDic_.set("alarmSoundName", strCheckedKey_);
    dataDic_.set("alarmSoundMode", "recordMode");
    return;
  }
  auto timer = TimerManager::sharedTimerManager();
  if (timer->isTimerManagerState()) {
    // The running timer gets the new name before playManager is called, so that it plays the new
    // choice. The dictionary is updated below whether or not the timer runs.
    timer->makeUpPlayManager_soundName("recordMode", strCheckedKey_);
    timer->playManager();
  }
  dataDic_.set("timerSoundName", strCheckedKey_);
  dataDic_.set("timerSoundMode", "recordMode");
}

void RecordTableViewDataObject::saveToRecordFile() {
  // Without an edited array nothing is written, so a save outside editing leaves the stored list
  // alone. Dropping the array afterwards makes a second call harmless.
  if (editDataArray_.isArray())
    Base_FileManager::writeNSArrayFileInLibCacheFolder_withFileName_withData("recordList", "recordListData",
                                                                             editDataArray_);
  editDataArray_ = Value();
}

// A deleted recording that was the chosen sound is chosen no more: the dictionary falls back to
// the built-in sound (as leaving with no recording does), and no row stays marked for it.
void RecordTableViewDataObject::forgetDeletedRecording(const std::string &key) {
  // Deleting a recording that is not the chosen one changes nothing. The test for an empty key
  // matters once the choice has been cleared, since two empty strings would otherwise count as a
  // match.
  if (key.empty() || key != strCheckedKey_)
    return;
  // removeAllItem passes strCheckedKey_ itself by reference, so key may be empty from here on and
  // must not be read again.
  strCheckedKey_.clear();
  lastIndexPath_ = IndexPath::none();
  bool alarm = currentViewMode_ == kAlarmMode;
  dataDic_.set(alarm ? "alarmSoundName" : "timerSoundName", "A_13");
  dataDic_.set(alarm ? "alarmSoundMode" : "timerSoundMode", "basicMode");
}

void RecordTableViewDataObject::didDeleteEditedItem(const Value &entry) {
  DataManager::removeCellItemOnRecordListFile(entryKey(entry));
  // Only the choice is put right here; the remaining entries stay in editDataArray_ until
  // saveToRecordFile writes them.
  forgetDeletedRecording(entryKey(entry));
}

void RecordTableViewDataObject::deleteEachCellWhenSlidingCellWithData(const Value &entries,
                                                                      const Value &deleted) {
  // The swiped recording's sound file goes with its entry.
  DataManager::removeCellItemOnRecordListFile(entryKey(deleted));
  forgetDeletedRecording(entryKey(deleted));
  // The shortened list is stored before makeUpData builds the rows again, so that the rebuilt list
  // can leave out the deleted entry. The edit button is checked last, against the new list.
  Base_FileManager::writeNSArrayFileInLibCacheFolder_withFileName_withData("recordList", "recordListData",
                                                                           entries);
  makeUpData();
  if (auto table = dataTableView())
    table->reloadData();
  checkNavRightEditButton();
}

void RecordTableViewDataObject::removeAllItem() {
  DataManager::removeAllRecordList();
  forgetDeletedRecording(strCheckedKey_);
  // With the array gone, a later saveToRecordFile has nothing to write and cannot bring the
  // deleted entries back.
  editDataArray_ = Value();
  editBarButton_ = nullptr;
  makeUpData();
  recordEditModeOff();
}

Ref<TableViewCell> RecordTableViewDataObject::tableView_cellForRowAtIndexPath(const Ref<TableView> &table,
                                                                              const IndexPath &ip) {
  // The recorder row exists only outside edit mode; while editing, every row is a recording.
  if (!isEditMode_ && ip.section == 0) {
    auto cell = std::dynamic_pointer_cast<TextBaseCell>(
        table->dequeueReusableCellWithIdentifier("RecordCellIdentifier"));
    if (!cell) {
      cell = make<TextBaseCell>();
      cell->initAlarmiPodWithStyle_reuseIdentifier(TableViewCellStyle::Default, "RecordCellIdentifier");
    }
    // Rows count from 0 and the keys from 1 with two digits, so row 0 reads "R_01".
    cell->makeUpBaseTextLabel(sectionData(0).get(strFormat("R_%02d", ip.row + 1)).stringValue());
    return cell;
  }
  // Separate identifiers keep cells made for editing from being reused in the normal list, and the
  // other way round.
  const char *identifier = isEditMode_ ? "RecordListEditCellIdentifier" : "RecordListCellIdentifier";
  auto cell =
      std::dynamic_pointer_cast<AlarmSetPlayCell>(table->dequeueReusableCellWithIdentifier(identifier));
  if (!cell) {
    cell = make<AlarmSetPlayCell>();
    cell->initWithStyle_reuseIdentifier(TableViewCellStyle::Default, identifier);
  }
  Value entry = (isEditMode_ ? editDataArray_ : sectionData(kItemSection)).at(size_t(ip.row));
  std::string key = entryKey(entry);
  cell->setStrKey(key);
  // Both branches set the mark, because a reused cell may still carry the one from its previous
  // row.
  if (!isEditMode_ && key == strCheckedKey_) {
    cell->doCheckMarkOn();
    lastIndexPath_ = ip;
  } else {
    cell->doRemoveCheckMark();
  }
  // The value under the entry's key is a list whose first element is the text shown.
  cell->makeUpBaseTextLabel_isEditOn(entry.get(key).at(0).stringValue(), isEditMode_);
  return cell;
}

void RecordTableViewDataObject::tableView_didSelectRowAtIndexPath(const Ref<TableView> &table,
                                                                  const IndexPath &ip) {
  SettingsAppearance::click();
  table->deselectRowAtIndexPath_animated(ip, true);
  if (isEditMode_)
    return;
  if (ip.section == 0) {
    if (ip.row != 0)
      return;
    auto recorder = make<AlarmSetRecordViewController>();
    recorder->initWithDictionary_withMode(dataDic_, currentViewMode_);
    if (auto nav = onNavController())
      nav->pushViewController_animated(recorder, true);
    return;
  }
  // The cell can be null when the row is not on screen. The choice is then still stored, and only
  // the mark and the preview are skipped.
  auto cell = std::dynamic_pointer_cast<AlarmSetPlayCell>(table->cellForRowAtIndexPath(ip));
  // Chosen by its key, not by its row: rows move up when a recording above is deleted.
  std::string key = entryKey(sectionData(kItemSection).at(size_t(ip.row)));
  // Tapping the recording already chosen skips the storing and marking but still reaches the
  // preview at the end.
  if (key != strCheckedKey_) {
    strCheckedKey_ = key;
    recordModeSelect();
    // Clearing the visible cells is enough: the others get their mark set afresh when they are
    // next drawn.
    for (const auto &shown : table->visibleCells())
      if (auto other = std::dynamic_pointer_cast<AlarmSetPlayCell>(shown); other && other != cell)
        other->doRemoveCheckMark();
    if (cell)
      cell->doCheckMarkOn();
    lastIndexPath_ = ip;
  }
  if (cell && previewsChoice())
    cell->doRecordPlaySound();
}
