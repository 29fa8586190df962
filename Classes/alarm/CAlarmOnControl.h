// The controller of one ring, without a view: it sets the ringing flag, stops a running sleep
// timer, vibrates, strobes the torch when the proximity sensor is covered at the start, plays the
// alarm's sound by its mode, hands over to the volume ramp when the sound really sounds, counts
// shakes for shake-to-stop, registers a snooze, and ends the ring.
//
// A ring is never left silent: an empty snapshot, an unknown sound mode or a mode without a
// player ring the built-in sound "A_08"; and from the start to the stop no silence lasts longer
// than kSilenceLimit: no sound yet (a station still connecting), a sound that ends or falls
// silent (a station that ends or stalls, a song that never comes, a file of silence) ring
// "A_08" at once. A station keeps being tried behind it and takes over when it plays; one sound
// sounds at a time. The volume ramp starts with the first sound and carries on through every
// change of sound.
// Main thread only.
#pragma once

#include "Platform/base/Object.h"
#include "Platform/device/Accelerometer.h"

#include <string>

class AlarmData;
class CAlarmOnControl;
class Timer;

class CAlarmOnControlDelegate {
public:
  virtual ~CAlarmOnControlDelegate() = default;
  // One more shake was counted and the count is not the goal.
  virtual void CAlarmOnControl_currentShakeCount(CAlarmOnControl &, unsigned long) {}
  // The count has just reached the goal.
  virtual void CAlarmOnControlShakeModeCompleted() {}
};

class CAlarmOnControl : public Object, public AccelerometerDelegate {
public:
  // The longest silence a ring lets pass (from its start, or from its last sound) before the
  // fallback sound rings, and how often it looks: the fallback sounds within 3 s.
  static constexpr double kSilenceLimit = 2.0;
  static constexpr double kSilenceCheckInterval = 0.5;

  ~CAlarmOnControl() override;

  // Keeps the snapshot and the mode (0 alarm, 1 snooze) and starts observing
  // "alarmSoundPlayNotification".
  void initWithAlarmData_alarmMode(const Ref<AlarmData> &data, long mode);

  void alarmOn();
  void alarmOnSetting();
  void alarmOnPlaySound();
  void alarmVibrate();
  void doVibrationMode();
  void doOnLightAsProximityMonitor();
  void doGetVolumeNotification();
  void accessAlarmControlVolumeNotification();
  void unRegistLineOutRemoteControlInAlarmController();
  void shakeOn();
  void accelerometer_didAccelerate(Accelerometer &accelerometer, const Acceleration &acceleration) override;
  void shakeEvent();
  bool registSnooze();
  void alarmOff();
  void alarmOffRepeatCheck();
  void alarmOffResetMainViewController();
  void volumeRecoverSpeakerVolume();
  void volumeRecoverEarphoneVolume();

  const Ref<AlarmData> &currentAlarmData() const { return currentAlarmData_; }
  long currentAlarmMode() const { return currentAlarmMode_; }
  unsigned long shakeCount() const { return shakeCount_; }
  const Ref<Timer> &vibrationTimer() const { return vibrationTimer_; }
  void setAlarmCtlDelegate(const Weak<CAlarmOnControlDelegate> &d) { alarmCtlDelegate_ = d; }
  // Whether the sound announced itself, and whether the fallback sound was rung.
  bool isSoundHeard() const { return soundHeard_; }
  bool didRingFallback() const { return fallbackRung_; }
  bool isOff() const { return off_; }

private:
  void ringFallbackSound(const std::string &why);
  void watchSilence();
  std::string soundMode() const;

  Ref<AlarmData> currentAlarmData_;
  long currentAlarmMode_ = 0;
  unsigned long shakeCount_ = 0;
  Ref<Timer> vibrationTimer_;
  Weak<CAlarmOnControlDelegate> alarmCtlDelegate_;
  // Target of the control's timers and delayed performs, cancelled when the control ends or goes.
  Ref<Object> token_ = make<Object>();
  bool soundHeard_ = false;
  bool fallbackRung_ = false;
  Ref<Timer> silenceTimer_;
  double soundSince_ = 0; // the sound (re)started then: silence counts from there at the earliest
  bool started_ = false;
  bool off_ = false;
};
