/*
 * Plays short bundle sounds through one shared instance that holds at most one player.
 */
#include "Classes/alarm/EffectSoundPlayer.h"

#include "Classes/core/BaseCommon.h"
#include "Platform/audio/AudioPlayer.h"
#include "Platform/base/Bundle.h"

Ref<EffectSoundPlayer> EffectSoundPlayer::sharedEffectSoundPlayer() {
  static Ref<EffectSoundPlayer> instance = make<EffectSoundPlayer>();
  return instance;
}

void EffectSoundPlayer::clickSoundPlayer() {
  if (!BaseCommon::loadedUserDefault("clickSoundLock").boolValue())
    return;
  // A finished player is still held and would make play() return at once, so it must be dropped
  // first.
  stopEffectPlayer();
  play("data/effect/click.aiff");
}

void EffectSoundPlayer::stopEffectPlayer() {
  if (!avPlayer_)
    return;
  if (avPlayer_->isPlaying())
    avPlayer_->stop();
  avPlayer_.reset();
}

void EffectSoundPlayer::play(const std::string &fileName) {
  if (avPlayer_)
    return;
  auto player = make<AudioPlayer>()->initWithContentsOfURL(Bundle::resourcePath() + "/" + fileName);
  if (!player)
    return;
  player->prepareToPlay();
  player->play();
  // Stored only after a successful load, so a failed one doesn't block the next call.
  avPlayer_ = player;
}
