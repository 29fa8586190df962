// The console's device commands: the device's state and events, remote controls, what the audio
// output plays.
#include "Platform/host/ConsoleCommands.h"

#include "Platform/audio/AudioInput.h"
#include "Platform/audio/SystemSound.h"
#include "Platform/audio/SystemVolume.h"
#include "Platform/base/Log.h"
#include "Platform/base/RunLoop.h"
#include "Platform/base/TimeZone.h"
#include "Platform/device/Accelerometer.h"
#include "Platform/device/Application.h"
#include "Platform/device/CallCenter.h"
#include "Platform/device/Device.h"
#include "Platform/device/Torch.h"
#include "Platform/host/ConsoleValue.h"
#include "Platform/host/Host.h"
#include "Platform/host/ViewFinder.h"
#include "Platform/media/MusicPlayerController.h"
#include "Platform/media/NowPlayingInfoCenter.h"
#include "Platform/net/Reachability.h"
#include "Platform/ui/Window.h"

#include <map>
#include <sstream>

using namespace console_detail;

// `device WHAT ...`: one handler a subcommand. Each but shake and microphone takes one value.
void ConsoleCommands::device() {
  if (c.args.empty())
    return deviceState();
  // The flag oneValue tells device() to check the argument count for the handler. Handlers without
  // it look at c.args themselves, because their forms have no value at all or more than one word.
  struct Subcommand {
    void (ConsoleCommands::*handler)(const std::string &arg);
    bool oneValue;
  };
  static const std::map<std::string, Subcommand> kSubcommands = {
      {"shake", {&ConsoleCommands::deviceShake, false}},
      {"microphone", {&ConsoleCommands::deviceMicrophone, false}},
      {"network", {&ConsoleCommands::deviceNetwork, true}},
      {"orientation", {&ConsoleCommands::deviceOrientation, true}},
      {"proximity", {&ConsoleCommands::deviceProximity, true}},
      {"battery", {&ConsoleCommands::deviceBattery, true}},
      {"route", {&ConsoleCommands::deviceRoute, true}},
      {"call", {&ConsoleCommands::deviceCall, true}},
      {"interruption", {&ConsoleCommands::deviceInterruption, true}},
      {"timezone", {&ConsoleCommands::deviceTimeZone, true}},
      {"volume", {&ConsoleCommands::deviceVolume, true}},
  };
  const std::string &what = c.args[0];
  // Empty when no second word was given, so the index never runs past the arguments and every
  // handler gets a valid string.
  std::string arg = c.args.size() > 1 ? c.args[1] : "";
  auto it = kSubcommands.find(what);
  // An unknown name is treated as taking one value, so the count is checked first: `device foo`
  // gets the usage reply and `device foo 1` gets the unknown command reply.
  bool oneValue = it == kSubcommands.end() || it->second.oneValue;
  if (oneValue && c.args.size() != 2)
    return r.fail("usage: device " + what + " VALUE");
  if (it == kSubcommands.end())
    return r.fail("unknown device command " + what);
  (this->*it->second.handler)(arg);
}

// A shake goes out by two paths: first as accelerometer readings, then as a motion event sent
// through the responders. The number in the reply counts only the first path.
void ConsoleCommands::deviceShake(const std::string &) {
  if (c.args.size() != 1)
    return r.fail("usage: device shake");
  int heard = Accelerometer::sharedAccelerometer().shake();
  Event e;
  e.type = EventType::Motion;
  e.subtype = EventSubtype::MotionShake;
  e.timestamp = Clock::now();
  Responder::dispatchEvent(e);
  r.line("readings delivered " + std::to_string(heard));
}

// What the sound input hears: a steady tone, or nothing (a machine without a microphone).
void ConsoleCommands::deviceMicrophone(const std::string &arg) {
  // hz stays 0 unless the words are exactly `microphone tone HZ` with a readable number. Zero
  // therefore means "no tone" both in the tests below and in the log line, and `device microphone
  // tone abc` ends in the usage reply.
  double hz = c.args.size() == 3 && c.args[1] == "tone" ? number(c.args[2]).value_or(0) : 0;
  if (c.args.size() == 2 && arg == "none")
    AudioInput::useSilence();
  else if (hz > 0 && hz < 20000)
    AudioInput::useSyntheticTone(hz);
  else
    return r.fail("usage: device microphone tone HZ|none");
  // Reached only once a source has been chosen, so a refused command leaves no line in the log.
  Log::line("device: microphone " + std::string(hz > 0 ? "tone" : "none"));
}

// The first three words force a fixed status, while `host` passes an empty optional, which leaves
// no status forced. The log line is written after the change, and only for a word that was
// accepted.
void ConsoleCommands::deviceNetwork(const std::string &arg) {
  if (arg == "wifi")
    Reachability::setOverride(ReachableViaWiFi);
  else if (arg == "cellular")
    Reachability::setOverride(ReachableViaWWAN);
  else if (arg == "none")
    Reachability::setOverride(NotReachable);
  else if (arg == "host")
    Reachability::setOverride(std::nullopt);
  else
    return r.fail("usage: device network wifi|cellular|none|host");
  Log::line("device: network " + arg);
}

// The name table also knows positions that are refused here. Only the four that the mapping below
// can turn into an interface orientation pass, with Portrait as its starting value.
void ConsoleCommands::deviceOrientation(const std::string &arg) {
  auto o = deviceOrientationFromName(arg);
  if (!o || *o == DeviceOrientation::Unknown || *o == DeviceOrientation::FaceUp ||
      *o == DeviceOrientation::FaceDown)
    return r.fail("usage: device orientation portrait|upside-down|landscape-left|landscape-right");
  Device::current().setOrientation(*o);
  // The interface follows where the top controller allows it (device left is interface right).
  InterfaceOrientation io = InterfaceOrientation::Portrait;
  if (*o == DeviceOrientation::PortraitUpsideDown)
    io = InterfaceOrientation::PortraitUpsideDown;
  if (*o == DeviceOrientation::LandscapeLeft)
    io = InterfaceOrientation::LandscapeRight;
  if (*o == DeviceOrientation::LandscapeRight)
    io = InterfaceOrientation::LandscapeLeft;
  // The key window follows the device's notice by itself; asked again it tells how the
  // interface stands.
  if (auto w = Window::keyWindow()) {
    w->setInterfaceOrientation(io);
    // Prints what the window reports, not io, so a turn that the controller did not allow shows in
    // the reply. Without a key window the device still turns, but no line is printed.
    r.line(std::string("interface ") + interfaceOrientationName(int(w->interfaceOrientation())));
  }
}

void ConsoleCommands::deviceProximity(const std::string &arg) {
  if (arg != "covered" && arg != "uncovered")
    return r.fail("usage: device proximity covered|uncovered");
  // The state in the reply is read back from the device instead of being repeated from the
  // argument, and the note in brackets tells when monitoring is off.
  Device::current().setProximityCovered(arg == "covered");
  r.line(std::string("proximity state ") + (Device::current().proximityState() ? "covered" : "uncovered") +
         (Device::current().isProximityMonitoringEnabled() ? "" : " (monitoring off)"));
}

// Unknown is a name the parser may return, but it cannot be set from here. Success prints nothing;
// `device` alone shows the new state.
void ConsoleCommands::deviceBattery(const std::string &arg) {
  auto b = batteryStateFromName(arg);
  if (!b || *b == BatteryState::Unknown)
    return r.fail("usage: device battery unplugged|charging|full");
  Device::current().setBatteryState(*b);
}

// With the server device the route is not the console's to change, so this is tested before the
// argument is looked at.
void ConsoleCommands::deviceRoute(const std::string &arg) {
  if (AudioOutput::shared().device() == AudioOutput::Device::server)
    return r.fail("the route is the sound server's: plug in or choose an output on the desktop");
  // The session itself judges the name: a false result covers every word it does not take, so
  // there is no list of routes to keep in step here except the usage text.
  if (!AudioSession::shared().simulateRouteChange(arg))
    return r.fail("usage: device route speaker|headphones|headset|lineout");
  Log::line("device: route " + arg);
  r.line("route " + AudioSession::shared().currentRoute());
}

// Both `ended` and `disconnected` stand for the same call state. An unknown word returns before
// anything is reported to the call centre.
void ConsoleCommands::deviceCall(const std::string &arg) {
  std::string state;
  if (arg == "incoming")
    state = kCallStateIncoming;
  else if (arg == "connected")
    state = kCallStateConnected;
  else if (arg == "ended" || arg == "disconnected")
    state = kCallStateDisconnected;
  else if (arg == "dialing")
    state = kCallStateDialing;
  else
    return r.fail("usage: device call incoming|connected|ended");
  // The returned flag is polled while the main loop turns, for at most 10 s of real time. Blocking
  // here instead would hang any handler that waits for the main thread, and returning at once
  // would let the next command run before the handlers are done.
  auto done = CallCenter::reportCallState(state);
  // Handlers run on their own threads and often hop to the main thread: keep it turning.
  if (!turnUntil([&] { return done->load(); }, 10))
    r.fail("a call-event handler did not return within 10 s");
}

void ConsoleCommands::deviceInterruption(const std::string &arg) {
  if (arg != "begin" && arg != "end")
    return r.fail("usage: device interruption begin|end");
  // Logged before the interruption is simulated, so this line stands ahead of whatever the
  // session's listeners log in answer to it.
  Log::line("device: interruption " + arg);
  AudioSession::shared().simulateInterruption(arg == "begin");
}

void ConsoleCommands::deviceTimeZone(const std::string &arg) {
  std::string zone = ConsoleValue::unquote(arg);
  // A refused name fails here, before the reply. The zone printed on success is the default one,
  // the same that time() shows after the clock.
  if (!Device::current().setTimeZone(zone))
    return r.fail("unknown time zone " + zone + " (an IANA name such as America/New_York)");
  r.line("zone " + TimeZone::defaultTimeZone().name());
}

void ConsoleCommands::deviceVolume(const std::string &arg) {
  auto v = number(arg);
  // Both ends are allowed, so 0 and 1 pass and 1.5 fails before the log or the volume is touched.
  // The reply reads the volume back after the change.
  if (!v || *v < 0 || *v > 1)
    return r.fail("usage: device volume V (0 to 1)");
  Log::line("device: volume " + arg);
  SystemVolume::setVolumeFromButtons(float(*v));
  r.line("volume " + ViewFinder::number(SystemVolume::volume()));
}

// `device` alone: the sensors and outputs of the device.
void ConsoleCommands::deviceState() {
  Device &d = Device::current();
  DeviceProfile p = d.profile();
  r.line("model " + ConsoleValue::quote(p.model) + " machine " + ConsoleValue::quote(p.machine) + " system " +
         ConsoleValue::quote(p.systemVersion));
  r.line(std::string("orientation ") + deviceOrientationName(d.orientation()) + ", status bar " +
         interfaceOrientationName(Application::shared().statusBarOrientation()));
  r.line(std::string("proximity ") + (d.isProximityMonitoringEnabled() ? "monitored " : "not monitored ") +
         (d.proximityState() ? "covered" : "uncovered"));
  r.line(std::string("battery ") + batteryStateName(d.batteryState()));
  r.line(std::string("torch ") + (Torch::shared().isOn() ? "on" : "off") + ", switched on " +
         std::to_string(Torch::shared().switchOnCount()) + " times");
  r.line("vibrations " + std::to_string(SystemSound::vibrationCount()));
  Application &a = Application::shared();
  // The two trailing words appear only when their setting is on, so an ordinary line ends with the
  // badge number.
  r.line(std::string("application ") + applicationStateName(a.applicationState()) + " badge " +
         std::to_string(a.applicationIconBadgeNumber()) + (a.isIdleTimerDisabled() ? " idle-timer-off" : "") +
         (a.isReceivingRemoteControlEvents() ? " remote-control" : ""));
}

void ConsoleCommands::remote() {
  if (!want(1, 1, "remote play|pause|stop|toggle|next|previous"))
    return;
  // The table turns the typed word into the event's subtype; a word that is missing from it fails
  // before anything is logged or delivered.
  static const std::map<std::string, RemoteControlSubtype> kinds = {
      {"play", RemoteControlSubtype::Play},      {"pause", RemoteControlSubtype::Pause},
      {"stop", RemoteControlSubtype::Stop},      {"toggle", RemoteControlSubtype::TogglePlayPause},
      {"next", RemoteControlSubtype::NextTrack}, {"previous", RemoteControlSubtype::PreviousTrack},
  };
  auto it = kinds.find(c.args[0]);
  if (it == kinds.end())
    return r.fail("usage: remote play|pause|stop|toggle");
  Log::line("device: remote " + c.args[0]);
  // The text of the reply comes from the host, which delivers the event and describes the outcome.
  r.line(Host::deliverRemoteControlEvent(it->second));
}

void ConsoleCommands::audio() {
  // The output's description can span several lines. It is split so that each becomes a reply line
  // of its own, and empty ones are dropped.
  std::istringstream in(AudioOutput::shared().describe());
  for (std::string l; std::getline(in, l);)
    if (!l.empty())
      r.line(l);
  r.line("vibrations " + std::to_string(SystemSound::vibrationCount()));
  r.line(MusicPlayerController::iPodMusicPlayer()->describe());
  r.line(NowPlayingInfoCenter::defaultCenter().describe());
}
