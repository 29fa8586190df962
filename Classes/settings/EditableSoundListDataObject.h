// What the music-library and recording tabs share: a first section of fixed rows (add songs,
// shuffle; the recorder) above a section of items (songs; recordings) that exists only when
// there are items, an Edit button while there are items, and an edit mode that shows the items
// alone with reorder and delete controls, the delete-all bar under the table, and writes the
// new order when it ends.
//
// Only item rows can be deleted: the fixed rows offer no swipe-to-delete, so a swipe across
// them can never remove an item.
#pragma once

#include "Classes/settings/TableViewDataObject.h"
#include "Platform/ui/AlertView.h"

class RemoveBtmToolBar;

class EditableSoundListDataObject : public TableViewDataObject, public AlertViewDelegate {
public:
  static constexpr long kItemSection = 1;

  // Keeps the bar and gives it the delete-all button.
  void makeUpBottomToolBar(const Ref<RemoveBtmToolBar> &bar);
  // The base operation, then checkNavRightEditButton.
  void makeUpOnNavController(const Ref<NavigationController> &nav) override;
  // An Edit button while there are items, none otherwise.
  virtual void checkNavRightEditButton();
  // The click, then edit mode off when the table edits, else on.
  void editBarButtonPressed(const Ref<Object> &sender) override;
  void recordEditModeOn();
  void recordEditModeOff();
  // The click and the delete-all question; its second button empties the list.
  void allRemoveBtnPressed(const Ref<Object> &sender);
  void alertView_willDismissWithButtonIndex(const Ref<AlertView> &alert, long index) override;
  // Whether there are no items (fewer than two sections).
  bool hasNoItems() const { return dataArray_.count() < 2; }

  long numberOfSectionsInTableView(const Ref<TableView> &t) override;
  long tableView_numberOfRowsInSection(const Ref<TableView> &t, long section) override;
  Ref<View> tableView_viewForHeaderInSection(const Ref<TableView> &, long section) override;
  double tableView_heightForHeaderInSection(const Ref<TableView> &, long) override { return 0; }
  double tableView_heightForFooterInSection(const Ref<TableView> &, long) override { return 0; }
  double tableView_heightForRowAtIndexPath(const Ref<TableView> &, const IndexPath &) override { return 44; }
  bool tableView_canEditRowAtIndexPath(const Ref<TableView> &, const IndexPath &ip) override;
  // Items move while the list edits.
  bool tableView_canMoveRowAtIndexPath(const Ref<TableView> &, const IndexPath &) override {
    return isEditMode_;
  }
  void tableView_commitEditingStyle_forRowAtIndexPath(const Ref<TableView> &table,
                                                      TableViewCellEditingStyle style,
                                                      const IndexPath &ip) override;
  void tableView_moveRowAtIndexPath_toIndexPath(const Ref<TableView> &, const IndexPath &from,
                                                const IndexPath &to) override;
  bool respondsToSelector(const std::string &selector) const override;

  bool isEditMode() const { return isEditMode_; }
  const Value &editDataArray() const { return editDataArray_; }

protected:
  // The section list again from the files.
  virtual void makeUpData() = 0;
  // Writes editDataArray as the list and clears it (the end of edit mode).
  virtual void saveEditedItems() = 0;
  // Empties the list (the delete-all button's second alert button).
  virtual void removeAllItem() = 0;
  // An item row deleted in edit mode, already gone from editDataArray; the table row is
  // deleted afterwards. Subclasses delete files at once.
  virtual void didDeleteEditedItem(const Value &) {}
  // A swipe-to-delete outside edit mode: the list without that item.
  virtual void deleteEachCellWhenSlidingCellWithData(const Value &items, const Value &deleted) = 0;
  // Edit mode ends by itself when its last item is deleted.
  virtual bool leavesEditModeWhenEmptied() const { return false; }
  // The items of the list (its second section), or nil.
  Value items() const { return hasNoItems() ? Value() : sectionData(kItemSection); }

  Weak<RemoveBtmToolBar> bottomBar_;
  Value editDataArray_;
  bool isEditMode_ = false;

private:
  // The table's frame and edit state, the Edit button's title and the bar, with the push
  // transition from the top (on) or the bottom (off).
  void switchEditLook(bool on);
};
