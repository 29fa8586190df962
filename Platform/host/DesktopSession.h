// The desktop's services the device's facilities stand on, over D-Bus (GDBus):
//  - the session's media controls: an MPRIS 2 player "org.mpris.MediaPlayer2.larkwave" whose
//    Play, Pause, PlayPause, Stop, Next and Previous are the device's remote-control events (each
//    offered, CanPlay, CanGoNext..., only while it would act: the application takes the events,
//    or the music player has songs; CanControl is always true), whose Metadata is the now-playing
//    information (a stream: the station as the title, the stream's song as the artist; a song:
//    its title, artist and artwork, the artwork as a file in the caches), whose PlaybackStatus
//    says whether the radio or the music player plays ("Paused" after a pause from here, until
//    something plays again; other sounds, a click or a ring, do not count), whose Volume is the system volume
//    (read and set) and whose Rate is the normal one only; Raise shows the window, OpenUri and Quit are
//    refused. What it shows is told to the desktop when it changes: the now-playing information and the
//    commands say so, and the host's turns look again;
//  - the user's attention: a request (a ring) brings the window to the front, urgent, and when
//    the program was not in front it is also a desktop notification (org.freedesktop.Notifications,
//    with the program's icon; a click shows the window), withdrawn when the request ends; a local
//    notification shown while the application is in the background is one too, while it is shown;
//  - the screen kept on: while the application disables its idle timer the session's screen
//    saver is inhibited (org.freedesktop.ScreenSaver), once, in the program's name, and released
//    when it enables it again;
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
  // Main thread, each turn: the window follows requests for attention, the desktop's
  // notifications the shown local notifications, the media controls what plays, and the screen
  // saver the application's idle timer.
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
