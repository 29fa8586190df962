/*
 * Reads an audio file's metadata on first demand and plays one item at a time through an
 * AudioPlayer made at the first play. The wish to play is kept apart from that AudioPlayer, so it
 * carries over when the item is replaced. Pausing, an interruption, the end of the item or a
 * refused start clears the wish.
 */
#include "Platform/audio/AssetPlayer.h"

#include "Platform/audio/AudioFileMetadata.h"
#include "Platform/base/NotificationCenter.h"

// ---- URLAsset ----

Ref<URLAsset> URLAsset::initWithURL_preferPreciseDurationAndTiming(const std::string &url, bool) {
  url_ = url;
  return self<URLAsset>();
}

void URLAsset::load() {
  if (loaded_)
    return;
  // Set before the read, so a file that failed is not read again; it stays unreadable with
  // duration 0.
  loaded_ = true;
  if (auto m = AudioFileMetadata::read(url_, true)) {
    readable_ = true;
    title_ = m->title;
    artist_ = m->artist;
    duration_ = m->duration;
    artwork_ = std::move(m->artwork);
  }
}

KeyValueStatus URLAsset::statusOfValueForKey(const std::string &key) {
  // An unknown key is answered without opening the file.
  if (key != "tracks" && key != "playable" && key != "duration" && key != "commonMetadata")
    return KeyValueStatus::Unknown;
  load();
  return readable_ ? KeyValueStatus::Loaded : KeyValueStatus::Failed;
}

bool URLAsset::isPlayable() {
  load();
  return readable_;
}

double URLAsset::duration() {
  load();
  return duration_;
}

Value URLAsset::commonMetadata() {
  load();
  Value out = Value::dictionary({});
  if (!title_.empty())
    out.set("title", Value(title_));
  if (!artist_.empty())
    out.set("artist", Value(artist_));
  if (!artwork_.empty())
    out.set("artwork", Value::dictionary({{"data", Value(artwork_)}}));
  return out;
}

// ---- PlayerItem ----

Ref<PlayerItem> PlayerItem::initWithAsset(const Ref<URLAsset> &asset) {
  asset_ = asset;
  return self<PlayerItem>();
}

// ---- AssetPlayer ----

Ref<AssetPlayer> AssetPlayer::initWithPlayerItem(const Ref<PlayerItem> &item) {
  item_ = item;
  return self<AssetPlayer>();
}

AssetPlayer::~AssetPlayer() {
  if (audio_)
    audio_->stop();
}

// An existing AudioPlayer is kept, so play after pause goes on from the same position. After a
// failed open, the next play tries again.
void AssetPlayer::loadAudio() {
  if (audio_ || !item_ || !item_->asset())
    return;
  audio_ = make<AudioPlayer>()->initWithContentsOfURL(item_->asset()->URL());
  if (audio_) {
    audio_->setDelegate(std::static_pointer_cast<AudioPlayerDelegate>(self<AssetPlayer>()));
    audio_->setNumberOfLoops(0);
    audio_->prepareToPlay();
  }
}

void AssetPlayer::replaceCurrentItemWithPlayerItem(const Ref<PlayerItem> &item) {
  if (item == item_)
    return;
  if (audio_) {
    // The delegate is removed before the stop, so the old audio cannot report back about an item
    // being replaced.
    audio_->setDelegate({});
    audio_->stop();
    audio_.reset();
  }
  item_ = item;
  if (wantsToPlay_)
    play();
}

// With no item or an unreadable one the wish stays set, and a later replacement starts at once.
void AssetPlayer::play() {
  wantsToPlay_ = true;
  loadAudio();
  if (audio_ && !audio_->play())
    wantsToPlay_ = false;
}

void AssetPlayer::pause() {
  wantsToPlay_ = false;
  if (audio_)
    audio_->pause();
}

float AssetPlayer::rate() const { return wantsToPlay_ && audio_ && audio_->isPlaying() ? 1.0f : 0.0f; }

double AssetPlayer::currentTime() const { return audio_ ? audio_->currentTime() : 0.0; }

// A report from a replaced player is ignored. The wish is cleared and the position rewound before
// the notification, so rate() is already 0 for observers.
void AssetPlayer::audioPlayerDidFinishPlaying_successfully(const Ref<AudioPlayer> &player, bool) {
  if (player != audio_)
    return;
  wantsToPlay_ = false;
  // The item may be played again from its start.
  audio_->setCurrentTime(0);
  NotificationCenter::defaultCenter().post(kPlayerItemDidPlayToEndTimeNotification, item_);
}

// Nothing here resumes afterwards; play has to be called again.
void AssetPlayer::audioPlayerBeginInterruption(const Ref<AudioPlayer> &player) {
  if (player == audio_)
    wantsToPlay_ = false;
}

// A further delegate callback needs its name here to be reported as supported.
bool AssetPlayer::respondsToSelector(const std::string &selector) const {
  return selector == "audioPlayerDidFinishPlaying:successfully:" ||
         selector == "audioPlayerBeginInterruption:";
}
