/*
 * Playing starts when a stored list is turned into song assets and one shared asset player is
 * started on the first. The start of a song registers for its end, and that end moves the index on
 * and comes back to the same start step, so the list loops until something stops it. A song that
 * cannot start takes a side path that counts failures in a row and gives up once the count reaches
 * the list's length. The alarm state decides what a start or a failure leads to: a ring gets its
 * announcement or the built-in sound, otherwise the delegate, the remote-control display or an
 * alert is used.
 */
#include "Classes/alarm/AvMP3Player.h"

#include "Classes/alarm/AlarmManager.h"
#include "Classes/alarm/RemoteControlTower.h"
#include "Classes/core/Base_FileManager.h"
#include "Classes/core/DebugControlTower.h"
#include "Classes/radio/PlayerDelegate.h"
#include "Platform/audio/AssetPlayer.h"
#include "Platform/base/Localization.h"
#include "Platform/base/NotificationCenter.h"
#include "Platform/base/RunLoop.h"
#include "Platform/base/Log.h"
#include "Platform/media/MediaItem.h"
#include "Platform/ui/AlertView.h"
#include "XRProjectSetting/Components/XRProjectSetting.h"

#include <optional>

namespace {
// A delegate that is not an Object cannot be asked, so it counts as having the operation. A null
// pointer also gives true, which is why callers check the delegate first.
bool mp3DelegateAnswers(PlayerDelegate *d, const std::string &selector) {
  auto *o = dynamic_cast<Object *>(d);
  return !o || o->respondsToSelector(selector);
}
} // namespace

Ref<AvMP3Player> AvMP3Player::defaultAvMP3Player() {
  static Ref<AvMP3Player> instance = [] {
    auto p = make<AvMP3Player>();
    // The observer holds the player weakly, so the registration alone does not keep it alive.
    Weak<AvMP3Player> weak = p;
    NotificationCenter::defaultCenter().addObserver(p.get(), "RemoteControlStateNotification",
                                                    [weak](const Notification &n) {
                                                      if (auto me = weak.lock())
                                                        me->notificationAirPlayRemoteControlSetting(n);
                                                    });
    return p;
  }();
  return instance;
}

AvMP3Player::~AvMP3Player() { NotificationCenter::defaultCenter().removeObserver(this); }

// ---- loading a list ----

void AvMP3Player::prepareToSetDataWithKey_isSuffleOn(const std::string &listName, bool shuffle) {
  isInitiaizePlay_ = false;
  isPlaySuffleOn_ = shuffle;
  failedInARow_ = 0;
  Value stored = Base_FileManager::readNSKeyedFileInLibCacheFolder_withFileName("ipodList", listName).copy();
  if (!stored.isArray() || stored.count() == 0)
    return noSongsToPlay("the music list " + listName + " is missing or empty");
  // Both lists stay in use: this one keeps every stored song for its titles and artwork, while the
  // play list drops songs without a URL. With 5 stored songs and 2 of them absent, the play list
  // has 3 entries, so an index into one does not fit the other and songs are matched by URL.
  playInfoListData_ = MediaItem::itemsWithArchivedArray(stored);
  std::vector<Ref<URLAsset>> assets;
  for (const auto &item : playInfoListData_) {
    // A song that is not on the device has no asset URL.
    if (item->assetURL().empty())
      continue;
    assets.push_back(make<URLAsset>()->initWithURL_preferPreciseDurationAndTiming(item->assetURL(), true));
  }
  if (assets.empty())
    return noSongsToPlay("no song of the music list " + listName + " is on the device");
  if (shuffle) {
    // Positions are shuffled instead of the assets, then the assets are rebuilt from them: order
    // 2, 0, 1 puts the third song first. A result of another length is ignored and the list keeps
    // its stored order.
    Value order = Value::array();
    for (size_t i = 0; i < assets.size(); ++i)
      order.append(Value((long long)i));
    Value shuffled = XRProjectSetting::xrCommonShuffleWithArray(order);
    if (shuffled.count() == assets.size()) {
      std::vector<Ref<URLAsset>> reordered;
      for (const Value &i : shuffled.arrayRef())
        reordered.push_back(assets[size_t(i.intValue())]);
      assets = std::move(reordered);
    }
  }
  playListData_ = std::move(assets);
  playTotalCnt_ = playListData_.size();
  playCurrentIndex_ = 0;
  Log::line("AvMP3Player " + listName + ": " + std::to_string(playTotalCnt_) + " songs" +
            (shuffle ? ", shuffled" : ""));
  auto me = self<AvMP3Player>();
  performOnMainThread([me] { me->prepareToAvPlayer(); }, true);
}

void AvMP3Player::noSongsToPlay(const std::string &why) {
  Log::line("AvMP3Player: " + why);
  // A song left over from an earlier list would otherwise play on behind the alert or the built-in
  // sound.
  if (thePlayer_)
    thePlayer_->pause();
  if (AlarmManager::isAlarmOnState()) {
    // The built-in sound starts on a later turn of the run loop, and the ring may have ended by
    // then, so the alarm state is checked again.
    RunLoop::main().post([] {
      if (AlarmManager::isAlarmOnState())
        AlarmManager::sharedAlarmManager()->doBasicAlarmOnWhenError();
    });
    return;
  }
  auto alert = make<AlertView>();
  alert->initWithTitle_message_delegate_cancelButtonTitle_otherButtonTitles(
      "", LS("MP3_NOTEXIST_FILES_ALERT_MESSAGE"), nullptr, LS("OK"), {});
  alert->show();
}

// ---- playing ----

void AvMP3Player::passOverFailedSong() {
  // With 3 songs, the first two failures bring the count to 1 and 2 and move on, and the third
  // reaches 3 and gives up. The caller has already returned for an empty list, so the remainder
  // below never divides by zero.
  if (++failedInARow_ >= playTotalCnt_)
    return noSongsToPlay("no song of the list can be played");
  playCurrentIndex_ = (playCurrentIndex_ + 1) % playTotalCnt_;
  auto me = self<AvMP3Player>();
  // The next try is posted, not called directly, so a long run of bad songs does not nest calls
  // and the main loop gets its turn between them.
  RunLoop::main().post([me] { me->prepareToAvPlayer(); });
}

void AvMP3Player::prepareToAvPlayer() {
  if (playListData_.empty() || playCurrentIndex_ >= playListData_.size())
    return;
  Ref<URLAsset> asset = playListData_[playCurrentIndex_];
  currentURL_ = asset->URL();
  // Only a failed status rules the song out here; a key in another state leaves the decision to
  // isPlayable.
  bool ready = asset->statusOfValueForKey("tracks") != KeyValueStatus::Failed &&
               asset->statusOfValueForKey("playable") != KeyValueStatus::Failed && asset->isPlayable();
  if (!ready) {
    // The song is passed over; a list whose every song fails has nothing to play.
    Log::line("AvMP3Player: cannot play " + currentURL_);
    passOverFailedSong();
    return;
  }
  auto &nc = NotificationCenter::defaultCenter();
  // One end observer exists at a time and it is tied to the current item, so the end of a replaced
  // item cannot advance the list.
  if (currentPlayItem_)
    nc.removeObserver(this, kPlayerItemDidPlayToEndTimeNotification);
  currentPlayItem_ = make<PlayerItem>()->initWithAsset(asset);
  Weak<AvMP3Player> weak = self<AvMP3Player>();
  nc.addObserver(
      this, kPlayerItemDidPlayToEndTimeNotification,
      [weak](const Notification &n) {
        if (auto me = weak.lock())
          me->playerItemDidReachEnd(n);
      },
      currentPlayItem_.get());
  if (!thePlayer_)
    thePlayer_ = make<AssetPlayer>()->initWithPlayerItem(currentPlayItem_);
  else if (thePlayer_->currentItem() != currentPlayItem_)
    thePlayer_->replaceCurrentItemWithPlayerItem(currentPlayItem_);
  thePlayer_->setAllowsAirPlayVideo(false);
  thePlayer_->play();
  if (thePlayer_->rate() == 0) {
    // The file opened for its tags but does not play: passed over like a song that fails.
    passOverFailedSong();
    return;
  }
  // Cleared only once a song really runs, so the count covers consecutive failures and scattered
  // bad songs never add up to a full list.
  failedInARow_ = 0;
  createAvMediaMetaData();
  // During a ring the flag stays false until the announcement has gone out, so songs passed over
  // at the start do not use it up and later songs do not repeat it.
  if (AlarmManager::isAlarmOnState()) {
    if (!isInitiaizePlay_)
      RunLoop::main().performAfter(0.1, self<AvMP3Player>(), "alarmMP3SoundPoster",
                                   [this] { alarmMP3SoundPoster(); });
  } else {
    sentPlayInfomation();
  }
}

void AvMP3Player::playerItemDidReachEnd(const Notification &) { playNextSong(); }

void AvMP3Player::playNextSong() {
  // An empty list has no index to move. With 3 songs, index 2 becomes 3 and wraps to 0; a single
  // song wraps to itself and starts again on a new item.
  if (playTotalCnt_ == 0)
    return;
  if (++playCurrentIndex_ >= playTotalCnt_)
    playCurrentIndex_ = 0;
  prepareToAvPlayer();
}

void AvMP3Player::alarmMP3SoundPoster() {
  DebugControlTower::sharedDebugControlTower()->writeDebugState();
  NotificationCenter::defaultCenter().post("alarmSoundPlayNotification");
  // Set after the post, so observers that run during the notification still see the flag as false.
  isInitiaizePlay_ = true;
}

// Must run before sentPlayInfomation, which hands on the title stored here. A song without a
// library item gets an empty title.
void AvMP3Player::createAvMediaMetaData() {
  if (AlarmManager::isAlarmOnState())
    return;
  auto item = infoNowPlayingMediaItem(currentURL_);
  currentTitle_ = item ? item->title() : std::string();
}

Ref<MediaItem> AvMP3Player::infoNowPlayingMediaItem(const std::string &assetURL) const {
  for (const auto &item : playInfoListData_)
    if (item->assetURL() == assetURL)
      return item;
  return nullptr;
}

void AvMP3Player::sentPlayInfomation() {
  if (AlarmManager::isAlarmOnState())
    return;
  if (auto d = playInfoDelegate()) {
    // The list has no channel of its own, so the song title fills both fields.
    std::optional<std::string> title = currentTitle_;
    if (mp3DelegateAnswers(d.get(), "playerInfoWithChannelTitle:"))
      d->playerInfoWithChannelTitle(title);
    if (mp3DelegateAnswers(d.get(), "playerInfoWithSongTitle:"))
      d->playerInfoWithSongTitle(title);
  }
  remoteControlNowPlayingInfo();
}

void AvMP3Player::remoteControlNowPlayingInfo() {
  if (XRProjectSetting::xrCommonCurrentiOSVersion() < 5 || !RemoteControlTower::isRemoteControlOn())
    return;
  Value info = Value::dictionary();
  // The library item is preferred and properties it lacks are left out. Without one, the asset's
  // own tags are read, and empty strings or empty artwork are skipped in the same way.
  if (auto item = infoNowPlayingMediaItem(currentURL_)) {
    for (const char *key : {kMediaItemPropertyTitle, kMediaItemPropertyArtist, kMediaItemPropertyArtwork,
                            kMediaItemPropertyPlaybackDuration})
      if (Value v = item->valueForProperty(key); !v.isNil())
        info.set(key, v);
  } else if (playCurrentIndex_ < playListData_.size()) {
    const Ref<URLAsset> &asset = playListData_[playCurrentIndex_];
    Value common = asset->commonMetadata();
    if (Value t = common.get("title"); t.isString() && !t.stringValue().empty())
      info.set(kMediaItemPropertyTitle, t);
    if (Value a = common.get("artist"); a.isString() && !a.stringValue().empty())
      info.set(kMediaItemPropertyArtist, a);
    if (Value art = common.get("artwork").get("data"); art.isData() && !art.dataValue().empty())
      info.set(kMediaItemPropertyArtwork, art);
    info.set(kMediaItemPropertyPlaybackDuration, Value(asset->duration()));
  }
  RemoteControlTower::doShowNowPlayingInfoWithDictionary(info);
}

void AvMP3Player::notificationAirPlayRemoteControlSetting(const Notification &n) {
  // The new state travels in the user info, as notifications carry values here.
  if (n.userInfo.boolValue() && isPlaying())
    remoteControlNowPlayingInfo();
}

// ---- stopping ----

void AvMP3Player::stopAvMP3Player() {
  if (thePlayer_)
    thePlayer_->pause();
  // An announcement still due belongs to the start that was just stopped.
  RunLoop::main().cancelPreviousPerformRequests(this, "alarmMP3SoundPoster");
  // Clearing the flag lets the next start within the same ring announce itself again; outside a
  // ring the delegate hears of the stop instead.
  if (AlarmManager::isAlarmOnState()) {
    isInitiaizePlay_ = false;
  } else if (auto d = playInfoDelegate(); d && mp3DelegateAnswers(d.get(), "playerInfoStopEvent")) {
    d->playerInfoStopEvent();
  }
}

void AvMP3Player::pauseAvMP3Player() {
  if (thePlayer_)
    thePlayer_->pause();
}

void AvMP3Player::resumeAvMP3Player() {
  if (thePlayer_)
    thePlayer_->play();
}

// A paused player has rate 0, so this is false after a pause even though the player and its item
// remain.
bool AvMP3Player::isPlaying() const { return thePlayer_ && thePlayer_->rate() != 0; }

void AvMP3Player::resetForTesting() {
  RunLoop::main().cancelPreviousPerformRequests(this);
  NotificationCenter::defaultCenter().removeObserver(this, kPlayerItemDidPlayToEndTimeNotification);
  if (thePlayer_)
    thePlayer_->pause();
  thePlayer_.reset();
  currentPlayItem_.reset();
  playListData_.clear();
  playInfoListData_.clear();
  playTotalCnt_ = playCurrentIndex_ = failedInARow_ = 0;
  currentURL_.clear();
  currentTitle_.clear();
  isInitiaizePlay_ = isPlaySuffleOn_ = false;
}
