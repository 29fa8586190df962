#include "Classes/alarm/VolumePlayer.h"

#include "Platform/base/Settings.h"
#include "Platform/device/Application.h"
#include "Platform/device/Log.h"

Ref<VolumePlayer> VolumePlayer::defaultVolumePlayer() {
  static Ref<VolumePlayer> instance = make<VolumePlayer>();
  return instance;
}

void VolumePlayer::registVolumeNotification() {
  Log::line("VolumePlayer registVolumeNotification");
}

void VolumePlayer::removeVolumeNotification() {
  Log::line("VolumePlayer removeVolumeNotification");
}
