// The sleep timer's duration: a count-down picker with the chosen hours and minutes beside it.
// The picker works on the duration itself, so it shows the stored hours and minutes in every time
// zone (a duration built on a local midnight was off in zones half an hour from a whole hour).
// Leaving by the back button hands a new duration to a running timer and saves the file.
#pragma once

#include "Classes/alarm/TimerBaseViewController.h"

class DatePicker;
class Label;

class TimerSetTimeViewController : public TimerBaseViewController {
public:
  void loadView() override;
  void createTimerSetTimeView();
  void viewWillAppear(bool animated) override;
  void datePickerValueChanged();
  void backBtnPressed(const Ref<Object> &sender) override;

  Ref<DatePicker> datePicker() const { return datePicker_; }
  Ref<Label> timeLabel() const { return timeLabel_; }

private:
  void showDuration(double seconds);
  Ref<DatePicker> datePicker_;
  Ref<Label> textLabel_;
  Ref<Label> timeLabel_;
};
