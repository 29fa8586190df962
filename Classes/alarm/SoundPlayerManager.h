// Coordination of the sound players: one sound at a time. Before a new sound starts, every
// player that plays is stopped; checkOtherSoundPlayer tells whether any of them plays. Also finds
// a recording's file and title in the recordings list.
#pragma once

#include "Platform/base/Object.h"
#include "Platform/base/Value.h"

#include <functional>
#include <string>

// What the sound classes ask of the other parts of the application: whether each player plays
// and how to stop it, the radio's interruption state, the sleep timer, the ring and the main
// screen. Each entry is bound to the real class's operation; a test may replace an entry to stand
// for a player that plays, and reset() binds them all again.
struct SoundPeers {
  // The system music player (the music-library application's player).
  std::function<bool()> systemMusicPlaying;
  std::function<void()> pauseSystemMusic;
  // The music-library alarm player.
  std::function<bool()> mp3AlarmPlaying;
  std::function<void()> stopMp3Alarm;
  std::function<void()> pauseMp3Alarm;
  std::function<void()> resumeMp3Alarm;
  // The radio.
  std::function<bool()> radioPlaying;
  std::function<void()> stopRadio;
  std::function<bool()> radioInterrupted;
  std::function<void(bool)> setRadioInterrupted;
  std::function<std::string()> radioURL;
  std::function<void(const std::string &)> playRadioMMS;
  std::function<void(const std::string &)> playRadioStream;
  // The sleep timer and its music-library player.
  std::function<bool()> timerRunning;
  std::function<void()> stopTimer;
  std::function<bool()> timerMusicPlaying;
  std::function<void()> stopTimerMusic;
  // The ring: whether an alarm rings, its sound mode, the built-in fallback of a failed ring and
  // the watcher.
  std::function<bool()> alarmRinging;
  std::function<std::string()> alarmSoundType;
  std::function<void()> ringFallback;
  std::function<void()> startAlarmWatcher;
  // Remote-control mode suspended for a while ("tempStopRemoteControl").
  std::function<bool()> remoteControlTempStopped;
  // The main screen reports a phone call.
  std::function<bool()> callIncoming;
  // The system's now-playing information.
  std::function<void(const Value &)> showNowPlayingInfo;

  static SoundPeers &shared();
  static void reset();
};

class SoundPlayerManager : public Object {
public:
  // Pauses the system music player when it plays, then stops every one of the built-in sound
  // player, the music-library alarm player, the radio and the sleep-timer music player that plays.
  static void stopOtherSoundPlayer();
  // Whether any of them plays; when the radio plays, a click still sounding is stopped.
  static bool checkOtherSoundPlayer();
  // Stops the radio when it plays (the sleep timer is about to start).
  static void doTimerButtonManager();
  // The file name of the recording with that sound key ("R_..."); empty when the list is
  // missing or has no such entry.
  static std::string getRecordSoundPlayFileName(const std::string &soundKey);
  // The title of the recording kept in that file; empty when none.
  static std::string getRecordSoundTitleWithKey(const std::string &fileName);
  // Library/Caches/recordList/<file name>, or "" when the name would leave that folder.
  static std::string recordFilePath(const std::string &fileName);

  // Lets the alarm watcher's ring reach the sound classes: headphones (DeviceObject), the
  // system volume (CommonSoundPlayer), the speaker session (AudioSessionControlTower) and the
  // built-in sound player (AvSoundPlayer). Sent once at start-up.
  static void installRingHooks();
};
