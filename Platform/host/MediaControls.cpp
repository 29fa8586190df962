#include "Platform/host/MediaControls.h"

#include "Platform/audio/SystemVolume.h"
#include "Platform/base/Bundle.h"
#include "Platform/base/FileManager.h"
#include "Platform/base/Hash.h"
#include "Platform/base/Log.h"
#include "Platform/base/NotificationCenter.h"
#include "Platform/base/RunLoop.h"
#include "Platform/base/Sandbox.h"
#include "Platform/base/StringUtil.h"
#include "Platform/device/Application.h"
#include "Platform/host/Host.h"
#include "Platform/host/HostWindow.h"
#include "Platform/host/SessionBus.h"
#include "Platform/media/MediaItem.h"
#include "Platform/media/MusicPlayerController.h"
#include "Platform/media/NowPlayingInfoCenter.h"

#include <gio/gio.h>

#include <algorithm>
#include <cmath>

namespace {

constexpr const char *kPlayerName = "org.mpris.MediaPlayer2.larkwave";
constexpr const char *kPlayerPath = "/org/mpris/MediaPlayer2";
constexpr const char *kPlayerInterface = "org.mpris.MediaPlayer2.Player";
// Track ids live under the program's own path (the interface keeps /org/mpris to itself).
constexpr const char *kTrackPathPrefix = "/org/larkwave/Larkwave/Track/";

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

// The now-playing information as the media controls show it (main thread). A stream (no length)
// shows the station as the title and the stream's song as the artist, as radio players do; a
// song shows its own title and artist.
void nowPlayingInto(MediaControls::Playing &p) {
  Value info = NowPlayingInfoCenter::defaultCenter().nowPlayingInfo();
  if (!info.isDictionary())
    return;
  std::string title = MediaControls::shownText(info.get(kMediaItemPropertyTitle).stringValue());
  std::string artist = MediaControls::shownText(info.get(kMediaItemPropertyArtist).stringValue());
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

} // namespace

std::string MediaControls::shownText(std::string_view bytes) {
  // The bus takes only well-formed UTF-8 (and ends a string at a zero byte): a station's title
  // as a stream sends it may be neither.
  std::string text = strToValidUTF8(bytes);
  text.erase(std::find(text.begin(), text.end(), '\0'), text.end());
  return text;
}

std::function<void()> MediaControls::look() {
  return [controls = this, alive = alive_] {
    if (*alive)
      controls->follow();
  };
}

void MediaControls::start() {
  // Told, not polled: the now-playing information.
  alive_ = std::make_shared<bool>(true);
  NotificationCenter::defaultCenter().addObserver(
      token_.get(), kNowPlayingInfoDidChangeNotification,
      [look = look()](const Notification &) { RunLoop::main().post(look); });
  RunLoop::main().post(look());
}

void MediaControls::stop() {
  NotificationCenter::defaultCenter().removeObserver(token_.get());
  RunLoop::main().cancelPreviousPerformRequests(token_.get());
  *alive_ = false;
  handed_.reset();
  nowPlayingSeen_ = ~0ul;
  sawPlaying_ = false;
}

void MediaControls::follow() {
  Playing now;
  // What the radio (by the now-playing information) and the music player say they do; other
  // sounds (clicks, a ring) are not what the media controls play.
  NowPlayingPlaybackState radio = NowPlayingInfoCenter::defaultCenter().playbackState();
  auto music = MusicPlayerController::iPodMusicPlayer();
  bool playing =
      radio == NowPlayingPlaybackState::Playing || music->playbackState() == MusicPlaybackState::Playing;
  // A pause from here holds until something starts to play, not while what was paused plays on
  // for the moment the command takes to reach it.
  if (playing && !sawPlaying_)
    pausedByCommand_ = false;
  sawPlaying_ = playing;
  bool paused = pausedByCommand_ || radio == NowPlayingPlaybackState::Paused ||
                music->playbackState() == MusicPlaybackState::Paused;
  now.status = playing ? "Playing" : paused ? "Paused" : "Stopped";
  // The player's volume is what the user listens at: a ring's own (its ramp) is not shown.
  now.volume = SystemVolume::isAlerting() && handed_ ? handed_->volume : SystemVolume::volume();
  bool app = Application::shared().isReceivingRemoteControlEvents();
  bool songs = !music->queue().empty();
  // The radio playing is the player, also where the application takes no remote-control
  // events: a pause or stop of it reaches it (Host::deliverRemoteControlEvent).
  now.canPlay = app || songs || radio == NowPlayingPlaybackState::Playing;
  now.canSkip = !app && songs;
  unsigned long changes = NowPlayingInfoCenter::defaultCenter().changeCount();
  if (handed_ && changes == nowPlayingSeen_) {
    // The information as it was: only the status, the volume and the commands may have moved.
    Playing same = *handed_;
    same.status = now.status;
    same.volume = now.volume;
    same.canPlay = now.canPlay;
    same.canSkip = now.canSkip;
    if (same == *handed_)
      return;
    now = std::move(same);
  } else {
    nowPlayingSeen_ = changes;
    nowPlayingInto(now);
    if (handed_ && now == *handed_)
      return;
  }
  handed_ = now;
  bus_.onBus([this, now] { publish(now); });
}

void MediaControls::serve() {
  GDBusConnection *session = bus_.session();
  node_ = g_dbus_node_info_new_for_xml(kPlayerXml, nullptr);
  static const GDBusInterfaceVTable vtable = {
      [](GDBusConnection *, const gchar *, const gchar *, const gchar *, const gchar *method, GVariant *,
         GDBusMethodInvocation *invocation,
         gpointer data) { static_cast<MediaControls *>(data)->command(method, invocation); },
      [](GDBusConnection *, const gchar *, const gchar *, const gchar *, const gchar *property, GError **,
         gpointer data) -> GVariant * { return static_cast<MediaControls *>(data)->property(property); },
      [](GDBusConnection *, const gchar *, const gchar *, const gchar *, const gchar *property,
         GVariant *value, GError **error, gpointer data) -> gboolean {
        return static_cast<MediaControls *>(data)->setProperty(property, value, error);
      },
      {}};
  for (GDBusInterfaceInfo **i = node_->interfaces; *i; ++i) {
    guint id = g_dbus_connection_register_object(session, kPlayerPath, *i, &vtable, this, nullptr, nullptr);
    if (id)
      registrations_.push_back(id);
  }
  ownerId_ = g_bus_own_name_on_connection(
      session, kPlayerName, G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
      [](GDBusConnection *, const gchar *, gpointer data) {
        static_cast<MediaControls *>(data)->ownsName_ = true;
      },
      [](GDBusConnection *, const gchar *name, gpointer data) {
        auto *controls = static_cast<MediaControls *>(data);
        if (controls->ownsName_.exchange(false) || controls->ownerId_)
          Log::line(std::string("desktop: the media controls' name ") + name + " is not ours");
      },
      this, nullptr);
}

void MediaControls::teardown() {
  if (ownerId_)
    g_bus_unown_name(ownerId_);
  ownerId_ = 0;
  ownsName_ = false;
  if (!artCopy_.empty())
    FileManager::removeItem(artCopy_);
  artCopy_.clear();
  for (guint id : registrations_)
    g_dbus_connection_unregister_object(bus_.session(), id);
  registrations_.clear();
  if (node_)
    g_dbus_node_info_unref(node_);
  node_ = nullptr;
  shown_ = Playing();
}

void MediaControls::command(const std::string &m, GDBusMethodInvocation *invocation) {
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
    bool acts = m == "Next" || m == "Previous" ? shown_.canSkip : shown_.canPlay;
    if (acts) {
      // A pause of what plays is "Paused" until something plays again (a play from here goes
      // straight from "Paused" to "Playing"); a stop is "Stopped".
      if ((m == "Pause" || m == "PlayPause") && shown_.status == "Playing")
        pausedByCommand_ = true;
      else if (m == "Stop")
        pausedByCommand_ = false;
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
    HostWindow *w = &window_;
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

GVariant *MediaControls::property(const std::string &p) const {
  if (p == "Identity")
    return g_variant_new_string("Larkwave");
  if (p == "DesktopEntry")
    return g_variant_new_string("larkwave");
  if (p == "SupportedUriSchemes" || p == "SupportedMimeTypes")
    return g_variant_new_strv(nullptr, 0);
  if (p == "PlaybackStatus")
    return g_variant_new_string(shown_.status.c_str());
  if (p == "Metadata")
    return metadata();
  if (p == "Volume")
    return g_variant_new_double(shown_.volume);
  if (p == "Rate" || p == "MinimumRate" || p == "MaximumRate")
    return g_variant_new_double(1.0);
  if (p == "Position")
    return g_variant_new_int64(0);
  if (p == "CanPlay" || p == "CanPause")
    return g_variant_new_boolean(shown_.canPlay);
  if (p == "CanGoNext" || p == "CanGoPrevious")
    return g_variant_new_boolean(shown_.canSkip);
  // The controls are always the program's; what they may do now is told by the other Can...
  return g_variant_new_boolean(p == "CanRaise" || p == "CanControl");
}

bool MediaControls::setProperty(const std::string &p, GVariant *value, GError **error) {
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
    v = std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : shown_.volume;
    // The system volume, as the volume buttons set it; the bus is told when the main thread
    // next looks.
    RunLoop::main().post([v] { SystemVolume::setVolumeFromButtons(float(v)); });
    return true;
  }
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_PROPERTY_READ_ONLY, "%s cannot be set", p.c_str());
  return false;
}

GVariant *MediaControls::metadata() const {
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
  if (shown_.title.empty() && shown_.artist.empty())
    return g_variant_builder_end(&b); // no track
  std::string id = kTrackPathPrefix + std::to_string(track_);
  g_variant_builder_add(&b, "{sv}", "mpris:trackid", g_variant_new_object_path(id.c_str()));
  if (!shown_.title.empty())
    g_variant_builder_add(&b, "{sv}", "xesam:title", g_variant_new_string(shown_.title.c_str()));
  if (!shown_.artist.empty()) {
    const char *artists[] = {shown_.artist.c_str(), nullptr};
    g_variant_builder_add(&b, "{sv}", "xesam:artist", g_variant_new_strv(artists, 1));
  }
  if (!artUrl_.empty())
    g_variant_builder_add(&b, "{sv}", "mpris:artUrl", g_variant_new_string(artUrl_.c_str()));
  return g_variant_builder_end(&b);
}

// The artwork where the desktop reads it: a picture that came as data is kept in the caches while
// it is shown; one of the bundle is read where it is (bus thread).
void MediaControls::keepArtwork(const Playing &now) {
  if (!artCopy_.empty())
    FileManager::removeItem(artCopy_);
  artCopy_.clear();
  artUrl_.clear();
  if (!now.artData.empty()) {
    bool png = now.artData.size() > 4 && now.artData[0] == 0x89 && now.artData[1] == 'P';
    std::string dir = Sandbox::cachesDirectory() + "/NowPlaying";
    std::string file = dir + "/artwork-" + std::to_string(now.artDigest) + (png ? ".png" : ".jpg");
    if (FileManager::createDirectory(dir, true) && FileManager::writeDataAtomically(file, now.artData)) {
      artCopy_ = file;
      artUrl_ = SessionBus::fileUri(file);
    }
  } else if (!now.artFile.empty() && FileManager::fileExists(now.artFile)) {
    artUrl_ = SessionBus::fileUri(now.artFile);
  }
}

// Tells the media controls what changed since they were last told (bus thread).
void MediaControls::publish(Playing now) {
  bool track = now.title != shown_.title || now.artist != shown_.artist;
  bool art = now.artFile != shown_.artFile || now.artDigest != shown_.artDigest;
  if (art)
    keepArtwork(now);
  now.artData.clear(); // the copy on disk stands for it
  GVariantBuilder changed;
  g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
  bool any = false;
  auto add = [&](const char *name, GVariant *v) {
    g_variant_builder_add(&changed, "{sv}", name, v);
    any = true;
  };
  Playing was = shown_;
  if (track)
    ++track_;
  shown_ = std::move(now);
  if (shown_.status != was.status)
    add("PlaybackStatus", g_variant_new_string(shown_.status.c_str()));
  if (track || art)
    add("Metadata", metadata());
  if (shown_.volume != was.volume)
    add("Volume", g_variant_new_double(shown_.volume));
  if (shown_.canPlay != was.canPlay) {
    add("CanPlay", g_variant_new_boolean(shown_.canPlay));
    add("CanPause", g_variant_new_boolean(shown_.canPlay));
  }
  if (shown_.canSkip != was.canSkip) {
    add("CanGoNext", g_variant_new_boolean(shown_.canSkip));
    add("CanGoPrevious", g_variant_new_boolean(shown_.canSkip));
  }
  GDBusConnection *session = bus_.session();
  if (!any || !session) {
    g_variant_builder_clear(&changed);
    return;
  }
  g_dbus_connection_emit_signal(session, nullptr, kPlayerPath, "org.freedesktop.DBus.Properties",
                                "PropertiesChanged",
                                g_variant_new("(sa{sv}as)", kPlayerInterface, &changed, nullptr), nullptr);
}
