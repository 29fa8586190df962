// The player of a built-in alarm sound or a recording, for a ringing alarm and for the sleep
// timer. It loops its file until stopped; during a ring it announces that the alarm sound really
// sounds ("alarmSoundPlayNotification", 0.01 s after the sound starts, after the ring log entry),
// otherwise it reports the sound's title to the title bar 0.5 s after the start.
//
// A ring must never stay silent: when the alarm's file cannot be played, the ring falls back to
// the built-in sound "A_08" (AlarmManager::doBasicAlarmOnWhenError), and when "A_08" cannot be
// played either, a generated tone sounds instead.
#pragma once

#include "Platform/audio/AudioPlayer.h"
#include "Platform/base/Object.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

class PlayerDelegate;
struct Notification;

class AvSoundPlayer : public Object, public AudioPlayerDelegate {
public:
  static Ref<AvSoundPlayer> sharedAvSoundPlayer();

  // Plays the built-in sound <key>.m4a of the folder, looked up under the bundle's resources,
  // then Library/Caches, then Documents.
  void basicModeWithFileName_folder(const std::string &key, const std::string &folder);
  // Plays the recording <file name> of Library/Caches/<folder>, replacing what plays.
  void recordModeWithFileName_folder(const std::string &fileName, const std::string &folder);
  // Plays the file at the path, looping without end. The file is opened on a thread of its own and
  // plays when that open is back on the main run loop (5 s of real time at most, or it counts as a
  // file that cannot be played); what this player sounded ends at once.
  void play(const std::string &path);
  // Ends the sound, and drops a file still opening.
  void stopAvPlayer();
  // Whether a sound's file is still opening.
  bool isOpeningSound() const { return opening_ != nullptr; }
  bool checkAvPlayingState() const;
  std::string getCurrentPlayName() const;

  // The title bar that hears titles and stops, held weakly: the bar may go away at the end of
  // the process, after this player.
  void setAvPlayerDelegate(const Weak<PlayerDelegate> &delegate) { avPlayerDelegate_ = delegate; }
  Ref<PlayerDelegate> avPlayerDelegate() const { return avPlayerDelegate_.lock(); }

  void doSoundVolumeControl();
  void doSendToSongTitle();
  void remoteControlNowPlayingInfo();
  void notificationAirPlayRemoteControlSetting(const Notification &notification);

  // The path a built-in sound key resolves to (the lookup order above).
  static std::string basicSoundPath(const std::string &key, const std::string &folder);

  const std::string &fileName() const { return fileName_; }
  const std::string &folderName() const { return folderName_; }
  const std::string &prefixName() const { return prefixName_; }
  const std::string &strSoundMode() const { return strSoundMode_; }
  // The file player that plays now (null when none, also while the generated tone sounds).
  Ref<AudioPlayer> avPlayer() const { return avPlayer_; }
  // Whether the generated tone of a ring whose every sound file failed sounds now.
  bool isPlayingFallbackTone() const { return tone_ != nullptr; }

  // Audio player delegate.
  void audioPlayerBeginInterruption(const Ref<AudioPlayer> &player) override;
  void audioPlayerEndInterruption_withFlags(const Ref<AudioPlayer> &player, unsigned flags) override;
  bool respondsToSelector(const std::string &selector) const override;

  ~AvSoundPlayer() override;

  // The generated tone in place of whatever this player sounds (a ring whose sound files all
  // fail or give no sound).
  void playFallbackTone();

private:
  struct Opening {
    std::mutex mutex;
    std::condition_variable doneChanged;
    bool handedOver = false; // the open's result or its time's end is on its way
  };
  void ringFallback();
  void startOpened(const Ref<AudioPlayer> &player);
  void dropOpening();

  std::string fileName_, folderName_, prefixName_, strSoundMode_;
  Ref<AudioPlayer> avPlayer_;
  std::shared_ptr<Opening> opening_; // the file opening now (main thread)
  std::shared_ptr<AudioSource> tone_;
  Weak<PlayerDelegate> avPlayerDelegate_;
};
