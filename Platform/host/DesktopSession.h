// The desktop's services the device's facilities stand on, over D-Bus (GDBus), each a file of its
// own: the session's media controls (MediaControls), the user's attention as desktop
// notifications (DesktopNotifications), the screen kept on (ScreenSaverInhibit) and the battery
// (BatteryWatch). They share one session bus connection, served on a thread of its own
// (SessionBus); what they ask of the program runs on the main run loop. Without a session bus the
// program runs as before and says so in one log line.
#pragma once

#include <memory>
#include <string>

class HostWindow;

class DesktopSession {
public:
  // The window is the one the services show (it may be closed: a headless program has none).
  explicit DesktopSession(HostWindow &window);
  ~DesktopSession();
  DesktopSession(const DesktopSession &) = delete;
  DesktopSession &operator=(const DesktopSession &) = delete;

  // Connects to the buses and starts serving; the battery is read at once and told to the
  // device before this returns. The power supplies are read from powerSupplyDir (the kernel's:
  // /sys/class/power_supply) when UPower does not answer.
  void start(const std::string &powerSupplyDir);
  // Main thread, each turn: the window follows requests for attention, the desktop's
  // notifications the shown local notifications, the media controls what plays, and the screen
  // saver the application's idle timer.
  void pump();
  void stop();

  // Whether the media-controls player owns its name on the session bus.
  bool ownsPlayerName() const;

  struct Services;

private:
  std::unique_ptr<Services> s_;
};
