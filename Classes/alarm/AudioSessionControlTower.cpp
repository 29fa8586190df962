#include "Classes/alarm/AudioSessionControlTower.h"

#include "Platform/base/Settings.h"
#include "Platform/device/Application.h"
#include "Platform/device/Log.h"

Ref<AudioSessionControlTower> AudioSessionControlTower::sharedAudioSessionControlTower() {
  static Ref<AudioSessionControlTower> instance = make<AudioSessionControlTower>();
  return instance;
}

void AudioSessionControlTower::baseAudioSession() {
  Log::line("AudioSessionControlTower baseAudioSession");
}
