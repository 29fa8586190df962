#include "Classes/alarm/RemoteControlTower.h"

#include "Platform/base/Settings.h"
#include "Platform/device/Application.h"
#include "Platform/device/Log.h"
#include "Platform/media/NowPlayingInfoCenter.h"

void RemoteControlTower::saveTempStopRemoteControl(bool state) {
  tempStop_() = state;
  Log::line(std::string("RemoteControlTower saveTempStopRemoteControl ") + (state ? "YES" : "NO"));
}

bool RemoteControlTower::isRemoteControlOn() { return Settings::standard().get("remoteMode").boolValue(); }

bool &RemoteControlTower::tempStop_() {
  static bool value = false;
  return value;
}

void RemoteControlTower::doShowNowPlayingInfoWithDictionary(const Value &info) {
  NowPlayingInfoCenter::defaultCenter().setNowPlayingInfo(info);
}
