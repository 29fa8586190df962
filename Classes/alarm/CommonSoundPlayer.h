// The one owner of the system output volume while an alarm rings or the sleep timer ends: the
// ringing volume ramp (1-second steps up to the alarm's level, optionally held there), the
// sleep-timer fade (1-second steps down to silence) and the return to a volume saved in the
// settings. Main thread only.
#pragma once

#include "Platform/base/Object.h"

#include <string>

class SystemMusicPlayer;
class Timer;

class CommonSoundPlayer : public Object {
public:
  static Ref<CommonSoundPlayer> sharedCommonSoundPlayer();

  // Ramp from silence to `goal` over `interval` seconds; with `staticVolumeOn` the volume is then
  // held at the goal until changeToOriginalVolume.
  void controlVolume_interval_staticVolumeOn(float goal, long interval, bool staticVolumeOn);
  // One ramp step (the ramp timer's action).
  void changeVolumeTimer(Timer &timer);
  // Ends the hold and the ramp and sets the volume saved under the settings key (0.45 when the
  // saved value is missing or not above 0).
  void changeToOriginalVolume(const std::string &key);
  void setCustomVolume(float volume);

  // Fade from `volume` to silence over `interval` seconds; the volume found now is saved under
  // "timerDefaultVolume" and comes back 2 s after the fade ends. A fade started again before
  // that volume came back keeps the one saved by the first (the user's, not a faded one).
  void controlDecreaseVolume_interval(float volume, long interval);
  // One fade step (the fade timer's action).
  void decreaseVolumeTimer(Timer &timer);
  // Drops a running fade without restoring anything.
  void stopDecreaseVolume();
  // Drops a running fade and restores "timerDefaultVolume" at once; also when a fade that was
  // stopped or has just ended left the volume lowered. Nothing when no fade lowered it.
  void initTimerVolume();
  bool isDecreasingOn() const { return isDecreasingOn_; }
  // Whether a fade has lowered the volume and the saved one has not come back yet.
  bool isTimerVolumeLowered() const { return timerVolumeLowered_; }

  // For the console and tests.
  bool isRampRunning() const;
  bool isFadeRunning() const;
  bool isStaticVolumeOn() const { return isStaticVolumeOn_; }
  float goalVolume() const { return goalVolume_; }
  // Stops both timers and forgets every state (tests).
  void resetForTesting();

private:
  void ensurePlayer();
  float readVolume();
  void writeVolume(float volume);
  // The fade's end: the volume saved under "timerDefaultVolume" comes back. While an alarm
  // rings the volume is the ring's: the fade only ends, and the saved volume becomes the one the
  // ring puts back.
  void restoreTimerVolume();
  bool alarmRings() const;

  Ref<SystemMusicPlayer> mpPlayer_;
  Ref<Timer> volumeTimer_;
  Ref<Timer> sleepTimer_;
  float goalVolume_ = 0;
  float currentVolume_ = 0;
  bool isStaticVolumeOn_ = false;
  // The ramp and the fade keep their own lengths and counters, so that one starting cannot
  // change the other's course.
  long rampLength_ = 0;
  long rampIndex_ = 0;
  long fadeLength_ = 0;
  long fadeIndex_ = 0;
  float fadeStep_ = 0;
  bool isDecreasingOn_ = false;
  bool timerVolumeLowered_ = false;
};
