// The flip clock of theme two on the portrait main screen: a weekday card above an hour card
// and a minute card, and an AM or PM picture when the device shows 12-hour time. It ticks once
// a second and turns a card to its new value when the value changes; it brings every card back
// to the current time on each return to the foreground and change of the time zone. The weekday
// pictures come from the current theme's "flip_clock" folder. The running timer holds the face.
#pragma once

#include "Platform/ui/View.h"

#include <string>
#include <vector>

class FlipView;
class ImageView;
class Timer;

class FlipClock_Th02 : public View {
public:
  ~FlipClock_Th02() override;
  // Makes and starts the face.
  void initWithFrame(const Rect &frame) override;

  // Sets the cards and the AM/PM picture to the current time, without animation, and restarts
  // the timer.
  void restartFlipClock();
  // Stops and drops the timer.
  void pauseFlipClock();

  void makeUpMainFlipClock();
  void initializeDate();
  void createFlipClockBackground();
  void createFlipClockWeekDays();
  void createFlipClockHour();
  void createFlipClockMin();
  void makeUpAmPmClock(unsigned hour);
  // The timer's tick.
  void flipClock();

  // The hour list of the device's current form: m_00 to m_23, or m_12, m_01 ... m_11.
  static std::vector<std::string> hourImages(bool twentyFourHour);
  static std::vector<std::string> minuteImages();
  static std::vector<std::string> weekDayImages();

  unsigned hour() const { return hour_; }
  unsigned min() const { return min_; }
  unsigned days() const { return days_; }
  bool timerOn() const { return timerOn_; }
  Ref<Timer> flipTimer() const { return flipTimer_; }
  Ref<FlipView> flipDayView() const { return flipDayView_; }
  Ref<FlipView> flipHourView() const { return flipHourView_; }
  Ref<FlipView> flipMinView() const { return flipMinView_; }
  Ref<ImageView> ampmView() const { return ampmView_; }

private:
  void startTimer();

  unsigned hour_ = 0, min_ = 0, days_ = 0;
  Ref<FlipView> flipDayView_, flipHourView_, flipMinView_;
  Ref<ImageView> ampmView_;
  bool timerOn_ = false;
  Ref<Timer> flipTimer_;
};
