// What the sound players report to the one station and song-title bar on screen: the channel
// name, the song title, a status text while a stream starts, and the end of playback. Players
// hold their delegate weakly and report on the main thread.
#pragma once

#include "Platform/base/Object.h"

#include <optional>
#include <string>

class PlayerDelegate {
public:
  virtual ~PlayerDelegate() = default;
  // The name of the channel or sound that plays; nullopt when the player has none.
  virtual void playerInfoWithChannelTitle(const std::optional<std::string> &title) = 0;
  // The title of the song that plays; nullopt or empty when the stream gives none.
  virtual void playerInfoWithSongTitle(const std::optional<std::string> &title) = 0;
  // A status while a stream starts ("Initializing...", "Buffering...").
  virtual void playInputText(const std::string &text) = 0;
  // Playback ended.
  virtual void playerInfoStopEvent() = 0;
};
