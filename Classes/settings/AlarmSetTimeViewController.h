// The alarm's time of day: a time picker with the chosen time beside it. Every turn of the
// picker writes the five time keys of the alarm dictionary at once (hour 0 to 23 whatever the
// clock style); leaving without turning it writes nothing.
#pragma once

#include "Classes/settings/AlarmBaseViewController.h"

class DatePicker;
class Label;

class AlarmSetTimeViewController : public AlarmBaseViewController {
public:
  void loadView() override;
  void createDataPickerView();
  void datePickerValueChanged();

  Ref<DatePicker> datePicker() const { return datePicker_; }
  Ref<Label> timeLabel() const { return timeLabel_; }
  Ref<Label> textLabel() const { return textLabel_; }

private:
  Ref<DatePicker> datePicker_;
  Ref<Label> textLabel_;
  Ref<Label> timeLabel_;
};
