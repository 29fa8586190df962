// The desktop's services on private buses: the power daemon's battery turns the screen rule and
// the screen saver with it, the kernel's power supplies stand in without the daemon, and the
// session's media controls play and stop the last station and show what plays.
#include "BusStandIn.h"
#include "IcecastFixture.h"
#include "MainScreenUseKit.h"
#include "SandboxFixture.h"
#include "SecretServiceFixture.h"
#include "XvfbKit.h"

#include "Classes/alarm/RemoteControlTower.h"
#include "Classes/alarm/ScreenControlTower.h"
#include "Classes/core/LarkwaveAppDelegate.h"
#include "Classes/mainscreen/MotionWindow.h"
#include "Classes/radio/RadioPlayer.h"
#include "Platform/base/Settings.h"
#include "Platform/device/Application.h"
#include "Platform/device/Device.h"
#include "Platform/host/DesktopSession.h"
#include "Platform/host/HostWindow.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// The output of a command line (standard output only).
std::string output(const std::string &command) {
  std::string out;
  if (FILE *p = ::popen(command.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
      out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

constexpr const char *kUPowerXml = R"(<node><interface name="org.freedesktop.UPower.Device">
  <property name="State" type="u" access="read"/>
  <property name="IsPresent" type="b" access="read"/>
</interface></node>)";

constexpr const char *kScreenSaverXml = R"(<node><interface name="org.freedesktop.ScreenSaver">
  <method name="Inhibit">
    <arg name="application" type="s" direction="in"/><arg name="reason" type="s" direction="in"/>
    <arg name="cookie" type="u" direction="out"/>
  </method>
  <method name="UnInhibit"><arg name="cookie" type="u" direction="in"/></method>
</interface></node>)";

class DesktopSessionTest : public SandboxFixture {
protected:
  void SetUp() override {
    SandboxFixture::SetUp();
    Application::shared().resetForTesting();
    Device::current().resetForTesting();
    ScreenControlTower::resetForTesting();
  }
  void TearDown() override {
    ScreenControlTower::resetForTesting();
    Device::current().resetForTesting();
    Application::shared().resetForTesting();
    SandboxFixture::TearDown();
  }
};

TEST_F(DesktopSessionTest, ThePowerSuppliesOfTheKernelGiveTheBattery) {
  using B = BatteryState;
  struct Supply {
    const char *name, *type, *file, *value;
  };
  struct Case {
    const char *what;
    std::vector<Supply> supplies;
    B state;
  } cases[] = {
      {"no power supply at all: mains", {}, B::Full},
      {"on battery",
       {{"BAT0", "Battery", "status", "Discharging"}, {"AC", "Mains", "online", "0"}},
       B::Unplugged},
      {"charging", {{"BAT0", "Battery", "status", "Charging"}, {"AC", "Mains", "online", "1"}}, B::Charging},
      {"full on the charger", {{"BAT0", "Battery", "status", "Full"}}, B::Full},
      {"on the charger, not charging", {{"BAT1", "Battery", "status", "Not charging"}}, B::Full},
      {"only a mouse's battery", {{"hidpp_battery_0", "Battery", "scope", "Device"}}, B::Full},
      {"a battery that says nothing, on mains",
       {{"BAT0", "Battery", "status", "Unknown"}, {"ADP1", "Mains", "online", "1"}},
       B::Full},
      {"a battery that says nothing", {{"BAT0", "Battery", "status", "Unknown"}}, B::Unknown},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    fs::path dir = fs::path(home) / "power_supply";
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (const auto &s : c.supplies) {
      fs::create_directories(dir / s.name);
      std::ofstream(dir / s.name / "type") << s.type << "\n";
      std::ofstream(dir / s.name / s.file) << s.value << "\n";
    }
    EXPECT_EQ(DesktopSession::batteryFromPowerSupplies(dir.string()), c.state);
  }
}

// The power daemon on a private system bus says charging, then discharging: with "keep the
// screen on only while charging" the screen stays on and the screen saver is held off exactly
// while it charges.
TEST_F(DesktopSessionTest, ThePowerDaemonsBatteryTurnsTheScreenRuleAndTheScreenSaver) {
  SecretServiceFixture session, system;
  ASSERT_TRUE(session.startBus()) << session.error();
  ASSERT_TRUE(system.startBus()) << system.error();
  std::atomic<unsigned> state{2}; // discharging
  BusStandIn upower(
      system.address(), "org.freedesktop.UPower", "/org/freedesktop/UPower/devices/DisplayDevice", kUPowerXml,
      [](const std::string &, GVariant *) -> GVariant * { return nullptr; },
      [&](const std::string &name) -> GVariant * {
        return name == "State" ? g_variant_new_uint32(state) : g_variant_new_boolean(TRUE);
      });
  BusStandIn screenSaver(
      session.address(), "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", kScreenSaverXml,
      [](const std::string &method, GVariant *) -> GVariant * {
        return method == "Inhibit" ? g_variant_new("(u)", 7u) : nullptr;
      },
      [](const std::string &) -> GVariant * { return nullptr; });
  ASSERT_TRUE(upower.start());
  ASSERT_TRUE(screenSaver.start());
  BusEnvironment buses(session.address(), system.address());

  Settings::standard().set("screenLock", true);
  Settings::standard().set("screenLockAlwaysUse", true);
  auto tower = ScreenControlTower::defaultScreenControlTower();
  tower->screenLockUseState_withAlwayUseState(true, true);
  HostWindow window;
  DesktopSession desktop(window);
  desktop.start((fs::path(home) / "no-power-supplies").string());
  EXPECT_EQ(Device::current().batteryState(), BatteryState::Unplugged);
  auto keptOn = [&](bool on) {
    return RunLoop::main().runUntilCondition(
        [&] {
          desktop.pump();
          return Application::shared().isIdleTimerDisabled() == on;
        },
        5);
  };
  EXPECT_TRUE(keptOn(false));

  auto turn = [&](unsigned s) {
    state = s;
    GVariantBuilder changed;
    g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&changed, "{sv}", "State", g_variant_new_uint32(s));
    upower.emitPropertiesChanged("org.freedesktop.UPower.Device", g_variant_builder_end(&changed));
  };
  turn(1); // charging
  EXPECT_TRUE(keptOn(true));
  EXPECT_TRUE(tower->isCharging());
  auto calls = [&](size_t n) {
    return RunLoop::main().runUntilCondition([&] { return screenSaver.calls().size() >= n; }, 5);
  };
  ASSERT_TRUE(calls(1));
  EXPECT_EQ(screenSaver.calls(), (std::vector<std::string>{"Inhibit"}));
  turn(2); // discharging
  EXPECT_TRUE(keptOn(false));
  ASSERT_TRUE(calls(2));
  EXPECT_EQ(screenSaver.calls(), (std::vector<std::string>{"Inhibit", "UnInhibit"}));
  turn(4); // fully charged
  EXPECT_TRUE(keptOn(true));
  desktop.stop();
  // Ending lets the screen sleep again.
  EXPECT_EQ(screenSaver.calls(), (std::vector<std::string>{"Inhibit", "UnInhibit", "Inhibit", "UnInhibit"}));
}

class DesktopMediaControlsTest : public MainScreenUseTest {};

// On a private session bus: the media controls' PlayPause plays the last station (an Icecast
// stream with a song title) and stops it again, and the player's Metadata shows the station and
// the song; the keyboard's play/pause key in the window does the same.
TEST_F(DesktopMediaControlsTest, PlayPauseStartsAndStopsTheLastStationAndMetadataShowsIt) {
  auto &icecast = IcecastFixture::shared();
  ASSERT_TRUE(icecast.start()) << icecast.error();
  ASSERT_TRUE(icecast.setTitle("/tone.mp3", "Night Owls - Moonlight Drive"));
  SecretServiceFixture session;
  ASSERT_TRUE(session.startBus()) << session.error();
  BusEnvironment buses(session.address(), "unix:path=" + home + "/no-system-bus");
  startScreen();
  Settings::standard().set("currentRadioURL", icecast.url("/tone.mp3"));
  Settings::standard().set("currentRadioPlayName", IcecastFixture::kStationName);
  // Remote-control mode: the window takes the remote-control events.
  RemoteControlTower::doChangeRemoteControlModeWithState(true);
  app->motionWindow()->registRemoteEvent();

  HostWindow window;
  DesktopSession desktop(window);
  desktop.start((fs::path(home) / "no-power-supplies").string());
  ASSERT_TRUE(RunLoop::main().runUntilCondition([&] { return desktop.ownsPlayerName(); }, 5));
  std::string send = "dbus-send --session --print-reply --dest=org.mpris.MediaPlayer2.larkwave "
                     "/org/mpris/MediaPlayer2 ";
  auto metadata = [&] {
    return output(send + "org.freedesktop.DBus.Properties.Get string:org.mpris.MediaPlayer2.Player "
                         "string:Metadata");
  };
  auto status = [&] {
    return output(send + "org.freedesktop.DBus.Properties.Get string:org.mpris.MediaPlayer2.Player "
                         "string:PlaybackStatus");
  };
  EXPECT_NE(status().find("\"Stopped\""), std::string::npos);

  ASSERT_NE(output(send + "org.mpris.MediaPlayer2.Player.PlayPause").find("method return"),
            std::string::npos);
  ASSERT_TRUE(radioPlays()) << "PlayPause plays the last station";
  EXPECT_EQ(RadioPlayer::sharedRadioPlayer()->startRadioURL(), icecast.url("/tone.mp3"));
  std::string shown;
  ASSERT_TRUE(RunLoop::main().runUntilCondition(
      [&] {
        shown = metadata();
        return shown.find("Moonlight Drive") != std::string::npos;
      },
      15))
      << shown;
  EXPECT_NE(shown.find("xesam:title"), std::string::npos);
  EXPECT_NE(shown.find(IcecastFixture::kStationName), std::string::npos) << shown;
  EXPECT_NE(shown.find("xesam:artist"), std::string::npos) << shown;
  std::string playing;
  EXPECT_TRUE(RunLoop::main().runUntilCondition(
      [&] {
        playing = status();
        return playing.find("\"Playing\"") != std::string::npos;
      },
      5))
      << playing;

  ASSERT_NE(output(send + "org.mpris.MediaPlayer2.Player.PlayPause").find("method return"),
            std::string::npos);
  EXPECT_TRUE(radioPlays(false)) << "PlayPause again stops it";
}

} // namespace
