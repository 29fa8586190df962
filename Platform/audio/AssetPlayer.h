// Media assets and the single-item player that plays them: an asset is one local audio file
// named by its URL, a player item is one play of an asset, and the player plays one item at a
// time, its current item replaced for the next song. When an item has played to its end the
// player posts kPlayerItemDidPlayToEndTimeNotification with the item as object, on the main run
// loop, and its rate falls to 0. Main thread only.
#pragma once

#include "Platform/audio/AudioPlayer.h"
#include "Platform/base/Object.h"
#include "Platform/base/Value.h"

#include <optional>
#include <string>

inline constexpr const char *kPlayerItemDidPlayToEndTimeNotification =
    "PlayerItemDidPlayToEndTimeNotification";

// How far an asset's value for a key has been loaded.
enum class KeyValueStatus { Unknown, Loading, Loaded, Failed, Cancelled };

class URLAsset : public Object {
public:
  // A "file://" URL or a path. The option asks for the precise length (this platform always
  // gives it).
  Ref<URLAsset> initWithURL_preferPreciseDurationAndTiming(const std::string &url, bool precise);
  const std::string &URL() const { return url_; }
  // "tracks", "playable", "duration" and "commonMetadata" load from the file (on first ask):
  // Loaded when it holds decodable audio, Failed otherwise; any other key is Unknown.
  KeyValueStatus statusOfValueForKey(const std::string &key);
  bool isPlayable();
  // Seconds; 0 when the file cannot be read.
  double duration();
  // The common metadata of the file: "title" and "artist" (strings) and "artwork" (a dictionary
  // with the picture's bytes under "data"), each only when the file has it.
  Value commonMetadata();

private:
  void load();
  std::string url_;
  bool loaded_ = false;
  bool readable_ = false;
  std::string title_, artist_;
  double duration_ = 0;
  Data artwork_;
};

class PlayerItem : public Object {
public:
  Ref<PlayerItem> initWithAsset(const Ref<URLAsset> &asset);
  Ref<URLAsset> asset() const { return asset_; }

private:
  Ref<URLAsset> asset_;
};

class AssetPlayer : public Object, public AudioPlayerDelegate {
public:
  Ref<AssetPlayer> initWithPlayerItem(const Ref<PlayerItem> &item);
  ~AssetPlayer() override;
  Ref<PlayerItem> currentItem() const { return item_; }
  // The new item takes the old one's place; it plays at once when the player was playing.
  void replaceCurrentItemWithPlayerItem(const Ref<PlayerItem> &item);
  void play();
  void pause();
  // 1 while it plays, 0 when paused, at an item's end or when the item cannot be played.
  float rate() const;
  // Seconds into the current item.
  double currentTime() const;
  void setAllowsAirPlayVideo(bool allows) { allowsAirPlayVideo_ = allows; }

  void audioPlayerDidFinishPlaying_successfully(const Ref<AudioPlayer> &player, bool ok) override;
  void audioPlayerBeginInterruption(const Ref<AudioPlayer> &player) override;
  bool respondsToSelector(const std::string &selector) const override;

private:
  void loadAudio();
  Ref<PlayerItem> item_;
  Ref<AudioPlayer> audio_;
  bool wantsToPlay_ = false;
  bool allowsAirPlayVideo_ = true;
};
