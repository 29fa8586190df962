// The device's now-playing information: what an application says plays (title, artist,
// artwork, length, under the media item property keys), shown where the device shows it (here:
// the console's `audio`). Safe on any thread.
#pragma once

#include "Platform/base/Value.h"

#include <mutex>
#include <string>

// Posted on the thread that changed the information.
inline constexpr const char *kNowPlayingInfoDidChangeNotification = "NowPlayingInfoDidChangeNotification";

class NowPlayingInfoCenter {
public:
  static NowPlayingInfoCenter &defaultCenter();
  // A dictionary, or nil to clear it (kNowPlayingInfoDidChangeNotification follows).
  void setNowPlayingInfo(const Value &info);
  Value nowPlayingInfo() const;
  // Counts the changes (any thread): whoever shows the information looks again when it moves.
  unsigned long changeCount() const;
  // "now playing: "Title" by "Artist", 3:05, artwork 1234 bytes", or "now playing: nothing".
  std::string describe() const;

private:
  mutable std::mutex mutex_;
  Value info_;
  unsigned long changes_ = 0;
};
