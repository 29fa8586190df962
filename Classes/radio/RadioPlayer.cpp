#include "Classes/radio/RadioPlayer.h"

#include "Platform/base/Settings.h"
#include "Platform/device/Application.h"
#include "Platform/device/Log.h"

Ref<RadioPlayer> RadioPlayer::sharedRadioPlayer() {
  static Ref<RadioPlayer> instance = make<RadioPlayer>();
  return instance;
}

bool RadioPlayer::isRadioPlaying() const {
  return playing_;
}
