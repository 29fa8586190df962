// Coordination of the sound players: one sound at a time. Before a new sound starts, the user's
// own music on the system music player is paused and every player of the application that plays
// is stopped; checkOtherSoundPlayer tells whether any of them plays. Also finds a recording's
// file and title in the recordings list.
#pragma once

#include "Platform/base/Object.h"

#include <string>

class SoundPlayerManager : public Object {
public:
  // Pauses the system music player, then stops every one of the built-in sound player, the
  // music-library alarm player, the radio and the sleep-timer music player that plays, and a
  // station still on its way.
  static void stopOtherSoundPlayer();
  // Pauses the system music player when it plays the user's own music (paused, not stopped: it
  // can go on from there later). The sleep timer's list on it is left to its player, which
  // stopOtherSoundPlayer stops with the timer's remote-control settings.
  static void pauseSystemMusicPlayer();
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
};
