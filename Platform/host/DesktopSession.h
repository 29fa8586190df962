// The desktop's services the device's facilities stand on, over D-Bus (GDBus):
//  - the session's media controls: an MPRIS 2 player "org.mpris.MediaPlayer2.larkwave" whose
//    Play, Pause, PlayPause, Stop, Next and Previous are the device's remote-control events, whose
//    Metadata is the now-playing information (title: the station, else the song; artist: the
//    song's title where the stream gives one) and whose PlaybackStatus says whether the program
//    is heard; Raise shows the window;
//  - the screen kept on: while the application disables its idle timer the session's screen
//    saver is inhibited (org.freedesktop.ScreenSaver), and released when it enables it again;
//  - the battery: UPower's display device on the system bus (charging, fully charged,
//    discharging), else the power supplies of /sys/class/power_supply; a machine with no battery
//    is on mains (full).
// The buses are served on a thread of their own; what they ask of the program runs on the main
// run loop. Without a session bus the program runs as before and says so in one log line.
#pragma once

#include "Platform/device/Device.h"

#include <memory>
#include <optional>
#include <string>

class HostWindow;

class DesktopSession {
public:
  // The window is the one Raise shows (it may be closed: a headless program has none).
  explicit DesktopSession(HostWindow &window);
  ~DesktopSession();
  DesktopSession(const DesktopSession &) = delete;
  DesktopSession &operator=(const DesktopSession &) = delete;

  // Connects to the buses and starts serving; the battery is read at once and told to the
  // device before this returns. The power supplies are read from powerSupplyDir (the kernel's:
  // /sys/class/power_supply) when UPower does not answer.
  void start(const std::string &powerSupplyDir);
  // Main thread, each turn: the screen saver follows the application's idle timer.
  void pump();
  void stop();

  // Whether the media-controls player owns its name on the session bus.
  bool ownsPlayerName() const;

  // The battery as the power supplies in dir say: a battery's "status" ("Charging", "Full",
  // "Discharging", "Not charging"...), else a mains supply that is online; no battery is mains.
  static BatteryState batteryFromPowerSupplies(const std::string &dir);
  // The battery as UPower's display device says (its State; IsPresent false: no battery).
  static BatteryState batteryFromUPower(unsigned state, bool present);

  struct State;

private:
  std::unique_ptr<State> s_;
};
