/*
 * Forwards volume reads and writes to the system volume without keeping a copy, and hands out one
 * shared player, so the playback notices are switched on a single object.
 */
#include "Classes/alarm/VolumePlayer.h"

#include "Platform/audio/SystemVolume.h"

float SystemMusicPlayer::volume() const { return SystemVolume::volume(); }

void SystemMusicPlayer::setVolume(float volume) { SystemVolume::setVolume(volume); }

namespace {
// The system music player is one for the whole device.
Ref<SystemMusicPlayer> systemMusicPlayer() {
  static Ref<SystemMusicPlayer> player = make<SystemMusicPlayer>();
  return player;
}
} // namespace

Ref<VolumePlayer> VolumePlayer::defaultVolumePlayer() {
  static Ref<VolumePlayer> instance = [] {
    auto v = make<VolumePlayer>();
    v->player_ = systemMusicPlayer();
    return v;
  }();
  return instance;
}

Ref<SystemMusicPlayer> VolumePlayer::getVolumePlayer() {
  // An instance made without defaultVolumePlayer starts with no player and gets the same shared
  // one here.
  if (!player_)
    player_ = systemMusicPlayer();
  return player_;
}

void VolumePlayer::registVolumeNotification() { getVolumePlayer()->beginGeneratingPlaybackNotifications(); }

void VolumePlayer::removeVolumeNotification() { getVolumePlayer()->endGeneratingPlaybackNotifications(); }
