// The application's part of the console: store rows for `rows ENTITY`, and the commands the
// application adds (`alarm add`, `more`).
#pragma once

class LarkwaveConsole {
public:
  static void install();
};
