// The system music player: the device's own player of music-library songs, one for the whole
// device. It plays a queue of songs in order or shuffled, repeats none, one or all of them, and
// while someone asks for them it posts its playback-state and now-playing-item notices (object:
// the player) on the main thread. Its volume is the system output volume. When no application
// takes the remote-control events, the player answers them itself.
//
// Main thread only.
#pragma once

#include "Platform/audio/AudioPlayer.h"
#include "Platform/base/Object.h"
#include "Platform/media/MediaItem.h"

#include <string>
#include <vector>

class MediaQuery;
enum class RemoteControlSubtype;

inline constexpr const char *kMusicPlayerControllerPlaybackStateDidChangeNotification =
    "MusicPlayerControllerPlaybackStateDidChangeNotification";
inline constexpr const char *kMusicPlayerControllerNowPlayingItemDidChangeNotification =
    "MusicPlayerControllerNowPlayingItemDidChangeNotification";

// The numbers are the platform's.
enum class MusicPlaybackState { Stopped = 0, Playing = 1, Paused = 2, Interrupted = 3 };
enum class MusicShuffleMode { Default = 0, Off = 1, Songs = 2, Albums = 3 };
enum class MusicRepeatMode { Default = 0, None = 1, One = 2, All = 3 };

class MusicPlayerController : public Object, public AudioPlayerDelegate {
public:
  static Ref<MusicPlayerController> iPodMusicPlayer();

  // A new queue; what played stops. The first play starts at its first song (in shuffle order
  // when shuffling).
  void setQueueWithItemCollection(const Ref<MediaItemCollection> &collection);
  void setQueueWithQuery(const Ref<MediaQuery> &query);
  const std::vector<Ref<MediaItem>> &queue() const { return queue_; }

  MusicShuffleMode shuffleMode() const { return shuffleMode_; }
  // Shuffling makes a new order of the queue, the song that plays first.
  void setShuffleMode(MusicShuffleMode mode);
  MusicRepeatMode repeatMode() const { return repeatMode_; }
  void setRepeatMode(MusicRepeatMode mode) { repeatMode_ = mode; }

  void play();
  void pause();
  void stop();
  void skipToNextItem();
  void skipToPreviousItem();
  MusicPlaybackState playbackState() const { return state_; }
  // The song that plays or is paused; null when stopped.
  Ref<MediaItem> nowPlayingItem() const { return nowPlaying_; }

  float volume() const;
  void setVolume(float volume);

  void beginGeneratingPlaybackNotifications() { ++generating_; }
  void endGeneratingPlaybackNotifications() {
    if (generating_ > 0)
      --generating_;
  }
  bool isGeneratingPlaybackNotifications() const { return generating_ > 0; }

  // A remote-control event that no application took; false when there is no queue to act on.
  bool handleRemoteControlEvent(RemoteControlSubtype subtype);
  // One line for the console: state, song, place in the queue, modes.
  std::string describe() const;

  void audioPlayerDidFinishPlaying_successfully(const Ref<AudioPlayer> &player, bool ok) override;
  void audioPlayerBeginInterruption(const Ref<AudioPlayer> &player) override;
  void audioPlayerEndInterruption_withFlags(const Ref<AudioPlayer> &player, unsigned flags) override;
  bool respondsToSelector(const std::string &selector) const override;

  // Tests: stopped, no queue, default modes, no askers.
  void resetForTesting();

private:
  void makeOrder();
  // Starts the song at `position_` of the order, or the next one that can be played from it
  // (stepping by `step`); stops when none can.
  bool startAt(size_t position, int step);
  void releaseAudio();
  void setState(MusicPlaybackState state);
  void setNowPlaying(const Ref<MediaItem> &item);
  void post(const char *name);

  std::vector<Ref<MediaItem>> queue_;
  std::vector<size_t> order_;
  size_t position_ = 0;
  Ref<AudioPlayer> audio_;
  Ref<MediaItem> nowPlaying_;
  MusicPlaybackState state_ = MusicPlaybackState::Stopped;
  MusicShuffleMode shuffleMode_ = MusicShuffleMode::Default;
  MusicRepeatMode repeatMode_ = MusicRepeatMode::Default;
  int generating_ = 0;
};
