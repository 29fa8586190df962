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
  static bool isTempStopRemoteControl() { return tempStop_(); }
  // The device's now-playing information becomes the dictionary.
  static void doShowNowPlayingInfoWithDictionary(const Value &info);
};
