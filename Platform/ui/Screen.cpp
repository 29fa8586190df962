/*
 * Makes the one shared screen on first use, works out the area left under the status bar, and
 * posts a notification only when the screen goes from hidden to shown.
 */
#include "Platform/ui/Screen.h"

#include "Platform/base/NotificationCenter.h"
#include "Platform/device/Application.h"

Ref<Screen> Screen::mainScreen() {
  static Ref<Screen> screen = make<Screen>();
  return screen;
}

Rect Screen::applicationFrame() const {
  if (!hasStatusBar_ || Application::shared().isStatusBarHidden())
    return bounds_;
  return {{bounds_.origin.x, bounds_.origin.y + 20}, {bounds_.size.width, bounds_.size.height - 20}};
}

void Screen::setShown(bool shown) {
  if (shown == shown_)
    return;
  shown_ = shown;
  if (shown)
    NotificationCenter::defaultCenter().post(kDidShowNotification, self<Screen>());
}
