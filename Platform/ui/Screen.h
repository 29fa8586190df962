// The device's screen: bounds in points and the pixel scale. The device layer sets them.
#pragma once

#include "Platform/base/Object.h"
#include "Platform/ui/Geometry.h"

class Screen : public Object {
public:
  static Ref<Screen> mainScreen();

  Rect bounds() const { return bounds_; }
  void setBounds(const Rect &r) { bounds_ = r; }
  // The application frame: the bounds less the status bar (20 points) when it shows
  // (Application::isStatusBarHidden) on a screen that has one.
  Rect applicationFrame() const;
  // Whether the screen has a status bar at all (a phone's does; the desktop's window none).
  void setHasStatusBar(bool has) { hasStatusBar_ = has; }
  double scale() const { return scale_; }
  void setScale(double s) { scale_ = s > 0 ? s : 1; }
  double brightness() const { return brightness_; }

  // Whether anyone may see what the screen shows (the host's window, or its console or script,
  // which may picture it); views that only draw the time work only while it is. Shown until the
  // host says otherwise; becoming shown again posts kDidShowNotification (main thread).
  static constexpr const char *kDidShowNotification = "ScreenDidShowNotification";
  bool isShown() const { return shown_; }
  void setShown(bool shown);

private:
  bool shown_ = true;
  Rect bounds_{{0, 0}, {320, 480}};
  double scale_ = 1;
  double brightness_ = 0.5;
  bool hasStatusBar_ = true;
};
