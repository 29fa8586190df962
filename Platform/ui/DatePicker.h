// A date picker: wheels for a time, a date, both, or a countdown. The console and tests set
// the shown date as a user would (setDateByUser_), which sends valueChanged.
#pragma once

#include "Platform/base/TimeZone.h"
#include "Platform/ui/Control.h"

#include <optional>

enum class DatePickerMode { Time = 0, Date, DateAndTime, CountDownTimer };

class DatePicker : public Control {
public:
  static constexpr double kHeight = 216;
  void initWithFrame(const Rect &frame) override;

  DatePickerMode datePickerMode() const { return mode_; }
  void setDatePickerMode(DatePickerMode m) { mode_ = m; }
  // Seconds since 2001; shown rounded down to the minute interval.
  double date() const { return date_; }
  void setDate(double d) { setDate_animated(d, false); }
  void setDate_animated(double d, bool animated);
  std::optional<double> minimumDate() const { return minimumDate_; }
  void setMinimumDate(std::optional<double> d) { minimumDate_ = d; }
  std::optional<double> maximumDate() const { return maximumDate_; }
  void setMaximumDate(std::optional<double> d) { maximumDate_ = d; }
  long minuteInterval() const { return minuteInterval_; }
  void setMinuteInterval(long m) { minuteInterval_ = (m >= 1 && m <= 30 && 60 % m == 0) ? m : 1; }
  double countDownDuration() const { return countDown_; }
  void setCountDownDuration(double s) { countDown_ = s; }
  // The zone the wheels show (the default zone when unset).
  std::optional<TimeZone> timeZone() const { return timeZone_; }
  void setTimeZone(const std::optional<TimeZone> &z) { timeZone_ = z; }

  // A user turned the wheels to this date: it is clamped and rounded, then valueChanged.
  void setDateByUser_(double d);
  // The text the wheels show ("07:30", "2012-05-01 07:30"...), for the console and drawing.
  std::string displayText() const;

  std::string consoleText() const override { return displayText(); }
  bool drawsContent() const override { return true; }
  void drawRect(const Rect &rect) override;

private:
  double normalize(double d) const;
  DatePickerMode mode_ = DatePickerMode::DateAndTime;
  double date_ = 0;
  std::optional<double> minimumDate_, maximumDate_;
  long minuteInterval_ = 1;
  double countDown_ = 0;
  std::optional<TimeZone> timeZone_;
};
