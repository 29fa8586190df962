/*
 * Edits the hours and minutes of the timer dictionary with a count-down picker and a label that
 * mirrors it. A picker change goes into the dictionary alone; leaving by the back button hands it
 * to a running timer and then to the file. A running timer starts counting the chosen duration
 * from 0 again on leaving, whether or not the picker was moved.
 */
#include "Classes/alarm/TimerSetTimeViewController.h"

#include "Classes/alarm/TimerDataManager.h"
#include "Classes/alarm/TimerManager.h"
#include "Classes/settings/SettingsAppearance.h"
#include "Platform/base/Localization.h"
#include "Platform/base/StringUtil.h"
#include "Platform/ui/DatePicker.h"
#include "Platform/ui/Label.h"
#include "Platform/ui/NavigationController.h"

void TimerSetTimeViewController::loadView() {
  loadBaseView();
  createRoundBackgroundView_withLocY(10, 10);
  setNavTitleText(LS("SLEEPTIMER_TABLEVIEW_CELL_TIME"));
  setNavLeftBackButtonItem(LS("ADDALARM_NAVIBARBUTTON_BACK_WITHOUTSAVE"));
  createTimerSetTimeView();
}

void TimerSetTimeViewController::createTimerSetTimeView() {
  double duration = double(alarmDic_.get("timerTimeHour").intValue() * 3600 +
                           alarmDic_.get("timerTimeMin").intValue() * 60);
  Rect area{0, 0, 320, 480};
  double barHeight = 44;
  // Without a navigation controller the defaults place the picker at 480 - 44 - 216 = 220.
  if (auto nav = navigationController()) {
    area = nav->view()->bounds();
    barHeight = nav->navigationBar()->frame().height();
  }
  datePicker_ = make<DatePicker>();
  datePicker_->initWithFrame(Rect{0, area.height() - barHeight - 216, area.width(), 216});
  datePicker_->setDatePickerMode(DatePickerMode::CountDownTimer);
  datePicker_->setMinuteInterval(1);
  datePicker_->setCountDownDuration(duration);
  // The screen owns the picker, so a strong reference in the handler would be a cycle.
  Weak<TimerSetTimeViewController> weak = self<TimerSetTimeViewController>();
  datePicker_->addTarget(
      self<TimerSetTimeViewController>(), "datePickerValueChanged",
      [weak](const Ref<Object> &) {
        if (auto me = weak.lock())
          me->datePickerValueChanged();
      },
      ControlEventValueChanged);
  view()->addSubview(datePicker_);

  textLabel_ = SettingsAppearance::addCaptionLabel(view(), LS("SLEEPTIMER_TABLEVIEW_CELL_TIME"));

  timeLabel_ = SettingsAppearance::cellLabel("Helvetica", 17);
  timeLabel_->setFrame(Rect{230, 19, 80, 25});
  timeLabel_->setTextColor(Color::lightGray());
  timeLabel_->setTextAlignment(TextAlignment::Center);
  view()->addSubview(timeLabel_);
  showDuration(duration);
}

void TimerSetTimeViewController::showDuration(double seconds) {
  // Rounds down to whole minutes: 5459 s is 90 min and shows "01 : 30".
  long minutes = long(seconds) / 60;
  timeLabel_->setText(strFormat("%02d : %02d", minutes / 60, minutes % 60));
}

void TimerSetTimeViewController::viewWillAppear(bool animated) {
  TimerBaseViewController::viewWillAppear(animated);
  showOuterNavigationBar();
}

void TimerSetTimeViewController::datePickerValueChanged() {
  double duration = datePicker_->countDownDuration();
  long minutes = long(duration) / 60;
  showDuration(duration);
  alarmDic_.set("timerTimeHour", minutes / 60);
  alarmDic_.set("timerTimeMin", minutes % 60);
}

void TimerSetTimeViewController::backBtnPressed(const Ref<Object> &sender) {
  TimerBaseViewController::backBtnPressed(sender);
  auto timer = TimerManager::sharedTimerManager();
  if (timer->isTimerManagerState()) {
    // The order matters: the new values must be in the timer's dictionary before
    // makeUpSetLimitTime reads the duration, and the fade length is read again before
    // decreaseTimeChangeDuringTimerOn compares it with the time left.
    timer->makeUpTimeWithHour_withMin(alarmDic_.get("timerTimeHour"), alarmDic_.get("timerTimeMin"));
    timer->makeUpSetLimitTime();
    timer->makeUpSetDecreaseTime();
    timer->decreaseTimeChangeDuringTimerOn();
  }
  // Also needed with no timer running, where nothing above has saved.
  TimerDataManager::saveToTimerDataDic(alarmDic_);
  if (auto nav = navigationController())
    nav->popViewControllerAnimated(true);
}
