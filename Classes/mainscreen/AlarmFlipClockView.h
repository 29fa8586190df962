// The ringing screen's phone flip clock: a background picture, an hour card, a minute card and a
// still AM/PM picture (12-hour form). It runs from the moment it is made, flips a card when its
// value changes, and rebuilds itself from the current time when the application returns to the
// foreground. Its timer keeps it alive until cancelAlarmFlipClock.
#pragma once

#include "Platform/ui/View.h"

#include <string>
#include <vector>

class FlipView;
class ImageView;
class Timer;

class AlarmFlipClockView : public View {
public:
  ~AlarmFlipClockView() override;

  void initWithFrame(const Rect &frame) override;
  void cancelAlarmFlipClock();
  void pauseFlipClock();
  void restartFlipClock();
  void doChangeFlipClock();

  void makeUpMainFlipClock();
  void initializeDate();
  void createFlipClockBackground();
  void createFlipClockHour();
  void createFlipClockMin();
  void makeUpAmPmClock(unsigned hour);
  void flipClock();

  // "m_00@2x.png" to "m_23@2x.png", or "m_12@2x.png", "m_01@2x.png", ..., "m_11@2x.png".
  static std::vector<std::string> hourImages(bool twentyFourHour);
  static std::vector<std::string> minuteImages();

  unsigned hour() const { return hour_; }
  unsigned min() const { return min_; }
  const Ref<FlipView> &flipHourView() const { return flipHourView_; }
  const Ref<FlipView> &flipMinView() const { return flipMinView_; }
  const Ref<ImageView> &ampmView() const { return ampmView_; }
  const Ref<ImageView> &backgroundView() const { return background_; }
  bool timerOn() const { return timerOn_; }
  const Ref<Timer> &flipTimer() const { return flipTimer_; }

private:
  void startTimer();

  unsigned hour_ = 0, min_ = 0;
  Ref<FlipView> flipHourView_, flipMinView_;
  Ref<ImageView> ampmView_;
  Ref<ImageView> background_;
  bool timerOn_ = false;
  Ref<Timer> flipTimer_;
};
