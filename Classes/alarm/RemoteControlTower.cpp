#include "Classes/alarm/RemoteControlTower.h"

#include "Platform/base/Settings.h"
#include "Platform/base/StringUtil.h"
#include "Platform/device/Application.h"
#include "Platform/device/Log.h"

void RemoteControlTower::saveTempStopRemoteControl(bool state) {
  tempStop_() = state;
  Log::line(std::string("RemoteControlTower saveTempStopRemoteControl ") + (state ? "YES" : "NO"));
}

bool RemoteControlTower::isRemoteControlOn() {
  return Settings::standard().get("remoteMode").boolValue();
}

bool &RemoteControlTower::tempStop_() {
  static bool value = false;
  return value;
}

bool RemoteControlTower::isTempStopRemoteControl() { return tempStop_(); }

void RemoteControlTower::doShowNowPlayingInfoWithDictionary(const Value &info) {
  Log::line("RemoteControlTower doShowNowPlayingInfoWithDictionary " +
            strReplace(info.description(), "\n", " ") +
            ": the system's now-playing information is not built");
}
