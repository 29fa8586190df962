/*
 * Keeps one now-playing record for the whole process behind a mutex: a dictionary, a playback
 * state and a counter of changes. The setters store under the lock, let go of it and then post the
 * notification, so observers can read the new values straight away. Readers get a copy, and the
 * text for the console is built from such a copy without holding the lock.
 */
#include "Platform/media/NowPlayingInfoCenter.h"

#include "Platform/base/NotificationCenter.h"
#include "Platform/media/MediaItem.h"

#include <cmath>
#include <cstdio>

NowPlayingInfoCenter &NowPlayingInfoCenter::defaultCenter() {
  static NowPlayingInfoCenter *center = new NowPlayingInfoCenter();
  return *center;
}

void NowPlayingInfoCenter::setNowPlayingInfo(const Value &info) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Copied so that later edits by the caller do not reach the stored dictionary; anything but a
    // dictionary clears it and still counts as a change.
    info_ = info.isDictionary() ? info.copy() : Value();
    ++changes_;
  }
  // Posted after the lock is released: an observer that reads the information in its callback
  // would otherwise lock the same mutex twice.
  NotificationCenter::defaultCenter().post(kNowPlayingInfoDidChangeNotification);
}

void NowPlayingInfoCenter::setPlaybackState(NowPlayingPlaybackState state) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (state == state_)
      return;
    state_ = state;
    ++changes_;
  }
  NotificationCenter::defaultCenter().post(kNowPlayingInfoDidChangeNotification);
}

NowPlayingPlaybackState NowPlayingInfoCenter::playbackState() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return state_;
}

unsigned long NowPlayingInfoCenter::changeCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return changes_;
}

Value NowPlayingInfoCenter::nowPlayingInfo() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return info_.copy();
}

std::string NowPlayingInfoCenter::describe() const {
  Value info = nowPlayingInfo();
  if (!info.isDictionary() || info.count() == 0)
    return "now playing: nothing";
  std::string out = "now playing:";
  auto quoted = [](const std::string &s) { return "\"" + s + "\""; };
  Value title = info.get(kMediaItemPropertyTitle), artist = info.get(kMediaItemPropertyArtist);
  out += title.isString() ? " " + quoted(title.stringValue()) : std::string(" (no title)");
  if (artist.isString())
    out += " by " + quoted(artist.stringValue());
  Value duration = info.get(kMediaItemPropertyPlaybackDuration);
  if (duration.isNumber()) {
    // Rounded to whole seconds before the split: 184.6 becomes 185 and prints as 3:05. Minutes do
    // not roll over into hours, so 3725 prints as 62:05.
    long s = std::lround(duration.doubleValue());
    char buf[32];
    std::snprintf(buf, sizeof buf, ", %ld:%02ld", s / 60, s % 60);
    out += buf;
  }
  Value artwork = info.get(kMediaItemPropertyArtwork);
  if (artwork.isData())
    out += ", artwork " + std::to_string(artwork.dataValue().size()) + " bytes";
  return out;
}
