/*
 * Switches a sound list between its normal sections and an edit mode that works on the items
 * alone. Entering edit mode loads editDataArray_ from the item section, and the table callbacks
 * then read and change that array until leaving saves it and rebuilds the sections. isEditMode_
 * selects which of the two lists the callbacks use, so it must change together with the table's
 * own edit state. Subclasses supply the storage: how sections are built, how the edited list is
 * saved and what deleting an item means.
 */
#include "Classes/settings/EditableSoundListDataObject.h"

#include "Classes/settings/RemoveBtmToolBar.h"
#include "Classes/settings/SettingsAppearance.h"
#include "Platform/base/Localization.h"
#include "Platform/ui/Animation.h"
#include "Platform/ui/Layer.h"

#include <algorithm>

namespace {
constexpr long kRemoveAllAlertTag = 0;

// The subtype gives the direction of the push. The table and the bar get the same one, with the
// same 0.3 seconds, so that they move as one.
Ref<Transition> pushTransition(const std::string &subtype) {
  auto t = Transition::animation();
  t->type = "push";
  t->subtype = subtype;
  t->duration = 0.3;
  t->timingFunction = TimingFunction::easeOut();
  return t;
}
} // namespace

void EditableSoundListDataObject::makeUpBottomToolBar(const Ref<RemoveBtmToolBar> &bar) {
  // The bar is held weakly, so something else must keep it alive; once it is gone, edit mode works
  // on without it.
  bottomBar_ = bar;
  Weak<EditableSoundListDataObject> weak = self<EditableSoundListDataObject>();
  bar->makeUpRemoveBtn_allRemove(self<EditableSoundListDataObject>(),
                                 "allRemoveBtnPressed:", [weak](const Ref<Object> &sender) {
                                   if (auto me = weak.lock())
                                     me->allRemoveBtnPressed(sender);
                                 });
}

void EditableSoundListDataObject::makeUpOnNavController(const Ref<NavigationController> &nav) {
  TableViewDataObject::makeUpOnNavController(nav);
  checkNavRightEditButton();
}

void EditableSoundListDataObject::checkNavRightEditButton() {
  if (hasNoItems())
    removeNavRightEditBtn();
  else
    createNavRightEditBtn();
}

void EditableSoundListDataObject::editBarButtonPressed(const Ref<Object> &sender) {
  TableViewDataObject::editBarButtonPressed(sender);
  // The table's own edit state picks the branch, so one button both starts and ends edit mode.
  auto table = dataTableView();
  if (table && table->isEditing())
    recordEditModeOff();
  else
    recordEditModeOn();
}

void EditableSoundListDataObject::switchEditLook(bool on) {
  auto table = dataTableView();
  if (!table)
    return;
  table->layer()->addAnimation(pushTransition(on ? "fromTop" : "fromBottom"), "transition");
  // Edit mode takes 416 - 372 = 44 points off the table, which leaves room for the bar at the
  // bottom.
  table->setFrame(Rect{0, 0, 320, on ? 372.0 : 416.0});
  table->setEditing_animated(on, true);
  setEditButtonTitle(LS(on ? "ALARMSET_TABLEVIEW_EDIT_DONE" : "ADDALARMSOUND_NAVIBAR_RIGHTBUTTON_EDIT"));
  if (auto bar = bottomBar_.lock()) {
    bar->layer()->addAnimation(pushTransition(on ? "fromTop" : "fromBottom"), "transition");
    bar->setHidden(!on);
  }
}

void EditableSoundListDataObject::recordEditModeOn() {
  editDataArray_ = items();
  // A list without items yields nil, and an empty array takes its place so that counting and
  // removing have an array to work on.
  if (editDataArray_.isNil())
    editDataArray_ = Value::array();
  // The array is filled before the flag is set, since from here on the row count comes from it.
  // The reload at the end is needed because the sections shrink to one.
  isEditMode_ = true;
  switchEditLook(true);
  if (auto table = dataTableView())
    table->reloadData();
}

void EditableSoundListDataObject::recordEditModeOff() {
  auto table = dataTableView();
  // Leaving when the table is not editing would save a working list that was never filled, so such
  // a call does nothing.
  if (!table || !table->isEditing())
    return;
  isEditMode_ = false;
  switchEditLook(false);
  // Saving must come before makeUpData, which reads the stored list again; the other way round,
  // the table would show the old order and the deleted items.
  saveEditedItems();
  makeUpData();
  table->reloadData();
  // The edit may have removed the last item, and then the Edit button has to go.
  checkNavRightEditButton();
}

void EditableSoundListDataObject::allRemoveBtnPressed(const Ref<Object> &) {
  SettingsAppearance::click();
  auto alert = make<AlertView>();
  alert->initWithTitle_message_delegate_cancelButtonTitle_otherButtonTitles(
      "", LS("REMOVE_ALL_ITEM"), self<EditableSoundListDataObject>(), LS("REMOVE_ALL_ITEM_CANCLE"),
      {LS("REMOVE_ALL_ITEM_CONFIRM")});
  alert->setTag(kRemoveAllAlertTag);
  alert->show();
}

void EditableSoundListDataObject::alertView_willDismissWithButtonIndex(const Ref<AlertView> &, long index) {
  // The cancel button has index 0 and the confirming one index 1, so every other way of dismissing
  // keeps the items.
  if (index == 1)
    removeAllItem();
}

long EditableSoundListDataObject::numberOfSectionsInTableView(const Ref<TableView> &t) {
  // In edit mode the items are section 0, otherwise section 1. The third song is therefore row 2
  // of section 0 while editing and row 2 of section 1 when not.
  return isEditMode_ ? 1 : TableViewDataObject::numberOfSectionsInTableView(t);
}

long EditableSoundListDataObject::tableView_numberOfRowsInSection(const Ref<TableView> &t, long section) {
  return isEditMode_ ? long(editDataArray_.count())
                     : TableViewDataObject::tableView_numberOfRowsInSection(t, section);
}

Ref<View> EditableSoundListDataObject::tableView_viewForHeaderInSection(const Ref<TableView> &,
                                                                        long section) {
  if (isEditMode_)
    return nullptr;
  return createTableViewHeaderWithTitle(dataArray_.at(size_t(section)).get("title").stringValue());
}

bool EditableSoundListDataObject::tableView_canEditRowAtIndexPath(const Ref<TableView> &,
                                                                  const IndexPath &ip) {
  return isEditMode_ || ip.section == kItemSection;
}

void EditableSoundListDataObject::tableView_commitEditingStyle_forRowAtIndexPath(
    const Ref<TableView> &table, TableViewCellEditingStyle style, const IndexPath &ip) {
  if (style != TableViewCellEditingStyle::Delete)
    return;
  if (isEditMode_) {
    if (ip.row < 0 || size_t(ip.row) >= editDataArray_.count())
      return;
    Value item = editDataArray_.at(size_t(ip.row));
    // The item leaves the array before the table row is deleted, because the table compares its
    // row count with the data source after a deletion and the two must agree.
    editDataArray_.removeAt(size_t(ip.row));
    didDeleteEditedItem(item);
    table->deleteRowsAtIndexPaths_withRowAnimation({ip}, TableViewRowAnimation::Fade);
    // This runs after the row deletion, as leaving edit mode reloads the table from rebuilt
    // sections.
    if (editDataArray_.count() == 0 && leavesEditModeWhenEmptied())
      recordEditModeOff();
    return;
  }
  // A swipe outside edit mode: only an item row can get here.
  Value list = items();
  if (ip.section != kItemSection || list.isNil() || ip.row < 0 || size_t(ip.row) >= list.count())
    return;
  // The removal is done on a copy, and the subclass gets both the shortened list and the removed
  // item to store and clean up.
  Value kept = list.copy();
  Value deleted = kept.at(size_t(ip.row));
  kept.removeAt(size_t(ip.row));
  deleteEachCellWhenSlidingCellWithData(kept, deleted);
}

void EditableSoundListDataObject::tableView_moveRowAtIndexPath_toIndexPath(const Ref<TableView> &,
                                                                           const IndexPath &from,
                                                                           const IndexPath &to) {
  Value list = isEditMode_ ? editDataArray_ : items();
  if (list.isNil() || from.row < 0 || size_t(from.row) >= list.count())
    return;
  Value item = list.at(size_t(from.row));
  list.removeAt(size_t(from.row));
  // The target is clamped to the list as it is after the removal. With 3 items, moving row 0 to
  // row 2 inserts at 2 in a list of 2, which appends; a target of 5 also becomes 2, and a negative
  // one 0.
  list.insert(std::min(size_t(std::max(to.row, 0L)), list.count()), item);
}

bool EditableSoundListDataObject::respondsToSelector(const std::string &selector) const {
  // A table offers deleting and reordering only if its data source answers these two selectors, so
  // they are confirmed here and the rest is left to the base class.
  if (selector == "tableView:commitEditingStyle:forRowAtIndexPath:" ||
      selector == "tableView:moveRowAtIndexPath:toIndexPath:")
    return true;
  return TableViewDataObject::respondsToSelector(selector);
}
