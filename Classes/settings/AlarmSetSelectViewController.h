// One screen for four single-choice settings, picked by the first character of a mode text:
// 'n' an alarm's snooze, 'v' its volume ramp, 's' its shake count (alarm dictionary), 't' the
// sleep timer's fade-out (sleep-timer dictionary). A check marks the current option; a tap on
// another one moves the check and stores its value as an integer at once. In mode 't' the back
// button also hands the value to a running sleep timer and saves the sleep-timer file.
#pragma once

#include "Classes/settings/AlarmBaseViewController.h"
#include "Classes/settings/TextBaseCell.h"
#include "Platform/ui/TableView.h"

class AlarmSetSelectCell : public CheckMarkTextCell {};

class AlarmSetSelectViewController : public AlarmBaseViewController,
                                     public TableViewDataSource,
                                     public TableViewDelegate {
public:
  void initWithAlarmDictonary_withMode(const Value &dictionary, const std::string &mode);
  void loadView() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void backBtnPressed(const Ref<Object> &sender) override;

  // The localised title of the mode; empty for another character.
  std::string getViewTitleWithCurrentMode() const;
  // The options of the mode ([title, value text] rows), and strCheckedKey = the dictionary's
  // value of the mode's key as "%@"; nil (strCheckedKey unchanged) for another character.
  Value getSelectDataWithCurrentMode();
  // The mode's dictionary key = the text's integer value, as an integer number.
  void savedDataWithCurrentMode(const std::string &valueText);
  void createSetSelectView();

  long tableView_numberOfRowsInSection(const Ref<TableView> &, long) override;
  Ref<TableViewCell> tableView_cellForRowAtIndexPath(const Ref<TableView> &table,
                                                     const IndexPath &ip) override;
  double tableView_heightForRowAtIndexPath(const Ref<TableView> &, const IndexPath &) override { return 44; }
  void tableView_didSelectRowAtIndexPath(const Ref<TableView> &table, const IndexPath &ip) override;

  char currentViewMode() const { return currentViewMode_; }
  const std::string &strCheckedKey() const { return strCheckedKey_; }
  const IndexPath &lastIndexPath() const { return lastIndexPath_; }
  Ref<TableView> dataTableView() const { return dataTableView_; }

private:
  // The dictionary key the mode edits (empty for another character).
  std::string modeKey() const;
  char currentViewMode_ = 0;
  Value dataArray_;
  std::string strCheckedKey_;
  IndexPath lastIndexPath_ = IndexPath::none();
  Ref<TableView> dataTableView_;
};
