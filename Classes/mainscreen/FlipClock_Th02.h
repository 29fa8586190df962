// The flip clock of theme two on the portrait main screen: a weekday card above an hour card
// and a minute card, and an AM or PM picture when the device shows 12-hour time. It ticks once
// a second and turns a card to its new value when the value changes; it brings every card back
// to the current time on each return to the foreground and change of the time zone. The weekday
// pictures come from the current theme's "flip_clock" folder. The running timer holds the face.
#pragma once

#include "Classes/mainscreen/FlipClockFace.h"

class FlipClock_Th02 : public FlipClockFace {
public:
  // Makes and starts the face.
  void initWithFrame(const Rect &frame) override;

  void initializeDate() override;
  void createFlipClockBackground() override;
  void createFlipClockWeekDays();
  void createFlipClockHour() override;
  void createFlipClockMin() override;
  void makeUpAmPmClock(unsigned hour) override;
  void flipClock() override;

  static std::vector<std::string> weekDayImages();

  unsigned days() const { return days_; }
  Ref<FlipView> flipDayView() const { return flipDayView_; }

protected:
  void createCards() override;

private:
  unsigned days_ = 0;
  Ref<FlipView> flipDayView_;
};
