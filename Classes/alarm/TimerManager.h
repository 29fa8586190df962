// The sleep timer: one timer at a time plays its source (a built-in sound, a favourite radio
// channel, a music-library list or a recording) for the chosen hours and minutes, fades the
// system volume out over the last seconds and stops the source at the end, putting the volume
// back. It counts on a 1.0 s tick on the main run loop; the first tick comes 1.1 s after the
// start, so a duration of L seconds plays for L + 1.1 s and a fade of D seconds starts D seconds
// before the stop.
//
// The timer is not left counting in silence: a music list that is missing or empty, a recording
// that is gone, or a source that gives no sound for kSilenceLimit seconds plays the built-in
// sound "B_01" instead; the radio's station that gives no sound for that long is the radio's
// failure (its notice, and the timer stops).
//
// Posts "timerPlayStateNotification" (user info: a boolean, YES at every start, NO at every
// stop) and, right after the stop that the end of the duration causes, "timerOnViewNotification".
// Main thread only.
#pragma once

#include "Platform/base/Object.h"
#include "Platform/base/Value.h"
#include "Platform/ui/AlertView.h"

#include <string>

class Timer;
class View;
struct Notification;

class TimerManagerDelegate {
public:
  virtual ~TimerManagerDelegate() = default;
  // The user chose to connect in the Wi-Fi-only alert of a radio sleep timer.
  virtual void timerManagerClickConnectToWifi() = 0;
};

class TimerManager : public Object, public AlertViewDelegate {
public:
  // The alert shown when the timer's radio may only play over Wi-Fi and there is none.
  static constexpr long kWifiOnlyAlertTag = 9999;
  // The longest silence of the timer's source (a station connects within its own 10 s limit).
  static constexpr double kSilenceLimit = 15.0;
  // What plays when the chosen source cannot.
  static constexpr const char *kFallbackSound = "B_01";

  static Ref<TimerManager> sharedTimerManager();

  bool isTimerManagerState() const { return isTimerManagerOn_; }
  // Starts the stored timer; nothing while one runs.
  void startTimerManager();
  // Stops the tick and the source, puts the volume back 1.0 s later and posts NO; also when
  // nothing runs (callers ask isTimerManagerState first).
  void stopTimerManager();
  void timerOnView(const Ref<View> &view) { onView_ = view; }
  void setTimerManagerDelegate(const Ref<TimerManagerDelegate> &delegate) {
    timerManagerDelegate_ = delegate;
  }
  Ref<TimerManagerDelegate> timerManagerDelegate() const { return timerManagerDelegate_.lock(); }

  // The running timer's source: started after every other sound stopped, or stopped.
  void playManager();
  void stopPlayManager();
  // While running: store a new source, duration or fade length of the running timer (and
  // save them). None of them restarts anything by itself.
  void makeUpPlayManager_soundName(const std::string &mode, const std::string &name);
  void makeUpTimeWithHour_withMin(const Value &hour, const Value &minute);
  void makeUpDecreaseTime(const Value &seconds);
  void saveAndReloadData();
  // The count starts again at 0 with the dictionary's duration; a fade in progress stops and
  // the volume it lowered comes back.
  void makeUpSetLimitTime();
  // The fade length is taken again from the dictionary; a fade in progress stops.
  void makeUpSetDecreaseTime();
  // When a fade was under way and the time left equals the fade length, the fade starts again
  // from the current volume over that length.
  void decreaseTimeChangeDuringTimerOn();
  bool checkLimiteDecreaseTime() const { return decreaseTime_ >= limitedTime_; }
  unsigned long getCurrentTime() const { return currentTime_; }
  unsigned long getLimitedTime() const { return limitedTime_; }

  // One tick; making the tick timer; the radio's failure.
  void checkTimerMethods();
  void timerStart();
  void doRadioConnectError();
  void alertView_willDismissWithButtonIndex(const Ref<AlertView> &alert, long index) override;
  bool respondsToSelector(const std::string &selector) const override;

  const Value &timerDic() const { return timerDic_; }
  unsigned long decreaseTime() const { return decreaseTime_; }
  bool isDecreaseChanged() const { return isDecreaseChanged_; }
  float decreaseStartTime() const { return decreaseStartTime_; }

  // Tests: stopped, with nothing pending.
  void resetForTesting();

private:
  void postPlayState(bool on);
  void observeRadioErrors(bool on);
  void watchSource();
  void playFallbackSound(const std::string &why);

  Value timerDic_;
  bool isTimerManagerOn_ = false;
  unsigned long limitedTime_ = 0;
  unsigned long currentTime_ = 0;
  bool isDecreaseChanged_ = false;
  unsigned long decreaseTime_ = 0;
  Weak<View> onView_;
  float decreaseStartTime_ = 0;
  Ref<Timer> checkTimer_;
  Weak<TimerManagerDelegate> timerManagerDelegate_;
  double soundSince_ = 0; // the source (re)started then: silence counts from there at the earliest
  bool fallbackPlays_ = false;
  bool radioStarted_ = false;
};
