// The system volume and its change notices.
#pragma once

#include "Platform/base/Object.h"

#include <string>

class VolumePlayer : public Object {
public:
  static Ref<VolumePlayer> defaultVolumePlayer();
  void registVolumeNotification();
  void removeVolumeNotification();
};
