// The session's media controls: an MPRIS 2 player "org.mpris.MediaPlayer2.larkwave" whose Play,
// Pause, PlayPause, Stop, Next and Previous are the device's remote-control events (each offered,
// CanPlay, CanGoNext..., only while it would act: the application takes the events, or the music
// player has songs; CanControl is always true), whose Metadata is the now-playing information (a
// stream: the station as the title, the stream's song as the artist; a song: its title, artist
// and artwork, the artwork as a file in the caches), whose PlaybackStatus says whether the radio
// or the music player plays ("Paused" after a pause from here, until something plays again;
// other sounds, a click or a ring, do not count), whose Volume is the system volume (read and
// set) and whose Rate is the normal one only; Raise shows the window, OpenUri and Quit are
// refused. What it shows is told to the desktop when it changes: the now-playing information and
// the commands say so, and the host's turns look again.
#pragma once

#include "Platform/base/Object.h"
#include "Platform/base/Value.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class HostWindow;
class SessionBus;
typedef struct _GDBusMethodInvocation GDBusMethodInvocation;
typedef struct _GDBusNodeInfo GDBusNodeInfo;
typedef struct _GVariant GVariant;
typedef struct _GError GError;

class MediaControls {
public:
  MediaControls(SessionBus &bus, HostWindow &window) : bus_(bus), window_(window) {}
  MediaControls(const MediaControls &) = delete;
  MediaControls &operator=(const MediaControls &) = delete;

  // Main thread. From start to stop the now-playing information's changes are looked at as
  // they are told; after stop nothing posted before looks any more.
  void start();
  void stop();
  // Main thread, each turn: what the media controls show, handed to the bus thread when it
  // changes.
  void follow();

  // Bus thread: the player on the session bus, and its end.
  void serve();
  void teardown();

  // A text as the media controls show it: well-formed UTF-8 whatever the bytes, each ill-formed
  // sequence (an overlong form, a surrogate, a lone or cut-off byte) as U+FFFD, up to a zero
  // byte.
  static std::string shownText(std::string_view bytes);

  // Whether the player owns its name on the session bus (any thread).
  bool ownsName() const { return ownsName_.load(); }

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

private:
  // What looks at the player on the main thread (from any thread: post it).
  std::function<void()> look();
  // Bus thread:
  void publish(Playing now);
  void keepArtwork(const Playing &now);
  GVariant *metadata() const;
  GVariant *property(const std::string &name) const;
  bool setProperty(const std::string &name, GVariant *value, GError **error);
  void command(const std::string &method, GDBusMethodInvocation *invocation);

  SessionBus &bus_;
  HostWindow &window_;
  // Bus thread only:
  GDBusNodeInfo *node_ = nullptr;
  std::vector<unsigned> registrations_;
  unsigned ownerId_ = 0;
  Playing shown_;
  unsigned long track_ = 0; // counts the tracks the media controls were shown
  std::string artUrl_;      // the artwork as the media controls find it
  std::string artCopy_;     // the artwork's copy in the caches, when it came as data
  // Either thread:
  std::atomic<bool> ownsName_{false};
  std::atomic<bool> pausedByCommand_{false}; // paused from here: "Paused" until something plays
  // Main thread only:
  Ref<Object> token_ = make<Object>(); // observes the now-playing information's changes
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(false); // false: posted looks do nothing
  std::optional<Playing> handed_;                               // what the bus thread was last given
  unsigned long nowPlayingSeen_ = ~0ul; // the now-playing information's change count then
  bool sawPlaying_ = false;             // whether something played at the last look
};
