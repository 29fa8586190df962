// Remote-control mode: the headset and dock buttons drive the players.
#pragma once

#include "Platform/base/Object.h"
#include "Platform/base/Value.h"

#include <string>

class RemoteControlTower : public Object {
public:
  static void saveTempStopRemoteControl(bool state);
  static bool isRemoteControlOn();
  static bool &tempStop_();
  // Remote-control mode suspended for a while ("tempStopRemoteControl").
  static bool isTempStopRemoteControl();
  // Hands the players' title, artist and artwork to the system's now-playing information.
  static void doShowNowPlayingInfoWithDictionary(const Value &info);
};
