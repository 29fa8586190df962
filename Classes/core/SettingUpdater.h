// The time-zone watch and the one-time moves of older folders; and the copy of built-in sounds
// left in an old Documents folder.
#pragma once

#include "Platform/base/Object.h"

#include <string>

class SettingUpdater : public Object {
public:
  static Ref<SettingUpdater> defaultUpdater();
  static void doMoveToCacheDirectory();
  // When Library/Caches/data/alarmbasic holds at most one item (or is missing) and
  // Documents/data/alarmbasic holds items, copies each of them there under its name; files
  // already there are kept, errors are ignored.
  static void isHaveBasicSoundInDocumentFolder();
};
