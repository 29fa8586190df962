// Remote-control mode: the application leaves other programs' sound alone and takes the
// headset and dock buttons (used with AirPlay). The tower keeps the mode's settings, switches
// every alarm on or off from the main screen's alarm button, and publishes what plays to the
// system's now-playing information.
#pragma once

#include "Platform/base/Object.h"
#include "Platform/base/Value.h"

class RemoteControlTower : public Object {
public:
  // "remoteMode": remote-control mode is on (it lasts across launches).
  static bool isRemoteControlOn();
  static void doChangeRemoteControlModeWithState(bool state);
  // "tempStopRemoteControl": the mode is suspended while the sleep timer plays music-library
  // songs (NO again at every launch).
  static bool isTempStopRemoteControl();
  static void saveTempStopRemoteControl(bool state);

  // The base audio session (whose mixing follows the mode), then the key window starts (YES)
  // or ends (NO) taking remote-control events.
  static void doChangeRemoteControlWithState(bool state);
  // The background keep-alive is released, and made anew when YES.
  static void doChangeNoSoundWithState(bool state);

  // Every alarm to the wanted state, as the main alarm button does: the global switch, every
  // row for codes 1 and 2, the notifications made or removed to match. Returns the renewal code
  // (0: there is no alarm, nothing changes). The watcher is left as it is.
  static long doChangeAlarmBtnAsRemteControlWithAlarmBtnState(bool state);
  // The same, then the watcher restarts on the main thread (waited for) when anything changed.
  static void doChangeAlarmWithState(bool state);

  // Sets the system's now-playing information (nothing on systems before 5.0, which have none).
  static void doShowNowPlayingInfoWithDictionary(const Value &info);
};
