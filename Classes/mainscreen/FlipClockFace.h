// What every flip clock face shares: an hour card, a minute card and an AM or PM picture when the
// device shows 12-hour time, set to the current time when the face is made and restarted, and a
// one-second timer that turns a card when its value changes (the running timer holds the face).
// Each face places its own cards and pictures and may add cards of its own.
#pragma once

#include "Platform/ui/View.h"

#include <string>
#include <vector>

class FlipView;
class ImageView;
class Timer;

class FlipClockFace : public View {
public:
  ~FlipClockFace() override;

  // Sets the cards and the AM/PM picture to the current time, without animation, and restarts
  // the timer.
  virtual void restartFlipClock();
  // Stops and drops the timer.
  void pauseFlipClock();

  void makeUpMainFlipClock();
  virtual void initializeDate();
  virtual void createFlipClockBackground() = 0;
  virtual void createFlipClockHour() = 0;
  virtual void createFlipClockMin() = 0;
  virtual void makeUpAmPmClock(unsigned hour) = 0;
  // The timer's tick: a card whose value changed turns to it, however far it moved (a missed
  // minute, a daylight-saving jump).
  virtual void flipClock();

  // The hour pictures of the device's current form: m_00 to m_23, or m_12, m_01 ... m_11.
  static std::vector<std::string> hourImages(bool twentyFourHour);
  static std::vector<std::string> minuteImages();

  unsigned hour() const { return hour_; }
  unsigned min() const { return min_; }
  bool timerOn() const { return timerOn_; }
  Ref<Timer> flipTimer() const { return flipTimer_; }
  Ref<FlipView> flipHourView() const { return flipHourView_; }
  Ref<FlipView> flipMinView() const { return flipMinView_; }
  Ref<ImageView> ampmView() const { return ampmView_; }

protected:
  // Every card of the face shown at the time initializeDate read.
  virtual void createCards();
  void startTimer();

  unsigned hour_ = 0, min_ = 0;
  Ref<FlipView> flipHourView_, flipMinView_;
  Ref<ImageView> ampmView_;
  bool timerOn_ = false;
  Ref<Timer> flipTimer_;
};
