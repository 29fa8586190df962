// The analog clock of theme one: hour, minute and second hands with their shadows, a centre cap
// and an AM or PM icon above the centre, over the theme background's dial (the face itself is
// clear). A repeating 1.0 s timer turns the hands to the local time, without animation; the
// running timer holds the face, so an owner pauses it before letting it go.
#pragma once

#include "Platform/base/Calendar.h"
#include "Platform/ui/View.h"

#include <string>

class Image;
class ImageView;
class Timer;

class AnalogClockView : public View {
public:
  ~AnalogClockView() override;

  // Makes the face running; gap: how far above the dial centre the AM/PM icon's centre lies.
  void initWithFrame_amPmGap(const Rect &frame, double gap);

  // Stops the timer if it runs and starts a new repeating 1.0 s one (first tick 1.0 s later).
  void restartAnalogClock();
  // Stops and drops the timer.
  void pauseAnalogClock();
  // Restarts the timer and lays the face out again (on every return to the foreground).
  void layoutToInterfaceOrientation();
  // The timer's tick: the hands for the current date, while the screen is shown.
  void updateClock();
  // The hands and the icon for the date's local time (second, minute, hour, in that order).
  void setClockWithDate(double date);
  void setSecond(long second);
  void setMinute(long minute);
  void setHour(long hour);

  // The current date's Gregorian fields in the device's default time zone.
  DateComponents getDateComponets() const;
  // "images/analogclock/icon_am.png" for hours below 12, else the PM icon.
  static std::string getAMPMPathWithHour(unsigned hour);
  // 0 hour, 1 minute, 2 second; other tags give no picture.
  static Ref<Image> getImageWithTag(long tag);
  static Ref<Image> getImageShadowWithTag(long tag);
  static Ref<Image> getDotImage();

  void createClock();
  void layoutClock();

  Ref<Timer> clockTimer() const { return clockTimer_; }
  double amPmLocY() const { return amPmLocY_; }
  int interfaceOrientation() const { return interfaceOrientation_; }
  void setInterfaceOrientation(int o) { interfaceOrientation_ = o; }
  float minuteRad() const { return minuteRad_; }
  float secondRad() const { return secondRad_; }

  // The parts, for the owner and for tests.
  Ref<ImageView> hourHand() const { return hourHand_; }
  Ref<ImageView> minuteHand() const { return minuteHand_; }
  Ref<ImageView> secondHand() const { return secondHand_; }
  Ref<ImageView> hourShadow() const { return hourShadow_; }
  Ref<ImageView> minuteShadow() const { return minuteShadow_; }
  Ref<ImageView> secondShadow() const { return secondShadow_; }
  Ref<ImageView> ampmIcon() const { return clockampm_; }
  Ref<ImageView> clockCap() const { return clockCap_; }

private:
  Ref<ImageView> hourHand_, minuteHand_, secondHand_;
  Ref<ImageView> hourShadow_, minuteShadow_, secondShadow_;
  Ref<ImageView> clockampm_;
  Ref<ImageView> clockCap_;
  // The AM and PM icons, looked up when the face is laid out (not at every tick).
  Ref<Image> amIcon_, pmIcon_;
  float minuteRad_ = 0;
  float secondRad_ = 0;
  Ref<Timer> clockTimer_;
  double amPmLocY_ = 0;
  int interfaceOrientation_ = 0;
};
