// A date picker: wheels for a time, a date, both, or a countdown. Each wheel is a PickerWheel
// view: a person (or the console) turns it by dragging it up or down a row at a time, or taps a
// row above or below the band across the middle to bring that row in; on the desktop the mouse
// wheel turns the wheel under the pointer a row a notch, and the arrow keys turn the wheel that
// has the keyboard (Up the next row, Down the one before; Left and Right move the keyboard to the
// wheel beside it). The picker then sets its value as a user would (setDateByUser_ or the
// countdown), which sends valueChanged.
#pragma once

#include "Platform/base/TimeZone.h"
#include "Platform/ui/Control.h"
#include "Platform/ui/Keyboard.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

class Label;

enum class DatePickerMode { Time = 0, Date, DateAndTime, CountDownTimer };

// One wheel: rows of texts with the chosen one in the band; the rows next to it show above and
// below. Dragging moves it by whole rows (up brings the following rows); a tap on a shown row
// chooses that row. Cyclic wheels (hours, minutes) wrap around.
class PickerWheel : public View {
public:
  static constexpr double kRowHeight = 44;
  void initWithFrame(const Rect &frame) override;
  void setRows(std::vector<std::string> rows, long selected, bool cyclic);
  const std::vector<std::string> &rows() const { return rows_; }
  long selectedRow() const { return selected_; }
  // A user turned the wheel to this row.
  std::function<void(long row)> onSelect_;
  // A user turned it by so many rows (wrapping, or stopping at the ends); false when it did not
  // move.
  bool turnBy_(long rows);
  bool turnByWheel_(double dx, double dy) override;
  // Touched or turned: the picker gives this wheel the keyboard.
  std::function<void()> onFocus_;

  void touchesBegan(const TouchSet &touches, const Event *event) override;
  void touchesMoved(const TouchSet &touches, const Event *event) override;
  void touchesEnded(const TouchSet &touches, const Event *event) override;
  void touchesCancelled(const TouchSet &touches, const Event *event) override;
  void layoutSubviews() override;
  std::string consoleText() const override;

private:
  // The row so many rows away from the chosen one (wrapped, or -1 past the ends).
  long rowAt(long offset) const;
  void showRows(long centre);
  std::vector<std::string> rows_;
  std::vector<Ref<Label>> labels_;
  long selected_ = 0;
  bool cyclic_ = false;
  double touchStartY_ = 0;
  bool dragged_ = false;
};

class DatePicker : public Control {
public:
  static constexpr double kHeight = 216;
  void initWithFrame(const Rect &frame) override;

  void setDatePickerMode(DatePickerMode m);
  // Seconds since 2001; shown rounded down to the minute interval. In the countdown mode
  // setting a date also sets the countdown to its hours and minutes in the shown zone.
  double date() const { return date_; }
  void setDate(double d) { setDate_animated(d, false); }
  void setDate_animated(double d, bool animated);
  void setMinuteInterval(long m);
  // The countdown in seconds (whole minutes of the interval, below 24 hours). Turned by a user
  // it never goes below one minute.
  double countDownDuration() const { return countDown_; }
  void setCountDownDuration(double s);
  // The zone the wheels show (the default zone when unset).
  std::optional<TimeZone> timeZone() const { return timeZone_; }
  void setTimeZone(const std::optional<TimeZone> &z);

  // A user turned the wheels to this date: it is clamped and rounded, then valueChanged.
  void setDateByUser_(double d);
  // A user turned the countdown wheels to this duration: at least one minute, then valueChanged.
  void setCountDownDurationByUser_(double seconds);
  // The text the wheels show ("07:30", "2012-05-01 07:30", "1 h 45 min"), for the console.
  std::string displayText() const;
  const std::vector<Ref<PickerWheel>> &wheels() const { return wheels_; }

  // The picker whose wheels the arrow keys turn: the one a person last touched or turned while
  // it still shows in a window, else the first that shows in the key window; null when none.
  static Ref<DatePicker> keyboardPicker();
  // The wheel the arrow keys turn (by its place from the left); it is drawn in a ring of this
  // colour.
  static constexpr Color kFocusRing{0.2, 0.45, 0.9, 1};
  bool arrowKey_(ArrowKey key);

  bool keepsDragsInScrollView_() const override { return true; }
  std::string consoleText() const override { return displayText(); }
  bool drawsContent() const override { return true; }
  void drawRect(const Rect &rect) override;
  void layoutSubviews() override;

private:
  double normalize(double d) const;
  TimeZone shownZone() const { return timeZone_ ? *timeZone_ : TimeZone::defaultTimeZone(); }
  // Builds the wheels for the mode and the value shown; a wheel turned by a user changes the
  // value through the function of its column.
  void refreshWheels();
  void addWheel(std::vector<std::string> rows, long selected, bool cyclic, double widthShare,
                std::function<void(long)> onSelect);
  double withFields(double date, const std::function<void(struct DateComponents &)> &change) const;
  DatePickerMode mode_ = DatePickerMode::DateAndTime;
  double date_ = 0;
  std::optional<double> minimumDate_, maximumDate_;
  long minuteInterval_ = 1;
  double countDown_ = 0;
  std::optional<TimeZone> timeZone_;
  void takeKeyboard(long wheel);
  std::vector<Ref<PickerWheel>> wheels_;
  std::vector<double> wheelShares_;
  long keyboardWheel_ = 0;
};
