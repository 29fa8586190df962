#include "Classes/alarm/SoundPlayerManager.h"

#include "Platform/base/Settings.h"
#include "Platform/device/Application.h"
#include "Platform/device/Log.h"

void SoundPlayerManager::stopOtherSoundPlayer() {
  Log::line("SoundPlayerManager stopOtherSoundPlayer");
}

bool SoundPlayerManager::checkOtherSoundPlayer() {
  return false;
}
