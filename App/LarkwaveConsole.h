// The application's part of the console: store rows for `rows ENTITY`, and the commands the
// application adds (`alarm add`).
#pragma once

class LarkwaveConsole {
public:
  static void install();
};
