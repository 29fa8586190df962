/*
 * Runs table screens on which one row at a time carries a check mark. A row's mark is decided when
 * its cell is built, by comparing the row with the selection the screen holds, and a tap then
 * updates the visible cells and that selection together. The first screen identifies its selection
 * by a key made from a prefix and the row number, the second by the row number itself. Because the
 * selection lives in the screen and not in the cells, rows that scroll away and come back are
 * marked correctly.
 */
#include "Classes/more/SelectViewController.h"

#include "Classes/core/BaseCommon.h"
#include "Classes/more/MoreLook.h"
#include "Classes/more/SelectCell.h"
#include "Platform/base/Bundle.h"
#include "Platform/base/Localization.h"
#include "Platform/base/StringUtil.h"
#include "Platform/ui/Image.h"
#include "Platform/ui/ImageView.h"
#include "Platform/ui/NavigationController.h"
#include "Platform/ui/NavigationItem.h"
#include "Platform/ui/Screen.h"

// ---- SelectViewController ----

Ref<SelectCell> SelectViewController::selectCell(const Ref<TableView> &table) {
  // A reused cell still has the title, key and mark of its former row, so the caller has to set
  // them all again.
  auto cell = cast<SelectCell>(table->dequeueReusableCellWithIdentifier("cellIdentifier"));
  if (!cell) {
    cell = make<SelectCell>();
    cell->initWithStyle_reuseIdentifier(TableViewCellStyle::Default, "cellIdentifier");
  }
  return cell;
}

void SelectViewController::markSelectionCell(const Ref<SelectCell> &cell, const IndexPath &ip,
                                             const std::string &selectedKey, IndexPath &marked) {
  // Reads the key stored in the cell, so makeUpTextLabel_withKey must have run for this row first.
  // The mark is set in both directions, since a reused cell may still show one; marked is written
  // only on a match, so other rows leave it as it was.
  bool chosen = cell->hasKey() && cell->strKey() == selectedKey;
  cell->makeUpCheckOnOff(chosen);
  if (chosen)
    marked = ip;
}

void SelectViewController::moveSelectionMark(const Ref<TableView> &table, const IndexPath &tapped,
                                             IndexPath &marked, std::string &selectedKey) {
  // Tapping the marked row again changes nothing; a choice can be moved but not taken back.
  if (tapped == marked)
    return;
  // With row 0 marked and the prefix "p", a tap on row 2 makes the selection "p_2", shows the
  // check on row 2, hides it on row 0 and leaves marked at row 2.
  if (auto cell = cast<SelectCell>(table->cellForRowAtIndexPath(tapped))) {
    selectedKey = cell->strKey();
    cell->makeUpCheckOnOff(true);
  }
  // Before any row is marked there is no check to hide. A marked row that is scrolled out of view
  // has no cell either; it loses its mark when markSelectionCell next builds it.
  if (!marked.isNone())
    if (auto previous = cast<SelectCell>(table->cellForRowAtIndexPath(marked)))
      previous->makeUpCheckOnOff(false);
  // Comes last because the old position is needed above to find the row that loses its mark.
  marked = tapped;
}

void SelectViewController::createBackgroundView() {
  // Frame (0, 0, picture width, 416): a height of 416 and a width of 0 (the picture's).
  SettingsAppearance::addBackgroundView(view(), Rect{0, 0, 0, 416});
}

void SelectViewController::loadView() {
  ViewController::loadView();
  createBackgroundView();
  // Added after the background so that the table lies over the picture.
  dataTableView_ = more_look::addGroupedTable(*this, Rect{0, 0, 320, 372});
  // The rows have to be in dataArray_ before the reload, which asks for their number and their
  // cells.
  makeUpData();
  dataTableView_->reloadData();
}

void SelectViewController::setNavTitleText(const std::string &text) {
  navigationItem()->setTitleView(BaseCommon::baseNavCustomTitleView(text));
}

void SelectViewController::setNavLeftBackButtonItem(const std::string &text) {
  // The button belongs to the screen's own navigation item, so the closure holds the screen weakly
  // to avoid a cycle. backBtnPressed is virtual, so a subclass's version is the one that runs.
  Weak<SelectViewController> weak = self<SelectViewController>();
  navigationItem()->setLeftBarButtonItem(BaseCommon::baseNavLeftBackButtonWithTitle_target_selector(
      text, self<SelectViewController>(), "backBtnPressed:", [weak] {
        if (auto me = weak.lock())
          me->backBtnPressed();
      }));
}

void SelectViewController::backBtnPressed() {
  if (auto nav = navigationController())
    nav->popViewControllerAnimated(true);
}

long SelectViewController::tableView_numberOfRowsInSection(const Ref<TableView> &, long) {
  return long(dataArray_.count());
}

Ref<View> SelectViewController::tableView_viewForFooterInSection(const Ref<TableView> &, long) {
  auto footer = make<View>();
  footer->initWithFrame(Rect{0, 0, 320, 3});
  return footer;
}

Ref<TableViewCell> SelectViewController::tableView_cellForRowAtIndexPath(const Ref<TableView> &tableView,
                                                                         const IndexPath &indexPath) {
  auto cell = selectCell(tableView);
  // The key is built from the row alone: with the prefix "p", row 2 gets "p_2". It therefore tells
  // rows apart within one section only.
  cell->makeUpTextLabel_withKey(dataArray_.at(size_t(indexPath.row)).stringValue(),
                                Value(strFormat("%@_%d", strKeyPreFix_, long(indexPath.row))));
  markSelectionCell(cell, indexPath, strSelectedKey_, selectIndexPath_);
  return cell;
}

void SelectViewController::tableView_didSelectRowAtIndexPath(const Ref<TableView> &tableView,
                                                             const IndexPath &indexPath) {
  tableView->deselectRowAtIndexPath_animated(indexPath, true);
  moveSelectionMark(tableView, indexPath, selectIndexPath_, strSelectedKey_);
}

// ---- MoreCommonSelectViewController ----

void MoreCommonSelectViewController::initWithMoreCommonSelect_currentIndex(int style, unsigned index) {
  init();
  currentViewStyle_ = style;
  currentSelectedIndex_ = index;
  // A style other than 0 or 1 leaves strNavTitle_ as it was, which is empty on a new screen.
  if (style == 0)
    strNavTitle_ = LS("MORE_COMMON_SELECT_BATTERY_TITLE");
  else if (style == 1)
    strNavTitle_ = LS("MORE_COMMON_SELECT_CHARGING_TITLE");
}

void MoreCommonSelectViewController::viewDidLoad() {
  ViewController::viewDidLoad();
  Weak<MoreCommonSelectViewController> weak = self<MoreCommonSelectViewController>();
  SettingsAppearance::setNavTitleText(navigationItem(), strNavTitle_);
  SettingsAppearance::setNavLeftBackButtonItem(
      navigationItem(), LS("ADDALARM_NAVIBARBUTTON_BACK_WITHOUTSAVE"), shared_from_this(), [weak] {
        if (auto me = weak.lock())
          me->backButtonPressed();
      });
  Ref<View> v = view();
  // The null tests go with releaseSubviews: after an unload both references are empty and the
  // views are built anew, while a view that is still held is not added twice.
  if (!bgImageView_)
    bgImageView_ = SettingsAppearance::addBackgroundView(v, Screen::mainScreen()->bounds());
  if (!dataTableView_)
    dataTableView_ = more_look::addGroupedTable(*this, Rect{0, 0, 320, 372});
}

void MoreCommonSelectViewController::viewDidUnload() {
  ViewController::viewDidUnload();
  releaseSubviews();
}

void MoreCommonSelectViewController::releaseSubviews() {
  // valueArray_ and currentSelectedIndex_ are kept, so the rebuilt table shows the same rows with
  // the same mark.
  dataTableView_.reset();
  bgImageView_.reset();
}

void MoreCommonSelectViewController::backButtonPressed() {
  if (auto nav = navigationController())
    nav->popViewControllerAnimated(true);
}

bool MoreCommonSelectViewController::shouldAutorotateToInterfaceOrientation(InterfaceOrientation o) {
  return o == InterfaceOrientation::Portrait;
}

long MoreCommonSelectViewController::tableView_numberOfRowsInSection(const Ref<TableView> &, long) {
  return long(valueArray_.count());
}

Ref<TableViewCell>
MoreCommonSelectViewController::tableView_cellForRowAtIndexPath(const Ref<TableView> &tableView,
                                                                const IndexPath &indexPath) {
  auto cell =
      cast<MoreSelectCell>(tableView->dequeueReusableCellWithIdentifier("screenLockSelectCellIdentifier"));
  if (!cell) {
    cell = make<MoreSelectCell>();
    cell->initWithStyle_reuseIdentifier(TableViewCellStyle::Default, "screenLockSelectCellIdentifier");
  }
  cell->accessBaseTextLabelWithText(valueArray_.at(size_t(indexPath.row)).stringValue());
  // Set for each row, marked or not, because a reused cell brings its old state along. An index
  // beyond the last row marks none.
  cell->accessCheckOnState(indexPath.row == long(currentSelectedIndex_));
  return cell;
}

void MoreCommonSelectViewController::tableView_didSelectRowAtIndexPath(const Ref<TableView> &tableView,
                                                                       const IndexPath &indexPath) {
  tableView->deselectRowAtIndexPath_animated(indexPath, true);
  // The old mark goes before the new one is set, so a tap on the row already chosen ends with its
  // check showing; the other order would hide it. Rows out of view have no cell and are skipped.
  if (auto old = cast<MoreSelectCell>(tableView->cellForRowAtIndexPath(
          IndexPath::indexPathForRow_inSection(long(currentSelectedIndex_), 0))))
    old->accessCheckOnState(false);
  if (auto cell = cast<MoreSelectCell>(tableView->cellForRowAtIndexPath(indexPath)))
    cell->accessCheckOnState(true);
  // Stored only after the old index has been used to find the previous row. From here on, cells
  // built while scrolling follow the new choice.
  currentSelectedIndex_ = unsigned(indexPath.row);
}
