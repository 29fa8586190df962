// The application's key window. While remote-control events are switched on it is the first
// responder and takes the play, pause, stop and play/pause events of headsets, docks and the
// lock screen: play replays the last station, pause and stop end whatever plays (and the sleep
// timer). A ringing alarm is never started or stopped from here; the ringing screen has its
// own controls.
#pragma once

#include "Platform/ui/Window.h"

class MotionWindow : public Window {
public:
  bool canBecomeFirstResponder() const override { return true; }
  void registRemoteEvent();
  void unRegistRemoteEvent();

  // Remote-control events only; of those, play, pause, stop and the play/pause toggle.
  void remoteControlReceivedWithEvent(const Event *event) override;
  // Replays the last station, unless an alarm rings or something plays already.
  void remoteControlPlay();
  // Stops what plays and a running sleep timer, unless an alarm rings or nothing plays.
  void remoteControlStop();
};
