// The application's part of the console: store rows for `rows ENTITY`, and the commands the
// application adds (`alarm add`, `settings open`, `more`, `favourites`).
#pragma once

#include "Platform/base/Object.h"

class NavigationController;

class LarkwaveConsole {
public:
  static void install();
  // The settings tabs (alarms, sleep timer, more) presented over the main screen by its settings
  // button, at once, with the given tab shown. Returns the outer navigation controller (null
  // without a main screen on top, or with a screen presented over it).
  static Ref<NavigationController> openSettingsTabs(long tab);
};
