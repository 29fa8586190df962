// The application's key window; it receives the remote-control events.
#pragma once

#include "Platform/ui/Window.h"

class MotionWindow : public Window {
public:
  void registRemoteEvent();
  void unRegistRemoteEvent();
};
