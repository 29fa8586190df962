// The player of an alarm whose sound is a list of music-library songs. It loads the list file
// (Library/Caches/ipodList/<list name>, a keyed archive of media items), plays its songs in order
// or shuffled on one asset player, starts over after the last one, and announces the ring with
// "alarmSoundPlayNotification" 0.1 s after the first song starts (once per list start).
//
// A ring never stays silent: a list that is missing, empty or has no song left on the device,
// and a list whose every song fails to play, ring the built-in "A_08" instead (outside a ring
// they give an alert). A song that fails is passed over.
//
// Main thread only.
#pragma once

#include "Platform/base/Object.h"

#include <string>
#include <vector>

class AssetPlayer;
class MediaItem;
class PlayerDelegate;
class PlayerItem;
class URLAsset;
struct Notification;

class AvMP3Player : public Object {
public:
  static Ref<AvMP3Player> defaultAvMP3Player();
  ~AvMP3Player() override;

  // Loads the list file of that name and starts its first song.
  void prepareToSetDataWithKey_isSuffleOn(const std::string &listName, bool shuffle);
  // Pauses the song; the player, its item and the list stay.
  void stopAvMP3Player();
  void pauseAvMP3Player();
  void resumeAvMP3Player();
  bool isPlaying() const;
  // The asset player (null before the first song).
  Ref<AssetPlayer> player() const { return thePlayer_; }
  void setPlayer(const Ref<AssetPlayer> &player) { thePlayer_ = player; }
  void setPlayInfoDelegate(const Weak<PlayerDelegate> &delegate) { playInfoDelegate_ = delegate; }
  Ref<PlayerDelegate> playInfoDelegate() const { return playInfoDelegate_.lock(); }
  std::string currentTitle() const { return currentTitle_; }

  // The steps.
  void prepareToAvPlayer();
  void playerItemDidReachEnd(const Notification &n);
  // Moves on to the list's next song now (after the last, the first), as at a song's end.
  void playNextSong();
  void alarmMP3SoundPoster();
  void createAvMediaMetaData();
  Ref<MediaItem> infoNowPlayingMediaItem(const std::string &assetURL) const;
  void sentPlayInfomation();
  void remoteControlNowPlayingInfo();
  void notificationAirPlayRemoteControlSetting(const Notification &n);

  // The play order and where it stands.
  const std::vector<Ref<URLAsset>> &playListData() const { return playListData_; }
  const std::vector<Ref<MediaItem>> &playInfoListData() const { return playInfoListData_; }
  bool isPlaySuffleOn() const { return isPlaySuffleOn_; }
  size_t playTotalCnt() const { return playTotalCnt_; }
  size_t playCurrentIndex() const { return playCurrentIndex_; }
  const std::string &currentURL() const { return currentURL_; }
  bool isInitiaizePlay() const { return isInitiaizePlay_; }

  // Tests: nothing loaded, nothing playing.
  void resetForTesting();

private:
  // The answer to a list without a song to play: stop; during a ring, "A_08"; else an alert.
  void noSongsToPlay(const std::string &why);
  // A song that does not play is passed over: the next one is tried on the next turn, unless
  // every song of the list has failed in a row.
  void passOverFailedSong();

  std::vector<Ref<URLAsset>> playListData_;
  std::vector<Ref<MediaItem>> playInfoListData_;
  bool isPlaySuffleOn_ = false;
  size_t playTotalCnt_ = 0;
  size_t playCurrentIndex_ = 0;
  std::string currentURL_;
  Ref<PlayerItem> currentPlayItem_;
  Ref<AssetPlayer> thePlayer_;
  Weak<PlayerDelegate> playInfoDelegate_;
  std::string currentTitle_;
  bool isInitiaizePlay_ = false;
  // Songs that failed one after another; when every song of the list has, nothing can play.
  size_t failedInARow_ = 0;
};
