// The controller of one ring, without a view: it sets the ringing flag, stops a running sleep
// timer, vibrates, strobes the torch when the proximity sensor is covered at the start, plays the
// alarm's sound by its mode, hands over to the volume ramp when the sound really sounds, counts
// shakes for shake-to-stop, registers a snooze, and ends the ring.
//
// A ring is never left silent: an empty snapshot, an unknown sound mode or a mode without a
// player ring the built-in sound "A_08". From the start to the stop the silence guard looks at
// the ring's sound twice a second and tells a source that gives no samples from one that plays
// quiet ones (silenceVerdict holds the whole rule):
//  - no samples for kNoSamplesLimit (a station still connecting, one that stalls or ends, a
//    decoder that fails, a file that cannot be read, a player that stopped): "A_08", heard
//    within 3 s. A station keeps being tried behind it and takes over when it plays.
//  - samples, but digital silence (below -80 dBFS): the chosen sound plays on, so a song that
//    opens quietly, a pause in a piece or the gap between two songs is heard as it is. A music
//    list whose song has been silent for kSilentSongLimit moves on to its next song; silence
//    that lasts kDigitalSilenceLimit (a recording of nothing, a list of silent files) gives way
//    to "A_08".
//  - "A_08" itself silent for kNoSamplesLimit: the generated tone.
//  - the output playing nowhere (the desktop's device failed, and no next output took over) for
//    kNoSamplesLimit: "A_08", which then waits for an output to come back.
// One sound sounds at a time. The volume ramp starts with the first sound and carries on
// through every change of sound.
// Main thread only.
#pragma once

#include "Platform/base/Object.h"
#include "Platform/device/Accelerometer.h"

#include <cstdint>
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
  // The silence guard's limits (seconds) and how often it looks: a source without samples is
  // replaced within 3 s, digital silence within 16 s.
  static constexpr double kNoSamplesLimit = 2.0;
  static constexpr double kSilentSongLimit = 10.0;
  static constexpr double kDigitalSilenceLimit = 15.0;
  static constexpr double kSilenceCheckInterval = 0.5;

  // What the guard knows at a look: seconds since the ring's source last gave samples, since
  // the output last made a sound (above -80 dBFS), and since the current song of a music list
  // began; each counted at the most from the moment the current sound started.
  struct SilenceState {
    double sinceSamples = 0;
    double sinceSound = 0;
    double sinceSong = 0;
    bool musicList = false; // a music list of more than one song plays
    bool fallback = false;  // the ring's fallback sound ("A_08" or the tone) plays
    double nowhereFor = 0;  // seconds the output has played nowhere (0 while a device plays)
  };
  enum class SilenceVerdict { keep, nextSong, fallback };
  static SilenceVerdict silenceVerdict(const SilenceState &state);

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

private:
  void ringFallbackSound(const std::string &why);
  void watchSilence();
  // Whether the ring's players gave samples since the last look, and whether the fallback
  // sound is what plays.
  bool sourceGaveSamples();
  bool fallbackSounds() const;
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
  double samplesAt_ = 0;  // the guard last saw samples then
  double songSince_ = 0;  // the music list's current song began then
  size_t songIndex_ = 0;
  uint64_t radioProgress_ = 0; // the station's count of audio played at the last look
  bool started_ = false;
  bool off_ = false;
};
