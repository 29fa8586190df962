/*
 * Plays effects and previews through audio players made for each sound. The looping sound and the
 * previews pass through one held slot, where storing a player stops the one before; the shake
 * effect bypasses it.
 */
#include "Classes/alarm/ShakeSoundPlayer.h"

#include "Classes/alarm/SoundPlayerManager.h"
#include "Classes/core/BaseCommon.h"
#include "Platform/audio/AudioPlayer.h"
#include "Platform/base/Bundle.h"

#include <mutex>

namespace {
std::mutex gLock;
Ref<AudioPlayer> gHeld;

Ref<AudioPlayer> playerFor(const std::string &path) {
  if (path.empty())
    return nullptr;
  return make<AudioPlayer>()->initWithContentsOfURL(path);
}

void hold(Ref<AudioPlayer> player) {
  Ref<AudioPlayer> old;
  {
    // The lock covers just the exchange; the old player is stopped after it is released, so no
    // other thread waits on that stop.
    std::lock_guard<std::mutex> lock(gLock);
    old = std::move(gHeld);
    gHeld = std::move(player);
  }
  if (old)
    old->stop();
}

std::string effectPath(const std::string &name) { return Bundle::resourcePath() + "/" + name; }
} // namespace

void ShakeSoundPlayer::soundPlayerShakeSoundEffect() {
  // A player with one pass keeps itself alive until it has played.
  auto player = playerFor(effectPath("data/effect/shake.mp3"));
  if (!player)
    return;
  player->setVolume(0.5f);
  player->play();
}

void ShakeSoundPlayer::radioConnectionSoundPlayer() {
  if (!BaseCommon::loadedUserDefault("clickSoundLock").boolValue())
    return;
  // Comes after the setting check, so with the setting off a running preview plays on.
  hold(nullptr);
  auto player = playerFor(effectPath("data/effect/radio_connection_sound.mp3"));
  if (!player)
    return;
  // -1 repeats without end, until the slot is emptied or refilled.
  player->setNumberOfLoops(-1);
  player->setVolume(0.5f);
  player->play();
  hold(player);
}

void ShakeSoundPlayer::stopRadioConnectionSoundPlayer() { hold(nullptr); }

void ShakeSoundPlayer::preSoundPlayer(const std::string &path) {
  // The old sound stops before the path is looked at, so an empty path still ends it.
  hold(nullptr);
  auto player = playerFor(path);
  if (!player)
    return;
  player->setVolume(1.0f);
  player->play();
  hold(player);
}

void ShakeSoundPlayer::recordPreSoundPlayer(const std::string &fileName) {
  preSoundPlayer(SoundPlayerManager::recordFilePath(fileName));
}

float ShakeSoundPlayer::getTotalTime() {
  auto p = heldPlayer();
  return p ? float(p->duration()) : 0.0f;
}

float ShakeSoundPlayer::getCurrentPlayTime() {
  auto p = heldPlayer();
  return p ? float(p->currentTime()) : 0.0f;
}

Ref<AudioPlayer> ShakeSoundPlayer::heldPlayer() {
  std::lock_guard<std::mutex> lock(gLock);
  return gHeld;
}
