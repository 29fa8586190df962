// The weekdays an alarm repeats on, Monday first, each row ticked or not. The ticked days are
// written into the alarm dictionary's "alarmRepeat" whenever the screen disappears, as their
// weekday numbers (1 = Sunday ... 7 = Saturday) joined with "," in row order, or "0" when none
// is ticked.
#pragma once

#include "Classes/settings/AlarmBaseViewController.h"
#include "Classes/settings/TextBaseCell.h"
#include "Platform/ui/TableView.h"

#include <vector>

// A weekday row with its check picture.
class AlarmSetTableCell : public CheckMarkTextCell {
public:
  // Shows the check when the value is true.
  void doInitCheckMark(const Value &on);
  // Flips the check; isCheckMarkOn follows it.
  void doCheckMarkOnOff();
  bool isCheckMarkOn() const { return isCheckMarkOn_; }

private:
  bool isCheckMarkOn_ = false;
};

class AlarmSetTableViewController : public AlarmBaseViewController,
                                    public TableViewDataSource,
                                    public TableViewDelegate {
public:
  // The weekday number of a row: Monday (row 0) is 2 ... Saturday (row 5) is 7, Sunday (row 6)
  // is 1.
  static long weekdayOfRow(long row) { return row == 6 ? 1 : row + 2; }

  void loadView() override;
  void viewWillDisappear(bool animated) override;
  // The rows ticked by a repeat text: any part whose integer value is the row's number (so "0",
  // "" and numbers outside 1 ... 7 tick nothing, and the order does not matter).
  void decodeRepeatText(const Value &text);
  // "alarmRepeat" = the ticked rows' numbers in row order, or "0".
  void doSaveToData();
  void createSetRepeatView();

  long tableView_numberOfRowsInSection(const Ref<TableView> &, long) override;
  Ref<TableViewCell> tableView_cellForRowAtIndexPath(const Ref<TableView> &table,
                                                     const IndexPath &ip) override;
  double tableView_heightForRowAtIndexPath(const Ref<TableView> &, const IndexPath &) override { return 44; }
  void tableView_didSelectRowAtIndexPath(const Ref<TableView> &table, const IndexPath &ip) override;

  // One entry a row: whether the day is ticked.
  const std::vector<bool> &savedDataArray() const { return savedDataArray_; }
  Ref<TableView> dataTableView() const { return dataTableView_; }

private:
  Ref<TableView> dataTableView_;
  Value dataArray_;
  std::vector<bool> savedDataArray_;
};
