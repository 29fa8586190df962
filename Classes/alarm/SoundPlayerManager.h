// Coordination of the sound players: one sound at a time.
#pragma once

#include "Platform/base/Object.h"

#include <string>

class SoundPlayerManager : public Object {
public:
  static void stopOtherSoundPlayer();
  static bool checkOtherSoundPlayer();
};
