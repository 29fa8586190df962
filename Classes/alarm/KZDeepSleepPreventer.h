// The background keep-alive: a silent sound played in an endless loop at volume 0 keeps the
// process running in the background; a check every 5 s makes the loop anew when anything has
// stopped it (an interruption, another player taking the audio session).
#pragma once

#include "Platform/audio/AudioPlayer.h"
#include "Platform/base/Object.h"

class Timer;

class KZDeepSleepPreventer : public Object, public AudioPlayerDelegate {
public:
  static constexpr double kCheckInterval = 5.0;

  ~KZDeepSleepPreventer() override;
  // Starts the loop and its check at once.
  void init();
  // Makes the loop anew unless it plays, and keeps the one check timer (also its action).
  void setPreventSleep();
  // Invalidates and drops the check timer; the owner sends it before releasing the object
  // (the timer holds the object).
  void cancelPreventSleep();
  bool checkIsPlaying() const;

  Ref<AudioPlayer> sleepAudioPlayer() const { return sleepAudioPlayer_; }
  Ref<Timer> preventSleepTimer() const { return preventSleepTimer_; }

  // The silent player's interruptions.
  void audioPlayerBeginInterruption(const Ref<AudioPlayer> &player) override;
  void audioPlayerEndInterruption_withFlags(const Ref<AudioPlayer> &player, unsigned flags) override;
  void audioPlayerEndInterruption(const Ref<AudioPlayer> &player) override;
  bool respondsToSelector(const std::string &selector) const override;

private:
  void dropPlayer();

  Ref<AudioPlayer> sleepAudioPlayer_;
  Ref<Timer> preventSleepTimer_;
  bool failing_ = false; // the last attempt could not start the loop (said once in the log)
};
