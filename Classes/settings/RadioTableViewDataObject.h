// The favourites list: the favourite channels (Radio rows, in the order of the order file)
// above the three rows that open the channel sources (the worldwide catalogue, the directory
// genres, the channels entered by hand). It serves the radio screen (mode 'c': a tap plays), the
// alarm sound screen's radio tab (mode 'a': a tap chooses the channel for the alarm) and the
// sleep timer's (mode 'b'). In reorder mode the favourites are moved and the order saved.
//
// What a favourite plays: a catalogue channel or a channel entered by hand ("RadioCountry") its
// url; a directory station its tune-in playlist with its id (the developer key is added only by
// the radio's request). The play mark goes on the favourite whose address is the one last
// played or chosen.
#pragma once

#include "Classes/settings/RadioCell.h"
#include "Classes/settings/TableViewDataObject.h"

#include <vector>

class ManagedObject;
class ViewController;

class RadioTableViewDataObject : public TableViewDataObject, public RadioCellDelegate {
public:
  static constexpr double kRemoveWindow = 2.0;

  void initFromMainWithTableView(const Ref<TableView> &table);
  void initFromSoundWithTableView_alarmDataDic(const Ref<TableView> &table, const Value &alarmDic);
  void initTimerWithView_dataDic(const Ref<TableView> &table, const Value &timerDic);
  // The address that carries the play mark: the alarm's sound, the sleep timer's station, or
  // the last channel played.
  void makeUpCurrentPlayingID();
  void makeUpData_channelData(const std::vector<Ref<ManagedObject>> &favorites, const Value &channelData);
  // Whether there are no favourites.
  bool checkRadioTableViewData() const { return favorites_.empty(); }
  void makeUpOnNavController(const Ref<NavigationController> &nav) override;
  void createNavRightEditBtn() override;
  void editBarButtonPressed(const Ref<Object> &sender) override;
  void saveToRadioOrderList();
  // The sound screen the list's home buttons return to (modes 'a' and 'b').
  Ref<ViewController> searchTargetPopViewController() const;
  // The update of an old-style catalogue id, in the background.
  void updateFavoriteDatabase(const Ref<ManagedObject> &radio);

  // ---- the cells' star ----
  void radioCellFavoriteButtonEvent(const IndexPath &indexPath) override;
  void doAskAboutRemoveFavoriteList() override;
  bool canAskAboutRemoveFavoriteList() override { return canAskAboutRemoveCell_; }
  void changeStateAskAboutRemoveFavoriteList();
  bool respondsToSelector(const std::string &selector) const override;

  // ---- the table ----
  long numberOfSectionsInTableView(const Ref<TableView> &table) override;
  long tableView_numberOfRowsInSection(const Ref<TableView> &table, long section) override;
  Ref<TableViewCell> tableView_cellForRowAtIndexPath(const Ref<TableView> &table,
                                                     const IndexPath &ip) override;
  double tableView_heightForRowAtIndexPath(const Ref<TableView> &, const IndexPath &) override { return 44; }
  double tableView_heightForHeaderInSection(const Ref<TableView> &table, long section) override;
  double tableView_heightForFooterInSection(const Ref<TableView> &, long) override { return 20; }
  Ref<View> tableView_viewForHeaderInSection(const Ref<TableView> &table, long section) override;
  Ref<View> tableView_viewForFooterInSection(const Ref<TableView> &table, long section) override;
  bool tableView_canEditRowAtIndexPath(const Ref<TableView> &, const IndexPath &) override { return true; }
  bool tableView_canMoveRowAtIndexPath(const Ref<TableView> &, const IndexPath &) override { return true; }
  TableViewCellEditingStyle tableView_editingStyleForRowAtIndexPath(const Ref<TableView> &,
                                                                    const IndexPath &) override {
    return TableViewCellEditingStyle::None;
  }
  bool tableView_shouldIndentWhileEditingRowAtIndexPath(const Ref<TableView> &, const IndexPath &) override {
    return false;
  }
  void tableView_moveRowAtIndexPath_toIndexPath(const Ref<TableView> &table, const IndexPath &from,
                                                const IndexPath &to) override;
  void tableView_didSelectRowAtIndexPath(const Ref<TableView> &table, const IndexPath &ip) override;

  // A favourite's stream address, its check address (whose ending picks the playlist reader)
  // and the address its play mark is decided by.
  static std::string streamAddressOfFavorite(const Ref<ManagedObject> &radio);
  static std::string checkAddressOfFavorite(const Ref<ManagedObject> &radio);
  static std::string playMarkAddressOfFavorite(const Ref<ManagedObject> &radio);

  const std::vector<Ref<ManagedObject>> &favorites() const { return favorites_; }
  // The favourites being reordered (the same list), or none outside reorder mode.
  const std::vector<Ref<ManagedObject>> *editDataArray() const {
    return isReordering_ ? &favorites_ : nullptr;
  }
  const std::string &currentPlayingID() const { return currentPlayingID_; }
  const IndexPath &playedIndexPath() const { return playedIndexPath_; }
  const Value &dataDic() const { return dataDic_; }

private:
  void attach(const Ref<TableView> &table, char mode, const Value &dictionary);
  void playFavorite(const Ref<ManagedObject> &radio);
  void openSource(long row);
  void moveMarkTo(const Ref<TableView> &table, const IndexPath &ip);
  bool isFavoriteSection(long section) const { return isReordering_ || section == 0; }
  Ref<View> overlayViewOfList() const;

  std::vector<Ref<ManagedObject>> favorites_;
  Value sources_ = Value::array();
  std::string currentPlayingID_;
  IndexPath playedIndexPath_ = IndexPath::none();
  Value dataDic_;
  bool isReordering_ = false;
  bool canAskAboutRemoveCell_ = false;
  bool isMovedCompleted_ = false;
};
