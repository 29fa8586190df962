/*
 * The common frame of a settings screen with one switch and two choices. Loading the view asks the
 * subclass for its rows and stored values, then builds the bar, background and table; from then on
 * the table asks the subclass for the state of each row as it is drawn. Section 0 holds the
 * switch, which reports through the cell's delegate, and section 1 the choices, which report
 * through row selection. The subclass must reload the table when the switch changes, because the
 * number of sections follows it.
 */
#include "Classes/more/MoreSwitchSettingsViewController.h"

#include "Classes/more/MoreLook.h"
#include "Classes/more/SelectCell.h"
#include "Classes/settings/SettingsAppearance.h"
#include "Platform/base/Localization.h"
#include "Platform/ui/NavigationController.h"
#include "Platform/ui/NavigationItem.h"
#include "Platform/ui/Screen.h"

void MoreSwitchSettingsViewController::viewDidLoad() {
  ViewController::viewDidLoad();
  // Rows and settings are read before the table is built, because its data source methods depend
  // on both.
  dataArray_ = dataList();
  loadSettings();
  SettingsAppearance::setNavTitleText(navigationItem(), LS(titleKey()));
  // The button's handler holds the screen weakly, so it does not keep the screen alive and does
  // nothing once the screen is gone.
  Weak<MoreSwitchSettingsViewController> weak = self<MoreSwitchSettingsViewController>();
  SettingsAppearance::setNavLeftBackButtonItem(navigationItem(),
                                               LS("ADDALARM_NAVIBARBUTTON_BACK_WITHOUTSAVE"),
                                               self<MoreSwitchSettingsViewController>(), [weak] {
                                                 if (auto me = weak.lock())
                                                   me->backButtonPressed();
                                               });
  // Both views are made only when missing; releaseSubviews clears them at unload, so the next load
  // builds them for the new view.
  if (!bgImageView_)
    bgImageView_ = SettingsAppearance::addBackgroundView(view(), Screen::mainScreen()->bounds());
  if (!dataTableView_)
    dataTableView_ = more_look::addGroupedTable(*this, Rect{0, 0, 320, 372});
  if (auto footer = footerView())
    dataTableView_->setTableFooterView(footer);
  dataTableView_->reloadData();
}

void MoreSwitchSettingsViewController::viewWillAppear(bool animated) {
  ViewController::viewWillAppear(animated);
  more_look::showBlackNavigationBar(navigationController());
}

void MoreSwitchSettingsViewController::viewDidUnload() {
  ViewController::viewDidUnload();
  releaseSubviews();
}

void MoreSwitchSettingsViewController::releaseSubviews() {
  // An empty array stands in for the rows until viewDidLoad fetches them again, and a null table
  // makes choiceCell return null.
  dataArray_ = Value::array();
  dataTableView_.reset();
  bgImageView_.reset();
}

void MoreSwitchSettingsViewController::backButtonPressed() {
  SettingsAppearance::click();
  if (auto nav = navigationController())
    nav->popViewControllerAnimated(true);
}

long MoreSwitchSettingsViewController::tableView_numberOfRowsInSection(const Ref<TableView> &, long section) {
  return long(dataArray_.at(size_t(section)).count());
}

Ref<MoreSelectCell> MoreSwitchSettingsViewController::choiceCell(long row) const {
  if (!dataTableView_)
    return nullptr;
  // Choices live in section 1, so row 0 here is the first choice and not the switch. The table
  // gives a cell only for a row in view, so callers must test the result.
  return cast<MoreSelectCell>(
      dataTableView_->cellForRowAtIndexPath(IndexPath::indexPathForRow_inSection(row, 1)));
}

Ref<TableViewCell>
MoreSwitchSettingsViewController::tableView_cellForRowAtIndexPath(const Ref<TableView> &tableView,
                                                                  const IndexPath &indexPath) {
  std::string title = dataArray_.at(size_t(indexPath.section)).at(size_t(indexPath.row)).stringValue();
  // Switch and choice rows differ in cell class, so each kind is reused under its own identifier.
  if (indexPath.section == 0) {
    auto cell = cast<OnOffBaseCell>(tableView->dequeueReusableCellWithIdentifier(switchCellIdentifier()));
    if (!cell) {
      cell = make<OnOffBaseCell>();
      cell->initAlarmSetWithStyle_reuseIdentifier(TableViewCellStyle::Default, switchCellIdentifier());
    }
    // Set on reused cells too, together with title and state, since a cell may come back with the
    // content of an earlier use.
    cell->setEventDelegate(
        std::static_pointer_cast<OnOffBaseCellDelegate>(self<MoreSwitchSettingsViewController>()));
    cell->makeUpTitleLabel_withIndexPath(title, indexPath);
    cell->makeUpOnOffButtonState(isSwitchOn());
    return cell;
  }
  auto cell = cast<MoreSelectCell>(tableView->dequeueReusableCellWithIdentifier(choiceCellIdentifier()));
  if (!cell) {
    cell = make<MoreSelectCell>();
    cell->initWithStyle_reuseIdentifier(TableViewCellStyle::Default, choiceCellIdentifier());
  }
  // The mark is asked for anew at each drawing, so a row that was out of view when the choice
  // changed is still right when it scrolls in.
  cell->accessCheckOnState(isChoiceChecked(indexPath.row));
  cell->accessBaseTextLabelWithText(title);
  return cell;
}

void MoreSwitchSettingsViewController::tableView_didSelectRowAtIndexPath(const Ref<TableView> &tableView,
                                                                         const IndexPath &indexPath) {
  // Taps beside the switch in section 0 are ignored; only the switch itself changes that setting.
  if (indexPath.section != 1)
    return;
  tableView->deselectRowAtIndexPath_animated(indexPath, true);
  didSelectChoice(tableView, indexPath.row);
}
