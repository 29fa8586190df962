// The desktop's services on private buses: the power daemon's battery turns the screen rule and
// the screen saver with it, the kernel's power supplies stand in without the daemon, the
// session's media controls play and stop the last station and show what plays, and a ring's
// notification snoozes and stops it.
#include "AudioTestKit.h"
#include "BusStandIn.h"
#include "IcecastFixture.h"
#include "MainScreenUseKit.h"
#include "SandboxFixture.h"
#include "SecretServiceFixture.h"
#include "XvfbKit.h"

#include "Classes/alarm/CAlarmOnControl.h"
#include "Classes/alarm/CAlarmOnViewControl_iPhone.h"
#include "Classes/alarm/EffectSoundPlayer.h"
#include "Classes/alarm/RemoteControlTower.h"
#include "Classes/alarm/ScreenControlTower.h"
#include "Classes/core/LarkwaveAppDelegate.h"
#include "Classes/mainscreen/MotionWindow.h"
#include "Classes/radio/RadioPlayer.h"
#include "Platform/audio/AudioOutput.h"
#include "Platform/audio/SystemVolume.h"
#include "Platform/base/Settings.h"
#include "Platform/device/Application.h"
#include "Platform/device/Device.h"
#include "Platform/host/DesktopSession.h"
#include "Platform/host/HostWindow.h"
#include "Platform/media/NowPlayingInfoCenter.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

namespace fs = std::filesystem;

namespace {

// What a command line prints.
std::string output(const std::string &command) { return xvfb_test::commandOutput(command); }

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
    return RunLoop::main().runUntilCondition([&] { return screenSaver.calls().size() >= n; }, 30);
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

// The first battery reading may come after the start stopped waiting for it (here the bus
// thread is held up by a session bus that takes the connection and says nothing for a while):
// it still reaches the device.
TEST_F(DesktopSessionTest, ABatteryReadingThatComesLateStillReachesTheDevice) {
  fs::path dir = fs::path(home) / "power_supply";
  fs::create_directories(dir / "BAT0");
  std::ofstream(dir / "BAT0" / "type") << "Battery\n";
  std::ofstream(dir / "BAT0" / "status") << "Charging\n";
  // A socket path short enough for any home (a socket's path has at most 107 bytes).
  char folder[] = "/tmp/larkwave-bus-XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  std::string socketPath = std::string(folder) + "/bus";
  int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socketPath.c_str());
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  // The bus takes every connection and answers nothing for 4 s, then lets them go.
  std::thread silent([listener] {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(4);
    std::vector<int> taken;
    for (;;) {
      auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (left.count() <= 0)
        break;
      pollfd p{listener, POLLIN, 0};
      if (::poll(&p, 1, int(left.count())) == 1)
        if (int c = ::accept(listener, nullptr, nullptr); c >= 0)
          taken.push_back(c);
    }
    for (int c : taken)
      ::close(c);
  });
  // The program's sound plays nowhere: nothing else of it looks for the session bus.
  AudioOutput::shared().useNullDevice();
  BusEnvironment buses("unix:path=" + socketPath, "unix:path=" + home + "/no-system-bus");
  Device::current().setBatteryMonitoringEnabled(true);
  HostWindow window;
  DesktopSession desktop(window);
  desktop.start(dir.string());
  EXPECT_NE(Device::current().batteryState(), BatteryState::Charging) << "not read yet";
  EXPECT_TRUE(RunLoop::main().runUntilCondition(
      [&] { return Device::current().batteryState() == BatteryState::Charging; }, 10));
  silent.join();
  ::close(listener);
  desktop.stop();
  fs::remove_all(folder);
}

// The desktop session on a private session bus (and no system bus), playing the media controls.
struct MediaControlsOnBus {
  SecretServiceFixture session;
  std::optional<BusEnvironment> buses;
  HostWindow window;
  DesktopSession desktop{window};
  // Until the player owns its name; false, with the reason in `why`, when it does not.
  bool start(const std::string &home, std::string &why) {
    if (!session.startBus()) {
      why = session.error();
      return false;
    }
    buses.emplace(session.address(), "unix:path=" + home + "/no-system-bus");
    desktop.start((fs::path(home) / "no-power-supplies").string());
    why = "the player never owned its name";
    return RunLoop::main().runUntilCondition([&] { return desktop.ownsPlayerName(); }, 30);
  }
  // The Metadata property as the bus gives it, read until `done` holds of it (5 s at most).
  std::string metadataOnce(const std::function<bool(const std::string &)> &done) {
    std::string shown;
    RunLoop::main().runUntilCondition(
        [&] {
          desktop.pump();
          shown = output("dbus-send --session --print-reply --dest=org.mpris.MediaPlayer2.larkwave "
                         "/org/mpris/MediaPlayer2 org.freedesktop.DBus.Properties.Get "
                         "string:org.mpris.MediaPlayer2.Player string:Metadata");
          return done(shown);
        },
        5);
    return shown;
  }
};

// A song's artwork comes as picture data: the media controls find it as a file in the caches
// while it is shown, with the song's own title and artist.
TEST_F(DesktopSessionTest, ASongsArtworkReachesTheMediaControls) {
  MediaControlsOnBus bus;
  std::string why;
  ASSERT_TRUE(bus.start(home, why)) << why;
  Data picture{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 1, 2, 3};
  NowPlayingInfoCenter::defaultCenter().setNowPlayingInfo(
      Value::dictionary({{"title", Value("Moonlight Drive")},
                         {"artist", Value("Night Owls")},
                         {"playbackDuration", Value(185.0)},
                         {"artwork", Value(picture)}}));
  auto has = [](const char *text) {
    return [text](const std::string &shown) { return shown.find(text) != std::string::npos; };
  };
  std::string shown = bus.metadataOnce(has("mpris:artUrl"));
  ASSERT_TRUE(has("mpris:artUrl")(shown)) << shown;
  size_t title = shown.find("xesam:title"), artist = shown.find("xesam:artist");
  ASSERT_NE(title, std::string::npos);
  ASSERT_NE(artist, std::string::npos);
  EXPECT_NE(shown.find("Moonlight Drive", title), std::string::npos) << shown;
  EXPECT_NE(shown.find("Night Owls", artist), std::string::npos) << shown;
  size_t at = shown.find("file://");
  ASSERT_NE(at, std::string::npos) << shown;
  std::string uri = shown.substr(at, shown.find('"', at) - at);
  gchar *path = g_filename_from_uri(uri.c_str(), nullptr, nullptr);
  ASSERT_NE(path, nullptr) << uri;
  std::string file = path;
  g_free(path);
  std::ifstream in(file, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes, std::string(picture.begin(), picture.end()));
  // Nothing playing: no track, and the copy goes.
  NowPlayingInfoCenter::defaultCenter().setNowPlayingInfo(Value());
  EXPECT_FALSE(has("xesam:title")(bus.metadataOnce([&](const std::string &m) { return !has("xesam:title")(m); })));
  EXPECT_FALSE(fs::exists(file));
  bus.desktop.stop();
}

// A station whose title is not UTF-8 (a Latin-1 byte, an overlong form): the media controls still
// show the track, the bad bytes as replacement characters.
TEST_F(DesktopSessionTest, AStationTitleThatIsNotUtf8IsShownWithReplacementCharacters) {
  MediaControlsOnBus bus;
  std::string why;
  ASSERT_TRUE(bus.start(home, why)) << why;
  NowPlayingInfoCenter::defaultCenter().setNowPlayingInfo(
      Value::dictionary({{"title", Value("Caf\xE9 FM")}, {"artist", Value("Night \xC0\xAF Owls")}}));
  std::string shown =
      bus.metadataOnce([](const std::string &m) { return m.find("xesam:title") != std::string::npos; });
  // A stream: its song as the title, the station as the artist.
  EXPECT_NE(shown.find("\"Night \uFFFD\uFFFD Owls\""), std::string::npos) << shown;
  EXPECT_NE(shown.find("\"Caf\uFFFD FM\""), std::string::npos) << shown;
  NowPlayingInfoCenter::defaultCenter().setNowPlayingInfo(Value());
  bus.desktop.stop();
}

// The desktop's media controls beside a station: the tests' Icecast plays it with a song title, the
// program's buses are a private session bus (and no system bus), and the main screen has the
// station as the last one played.
class DesktopMediaControlsTest : public MainScreenUseTest {
protected:
  void startWithStation() {
    auto &icecast = IcecastFixture::shared();
    ASSERT_TRUE(icecast.start()) << icecast.error();
    ASSERT_TRUE(icecast.setTitle("/tone.mp3", "Night Owls - Moonlight Drive"));
    ASSERT_TRUE(session.startBus()) << session.error();
    buses.emplace(session.address(), "unix:path=" + home + "/no-system-bus");
    startScreen();
    Settings::standard().set("currentRadioURL", songStation());
    Settings::standard().set("currentRadioPlayName", IcecastFixture::kStationName);
  }
  static std::string songStation() { return IcecastFixture::shared().url("/tone.mp3"); }
  // A property of the program's player, as `dbus-send` reads it on the session bus.
  static std::string get(const std::string &property) {
    return output(send + "org.freedesktop.DBus.Properties.Get " + player + property);
  }

  static inline const std::string send =
      "dbus-send --session --print-reply --dest=org.mpris.MediaPlayer2.larkwave /org/mpris/MediaPlayer2 ";
  static inline const std::string player = "string:org.mpris.MediaPlayer2.Player string:";

  SecretServiceFixture session;
  std::optional<BusEnvironment> buses;
};

// On a private session bus, as the desktop's media controls use the player: PlayPause plays the
// last station (an Icecast stream with a song title), the Metadata shows the station as the title
// and the song as the artist under a track id of the program's own, the Volume is the system
// volume both ways, only the normal rate is taken, no address is opened, and Pause leaves the
// player "Paused". With remote-control mode off no command would act, and none is offered.
TEST_F(DesktopMediaControlsTest, TheMediaControlsPlayPauseAndShowTheStationAsTheInterfaceHasIt) {
  startWithStation();
  if (HasFatalFailure())
    return;
  // Remote-control mode: the window takes the remote-control events.
  RemoteControlTower::doChangeRemoteControlModeWithState(true);
  app->motionWindow()->registRemoteEvent();

  HostWindow window;
  DesktopSession desktop(window);
  desktop.start((fs::path(home) / "no-power-supplies").string());
  // The program's turns, in which the player follows what plays.
  auto until = [&](const std::function<bool()> &done, double seconds = 5) {
    return RunLoop::main().runUntilCondition(
        [&] {
          desktop.pump();
          return done();
        },
        seconds);
  };
  ASSERT_TRUE(until([&] { return desktop.ownsPlayerName(); }));
  // Bus calls wait for their answer while the program's turns go on.
  auto call = [&](const std::string &args) {
    std::string out;
    std::atomic<bool> done{false};
    std::thread caller([&] {
      out = output(send + args + " 2>&1");
      done = true;
    });
    until([&] { return done.load(); });
    caller.join();
    return out;
  };
  auto shows = [&](const std::string &property, const std::string &text, double seconds = 5) {
    std::string got;
    bool ok = until(
        [&] {
          got = get(property);
          return got.find(text) != std::string::npos;
        },
        seconds);
    return ok ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << property << ": " << got;
  };
  EXPECT_TRUE(shows("PlaybackStatus", "\"Stopped\""));
  EXPECT_TRUE(shows("CanPlay", "boolean true"));

  ASSERT_NE(call("org.mpris.MediaPlayer2.Player.PlayPause").find("method return"), std::string::npos);
  ASSERT_TRUE(until([&] { return RadioPlayer::sharedRadioPlayer()->isRadioPlaying(); }, 15));
  EXPECT_EQ(RadioPlayer::sharedRadioPlayer()->startRadioURL(), songStation());
  ASSERT_TRUE(shows("Metadata", "Moonlight Drive", 15));
  std::string shown = get("Metadata");
  size_t title = shown.find("xesam:title"), artist = shown.find("xesam:artist");
  ASSERT_NE(title, std::string::npos) << shown;
  ASSERT_NE(artist, std::string::npos) << shown;
  EXPECT_NE(shown.find(IcecastFixture::kStationName, title), std::string::npos) << shown;
  EXPECT_NE(shown.find("Moonlight Drive", artist), std::string::npos) << shown;
  EXPECT_NE(shown.find("/org/larkwave/"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("/org/mpris/"), std::string::npos) << "the interface keeps /org/mpris: " << shown;
  EXPECT_TRUE(shows("PlaybackStatus", "\"Playing\""));

  // The volume is the system volume, set and read.
  ASSERT_NE(call("org.freedesktop.DBus.Properties.Set " + player + "Volume variant:double:0.4")
                .find("method return"),
            std::string::npos);
  EXPECT_TRUE(until([&] { return std::fabs(SystemVolume::volume() - 0.4f) < 1e-4; }));
  EXPECT_TRUE(shows("Volume", "double 0.4"));
  SystemVolume::setVolumeFromButtons(0.7f);
  EXPECT_TRUE(shows("Volume", "double 0.7"));
  // The normal rate only; no address opened.
  EXPECT_NE(
      call("org.freedesktop.DBus.Properties.Set " + player + "Rate variant:double:1").find("method return"),
      std::string::npos);
  EXPECT_NE(call("org.freedesktop.DBus.Properties.Set " + player + "Rate variant:double:2").find("Error"),
            std::string::npos);
  EXPECT_NE(
      call("org.mpris.MediaPlayer2.Player.OpenUri string:http://127.0.0.1:9/x.mp3").find("NotSupported"),
      std::string::npos);

  ASSERT_NE(call("org.mpris.MediaPlayer2.Player.Pause").find("method return"), std::string::npos);
  EXPECT_TRUE(radioPlays(false)) << "Pause stops the station";
  EXPECT_TRUE(shows("PlaybackStatus", "\"Paused\"", 2));

  // Remote-control mode off: the commands would reach no one, and the player says so.
  app->motionWindow()->unRegistRemoteEvent();
  RemoteControlTower::doChangeRemoteControlModeWithState(false);
  EXPECT_TRUE(shows("CanPlay", "boolean false"));
  EXPECT_TRUE(shows("CanControl", "boolean true")) << "the controls stay the program's";
  desktop.stop();
}

// What the player says it changed, as a desktop's media controls hear it on the session bus: the
// properties of each PropertiesChanged signal, and the playback statuses told, in order. The
// signals come through the test's own context, looked at with look().
class PlayerSignals {
public:
  explicit PlayerSignals(const std::string &address) {
    context_ = g_main_context_new();
    g_main_context_push_thread_default(context_);
    connection_ = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    if (connection_)
      subscription_ = g_dbus_connection_signal_subscribe(
          connection_, nullptr, "org.freedesktop.DBus.Properties", "PropertiesChanged",
          "/org/mpris/MediaPlayer2", nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
          [](GDBusConnection *, const gchar *, const gchar *, const gchar *, const gchar *, GVariant *params,
             gpointer data) {
            auto *me = static_cast<PlayerSignals *>(data);
            GVariant *changed = g_variant_get_child_value(params, 1);
            GVariantIter iter;
            g_variant_iter_init(&iter, changed);
            const gchar *name = nullptr;
            GVariant *value = nullptr;
            while (g_variant_iter_next(&iter, "{&sv}", &name, &value)) {
              me->properties.push_back(name);
              if (std::string(name) == "PlaybackStatus")
                me->statuses.push_back(g_variant_get_string(value, nullptr));
              g_variant_unref(value);
            }
            g_variant_unref(changed);
            ++me->signals;
          },
          this, nullptr);
    g_main_context_pop_thread_default(context_);
  }
  ~PlayerSignals() {
    if (connection_) {
      g_dbus_connection_signal_unsubscribe(connection_, subscription_);
      g_dbus_connection_close_sync(connection_, nullptr, nullptr);
      g_object_unref(connection_);
    }
    while (g_main_context_iteration(context_, FALSE)) {
    }
    g_main_context_unref(context_);
  }
  bool connected() const { return connection_ != nullptr; }
  void look() {
    while (g_main_context_iteration(context_, FALSE)) {
    }
  }
  void forget() {
    look();
    signals = 0;
    properties.clear();
    statuses.clear();
  }
  size_t signals = 0;
  std::vector<std::string> properties, statuses;

private:
  GMainContext *context_ = nullptr;
  GDBusConnection *connection_ = nullptr;
  guint subscription_ = 0;
};

// The media controls tell the truth about the radio: the station and its song show whenever it
// plays, with remote-control mode off (the default) or on, where its commands reach it (CanPlay);
// a ring does not move the player's Volume; the status follows the radio alone, so a still
// program and its button clicks send nothing for a minute; CanControl is always true while
// CanPlay says whether a play would act; and a play after a pause goes from "Paused" straight to
// "Playing".
TEST_F(DesktopMediaControlsTest, TheMediaControlsFollowTheRadioInEitherModeAndNothingElse) {
  startWithStation();
  if (HasFatalFailure())
    return;
  HostWindow window;
  DesktopSession desktop(window);
  desktop.start((fs::path(home) / "no-power-supplies").string());
  PlayerSignals heard(session.address());
  ASSERT_TRUE(heard.connected());
  auto until = [&](const std::function<bool()> &done, double seconds = 5) {
    return RunLoop::main().runUntilCondition(
        [&] {
          desktop.pump();
          heard.look();
          return done();
        },
        seconds);
  };
  ASSERT_TRUE(until([&] { return desktop.ownsPlayerName(); }));
  auto call = [&](const std::string &method) {
    std::atomic<bool> done{false};
    std::thread caller([&] {
      output(send + "org.mpris.MediaPlayer2.Player." + method + " 2>&1");
      done = true;
    });
    until([&] { return done.load(); });
    caller.join();
  };
  // The first look tells what there is; then the program stands still.
  until([] { return false; }, 1);
  heard.forget();

  // A minute of the program's time with three clicks in it: nothing plays, nothing is said.
  for (int i = 0; i < 3; ++i) {
    EffectSoundPlayer::sharedEffectSoundPlayer()->clickSoundPlayer();
    for (int s = 0; s < 20; ++s) {
      advance(1);
      until([] { return false; }, 0.01);
    }
  }
  until([] { return false; }, 0.5);
  EXPECT_EQ(heard.signals, 0u) << (heard.properties.empty() ? "" : heard.properties.front());
  EXPECT_NE(get("PlaybackStatus").find("\"Stopped\""), std::string::npos);

  auto radio = RadioPlayer::sharedRadioPlayer();
  for (bool remote : {false, true}) {
    SCOPED_TRACE(remote ? "remote-control mode" : "remote-control mode off");
    if (remote) {
      RemoteControlTower::doChangeRemoteControlModeWithState(true);
      app->motionWindow()->registRemoteEvent();
      ASSERT_TRUE(until([&] { return get("CanPlay").find("boolean true") != std::string::npos; }));
    } else {
      EXPECT_NE(get("CanPlay").find("boolean false"), std::string::npos) << "no command would act";
    }
    EXPECT_NE(get("CanControl").find("boolean true"), std::string::npos);
    NowPlayingInfoCenter::defaultCenter().setNowPlayingInfo(Value()); // what the last turn showed
    radio->doPlayWithURL_checkURL(songStation(), songStation());
    ASSERT_TRUE(until([&] { return get("Metadata").find("Moonlight Drive") != std::string::npos; }, 15))
        << get("Metadata");
    std::string shown = get("Metadata");
    EXPECT_NE(shown.find(IcecastFixture::kStationName), std::string::npos) << shown;
    // The status may come a moment after the song's title.
    EXPECT_TRUE(until([&] { return get("PlaybackStatus").find("\"Playing\"") != std::string::npos; }))
        << get("PlaybackStatus");
    if (!remote) {
      // The radio is the player in the default mode too: clients that skip a player that cannot
      // play read it, a ring's ramp is not its volume, and a stop from here stops it.
      EXPECT_NE(get("CanPlay").find("boolean true"), std::string::npos) << get("CanPlay");
      // The value, without the reply's header.
      auto volume = [] {
        std::string reply = get("Volume");
        return reply.substr(std::min(reply.find("variant"), reply.size()));
      };
      std::string before = volume();
      ASSERT_FALSE(before.empty());
      float saved = SystemVolume::volume();
      SystemVolume::beginAlert();
      for (float ramp : {0.1f, 0.4f, 0.8f}) {
        SystemVolume::setVolume(ramp);
        ASSERT_NEAR(SystemVolume::volume(), ramp, 1e-4);
        until([] { return false; }, 0.2);
        EXPECT_EQ(volume(), before) << ramp;
      }
      if (!SystemVolume::endAlert(saved))
        SystemVolume::setVolume(saved);
      until([] { return false; }, 0.2);
      EXPECT_EQ(volume(), before);
      call("Stop");
      ASSERT_TRUE(radioPlays(false));
    } else {
      // Paused from here, then played again: "Paused", then "Playing" with nothing between.
      call("Pause");
      ASSERT_TRUE(radioPlays(false));
      ASSERT_TRUE(until([&] { return get("PlaybackStatus").find("\"Paused\"") != std::string::npos; }));
      heard.forget();
      call("Play");
      ASSERT_TRUE(until([&] { return !heard.statuses.empty(); }, 15));
      until([] { return false; }, 1);
      EXPECT_EQ(heard.statuses, std::vector<std::string>{"Playing"});
    }
    radio->stopRadioPlayStreamer();
    EXPECT_TRUE(until([&] { return get("PlaybackStatus").find("\"Stopped\"") != std::string::npos; }));
  }
  EXPECT_EQ(std::count(heard.properties.begin(), heard.properties.end(), "CanControl"), 0);
  app->motionWindow()->unRegistRemoteEvent();
  RemoteControlTower::doChangeRemoteControlModeWithState(false);
  desktop.stop();
}

} // namespace

namespace {

// A ring while the program is not in front: its desktop notification (a stand-in service on a
// private bus) offers Snooze where the alarm snoozes and Stop where no shakes are still asked,
// and each acts on the ring.
TEST_F(RingTest, TheRingsNotificationSnoozesAndStopsAndOffersNoStopWhileShakesAreAsked) {
  SecretServiceFixture bus;
  ASSERT_TRUE(bus.startBus()) << bus.error();
  std::mutex mutex;
  std::vector<std::vector<std::string>> shown; // the buttons of each notification shown
  NotificationsStandIn notifications(bus.address(),
                                     [&](const std::string &method, GVariant *params) -> GVariant * {
                                       if (method != "Notify")
                                         return nullptr;
                                       std::lock_guard<std::mutex> lock(mutex);
                                       GVariant *actions = g_variant_get_child_value(params, 5);
                                       gsize n = 0;
                                       const gchar **strings = g_variant_get_strv(actions, &n);
                                       shown.emplace_back(strings, strings + n);
                                       g_free(strings);
                                       g_variant_unref(actions);
                                       return g_variant_new("(u)", 7u);
                                     });
  ASSERT_TRUE(notifications.start());
  BusEnvironment buses(bus.address(), "unix:path=/nonexistent/system-bus");
  start(wall(2026, 12, 15, 6, 59, 55));
  std::string shaken = addAlarm(7, 0, {{"alarmShakeCount", Value(3)}, {"alarmSnooze", Value(300)}});
  std::string plain = addAlarm(7, 5, {{"alarmSnooze", Value(300)}});
  HostWindow window; // not open: the program is not in front
  DesktopSession desktop(window);
  desktop.start("/nonexistent/power_supply");
  auto until = [&](const std::function<bool()> &done, double seconds = 5) {
    return waitFor(
        [&] {
          desktop.pump();
          return done();
        },
        seconds);
  };
  auto shownCount = [&] {
    std::lock_guard<std::mutex> lock(mutex);
    return shown.size();
  };
  auto last = [&] {
    std::lock_guard<std::mutex> lock(mutex);
    return shown.back();
  };
  auto click = [&](const char *key) {
    notifications.emitSignal("org.freedesktop.Notifications", "ActionInvoked",
                             g_variant_new("(us)", 7u, key));
  };
  const std::vector<std::string> snoozeOnly{"default", "Show Larkwave", "snooze", "Snooze"};
  const std::vector<std::string> both{"default", "Show Larkwave", "snooze", "Snooze", "stop", "Stop"};

  // The shake ring: Snooze, no Stop; a Stop that comes anyway does nothing.
  advanceTo(wall(2026, 12, 15, 7, 0, 1) + 0.5);
  auto ringing = screen();
  ASSERT_TRUE(ringing && ringing->alarmControl());
  ASSERT_TRUE(until([&] { return shownCount() == 1; }));
  EXPECT_EQ(last(), snoozeOnly);
  click("stop");
  until([] { return false; }, 0.5);
  EXPECT_FALSE(ringing->isClosing());
  // The shakes done, Stop is offered and stops.
  for (int i = 0; i < 3; ++i)
    Accelerometer::sharedAccelerometer().shake();
  ASSERT_TRUE(until([&] { return shownCount() == 2; }));
  EXPECT_EQ(last(), both);
  click("stop");
  ASSERT_TRUE(until([&] { return ringing->isClosing(); }));
  advance(0.5);
  EXPECT_FALSE(screen());
  EXPECT_FALSE(row("Snooze", "snooze_" + shaken));
  ASSERT_TRUE(until([&] {
    auto calls = notifications.calls();
    return std::count(calls.begin(), calls.end(), "CloseNotification") == 1;
  }));

  // The plain ring: both; Snooze snoozes.
  advanceTo(wall(2026, 12, 15, 7, 5, 1) + 0.5);
  ringing = screen();
  ASSERT_TRUE(ringing && ringing->alarmControl());
  ASSERT_TRUE(until([&] { return shownCount() == 3; }));
  EXPECT_EQ(last(), both);
  click("snooze");
  ASSERT_TRUE(until([&] { return ringing->isClosing(); }));
  advance(0.5);
  EXPECT_FALSE(screen());
  EXPECT_TRUE(row("Snooze", "snooze_" + plain));
  desktop.stop();
}

} // namespace
