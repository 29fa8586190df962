#include "Classes/mainscreen/MotionWindow.h"

#include "Platform/device/Application.h"

void MotionWindow::registRemoteEvent() {
  Application::shared().beginReceivingRemoteControlEvents();
  becomeFirstResponder();
}

void MotionWindow::unRegistRemoteEvent() {
  Application::shared().endReceivingRemoteControlEvents();
  resignFirstResponder();
}
