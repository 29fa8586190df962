// The device's now-playing information: what an application says plays (title, artist,
// artwork, length, under the media item property keys), shown where the device shows it (here:
// the console's `audio`). Safe on any thread.
#pragma once

#include "Platform/base/Value.h"

#include <mutex>
#include <string>

// Posted on the thread that changed the information.
inline constexpr const char *kNowPlayingInfoDidChangeNotification = "NowPlayingInfoDidChangeNotification";

// Posted on the main thread when the desktop's media controls pause or stop what the
// information shows playing while the application takes no remote-control events (the host):
// whoever plays it stops.
inline constexpr const char *kNowPlayingStopRequestedNotification = "NowPlayingStopRequestedNotification";

// Whether the application plays what the information describes.
enum class NowPlayingPlaybackState { Unknown = 0, Playing = 1, Paused = 2, Stopped = 3 };

class NowPlayingInfoCenter {
public:
  static NowPlayingInfoCenter &defaultCenter();
  // A dictionary, or nil to clear it (kNowPlayingInfoDidChangeNotification follows).
  void setNowPlayingInfo(const Value &info);
  Value nowPlayingInfo() const;
  // Set by the application as it starts and stops playing (a change counts as one of the
  // information, and kNowPlayingInfoDidChangeNotification follows).
  void setPlaybackState(NowPlayingPlaybackState state);
  NowPlayingPlaybackState playbackState() const;
  // Counts the changes (any thread): whoever shows the information looks again when it moves.
  unsigned long changeCount() const;
  // "now playing: "Title" by "Artist", 3:05, artwork 1234 bytes", or "now playing: nothing".
  std::string describe() const;

private:
  mutable std::mutex mutex_;
  Value info_;
  NowPlayingPlaybackState state_ = NowPlayingPlaybackState::Unknown;
  unsigned long changes_ = 0;
};
