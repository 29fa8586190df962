// The time-zone watch and the one-time moves of older folders.
#pragma once

#include "Platform/base/Object.h"

#include <string>

class SettingUpdater : public Object {
public:
  static Ref<SettingUpdater> defaultUpdater();
  static void doMoveToCacheDirectory();
  static void isHaveBasicSoundInDocumentFolder();
};
