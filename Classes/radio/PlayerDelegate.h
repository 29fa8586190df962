// What the sound players report to the one station and song-title bar on screen: the channel
// name, the song title, a status text while a stream starts, and the end of playback. Players
// hold their delegate weakly and report on the main thread.
//
// PlayerDelegateHooks is how a bar reaches the players without knowing them: each player that
// reports installs its delegate setter once under its name (from its shared-instance function);
// setDelegateOfAllPlayers hands every installed setter the delegate (null clears it). A player
// that installs its setter later still gets the delegate that is current at that moment.
#pragma once

#include "Platform/base/Object.h"

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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

class PlayerDelegateHooks {
public:
  using Setter = std::function<void(const Weak<PlayerDelegate> &delegate)>;

  PlayerDelegateHooks() = delete;

  // Installs (or replaces) the setter of one player ("RadioPlayer", "AvSoundPlayer",
  // "AvMP3Player", "MPMusiciPodPlayer") and hands it the current delegate at once.
  static void install(const std::string &player, Setter setter) {
    Weak<PlayerDelegate> current;
    {
      std::lock_guard<std::mutex> lock(state().mutex);
      auto &hooks = state().hooks;
      bool replaced = false;
      for (auto &h : hooks)
        if (h.first == player) {
          h.second = setter;
          replaced = true;
        }
      if (!replaced)
        hooks.emplace_back(player, setter);
      current = state().delegate;
    }
    if (setter)
      setter(current);
  }

  // Every installed player reports to the delegate from now on (null: to nobody).
  static void setDelegateOfAllPlayers(const Ref<PlayerDelegate> &delegate) {
    std::vector<std::pair<std::string, Setter>> hooks;
    {
      std::lock_guard<std::mutex> lock(state().mutex);
      state().delegate = delegate;
      hooks = state().hooks;
    }
    for (auto &h : hooks)
      if (h.second)
        h.second(delegate);
  }

  // The delegate last handed to the players (null when none or gone).
  static Ref<PlayerDelegate> currentDelegate() {
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().delegate.lock();
  }

  // Names of the players with an installed setter, in the order installed.
  static std::vector<std::string> installedPlayers() {
    std::lock_guard<std::mutex> lock(state().mutex);
    std::vector<std::string> names;
    for (auto &h : state().hooks)
      names.push_back(h.first);
    return names;
  }

private:
  struct State {
    std::mutex mutex;
    std::vector<std::pair<std::string, Setter>> hooks;
    Weak<PlayerDelegate> delegate;
  };
  // Kept for the whole process, so that bars going away at its end still find it.
  static State &state() {
    static State *s = new State;
    return *s;
  }
};
