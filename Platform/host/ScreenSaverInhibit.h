// The screen kept on: while the application disables its idle timer the session's screen saver
// is inhibited (org.freedesktop.ScreenSaver), once, in the program's name, and released when it
// enables it again or the session ends.
#pragma once

class SessionBus;

class ScreenSaverInhibit {
public:
  explicit ScreenSaverInhibit(SessionBus &bus) : bus_(bus) {}
  ScreenSaverInhibit(const ScreenSaverInhibit &) = delete;
  ScreenSaverInhibit &operator=(const ScreenSaverInhibit &) = delete;

  // Main thread, each turn: the screen saver follows the application's idle timer.
  void follow();
  // Main thread, after the bus thread ended: the next turn asks again.
  void stop() { keepScreenOn_ = -1; }
  // Bus thread: the screen may sleep again.
  void teardown() { setInhibited(false); }

private:
  void setInhibited(bool on); // bus thread

  SessionBus &bus_;
  int keepScreenOn_ = -1; // main thread: what the screen saver was last asked (-1: nothing yet)
  // Bus thread only:
  bool inhibited_ = false;
  unsigned cookie_ = 0;
};
