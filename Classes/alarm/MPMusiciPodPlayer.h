// The sleep timer's player of a music list: the songs play through the system music player
// (queue, shuffle and repeat handed to it), and the title of each song that starts goes to the
// title bar. A pause of the system player from outside the application (the lock screen, a
// headset) while the timer runs ends the timer. With remote-control mode on, the application
// leaves the remote controls to the system player while the list plays.
//
// Main thread only; the library sync that a library change starts runs on its own thread.
#pragma once

#include "Platform/base/Object.h"

#include <string>

class MusicPlayerController;
class MediaItemCollection;
class PlayerDelegate;
struct Notification;

class MPMusiciPodPlayer : public Object {
public:
  static Ref<MPMusiciPodPlayer> defaultMPMusiciPodPlayer();

  // Plays the music list of that name (Library/Caches/ipodList) shuffled or in order,
  // repeating all.
  void prepareTimerMP3PlayerWithItemKey_withShuffleState(const std::string &listName, bool shuffle);
  // Stops the system player and gives the remote controls back to the application.
  void stopTimerMP3Player();
  bool isPlayingiPodPlayer() const;

  void setPlayInfoDelegate(const Weak<PlayerDelegate> &delegate) { playInfoDelegate_ = delegate; }
  Ref<PlayerDelegate> playInfoDelegate() const { return playInfoDelegate_.lock(); }
  Ref<MusicPlayerController> musicPlayer() const { return musicPlayer_; }
  Ref<MediaItemCollection> itemCollection() const { return itemCollection_; }
  // 2 (shuffle songs) or 1 (shuffle off), as last given to the system player.
  int shuffleMode() const { return shuffleMode_; }
  bool isRegisteredForMediaPlayerNotifications() const { return registered_; }

  void registerForMediaPlayerNotifications();
  void unRegisterForMediaPlayerNotifications();
  void handle_NowPlayingItemChanged(const Notification &n);
  void handle_PlaybackStateChanged(const Notification &n);
  void handle_iPodLibraryChanged(const Notification &n);

private:
  void sendTitles();

  Ref<MusicPlayerController> musicPlayer_;
  Ref<MediaItemCollection> itemCollection_;
  int shuffleMode_ = 1;
  Weak<PlayerDelegate> playInfoDelegate_;
  bool registered_ = false;
};
