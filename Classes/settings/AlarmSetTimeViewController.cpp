/*
 * Shows a picker set to the alarm's stored time and listens for its value changes. Each change is
 * turned into the label's text and the dictionary's time keys by one method, from one date, so the
 * stored hour, minute and AM/PM state cannot come from different times.
 */
#include "Classes/settings/AlarmSetTimeViewController.h"

#include "Classes/alarm/NSDateModule.h"
#include "Classes/settings/SettingsAppearance.h"
#include "Platform/base/Localization.h"
#include "Platform/base/TimeZone.h"
#include "Platform/ui/DatePicker.h"
#include "Platform/ui/Font.h"
#include "Platform/ui/Label.h"

#include <cmath>

void AlarmSetTimeViewController::loadView() {
  loadBaseView();
  createRoundBackgroundView();
  setNavTitleText(LS("ADDALARMTIME_TITLE"));
  setNavLeftBackButtonItem(LS("ADDALARM_NAVIBARBUTTON_BACK_WITHOUTSAVE"));
  createDataPickerView();
}

void AlarmSetTimeViewController::createDataPickerView() {
  datePicker_ = make<DatePicker>();
  // Centred across the screen.
  datePicker_->initWithFrame(Rect{std::floor((view()->bounds().width() - 220) / 2), 200, 220, 216});
  datePicker_->setBackgroundColor(Color::clear());
  datePicker_->setDatePickerMode(DatePickerMode::Time);
  datePicker_->setMinuteInterval(1);
  // The device's zone: the one the phone calls its system zone and the hours are read in.
  datePicker_->setTimeZone(TimeZone::defaultTimeZone());
  datePicker_->setDate_animated(alarmDic_.get("alarmTime").dateValue(), true);
  // The picker belongs to the screen and keeps this handler, so a strong reference in it would
  // keep both alive for good.
  Weak<AlarmSetTimeViewController> weak = self<AlarmSetTimeViewController>();
  datePicker_->addTarget(
      self<AlarmSetTimeViewController>(), "datePickerValueChanged",
      [weak](const Ref<Object> &) {
        if (auto me = weak.lock())
          me->datePickerValueChanged();
      },
      ControlEventValueChanged);
  view()->addSubview(datePicker_);

  textLabel_ = SettingsAppearance::addCaptionLabel(view(), LS("ADDALARMTIME_TITLE"));

  timeLabel_ = SettingsAppearance::cellLabel("Helvetica", 17);
  timeLabel_->setFrame(Rect{215, 19, 100, 25});
  timeLabel_->setTextAlignment(TextAlignment::Center);
  // Filled here as well, because the handler runs only after a change.
  timeLabel_->setText(NSDateModule::getTimeFormatWiteDate(alarmDic_.get("alarmTime").dateValue()));
  view()->addSubview(timeLabel_);
}

void AlarmSetTimeViewController::datePickerValueChanged() {
  double date = datePicker_->date();
  timeLabel_->setText(NSDateModule::getTimeFormatWiteDate(date));
  alarmDic_.set("alarmTime", Value::date(date));
  DateComponents c = NSDateModule::currentDateComponentWithDate(date);
  // The hour and minute below are local, so the zone's offset is stored with them, in seconds: one
  // hour east of GMT is 3600.
  alarmDic_.set("alarmTimeSecondsFromGMT", TimeZone::defaultTimeZone().secondsFromGMT());
  // Half past nine in the evening is stored as hour 21 and minute 30, and the AM/PM state is
  // worked out from the 21.
  alarmDic_.set("alarmTimeHour", long(c.hour));
  alarmDic_.set("alarmTimeMin", long(c.minute));
  alarmDic_.set("alarmTimeAMPM", NSDateModule::getAMPMState(c.hour));
}
