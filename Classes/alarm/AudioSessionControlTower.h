// The audio session policy.
#pragma once

#include "Platform/base/Object.h"

#include <string>

class AudioSessionControlTower : public Object {
public:
  static Ref<AudioSessionControlTower> sharedAudioSessionControlTower();
  void baseAudioSession();
};
