// The flip calendar of theme one: year, month, day and weekday cards in a row with a separator
// between year and month. It checks the date once a second and, at the turn of a minute, turns
// every card whose value changed so that it comes to rest on the new value. It rebuilds from
// the current date on every return to the foreground and every change of the time zone. The
// running timer holds the face, so an owner pauses it before letting it go.
#pragma once

#include "Platform/ui/View.h"

#include <string>
#include <vector>

class FlipView;
class Timer;

class FlipClockView : public View {
public:
  // The first and last year the year card has a picture for; other years show the nearest.
  static constexpr int kFirstYear = 2010;
  static constexpr int kLastYear = 2040;

  ~FlipClockView() override;
  // Makes and starts the face.
  void initWithFrame(const Rect &frame) override;

  // Stops the timer if it runs and starts a new repeating 1.0 s one; the cards stay as they are.
  void restartFlipClock();
  // Stops and drops the timer.
  void pauseFlipClock();
  // Removes the cards, the timer and the separator and builds again from the current date.
  void doChangeFlipClockView();

  void makeUpMainFlipClock();
  void initializeDate();
  void createFlipClockBackground();
  void createFlipViewYear();
  void createFlipViewMonth();
  void createFlipViewDay();
  void createFlipViewWeekDay();
  // The timer's tick.
  void flipClock();

  // The lists and the position of a value in them.
  static std::vector<std::string> yearImages();
  static std::vector<std::string> monthImages();
  static std::vector<std::string> dayImages();
  static std::vector<std::string> weekDayImages();
  static unsigned yearPosition(int year);

  int year() const { return year_; }
  int month() const { return month_; }
  int day() const { return day_; }
  int weekDay() const { return weekDay_; }
  bool timerOn() const { return timerOn_; }
  Ref<Timer> flipTimer() const { return flipTimer_; }
  Ref<FlipView> flipViewYear() const { return flipViewYear_; }
  Ref<FlipView> flipViewMonth() const { return flipViewMonth_; }
  Ref<FlipView> flipViewDay() const { return flipViewDay_; }
  Ref<FlipView> flipViewWeek() const { return flipViewWeek_; }

private:
  Ref<FlipView> makeCard(Point origin, const std::string &sizePicture, unsigned position,
                         const std::vector<std::string> &images);
  void startTimer();

  int year_ = 0, month_ = 0, day_ = 0, weekDay_ = 0;
  Ref<FlipView> flipViewYear_, flipViewMonth_, flipViewDay_, flipViewWeek_;
  bool timerOn_ = false;
  Ref<Timer> flipTimer_;
};
