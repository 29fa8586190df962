// The cloud backup of favourites and manual channels.
#pragma once

#include "Platform/base/Object.h"

#include <string>

class iCloudControlTower : public Object {
public:
  static Ref<iCloudControlTower> defaultiCloudControlTower();
  void initiailzeiCloudControlTower();
  // The upload of the favourites (rows, order and date) to the cloud document.
  void syncRadioFavoriteChannelToiCloud();
};
