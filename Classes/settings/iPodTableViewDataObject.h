// The music-library tab: each alarm, and the sleep timer, has its own list of songs in the file
// "ipodlistData_" + its uid. A list that holds songs is the choice: as soon as the tab shows a
// non-empty list the sound becomes that list ("mp3Mode"). Rows: add songs (the media picker),
// the shuffle switch, then the songs; the edit mode reorders and deletes songs (the file changes
// when it ends) or empties the list.
#pragma once

#include "Classes/settings/AlarmSetSuffleCell.h"
#include "Classes/settings/EditableSoundListDataObject.h"
#include "Platform/media/MediaPickerController.h"

class iPodTableViewDataObject : public EditableSoundListDataObject,
                                public MediaPickerControllerDelegate,
                                public AlarmSetSuffleCellDelegate {
public:
  // How often the Edit button check looks again while the picker is still on screen.
  static constexpr double kPickerGoneCheckInterval = 0.2;

  void initAlarmWithView_withDataDic(const Ref<TableView> &table, const Value &dictionary);
  void initTimerWithView_withDataDic(const Ref<TableView> &table, const Value &dictionary);
  void checkAndMakeUpData();
  void makeUpCellData();
  // The list name into the dictionary with "mp3Mode"; mode 'b' first hands it to a running
  // sleep timer.
  void ipodMusicModeSelect();
  // Whether the list has no songs.
  bool checkiPodTableData() const { return hasNoItems(); }
  // Waits while the media picker is on screen.
  void checkNavRightEditButton() override;
  // Picked songs join the list: each song once, new ones before the saved ones, saved ones kept
  // in their order.
  void updateQueueWithMediaCollection(const Ref<MediaItemCollection> &collection);
  void saveToSongListAsFile();

  void mediaPicker_didPickMediaItems(const Ref<MediaPickerController> &picker,
                                     const Ref<MediaItemCollection> &collection) override;
  void mediaPickerDidCancel(const Ref<MediaPickerController> &picker) override;
  void alarmSetShuffleCellButtonEvent(const Ref<Button> &button) override;

  Ref<TableViewCell> tableView_cellForRowAtIndexPath(const Ref<TableView> &table,
                                                     const IndexPath &ip) override;
  void tableView_didSelectRowAtIndexPath(const Ref<TableView> &table, const IndexPath &ip) override;

  const std::string &strFileName() const { return strFileName_; }

protected:
  void makeUpData() override;
  void saveEditedItems() override { saveToSongListAsFile(); }
  void removeAllItem() override;
  void deleteEachCellWhenSlidingCellWithData(const Value &songs, const Value &deleted) override;

private:
  void load(const Ref<TableView> &table, const Value &dictionary, char mode);
  // "ipodlistData_" + the alarm's or the timer's uid.
  std::string listFileName() const;
  // The title of an archived song ("" for a song that left the library).
  static std::string songTitle(const Value &archived);
  // The picker goes: the status bar back and the picker dismissed.
  void closePicker(const Ref<MediaPickerController> &picker);
  Value dataDic_;
  std::string strFileName_;
  Ref<MediaItemCollection> userMediaItemCollection_;
  // The target of the delayed Edit button check, which must not keep the object alive.
  Ref<Object> token_ = make<Object>();
};
