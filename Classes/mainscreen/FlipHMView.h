// The ringing screen's tablet flip clock: an hour card, a minute card and an AM/PM card that
// flips with the hour (shown in 12-hour form only). It runs from the moment it is made and
// rebuilds its cards at the current time on every return to the foreground and every change of
// the system time zone. Its timer keeps it alive until cancelFlipHMVTimer.
#pragma once

#include "Platform/ui/View.h"

#include <string>
#include <vector>

class FlipView;
class Timer;

class FlipHMView : public View {
public:
  ~FlipHMView() override;

  void initWithFrame(const Rect &frame) override;
  void cancelFlipHMVTimer();
  void doChangeFlipHMVView();
  void layoutSubviews() override;

  void createFlipHourMinView();
  void createFlipClockHour();
  void createFlipClockMin();
  void createFlipAMPMClock();
  void check24Hour();
  void flipClock();

  // "h_00.png" to "h_23.png", or "h_12.png", "h_01.png", ..., "h_11.png".
  static std::vector<std::string> hourImages(bool twentyFourHour);
  static std::vector<std::string> minuteImages();
  // "h_am.png" twelve times, then "h_pm.png" twelve times.
  static std::vector<std::string> ampmImages();

  unsigned hour() const { return hour_; }
  unsigned min() const { return min_; }
  const Ref<FlipView> &flipHourView() const { return flipHourView_; }
  const Ref<FlipView> &flipMinView() const { return flipMinView_; }
  const Ref<FlipView> &flipAMPMView() const { return flipAMPMView_; }
  const std::string &strFolderName() const { return strFolderName_; }
  const Ref<Timer> &flipTimer() const { return flipTimer_; }
  long interfaceOrientation() const { return interfaceOrientation_; }
  void setInterfaceOrientation(long o) { interfaceOrientation_ = o; }

private:
  Ref<FlipView> makeCard(const std::string &sizePicture);

  unsigned hour_ = 0, min_ = 0;
  Ref<FlipView> flipHourView_, flipMinView_, flipAMPMView_;
  std::string strFolderName_;
  Ref<Timer> flipTimer_;
  float locX_ = 0, locXMargin_ = 0;
  long interfaceOrientation_ = 0;
};
