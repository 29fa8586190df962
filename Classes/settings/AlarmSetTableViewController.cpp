/*
 * Holds the ticked weekdays as seven booleans in row order; the rows are drawn from them and the
 * stored text is built from them. loadView decodes the text before it makes the table, a tap flips
 * one entry, and leaving encodes them again. A visit without a tap can therefore still reorder the
 * text: "1,2" comes back as "2,1", because Sunday is the last row.
 */
#include "Classes/settings/AlarmSetTableViewController.h"

#include "Classes/alarm/RowDataGenerator.h"
#include "Classes/settings/SettingsAppearance.h"
#include "Platform/base/Localization.h"
#include "Platform/base/StringUtil.h"

void AlarmSetTableCell::doInitCheckMark(const Value &on) {
  if (on.boolValue())
    doCheckMarkOn();
  else
    doRemoveCheckMark();
}

void AlarmSetTableCell::doCheckMarkOnOff() {
  // The picture's hidden flag is what gets flipped; the boolean is read back from it, so the two
  // agree after a tap.
  checkImgView_->setHidden(!checkImgView_->isHidden());
  isCheckMarkOn_ = !checkImgView_->isHidden();
}

void AlarmSetTableViewController::loadView() {
  loadBaseView();
  setNavTitleText(LS("ADDALARMREPEAT_TITLE"));
  setNavLeftBackButtonItem(LS("ADDALARM_NAVIBARBUTTON_BACK_WITHOUTSAVE"));
  dataArray_ = RowDataGenerator::getRepeatCellData();
  decodeRepeatText(alarmDic_.get("alarmRepeat"));
  createSetRepeatView();
}

void AlarmSetTableViewController::viewWillDisappear(bool animated) {
  AlarmBaseViewController::viewWillDisappear(animated);
  doSaveToData();
}

void AlarmSetTableViewController::decodeRepeatText(const Value &text) {
  std::vector<std::string> parts = strSplit(text.isString() ? text.stringValue() : "", ",");
  // Starts from no ticks, so a second decoding leaves nothing of the first. The text "2,4,1" then
  // ticks rows 0, 2 and 6.
  savedDataArray_.assign(7, false);
  for (long row = 0; row < 7; ++row)
    for (const std::string &part : parts)
      if (strIntValue(part) == weekdayOfRow(row))
        savedDataArray_[size_t(row)] = true;
}

void AlarmSetTableViewController::doSaveToData() {
  std::string text;
  // With rows 0 and 6 ticked the text grows from "2" to "2,1"; the comma is added only when
  // something stands before it.
  for (long row = 0; row < long(savedDataArray_.size()); ++row)
    if (savedDataArray_[size_t(row)])
      text = text.empty() ? strFormat("%d", weekdayOfRow(row)) : strFormat("%@,%d", text, weekdayOfRow(row));
  alarmDic_.set("alarmRepeat", text.empty() ? std::string("0") : text);
}

void AlarmSetTableViewController::createSetRepeatView() {
  dataTableView_ = SettingsAppearance::addGroupedTable(view(), Rect{0, 0, 320, 416});
  dataTableView_->setDelegate(self<AlarmSetTableViewController>());
  dataTableView_->setDataSource(self<AlarmSetTableViewController>());
}

long AlarmSetTableViewController::tableView_numberOfRowsInSection(const Ref<TableView> &, long) {
  return long(dataArray_.count());
}

Ref<TableViewCell> AlarmSetTableViewController::tableView_cellForRowAtIndexPath(const Ref<TableView> &table,
                                                                                const IndexPath &ip) {
  auto cell = std::dynamic_pointer_cast<AlarmSetTableCell>(
      table->dequeueReusableCellWithIdentifier("CellIdentifier"));
  if (!cell) {
    cell = make<AlarmSetTableCell>();
    cell->initWithStyle_reuseIdentifier(TableViewCellStyle::Default, "CellIdentifier");
  }
  cell->setStrKey(strFormat("%d", weekdayOfRow(ip.row)));
  // Sets or clears the check, as a reused cell may carry another day's.
  cell->doInitCheckMark(bool(savedDataArray_.at(size_t(ip.row))));
  cell->makeUpBaseTextLabel(dataArray_.at(size_t(ip.row)).stringValue());
  return cell;
}

void AlarmSetTableViewController::tableView_didSelectRowAtIndexPath(const Ref<TableView> &table,
                                                                    const IndexPath &ip) {
  SettingsAppearance::click();
  // The cell may be missing, but the boolean is flipped in any case and a later cell is drawn from
  // it.
  if (auto cell = std::dynamic_pointer_cast<AlarmSetTableCell>(table->cellForRowAtIndexPath(ip)))
    cell->doCheckMarkOnOff();
  savedDataArray_.at(size_t(ip.row)) = !savedDataArray_.at(size_t(ip.row));
  table->deselectRowAtIndexPath_animated(ip, true);
}
