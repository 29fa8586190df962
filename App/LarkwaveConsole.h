// The application's part of the console: store rows for `rows ENTITY`, and the commands the
// application adds (`alarm add`, `settings open`, `more`).
#pragma once

#include "Platform/base/Object.h"

class NavigationController;

class LarkwaveConsole {
public:
  static void install();
  // The settings tabs (alarms, sleep timer) presented over the main screen as its settings
  // button presents them: each tab a navigation controller with a black bar, in a tab-bar
  // controller inside an outer navigation controller whose bar is hidden; the given tab shown.
  // Returns the outer navigation controller (null without a main screen).
  static Ref<NavigationController> openSettingsTabs(long tab);
};
