// The ringing screen's phone flip clock: a background picture, an hour card, a minute card and a
// still AM/PM picture (12-hour form). It runs from the moment it is made, flips a card when its
// value changes, and rebuilds itself from the current time when the application returns to the
// foreground. Its timer keeps it alive until cancelAlarmFlipClock.
#pragma once

#include "Classes/mainscreen/FlipClockFace.h"

class AlarmFlipClockView : public FlipClockFace {
public:
  void initWithFrame(const Rect &frame) override;
  void cancelAlarmFlipClock() { pauseFlipClock(); }
  // Only the timer starts again: the cards go on from where they stood.
  void restartFlipClock() override { startTimer(); }
  // Makes the cards anew at the current time.
  void doChangeFlipClock();

  void createFlipClockBackground() override;
  void createFlipClockHour() override;
  void createFlipClockMin() override;
  void makeUpAmPmClock(unsigned hour) override;
  // A card whose value changed turns on by one picture.
  void flipClock() override;

  const Ref<ImageView> &backgroundView() const { return background_; }

private:
  Ref<ImageView> background_;
};
