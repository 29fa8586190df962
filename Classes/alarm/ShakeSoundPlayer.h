// Short sounds through one process-wide held player: the looping sound heard while a station
// connects and the previews of built-in sounds and recordings (starting one stops the other);
// and, apart from the held player, the shake effect of the ringing screen.
#pragma once

#include "Platform/base/Object.h"

#include <string>

class AudioPlayer;

class ShakeSoundPlayer {
public:
  // "data/effect/shake.mp3" once at half volume, beside whatever plays.
  static void soundPlayerShakeSoundEffect();
  // With "clickSoundLock" YES: "data/effect/radio_connection_sound.mp3" looping at half volume.
  static void radioConnectionSoundPlayer();
  // Stops and drops the held player, whatever it plays.
  static void stopRadioConnectionSoundPlayer();
  // A preview of the file at the path, once at full volume.
  static void preSoundPlayer(const std::string &path);
  // A preview of the recording <file name> of Library/Caches/recordList.
  static void recordPreSoundPlayer(const std::string &fileName);
  // Duration and position of the held player in seconds; 0 when none is held.
  static float getTotalTime();
  static float getCurrentPlayTime();
  // Always null: the held player stays private.
  static Ref<AudioPlayer> getSoundPlayer() { return nullptr; }
  // The held player (tests and the console).
  static Ref<AudioPlayer> heldPlayer();
};
