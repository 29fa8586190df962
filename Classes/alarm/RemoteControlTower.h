// Remote-control mode: the headset and dock buttons drive the players.
#pragma once

#include "Platform/base/Object.h"

#include <string>

class RemoteControlTower : public Object {
public:
  static void saveTempStopRemoteControl(bool state);
  static bool isRemoteControlOn();
  static bool &tempStop_();
};
