// The click that every button sounds first, when the user has the click sound switched on
// ("clickSoundLock").
#pragma once

#include "Platform/base/Object.h"

#include <string>

class AudioPlayer;

class EffectSoundPlayer : public Object {
public:
  static Ref<EffectSoundPlayer> sharedEffectSoundPlayer();

  // With "clickSoundLock" YES: stops the last click and plays "data/effect/click.aiff" once.
  void clickSoundPlayer();
  // Stops the last click (when it still sounds) and drops its player.
  void stopEffectPlayer();
  // Plays a bundle file once, unless a player is still held.
  void play(const std::string &fileName);
  Ref<AudioPlayer> avPlayer() const { return avPlayer_; }

private:
  Ref<AudioPlayer> avPlayer_;
};
