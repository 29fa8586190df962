// The base of the sleep timer's sound and duration screens, pushed by the sleep-timer tab over
// the settings tabs. They edit the tab's sleep-timer dictionary in place (the same object) and
// save it to its file when left by their back button.
#pragma once

#include "Classes/settings/AlarmBaseViewController.h"

class TableView;

class TimerBaseViewController : public AlarmBaseViewController {
public:
  void initWithTimerDic(const Value &timerDic) { initWithAlarmDictonary(timerDic); }
  // The click; each screen completes it.
  void backBtnPressed(const Ref<Object> &sender) override;
  // A grouped table in the frame; the data objects become its delegate and data source.
  void createDataTableView(const Rect &frame);
  // "images/common/bg_cell.png" at (8, 10) in its size (the numbers do not move it).
  void createRoundBackgroundView_withLocY(double x, double y);
  // The outer navigation bar black and shown (animated).
  void showOuterNavigationBar();

  const Value &timerDic() const { return alarmDic_; }
  Ref<TableView> dataTableView() const { return dataTableView_; }

protected:
  Ref<TableView> dataTableView_;
};
