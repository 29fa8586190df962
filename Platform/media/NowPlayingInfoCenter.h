// The system's now-playing information: what the lock screen, a dock or a car shows of the sound
// the application plays. One dictionary of properties ("title", "artist", "albumTitle",
// "playbackDuration", "artwork" as an image path...), set whole; nil shows nothing.
#pragma once

#include "Platform/base/Value.h"

#include <mutex>

class NowPlayingInfoCenter {
public:
  static NowPlayingInfoCenter &defaultCenter();

  // A copy of the information shown now (nil when none).
  Value nowPlayingInfo() const;
  // Replaces it (any thread); a dictionary or nil.
  void setNowPlayingInfo(const Value &info);

private:
  mutable std::mutex mutex_;
  Value info_;
};
