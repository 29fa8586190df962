#include "Platform/host/DesktopSession.h"

#include "Platform/audio/SystemVolume.h"
#include "Platform/base/Bundle.h"
#include "Platform/base/FileManager.h"
#include "Platform/base/Hash.h"
#include "Platform/base/Log.h"
#include "Platform/base/NotificationCenter.h"
#include "Platform/base/RunLoop.h"
#include "Platform/base/Sandbox.h"
#include "Platform/device/Application.h"
#include "Platform/device/LocalNotification.h"
#include "Platform/device/LocalNotificationCenter.h"
#include "Platform/host/Host.h"
#include "Platform/host/HostWindow.h"
#include "Platform/media/MediaItem.h"
#include "Platform/media/MusicPlayerController.h"
#include "Platform/media/NowPlayingInfoCenter.h"

#include <gio/gio.h>
#include <glib-unix.h>
#include <linux/netlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

constexpr const char *kPlayerName = "org.mpris.MediaPlayer2.larkwave";
constexpr const char *kPlayerPath = "/org/mpris/MediaPlayer2";
constexpr const char *kPlayerInterface = "org.mpris.MediaPlayer2.Player";
// Track ids live under the program's own path (the interface keeps /org/mpris to itself).
constexpr const char *kTrackPathPrefix = "/org/larkwave/Larkwave/Track/";
constexpr const char *kNotificationsName = "org.freedesktop.Notifications";
constexpr const char *kNotificationsPath = "/org/freedesktop/Notifications";
constexpr const char *kUPowerName = "org.freedesktop.UPower";
constexpr const char *kDisplayDevicePath = "/org/freedesktop/UPower/devices/DisplayDevice";
constexpr const char *kUPowerDevice = "org.freedesktop.UPower.Device";
// How often the power supplies are looked at when the power daemon does not answer.
constexpr unsigned kPowerSupplyCheckMs = 10000;
// The desktop notification of a ring (a shown local notification is tagged by its contents).
constexpr const char *kAttentionTag = "attention";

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
    <property name="Rate" type="d" access="readwrite"/>
    <property name="Metadata" type="a{sv}" access="read"/>
    <property name="Volume" type="d" access="readwrite"/>
    <property name="Position" type="x" access="read"/>
    <property name="MinimumRate" type="d" access="read"/>
    <property name="MaximumRate" type="d" access="read"/>
    <property name="CanGoNext" type="b" access="read"/>
    <property name="CanGoPrevious" type="b" access="read"/>
    <property name="CanPlay" type="b" access="read"/>
    <property name="CanPause" type="b" access="read"/>
    <property name="CanSeek" type="b" access="read"/>
    <property name="CanControl" type="b" access="read">
      <annotation name="org.freedesktop.DBus.Property.EmitsChangedSignal" value="const"/>
    </property>
  </interface>
</node>)";

// What the media controls show, made on the main thread and handed to the bus thread.
struct Playing {
  std::string status = "Stopped";
  std::string title, artist;
  std::string artFile; // a picture of the bundle
  Data artData;        // or the picture itself (a song's artwork)
  uint64_t artDigest = 0;
  double volume = 1;
  // Whether play, pause and stop would act (the application takes the remote-control events,
  // or the music player has songs), and whether next and previous would (the music player).
  bool canPlay = false, canSkip = false;
  bool operator==(const Playing &o) const {
    return status == o.status && title == o.title && artist == o.artist && artFile == o.artFile &&
           artDigest == o.artDigest && volume == o.volume && canPlay == o.canPlay && canSkip == o.canSkip;
  }
};

// The now-playing information as the media controls show it (main thread). A stream (no length)
// shows the station as the title and the stream's song as the artist, as radio players do; a
// song shows its own title and artist.
void nowPlayingInto(Playing &p) {
  Value info = NowPlayingInfoCenter::defaultCenter().nowPlayingInfo();
  if (!info.isDictionary())
    return;
  std::string title = info.get(kMediaItemPropertyTitle).stringValue();
  std::string artist = info.get(kMediaItemPropertyArtist).stringValue();
  if (info.get(kMediaItemPropertyPlaybackDuration).isNumber()) {
    p.title = title;
    p.artist = artist;
  } else {
    p.title = !artist.empty() ? artist : title;
    p.artist = !artist.empty() ? title : "";
  }
  Value art = info.get(kMediaItemPropertyArtwork);
  if (art.isData() && !art.dataValue().empty()) {
    p.artData = art.dataValue();
    p.artDigest = Fnv1a().bytes(p.artData.data(), p.artData.size()).value;
  } else if (art.isString() && !art.stringValue().empty()) {
    p.artFile = Bundle::bundlePath() + "/" + art.stringValue();
  }
}

std::string fileUri(const std::string &path) {
  std::string out;
  if (char *uri = g_filename_to_uri(path.c_str(), nullptr, nullptr)) {
    out = uri;
    g_free(uri);
  }
  return out;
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

// Whether the folder holds any power supply (a battery, a mains or USB supply).
bool holdsPowerSupplies(const std::string &dir) {
  std::error_code ec;
  std::filesystem::directory_iterator it(dir, ec);
  return !ec && it != std::filesystem::directory_iterator();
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
  std::string icon; // the program's icon for desktop notifications
  // Bus thread only:
  GDBusConnection *session = nullptr;
  GDBusConnection *system = nullptr;
  GDBusNodeInfo *node = nullptr;
  std::vector<guint> registrations;
  std::vector<guint> notificationSignals;
  guint ownerId = 0;
  guint upowerSignal = 0;
  Playing shown;
  unsigned long track = 0;              // counts the tracks the media controls were shown
  std::string artUrl;                   // the artwork as the media controls find it
  std::string artCopy;                  // the artwork's copy in the caches, when it came as data
  std::map<std::string, guint32> notes; // desktop notifications shown: tag -> id
  std::optional<BatteryState> battery;
  bool inhibited = false;
  guint32 cookie = 0;
  // The first battery reading, which start() waits for a moment and tells the device itself;
  // later ones are posted to the main thread.
  std::mutex firstMutex;
  std::condition_variable firstRead;
  bool waitingForFirst = true;
  bool firstDone = false;
  BatteryState firstState = BatteryState::Unknown;
  // Either thread:
  std::atomic<bool> ownsName{false};
  std::atomic<bool> pausedByCommand{false}; // paused from here: "Paused" until something plays
  // Main thread only:
  Ref<Object> token = make<Object>(); // observes the program's notices; the target of later looks
  std::shared_ptr<bool> alive = std::make_shared<bool>(false); // false: posted looks do nothing
  int keepScreenOn = -1;               // what the screen saver was last asked (-1: nothing yet)
  unsigned long attentionSeen = 0;     // the application's last request for attention
  unsigned long notices = 0;           // the application's notices shown
  unsigned long actionsSeen = 0;       // and the last change of its actions
  bool attentionNoted = false;         // a desktop notification stands for it
  std::set<std::string> shownNoted;    // the shown local notifications told to the desktop
  std::optional<Playing> handed;       // what the bus thread was last given
  unsigned long nowPlayingSeen = ~0ul; // the now-playing information's change count then
  bool sawPlaying = false;             // whether something played at the last look

  void run();
  void serveSession();
  void watchBattery();
  void tellBattery(BatteryState s);
  void readPowerSupplies() { tellBattery(batteryFromPowerSupplies(powerSupplyDir)); }
  bool awaitPowerSupply();
  void readUPower();
  void setInhibited(bool on);
  void publish(Playing now);
  GVariant *metadata() const;
  GVariant *property(const std::string &name) const;
  bool setProperty(const std::string &name, GVariant *value, GError **error);
  void command(const std::string &method, GDBusMethodInvocation *invocation);
  // A notification's buttons besides the default action: key and title.
  using Buttons = std::vector<std::pair<std::string, std::string>>;
  void notify(const std::string &tag, const std::string &body, bool urgent, const Buttons &buttons = {});
  void withdraw(const std::string &tag);
  void teardown();
  // Main thread, each turn:
  void followAttention();
  void followShownNotifications();
  void followNotices();
  void followPlayer();
  void followScreenSaver();
  // What looks at the player on the main thread (from any thread: post it).
  std::function<void()> look() {
    return [state = this, alive = alive] {
      if (*alive)
        state->followPlayer();
    };
  }
  // Runs fn on the bus thread.
  void onBus(std::function<void(State &)> fn) {
    struct Job {
      State *state;
      std::function<void(State &)> fn;
    };
    g_main_context_invoke_full(
        context, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          auto *job = static_cast<Job *>(data);
          job->fn(*job->state);
          return G_SOURCE_REMOVE;
        },
        new Job{this, std::move(fn)}, [](gpointer data) { delete static_cast<Job *>(data); });
  }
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
  std::string icon = Bundle::bundlePath() + "/larkwave.png";
  s_->icon = FileManager::fileExists(icon) ? fileUri(icon) : "larkwave";
  s_->waitingForFirst = true;
  s_->firstDone = false;
  // Told, not polled: the now-playing information and the requests for attention.
  s_->alive = std::make_shared<bool>(true);
  auto &center = NotificationCenter::defaultCenter();
  center.addObserver(s_->token.get(), kNowPlayingInfoDidChangeNotification,
                     [look = s_->look()](const Notification &) { RunLoop::main().post(look); });
  center.addObserver(s_->token.get(), kApplicationUserAttentionDidChangeNotification,
                     [state = s_.get()](const Notification &) { state->followAttention(); });
  s_->context = g_main_context_new();
  s_->loop = g_main_loop_new(s_->context, FALSE);
  s_->thread = std::thread([state = s_.get()] { state->run(); });
  RunLoop::main().post(s_->look());
  // The battery as it is at the start, before anything else runs; a reading that takes longer
  // reaches the device when it comes.
  std::optional<BatteryState> first;
  {
    std::unique_lock<std::mutex> lock(s_->firstMutex);
    s_->firstRead.wait_for(lock, std::chrono::seconds(3), [this] { return s_->firstDone; });
    s_->waitingForFirst = false;
    if (s_->firstDone)
      first = s_->firstState;
  }
  if (first)
    Device::current().setBatteryState(*first);
}

void DesktopSession::stop() {
  if (!s_->thread.joinable())
    return;
  NotificationCenter::defaultCenter().removeObserver(s_->token.get());
  RunLoop::main().cancelPreviousPerformRequests(s_->token.get());
  *s_->alive = false;
  s_->onBus([](State &state) {
    state.teardown();
    g_main_loop_quit(state.loop);
  });
  s_->thread.join();
  g_main_loop_unref(s_->loop);
  g_main_context_unref(s_->context);
  s_->loop = nullptr;
  s_->context = nullptr;
  s_->keepScreenOn = -1;
  s_->attentionNoted = false;
  s_->shownNoted.clear();
  s_->handed.reset();
  s_->nowPlayingSeen = ~0ul;
  s_->sawPlaying = false;
}

void DesktopSession::pump() {
  s_->followAttention();
  s_->followNotices();
  if (!s_->context)
    return;
  s_->followShownNotifications();
  s_->followPlayer();
  s_->followScreenSaver();
}

// A ring: the window comes to the front, urgent; when it was not in front the desktop also
// shows a notification, which goes when the ring ends.
void DesktopSession::State::followAttention() {
  Application &app = Application::shared();
  Application::Attention a = app.userAttention();
  bool fresh = a.request != attentionSeen;
  bool newActions = a.actionsChange != actionsSeen;
  attentionSeen = a.request;
  actionsSeen = a.actionsChange;
  Buttons buttons;
  for (const auto &action : a.actions)
    buttons.emplace_back(action.key, action.title);
  if (!fresh && a.active && newActions && attentionNoted && context) {
    // The same request with other actions: its notification shows them instead.
    onBus([text = a.text, buttons](State &s) { s.notify(kAttentionTag, text, true, buttons); });
    return;
  }
  if (fresh && a.active) {
    bool inFront = window.isInFront() && app.applicationState() != ApplicationState::Background;
    window.raiseUrgently();
    if (!context)
      return;
    if (!inFront) {
      onBus([text = a.text, buttons](State &s) { s.notify(kAttentionTag, text, true, buttons); });
    } else if (attentionNoted) {
      onBus([](State &s) { s.withdraw(kAttentionTag); });
    }
    attentionNoted = !inFront;
    return;
  }
  if (!a.active && attentionNoted) {
    attentionNoted = false;
    if (context)
      onBus([](State &s) { s.withdraw(kAttentionTag); });
  }
}

// Each notice the application posts is a desktop notification of its own; without a session bus
// the log keeps it.
void DesktopSession::State::followNotices() {
  for (const auto &text : Application::shared().takeDesktopNotices()) {
    if (!context) {
      Log::line("desktop: no session bus for the notification: " + text);
      continue;
    }
    onBus([tag = "notice:" + std::to_string(++notices), text](State &s) { s.notify(tag, text, false); });
  }
}

// A local notification shown while the application is in the background is also the desktop's,
// withdrawn when it leaves the shown list (opened, cancelled).
void DesktopSession::State::followShownNotifications() {
  std::map<std::string, std::string> now;
  for (const auto &n : LocalNotificationCenter::shared().shown())
    if (!n->alertBody.empty())
      now.emplace("shown:" + n->alertBody + "\n" + n->identifier + "\n" +
                      std::to_string(n->fireDate.value_or(0)),
                  n->alertBody);
  for (const auto &[tag, body] : now)
    if (shownNoted.insert(tag).second)
      onBus([tag = tag, body = body](State &s) { s.notify(tag, body, false); });
  for (auto it = shownNoted.begin(); it != shownNoted.end();) {
    if (now.count(*it)) {
      ++it;
      continue;
    }
    onBus([tag = *it](State &s) { s.withdraw(tag); });
    it = shownNoted.erase(it);
  }
}

// What the media controls show, handed to the bus thread when it changes (the bus thread tells
// the desktop at once).
void DesktopSession::State::followPlayer() {
  Playing now;
  // What the radio (by the now-playing information) and the music player say they do; other
  // sounds (clicks, a ring) are not what the media controls play.
  NowPlayingPlaybackState radio = NowPlayingInfoCenter::defaultCenter().playbackState();
  auto music = MusicPlayerController::iPodMusicPlayer();
  bool playing =
      radio == NowPlayingPlaybackState::Playing || music->playbackState() == MusicPlaybackState::Playing;
  // A pause from here holds until something starts to play, not while what was paused plays on
  // for the moment the command takes to reach it.
  if (playing && !sawPlaying)
    pausedByCommand = false;
  sawPlaying = playing;
  bool paused = pausedByCommand || radio == NowPlayingPlaybackState::Paused ||
                music->playbackState() == MusicPlaybackState::Paused;
  now.status = playing ? "Playing" : paused ? "Paused" : "Stopped";
  // The player's volume is what the user listens at: a ring's own (its ramp) is not shown.
  now.volume = SystemVolume::isAlerting() && handed ? handed->volume : SystemVolume::volume();
  bool app = Application::shared().isReceivingRemoteControlEvents();
  bool songs = !music->queue().empty();
  // The radio playing is the player, also where the application takes no remote-control
  // events: a pause or stop of it reaches it (Host::deliverRemoteControlEvent).
  now.canPlay = app || songs || radio == NowPlayingPlaybackState::Playing;
  now.canSkip = !app && songs;
  unsigned long changes = NowPlayingInfoCenter::defaultCenter().changeCount();
  if (handed && changes == nowPlayingSeen) {
    // The information as it was: only the status, the volume and the commands may have moved.
    Playing same = *handed;
    same.status = now.status;
    same.volume = now.volume;
    same.canPlay = now.canPlay;
    same.canSkip = now.canSkip;
    if (same == *handed)
      return;
    now = std::move(same);
  } else {
    nowPlayingSeen = changes;
    nowPlayingInto(now);
    if (handed && now == *handed)
      return;
  }
  handed = now;
  onBus([now](State &s) { s.publish(now); });
}

void DesktopSession::State::followScreenSaver() {
  int keepOn = Application::shared().isIdleTimerDisabled() ? 1 : 0;
  if (keepOn == keepScreenOn)
    return;
  keepScreenOn = keepOn;
  onBus([on = keepOn == 1](State &s) { s.setInhibited(on); });
}

void DesktopSession::State::run() {
  g_main_context_push_thread_default(context);
  serveSession();
  watchBattery();
  g_main_loop_run(loop);
  g_main_context_pop_thread_default(context);
}

void DesktopSession::State::command(const std::string &m, GDBusMethodInvocation *invocation) {
  static const std::pair<const char *, RemoteControlSubtype> events[] = {
      {"Play", RemoteControlSubtype::Play},
      {"Pause", RemoteControlSubtype::Pause},
      {"PlayPause", RemoteControlSubtype::TogglePlayPause},
      {"Stop", RemoteControlSubtype::Stop},
      {"Next", RemoteControlSubtype::NextTrack},
      {"Previous", RemoteControlSubtype::PreviousTrack}};
  for (const auto &[name, subtype] : events) {
    if (m != name)
      continue;
    // A command that would not act is ignored, as the interface has it (Can... is false).
    bool acts = m == "Next" || m == "Previous" ? shown.canSkip : shown.canPlay;
    if (acts) {
      // A pause of what plays is "Paused" until something plays again (a play from here goes
      // straight from "Paused" to "Playing"); a stop is "Stopped".
      if ((m == "Pause" || m == "PlayPause") && shown.status == "Playing")
        pausedByCommand = true;
      else if (m == "Stop")
        pausedByCommand = false;
      // The player is looked at again as the command takes effect; what plays later tells.
      RemoteControlSubtype s = subtype;
      RunLoop::main().post([s, look = look()] {
        Host::deliverRemoteControlEvent(s);
        look();
      });
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
    return;
  }
  if (m == "Raise") {
    HostWindow *w = &window;
    RunLoop::main().post([w] { w->raise(); });
  } else if (m == "Quit") {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.mpris.MediaPlayer2.Error.NotSupported",
                                               "the alarm clock is not quit from here");
    return;
  } else if (m == "OpenUri") {
    // No scheme is supported: only the program's own stations play.
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.NotSupported",
                                               "Larkwave opens no addresses from the media controls");
    return;
  }
  // Seek and SetPosition do nothing (CanSeek is false: a station has no position).
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant *DesktopSession::State::property(const std::string &p) const {
  if (p == "Identity")
    return g_variant_new_string("Larkwave");
  if (p == "DesktopEntry")
    return g_variant_new_string("larkwave");
  if (p == "SupportedUriSchemes" || p == "SupportedMimeTypes")
    return g_variant_new_strv(nullptr, 0);
  if (p == "PlaybackStatus")
    return g_variant_new_string(shown.status.c_str());
  if (p == "Metadata")
    return metadata();
  if (p == "Volume")
    return g_variant_new_double(shown.volume);
  if (p == "Rate" || p == "MinimumRate" || p == "MaximumRate")
    return g_variant_new_double(1.0);
  if (p == "Position")
    return g_variant_new_int64(0);
  if (p == "CanPlay" || p == "CanPause")
    return g_variant_new_boolean(shown.canPlay);
  if (p == "CanGoNext" || p == "CanGoPrevious")
    return g_variant_new_boolean(shown.canSkip);
  // The controls are always the program's; what they may do now is told by the other Can...
  return g_variant_new_boolean(p == "CanRaise" || p == "CanControl");
}

bool DesktopSession::State::setProperty(const std::string &p, GVariant *value, GError **error) {
  if (p == "Rate") {
    // Only the normal rate: MinimumRate and MaximumRate are 1.0.
    if (g_variant_get_double(value) == 1.0)
      return true;
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_NOT_SUPPORTED,
                "Larkwave plays at the normal rate (1.0) only");
    return false;
  }
  if (p == "Volume") {
    double v = g_variant_get_double(value);
    v = std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : shown.volume;
    // The system volume, as the volume buttons set it; the bus is told when the main thread
    // next looks.
    RunLoop::main().post([v] { SystemVolume::setVolumeFromButtons(float(v)); });
    return true;
  }
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_PROPERTY_READ_ONLY, "%s cannot be set", p.c_str());
  return false;
}

void DesktopSession::State::serveSession() {
  std::string why;
  session = connect(G_BUS_TYPE_SESSION, &why);
  if (!session) {
    Log::line("desktop: no session bus (" + why +
              "): no media controls, no desktop notifications, and the screen saver is not told");
    return;
  }
  node = g_dbus_node_info_new_for_xml(kPlayerXml, nullptr);
  static const GDBusInterfaceVTable vtable = {
      [](GDBusConnection *, const gchar *, const gchar *, const gchar *, const gchar *method, GVariant *,
         GDBusMethodInvocation *invocation,
         gpointer data) { static_cast<State *>(data)->command(method, invocation); },
      [](GDBusConnection *, const gchar *, const gchar *, const gchar *, const gchar *property, GError **,
         gpointer data) -> GVariant * { return static_cast<State *>(data)->property(property); },
      [](GDBusConnection *, const gchar *, const gchar *, const gchar *, const gchar *property,
         GVariant *value, GError **error, gpointer data) -> gboolean {
        return static_cast<State *>(data)->setProperty(property, value, error);
      },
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
  // The desktop's notifications: the default action (a click) shows the window, another of a
  // request for attention is the request's; one the user closed is not withdrawn again.
  notificationSignals.push_back(g_dbus_connection_signal_subscribe(
      session, nullptr, kNotificationsName, "ActionInvoked", kNotificationsPath, nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE,
      [](GDBusConnection *, const gchar *, const gchar *, const gchar *, const gchar *, GVariant *params,
         gpointer data) {
        auto *state = static_cast<State *>(data);
        guint32 id = 0;
        const gchar *action = nullptr;
        g_variant_get(params, "(u&s)", &id, &action);
        auto note = std::find_if(state->notes.begin(), state->notes.end(),
                                 [id](auto &kv) { return kv.second == id; });
        if (note == state->notes.end() || !action)
          return;
        std::string key = action;
        if (key == "default") {
          HostWindow *w = &state->window;
          RunLoop::main().post([w] { w->raise(); });
        } else if (note->first == kAttentionTag) {
          RunLoop::main().post([key] { Application::shared().performUserAttentionAction(key); });
        }
      },
      this, nullptr));
  notificationSignals.push_back(g_dbus_connection_signal_subscribe(
      session, nullptr, kNotificationsName, "NotificationClosed", kNotificationsPath, nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE,
      [](GDBusConnection *, const gchar *, const gchar *, const gchar *, const gchar *, GVariant *params,
         gpointer data) {
        auto *state = static_cast<State *>(data);
        guint32 id = 0, reason = 0;
        g_variant_get(params, "(uu)", &id, &reason);
        for (auto it = state->notes.begin(); it != state->notes.end(); ++it)
          if (it->second == id) {
            state->notes.erase(it);
            break;
          }
      },
      this, nullptr));
}

GVariant *DesktopSession::State::metadata() const {
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
  if (shown.title.empty() && shown.artist.empty())
    return g_variant_builder_end(&b); // no track
  std::string id = kTrackPathPrefix + std::to_string(track);
  g_variant_builder_add(&b, "{sv}", "mpris:trackid", g_variant_new_object_path(id.c_str()));
  if (!shown.title.empty())
    g_variant_builder_add(&b, "{sv}", "xesam:title", g_variant_new_string(shown.title.c_str()));
  if (!shown.artist.empty()) {
    const char *artists[] = {shown.artist.c_str(), nullptr};
    g_variant_builder_add(&b, "{sv}", "xesam:artist", g_variant_new_strv(artists, 1));
  }
  if (!artUrl.empty())
    g_variant_builder_add(&b, "{sv}", "mpris:artUrl", g_variant_new_string(artUrl.c_str()));
  return g_variant_builder_end(&b);
}

// Tells the media controls what changed since they were last told (bus thread).
void DesktopSession::State::publish(Playing now) {
  bool track = now.title != shown.title || now.artist != shown.artist;
  bool art = now.artFile != shown.artFile || now.artDigest != shown.artDigest;
  if (art) {
    // A picture that came as data is kept in the caches while it is shown, for the desktop to read.
    if (!artCopy.empty())
      FileManager::removeItem(artCopy);
    artCopy.clear();
    artUrl.clear();
    if (!now.artData.empty()) {
      bool png = now.artData.size() > 4 && now.artData[0] == 0x89 && now.artData[1] == 'P';
      std::string dir = Sandbox::cachesDirectory() + "/NowPlaying";
      std::string file = dir + "/artwork-" + std::to_string(now.artDigest) + (png ? ".png" : ".jpg");
      if (FileManager::createDirectory(dir, true) && FileManager::writeDataAtomically(file, now.artData)) {
        artCopy = file;
        artUrl = fileUri(file);
      }
    } else if (!now.artFile.empty() && FileManager::fileExists(now.artFile)) {
      artUrl = fileUri(now.artFile);
    }
  }
  now.artData.clear(); // the copy on disk stands for it
  GVariantBuilder changed;
  g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
  bool any = false;
  auto add = [&](const char *name, GVariant *v) {
    g_variant_builder_add(&changed, "{sv}", name, v);
    any = true;
  };
  Playing was = shown;
  if (track)
    ++this->track;
  shown = std::move(now);
  if (shown.status != was.status)
    add("PlaybackStatus", g_variant_new_string(shown.status.c_str()));
  if (track || art)
    add("Metadata", metadata());
  if (shown.volume != was.volume)
    add("Volume", g_variant_new_double(shown.volume));
  if (shown.canPlay != was.canPlay) {
    add("CanPlay", g_variant_new_boolean(shown.canPlay));
    add("CanPause", g_variant_new_boolean(shown.canPlay));
  }
  if (shown.canSkip != was.canSkip) {
    add("CanGoNext", g_variant_new_boolean(shown.canSkip));
    add("CanGoPrevious", g_variant_new_boolean(shown.canSkip));
  }
  if (!any || !session) {
    g_variant_builder_clear(&changed);
    return;
  }
  g_dbus_connection_emit_signal(session, nullptr, kPlayerPath, "org.freedesktop.DBus.Properties",
                                "PropertiesChanged",
                                g_variant_new("(sa{sv}as)", kPlayerInterface, &changed, nullptr), nullptr);
}

// A desktop notification with the program's icon and name; a new one under the same tag replaces
// it (bus thread). A desktop without a notification service shows none.
void DesktopSession::State::notify(const std::string &tag, const std::string &body, bool urgent,
                                   const Buttons &buttons) {
  if (!session)
    return;
  auto it = notes.find(tag);
  guint32 replaces = it == notes.end() ? 0 : it->second;
  std::vector<const char *> actions{"default", "Show Larkwave"};
  for (const auto &[key, title] : buttons)
    if (key != "default") {
      actions.push_back(key.c_str());
      actions.push_back(title.c_str());
    }
  actions.push_back(nullptr);
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string("larkwave"));
  g_variant_builder_add(&hints, "{sv}", "urgency", g_variant_new_byte(urgent ? 2 : 1));
  GError *error = nullptr;
  GVariant *reply = g_dbus_connection_call_sync(
      session, kNotificationsName, kNotificationsPath, kNotificationsName, "Notify",
      g_variant_new("(susss^asa{sv}i)", "Larkwave", replaces, icon.c_str(), "Larkwave", body.c_str(),
                    actions.data(), &hints, urgent ? 0 : -1),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
  if (!reply) {
    Log::line(std::string("desktop: no desktop notification (") + (error ? error->message : "no answer") +
              ")");
    g_clear_error(&error);
    return;
  }
  guint32 id = 0;
  g_variant_get(reply, "(u)", &id);
  g_variant_unref(reply);
  notes[tag] = id;
}

void DesktopSession::State::withdraw(const std::string &tag) {
  auto it = notes.find(tag);
  if (it == notes.end() || !session)
    return;
  guint32 id = it->second;
  notes.erase(it);
  GVariant *reply = g_dbus_connection_call_sync(
      session, kNotificationsName, kNotificationsPath, kNotificationsName, "CloseNotification",
      g_variant_new("(u)", id), nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  if (reply)
    g_variant_unref(reply);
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
        "Inhibit",
        g_variant_new("(ss)", "Larkwave", "Keeping the clock on screen, as Larkwave's screen settings ask"),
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
  // A desktop without the screen saver's service blanks the screen as it likes.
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
    // No UPower: the kernel's power supplies, looked at now and then, as not every battery tells
    // its changes. A machine with none (a desktop box, a virtual one) looks at nothing until the
    // kernel tells that one came.
    readPowerSupplies();
    if (holdsPowerSupplies(powerSupplyDir) || !awaitPowerSupply())
      every(kPowerSupplyCheckMs, &State::readPowerSupplies);
  }
}

// Listens on the bus thread to the kernel's device events; at the first of a power supply the
// supplies are read, and looked at now and then from there on. False when the events cannot be
// heard.
bool DesktopSession::State::awaitPowerSupply() {
  int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_KOBJECT_UEVENT);
  if (fd < 0)
    return false;
  sockaddr_nl addr{};
  addr.nl_family = AF_NETLINK;
  addr.nl_groups = 1; // the kernel's own events
  if (::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return false;
  }
  struct Watch {
    State *state;
    int fd;
  };
  GSource *source = g_unix_fd_source_new(fd, G_IO_IN);
  GUnixFDSourceFunc heard = [](int fd, GIOCondition, gpointer data) -> gboolean {
    auto *watch = static_cast<Watch *>(data);
    bool supply = false;
    char event[4096];
    ssize_t n;
    while ((n = ::recv(fd, event, sizeof event, 0)) > 0)
      supply = supply || memmem(event, size_t(n), "SUBSYSTEM=power_supply", 22) != nullptr;
    // Events lost (the socket's buffer ran over): one of them may have been a supply's.
    if (n < 0 && errno == ENOBUFS)
      supply = true;
    if (!supply)
      return G_SOURCE_CONTINUE;
    State &state = *watch->state;
    state.readPowerSupplies();
    if (!holdsPowerSupplies(state.powerSupplyDir))
      return G_SOURCE_CONTINUE;
    state.every(kPowerSupplyCheckMs, &State::readPowerSupplies);
    return G_SOURCE_REMOVE;
  };
  g_source_set_callback(source, G_SOURCE_FUNC(heard), new Watch{this, fd}, [](gpointer data) {
    auto *watch = static_cast<Watch *>(data);
    ::close(watch->fd);
    delete watch;
  });
  g_source_attach(source, context);
  g_source_unref(source);
  return true;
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
    if (!firstDone && waitingForFirst) {
      firstDone = true;
      firstState = s;
      firstRead.notify_all();
      return;
    }
    firstDone = true;
  }
  RunLoop::main().post([s] { Device::current().setBatteryState(s); });
}

void DesktopSession::State::teardown() {
  if (ownerId)
    g_bus_unown_name(ownerId);
  ownerId = 0;
  ownsName = false;
  setInhibited(false);
  while (!notes.empty())
    withdraw(notes.begin()->first);
  if (!artCopy.empty())
    FileManager::removeItem(artCopy);
  artCopy.clear();
  for (guint id : notificationSignals)
    g_dbus_connection_signal_unsubscribe(session, id);
  notificationSignals.clear();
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
  shown = Playing();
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
