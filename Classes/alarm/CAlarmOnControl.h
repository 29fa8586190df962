// The controller of one ring, without a view: it sets the ringing flag, stops a running sleep
// timer, vibrates, strobes the torch when the proximity sensor is covered at the start, plays the
// alarm's sound by its mode, hands over to the volume ramp when the sound really sounds, counts
// shakes for shake-to-stop, registers a snooze, and ends the ring.
//
// A ring is never left silent: an empty snapshot, an unknown sound mode, a mode without a player,
// or a sound that has not announced itself 10 s after the start (a station still connecting
// included, whose attempt is then stopped) ring the built-in sound "A_08" and ramp to the
// alarm's level. Once it has sounded, the ring stays audible until it is stopped: more than 10 s
// of silence at any point (a station that ends its stream or stalls, a decoder that gives up)
// starts the sound again once (a station reconnects), and after that rings "A_08" with the ramp.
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
  // How long a ring waits for its sound to announce itself before the fallback sound rings, and
  // the longest silence it lets pass once it sounded.
  static constexpr double kSilenceLimit = 10.0;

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
  // Whether a silence made the sound start again.
  bool didRestartSound() const { return restarted_; }
  bool isOff() const { return off_; }

private:
  void ringFallbackSound(const std::string &why);
  void checkSoundHeard();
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
  bool restarted_ = false;
  Ref<Timer> silenceTimer_;
  double soundSince_ = 0; // the sound (re)started then: silence counts from there at the earliest
  bool started_ = false;
  bool off_ = false;
};
