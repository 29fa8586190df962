#include "Classes/alarm/MPMusiciPodPlayer.h"

#include "Platform/base/Settings.h"
#include "Platform/device/Application.h"
#include "Platform/device/Log.h"

Ref<MPMusiciPodPlayer> MPMusiciPodPlayer::defaultMPMusiciPodPlayer() {
  static Ref<MPMusiciPodPlayer> instance = make<MPMusiciPodPlayer>();
  return instance;
}

bool MPMusiciPodPlayer::isPlayingiPodPlayer() const {
  return playing_;
}

void MPMusiciPodPlayer::stopTimerMP3Player() {
  Log::line("MPMusiciPodPlayer stopTimerMP3Player: the sleep timer's music player is not built");
}
