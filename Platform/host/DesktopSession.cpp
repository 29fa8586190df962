#include "Platform/host/DesktopSession.h"

#include "Platform/audio/AudioOutput.h"
#include "Platform/base/Bundle.h"
#include "Platform/base/FileManager.h"
#include "Platform/base/RunLoop.h"
#include "Platform/device/Application.h"
#include "Platform/base/Log.h"
#include "Platform/host/Host.h"
#include "Platform/host/HostWindow.h"
#include "Platform/media/NowPlayingInfoCenter.h"

#include <gio/gio.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr const char *kPlayerName = "org.mpris.MediaPlayer2.larkwave";
constexpr const char *kPlayerPath = "/org/mpris/MediaPlayer2";
constexpr const char *kTrackPath = "/org/mpris/MediaPlayer2/larkwave/nowplaying";
constexpr const char *kUPowerName = "org.freedesktop.UPower";
constexpr const char *kDisplayDevicePath = "/org/freedesktop/UPower/devices/DisplayDevice";
constexpr const char *kUPowerDevice = "org.freedesktop.UPower.Device";
// How long the program stays "playing" after its last sound (a quiet passage is no stop).
constexpr double kHeardFor = 2.0;
// How often the now-playing information and the power supplies are looked at.
constexpr unsigned kPlayerCheckMs = 250;
constexpr unsigned kPowerSupplyCheckMs = 10000;

constexpr const char *kPlayerXml = R"(<node>
  <interface name="org.mpris.MediaPlayer2">
    <method name="Raise"/>
    <method name="Quit"/>
    <property name="CanQuit" type="b" access="read"/>
    <property name="CanRaise" type="b" access="read"/>
    <property name="HasTrackList" type="b" access="read"/>
    <property name="Identity" type="s" access="read"/>
    <property name="DesktopEntry" type="s" access="read"/>
    <property name="SupportedUriSchemes" type="as" access="read"/>
    <property name="SupportedMimeTypes" type="as" access="read"/>
  </interface>
  <interface name="org.mpris.MediaPlayer2.Player">
    <method name="Next"/>
    <method name="Previous"/>
    <method name="Pause"/>
    <method name="PlayPause"/>
    <method name="Stop"/>
    <method name="Play"/>
    <method name="Seek"><arg name="Offset" type="x" direction="in"/></method>
    <method name="SetPosition">
      <arg name="TrackId" type="o" direction="in"/><arg name="Position" type="x" direction="in"/>
    </method>
    <method name="OpenUri"><arg name="Uri" type="s" direction="in"/></method>
    <signal name="Seeked"><arg name="Position" type="x"/></signal>
    <property name="PlaybackStatus" type="s" access="read"/>
    <property name="Rate" type="d" access="read"/>
    <property name="Metadata" type="a{sv}" access="read"/>
    <property name="Volume" type="d" access="read"/>
    <property name="Position" type="x" access="read"/>
    <property name="MinimumRate" type="d" access="read"/>
    <property name="MaximumRate" type="d" access="read"/>
    <property name="CanGoNext" type="b" access="read"/>
    <property name="CanGoPrevious" type="b" access="read"/>
    <property name="CanPlay" type="b" access="read"/>
    <property name="CanPause" type="b" access="read"/>
    <property name="CanSeek" type="b" access="read"/>
    <property name="CanControl" type="b" access="read"/>
  </interface>
</node>)";

// What the media controls show.
struct Playing {
  std::string status = "Stopped";
  std::string title, artist, artUrl;
  bool operator==(const Playing &o) const {
    return status == o.status && title == o.title && artist == o.artist && artUrl == o.artUrl;
  }
};

Playing playingNow() {
  Playing p;
  double heard = AudioOutput::shared().lastSoundTime();
  if (Clock::now() - heard < kHeardFor)
    p.status = "Playing";
  Value info = NowPlayingInfoCenter::defaultCenter().nowPlayingInfo();
  if (info.isDictionary()) {
    // The players put the station under "artist" and the stream's song under "title".
    std::string station = info.get("artist").stringValue(), song = info.get("title").stringValue();
    p.title = !station.empty() ? station : song;
    if (!station.empty())
      p.artist = song;
    std::string art = info.get("artwork").stringValue();
    if (!art.empty()) {
      std::string path = Bundle::bundlePath() + "/" + art;
      if (FileManager::fileExists(path))
        if (char *uri = g_filename_to_uri(path.c_str(), nullptr, nullptr)) {
          p.artUrl = uri;
          g_free(uri);
        }
    }
  }
  return p;
}

GVariant *metadataVariant(const Playing &p) {
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&b, "{sv}", "mpris:trackid", g_variant_new_object_path(kTrackPath));
  if (!p.title.empty())
    g_variant_builder_add(&b, "{sv}", "xesam:title", g_variant_new_string(p.title.c_str()));
  if (!p.artist.empty()) {
    const char *artists[] = {p.artist.c_str(), nullptr};
    g_variant_builder_add(&b, "{sv}", "xesam:artist", g_variant_new_strv(artists, 1));
  }
  if (!p.artUrl.empty())
    g_variant_builder_add(&b, "{sv}", "mpris:artUrl", g_variant_new_string(p.artUrl.c_str()));
  return g_variant_builder_end(&b);
}

// The bus's address: the environment's, else the usual place; "" when there is none (no
// bus is started on the program's behalf).
std::string busAddress(GBusType type) {
  const char *env =
      std::getenv(type == G_BUS_TYPE_SESSION ? "DBUS_SESSION_BUS_ADDRESS" : "DBUS_SYSTEM_BUS_ADDRESS");
  if (env && *env)
    return env;
  std::string socket;
  if (type == G_BUS_TYPE_SYSTEM) {
    socket = "/run/dbus/system_bus_socket";
  } else if (const char *runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
    socket = std::string(runtime) + "/bus";
  }
  return !socket.empty() && std::filesystem::exists(socket) ? "unix:path=" + socket : "";
}

GDBusConnection *connect(GBusType type, std::string *why) {
  std::string address = busAddress(type);
  if (address.empty()) {
    *why = "none is set up";
    return nullptr;
  }
  GError *error = nullptr;
  GDBusConnection *c = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                           G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (!c) {
    *why = error ? error->message : "it does not answer";
    g_clear_error(&error);
    return nullptr;
  }
  g_dbus_connection_set_exit_on_close(c, FALSE);
  return c;
}

std::string firstLine(const std::filesystem::path &file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  while (!line.empty() && (line.back() == '\n' || line.back() == ' ' || line.back() == '\r'))
    line.pop_back();
  return line;
}

} // namespace

struct DesktopSession::State {
  explicit State(HostWindow &w) : window(w) {}
  HostWindow &window;
  GMainContext *context = nullptr;
  GMainLoop *loop = nullptr;
  std::thread thread;
  std::string powerSupplyDir;
  // Bus thread only:
  GDBusConnection *session = nullptr;
  GDBusConnection *system = nullptr;
  GDBusNodeInfo *node = nullptr;
  std::vector<guint> registrations;
  guint ownerId = 0;
  guint upowerSignal = 0;
  Playing shown;
  std::optional<BatteryState> battery;
  // The first reading, which start() waits for and tells the device itself.
  std::mutex firstMutex;
  std::condition_variable firstRead;
  bool firstDone = false;
  BatteryState firstState = BatteryState::Unknown;
  bool inhibited = false;
  guint32 cookie = 0;
  // Either thread:
  std::atomic<bool> ownsName{false};
  // Main thread only: what the screen saver was last asked (-1: nothing yet).
  int keepScreenOn = -1;

  void run();
  void serveSession();
  void watchBattery();
  void tellBattery(BatteryState s);
  void readPowerSupplies() { tellBattery(batteryFromPowerSupplies(powerSupplyDir)); }
  void readUPower();
  void checkPlayer();
  void setInhibited(bool on);
  void teardown();
  // Runs the operation on the bus thread every `ms` milliseconds.
  void every(unsigned ms, void (State::*operation)()) {
    struct Tick {
      State *state;
      void (State::*operation)();
    };
    GSource *timer = g_timeout_source_new(ms);
    g_source_set_callback(
        timer,
        [](gpointer data) -> gboolean {
          auto *tick = static_cast<Tick *>(data);
          (tick->state->*tick->operation)();
          return G_SOURCE_CONTINUE;
        },
        new Tick{this, operation}, [](gpointer data) { delete static_cast<Tick *>(data); });
    g_source_attach(timer, context);
    g_source_unref(timer);
  }
};

DesktopSession::DesktopSession(HostWindow &window) : s_(std::make_unique<State>(window)) {}

DesktopSession::~DesktopSession() { stop(); }

bool DesktopSession::ownsPlayerName() const { return s_->ownsName.load(); }

void DesktopSession::start(const std::string &powerSupplyDir) {
  if (s_->thread.joinable())
    return;
  s_->powerSupplyDir = powerSupplyDir;
  s_->context = g_main_context_new();
  s_->loop = g_main_loop_new(s_->context, FALSE);
  s_->thread = std::thread([state = s_.get()] { state->run(); });
  // The battery as it is at the start, before anything else runs.
  std::optional<BatteryState> first;
  {
    std::unique_lock<std::mutex> lock(s_->firstMutex);
    s_->firstRead.wait_for(lock, std::chrono::seconds(3), [this] { return s_->firstDone; });
    if (s_->firstDone)
      first = s_->firstState;
  }
  if (first)
    Device::current().setBatteryState(*first);
}

void DesktopSession::stop() {
  if (!s_->thread.joinable())
    return;
  g_main_context_invoke(
      s_->context,
      [](gpointer data) -> gboolean {
        auto *state = static_cast<State *>(data);
        state->teardown();
        g_main_loop_quit(state->loop);
        return G_SOURCE_REMOVE;
      },
      s_.get());
  s_->thread.join();
  g_main_loop_unref(s_->loop);
  g_main_context_unref(s_->context);
  s_->loop = nullptr;
  s_->context = nullptr;
  s_->keepScreenOn = -1;
}

void DesktopSession::pump() {
  if (!s_->context)
    return;
  int keepOn = Application::shared().isIdleTimerDisabled() ? 1 : 0;
  if (keepOn == s_->keepScreenOn)
    return;
  s_->keepScreenOn = keepOn;
  struct Ask {
    State *state;
    bool on;
  };
  g_main_context_invoke_full(
      s_->context, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto *ask = static_cast<Ask *>(data);
        ask->state->setInhibited(ask->on);
        return G_SOURCE_REMOVE;
      },
      new Ask{s_.get(), keepOn == 1}, [](gpointer data) { delete static_cast<Ask *>(data); });
}

void DesktopSession::State::run() {
  g_main_context_push_thread_default(context);
  serveSession();
  watchBattery();
  g_main_loop_run(loop);
  g_main_context_pop_thread_default(context);
}

void DesktopSession::State::serveSession() {
  std::string why;
  session = connect(G_BUS_TYPE_SESSION, &why);
  if (!session) {
    Log::line("desktop: no session bus (" + why + "): no media controls, and the screen saver is not told");
    return;
  }
  node = g_dbus_node_info_new_for_xml(kPlayerXml, nullptr);
  static const GDBusInterfaceVTable vtable = {
      // Methods: what the media controls ask becomes the device's remote-control events.
      [](GDBusConnection *, const gchar *, const gchar *, const gchar *, const gchar *method, GVariant *,
         GDBusMethodInvocation *invocation, gpointer data) {
        auto *state = static_cast<State *>(data);
        std::string m = method;
        static const std::pair<const char *, RemoteControlSubtype> events[] = {
            {"Play", RemoteControlSubtype::Play},
            {"Pause", RemoteControlSubtype::Pause},
            {"PlayPause", RemoteControlSubtype::TogglePlayPause},
            {"Stop", RemoteControlSubtype::Stop},
            {"Next", RemoteControlSubtype::NextTrack},
            {"Previous", RemoteControlSubtype::PreviousTrack}};
        for (const auto &[name, subtype] : events)
          if (m == name) {
            RemoteControlSubtype s = subtype;
            RunLoop::main().post([s] { Host::deliverRemoteControlEvent(s); });
          }
        if (m == "Raise") {
          HostWindow *window = &state->window;
          RunLoop::main().post([window] { window->raise(); });
        }
        if (m == "Quit") {
          g_dbus_method_invocation_return_dbus_error(invocation, "org.mpris.MediaPlayer2.Error.NotSupported",
                                                     "the alarm clock is not quit from here");
          return;
        }
        // Seek, SetPosition and OpenUri do nothing: a station has no position, and only the
        // program's own stations play.
        g_dbus_method_invocation_return_value(invocation, nullptr);
      },
      [](GDBusConnection *, const gchar *, const gchar *, const gchar *, const gchar *property, GError **,
         gpointer data) -> GVariant * {
        auto *state = static_cast<State *>(data);
        std::string p = property;
        if (p == "Identity")
          return g_variant_new_string("Larkwave");
        if (p == "DesktopEntry")
          return g_variant_new_string("larkwave");
        if (p == "SupportedUriSchemes" || p == "SupportedMimeTypes")
          return g_variant_new_strv(nullptr, 0);
        if (p == "PlaybackStatus")
          return g_variant_new_string(state->shown.status.c_str());
        if (p == "Metadata")
          return metadataVariant(state->shown);
        if (p == "Rate" || p == "MinimumRate" || p == "MaximumRate" || p == "Volume")
          return g_variant_new_double(1.0);
        if (p == "Position")
          return g_variant_new_int64(0);
        bool yes = p == "CanRaise" || p == "CanPlay" || p == "CanPause" || p == "CanControl";
        return g_variant_new_boolean(yes);
      },
      nullptr,
      {}};
  for (GDBusInterfaceInfo **i = node->interfaces; *i; ++i) {
    guint id = g_dbus_connection_register_object(session, kPlayerPath, *i, &vtable, this, nullptr, nullptr);
    if (id)
      registrations.push_back(id);
  }
  ownerId = g_bus_own_name_on_connection(
      session, kPlayerName, G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
      [](GDBusConnection *, const gchar *, gpointer data) { static_cast<State *>(data)->ownsName = true; },
      [](GDBusConnection *, const gchar *name, gpointer data) {
        auto *state = static_cast<State *>(data);
        if (state->ownsName.exchange(false) || state->ownerId)
          Log::line(std::string("desktop: the media controls' name ") + name + " is not ours");
      },
      this, nullptr);
  shown = playingNow();
  every(kPlayerCheckMs, &State::checkPlayer);
}

// Tells the media controls what changed since they were last told.
void DesktopSession::State::checkPlayer() {
  Playing now = playingNow();
  if (now == shown || !session)
    return;
  GVariantBuilder changed;
  g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
  if (now.status != shown.status)
    g_variant_builder_add(&changed, "{sv}", "PlaybackStatus", g_variant_new_string(now.status.c_str()));
  if (now.title != shown.title || now.artist != shown.artist || now.artUrl != shown.artUrl)
    g_variant_builder_add(&changed, "{sv}", "Metadata", metadataVariant(now));
  shown = now;
  g_dbus_connection_emit_signal(
      session, nullptr, kPlayerPath, "org.freedesktop.DBus.Properties", "PropertiesChanged",
      g_variant_new("(sa{sv}as)", "org.mpris.MediaPlayer2.Player", &changed, nullptr), nullptr);
}

void DesktopSession::State::setInhibited(bool on) {
  if (!session || on == inhibited)
    return;
  inhibited = on;
  GError *error = nullptr;
  GVariant *reply = nullptr;
  if (on) {
    reply = g_dbus_connection_call_sync(
        session, "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver",
        "Inhibit", g_variant_new("(ss)", "Larkwave", "the alarm clock keeps the screen on"),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
    if (reply)
      g_variant_get(reply, "(u)", &cookie);
  } else if (cookie) {
    reply = g_dbus_connection_call_sync(
        session, "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver",
        "UnInhibit", g_variant_new("(u)", cookie), nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
    cookie = 0;
  }
  if (reply)
    g_variant_unref(reply);
  // A desktop without the screen saver's service leaves the screen to the window's own way.
  g_clear_error(&error);
}

void DesktopSession::State::watchBattery() {
  std::string why;
  system = connect(G_BUS_TYPE_SYSTEM, &why);
  if (system) {
    upowerSignal = g_dbus_connection_signal_subscribe(
        system, nullptr, "org.freedesktop.DBus.Properties", "PropertiesChanged", kDisplayDevicePath,
        kUPowerDevice, G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection *, const gchar *, const gchar *, const gchar *, const gchar *, GVariant *,
           gpointer data) { static_cast<State *>(data)->readUPower(); },
        this, nullptr);
    readUPower();
  }
  if (!battery) {
    // No UPower: the kernel's power supplies, looked at now and then.
    readPowerSupplies();
    every(kPowerSupplyCheckMs, &State::readPowerSupplies);
  }
}

void DesktopSession::State::readUPower() {
  GError *error = nullptr;
  GVariant *reply =
      g_dbus_connection_call_sync(system, kUPowerName, kDisplayDevicePath, "org.freedesktop.DBus.Properties",
                                  "GetAll", g_variant_new("(s)", kUPowerDevice), G_VARIANT_TYPE("(a{sv})"),
                                  G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
  g_clear_error(&error);
  if (!reply)
    return;
  GVariant *props = g_variant_get_child_value(reply, 0);
  guint32 state = 0;
  gboolean present = FALSE;
  g_variant_lookup(props, "State", "u", &state);
  g_variant_lookup(props, "IsPresent", "b", &present);
  g_variant_unref(props);
  g_variant_unref(reply);
  tellBattery(batteryFromUPower(state, present));
}

void DesktopSession::State::tellBattery(BatteryState s) {
  if (battery == s)
    return;
  battery = s;
  {
    std::lock_guard<std::mutex> lock(firstMutex);
    if (!firstDone) {
      firstDone = true;
      firstState = s;
      firstRead.notify_all();
      return;
    }
  }
  RunLoop::main().post([s] { Device::current().setBatteryState(s); });
}

void DesktopSession::State::teardown() {
  if (ownerId)
    g_bus_unown_name(ownerId);
  ownerId = 0;
  ownsName = false;
  setInhibited(false);
  for (guint id : registrations)
    g_dbus_connection_unregister_object(session, id);
  registrations.clear();
  if (upowerSignal)
    g_dbus_connection_signal_unsubscribe(system, upowerSignal);
  upowerSignal = 0;
  if (session) {
    g_dbus_connection_flush_sync(session, nullptr, nullptr);
    g_object_unref(session);
  }
  if (system)
    g_object_unref(system);
  session = system = nullptr;
  if (node)
    g_dbus_node_info_unref(node);
  node = nullptr;
}

BatteryState DesktopSession::batteryFromUPower(unsigned state, bool present) {
  if (!present)
    return BatteryState::Full;
  switch (state) {
  case 1: // charging
  case 5: // waiting to charge
    return BatteryState::Charging;
  case 4: // fully charged
    return BatteryState::Full;
  case 2: // discharging
  case 3: // empty
  case 6: // waiting to discharge
    return BatteryState::Unplugged;
  default:
    return BatteryState::Unknown;
  }
}

BatteryState DesktopSession::batteryFromPowerSupplies(const std::string &dir) {
  namespace fs = std::filesystem;
  std::error_code ec;
  bool battery = false, mains = false;
  BatteryState state = BatteryState::Unknown;
  std::vector<fs::path> supplies;
  for (const auto &entry : fs::directory_iterator(dir, ec))
    supplies.push_back(entry.path());
  std::sort(supplies.begin(), supplies.end());
  for (const auto &supply : supplies) {
    std::string type = firstLine(supply / "type");
    if (type == "Mains" || type == "USB") {
      mains = mains || firstLine(supply / "online") == "1";
    } else if (type == "Battery" && firstLine(supply / "scope") != "Device") {
      // A mouse's or headset's battery ("scope" Device) is not the machine's.
      if (battery)
        continue;
      battery = true;
      std::string status = firstLine(supply / "status");
      if (status == "Charging")
        state = BatteryState::Charging;
      else if (status == "Full" || status == "Not charging")
        state = BatteryState::Full;
      else if (status == "Discharging")
        state = BatteryState::Unplugged;
    }
  }
  if (!battery)
    return BatteryState::Full;
  if (state == BatteryState::Unknown && mains)
    return BatteryState::Full;
  return state;
}
