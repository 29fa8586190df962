// The flip clock of theme two on the landscape clock screen: an hour card and a minute card, and
// an AM or PM picture when the device shows 12-hour time, all from the current theme's landscape
// "flip_clock" folder. It ticks once a second, turns a card to its new value when the value
// changes, and brings the cards back to the current time on each return to the foreground and
// change of the time zone. The running timer holds the face.
#pragma once

#include "Platform/ui/View.h"

#include <string>

class FlipView;
class ImageView;
class Timer;

class FlipClockLand_Th02 : public View {
public:
  ~FlipClockLand_Th02() override;
  // Makes and starts the face.
  void initWithFrame(const Rect &frame) override;

  // Sets the cards and the AM/PM picture to the current time and restarts the timer; the
  // folder is not looked up again.
  void restartFlipClock();
  void pauseFlipClock();
  // Stops and drops the timer (when the landscape screen goes away).
  void cancelFlipTimer();

  void makeUpMainFlipClock();
  void initializeDate();
  void createFlipClockBackground();
  void createFlipClockHour();
  void createFlipClockMin();
  void makeUpAmPmClock(unsigned hour);
  // The timer's tick.
  void flipClock();

  unsigned hour() const { return hour_; }
  unsigned min() const { return min_; }
  bool timerOn() const { return timerOn_; }
  const std::string &folderName() const { return folderName_; }
  void setFolderName(const std::string &f) { folderName_ = f; }
  Ref<Timer> flipTimer() const { return flipTimer_; }
  Ref<FlipView> flipHourView() const { return flipHourView_; }
  Ref<FlipView> flipMinView() const { return flipMinView_; }
  Ref<ImageView> ampmView() const { return ampmView_; }

private:
  void startTimer();
  Size cardSize() const;

  unsigned hour_ = 0, min_ = 0;
  Ref<FlipView> flipHourView_, flipMinView_;
  Ref<ImageView> ampmView_;
  bool timerOn_ = false;
  std::string folderName_;
  Ref<Timer> flipTimer_;
};
