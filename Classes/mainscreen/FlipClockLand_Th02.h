// The flip clock of theme two on the landscape clock screen: an hour card and a minute card, and
// an AM or PM picture when the device shows 12-hour time, all from the current theme's landscape
// "flip_clock" folder. It ticks once a second, turns a card to its new value when the value
// changes, and brings the cards back to the current time on each return to the foreground and
// change of the time zone. The running timer holds the face.
#pragma once

#include "Classes/mainscreen/FlipClockFace.h"

class FlipClockLand_Th02 : public FlipClockFace {
public:
  // Makes and starts the face; a restart does not look up the folder again.
  void initWithFrame(const Rect &frame) override;

  // Stops and drops the timer (when the landscape screen goes away).
  void cancelFlipTimer() { pauseFlipClock(); }

  void createFlipClockBackground() override;
  void createFlipClockHour() override;
  void createFlipClockMin() override;
  void makeUpAmPmClock(unsigned hour) override;

  const std::string &folderName() const { return folderName_; }

private:
  Size cardSize() const;

  std::string folderName_;
};
