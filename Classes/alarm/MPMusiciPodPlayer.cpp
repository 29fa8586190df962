/*
 * Hands a stored song list to the system music player and reacts to what that player reports. A
 * start registers the observers, loads the list, sets queue and modes and then plays; a stop halts
 * the player, removes the observers and tells the delegate. Notices end in the handle methods,
 * which send titles, end the sleep timer or start a library sync. The handover of the remote
 * controls is remembered in RemoteControlTower's temporary flag, set by the start and cleared by
 * the stop.
 */
#include "Classes/alarm/MPMusiciPodPlayer.h"

#include "Classes/alarm/AudioSessionControlTower.h"
#include "Classes/alarm/EffectSoundPlayer.h"
#include "Classes/alarm/RemoteControlTower.h"
#include "Classes/alarm/TimerManager.h"
#include "Classes/alarm/iPodLibrarySync.h"
#include "Classes/core/Base_FileManager.h"
#include "Classes/core/LarkwaveAppDelegate.h"
#include "Classes/mainscreen/MotionWindow.h"
#include "Classes/radio/PlayerDelegate.h"
#include "Platform/base/NotificationCenter.h"
#include "Platform/base/RunLoop.h"
#include "Platform/device/Application.h"
#include "Platform/base/Log.h"
#include "Platform/media/MediaLibrary.h"
#include "Platform/media/MusicPlayerController.h"

#include <optional>

namespace {
// Asks the delegate whether it implements a callback before it is sent. A delegate that is not an
// Object cannot be asked and counts as answering, so it is called anyway.
bool musicDelegateAnswers(PlayerDelegate *d, const std::string &selector) {
  auto *o = dynamic_cast<Object *>(d);
  return !o || o->respondsToSelector(selector);
}
} // namespace

// The function-local static is built once, on the first call. musicPlayer_ is assigned only here,
// so the methods that use it count on an instance obtained through this function.
Ref<MPMusiciPodPlayer> MPMusiciPodPlayer::defaultMPMusiciPodPlayer() {
  static Ref<MPMusiciPodPlayer> instance = [] {
    auto p = make<MPMusiciPodPlayer>();
    p->musicPlayer_ = MusicPlayerController::iPodMusicPlayer();
    return p;
  }();
  return instance;
}

void MPMusiciPodPlayer::prepareTimerMP3PlayerWithItemKey_withShuffleState(const std::string &listName,
                                                                          bool shuffle) {
  // Registration comes before the queue is set and play is called, so the change to the first song
  // is already observed and its title can be sent.
  registerForMediaPlayerNotifications();
  Value list = Base_FileManager::readNSKeyedFileInLibCacheFolder_withFileName("ipodList", listName).copy();
  itemCollection_ = MediaItemCollection::collectionWithItems(MediaItem::itemsWithArchivedArray(list));
  Log::line("MPMusiciPodPlayer " + listName + ": " + std::to_string(itemCollection_->count()) + " songs");
  musicPlayer_->setQueueWithItemCollection(itemCollection_);
  // The number is cast straight to MusicShuffleMode, so 1 and 2 must remain that enum's values for
  // off and songs.
  shuffleMode_ = shuffle ? 2 : 1;
  musicPlayer_->setShuffleMode(MusicShuffleMode(shuffleMode_));
  musicPlayer_->setRepeatMode(MusicRepeatMode::All);
  if (RemoteControlTower::isRemoteControlOn()) {
    // This flag, not the mode itself, tells stopTimerMP3Player that the controls were handed over
    // and have to be taken back.
    RemoteControlTower::saveTempStopRemoteControl(true);
    AudioSessionControlTower::sharedAudioSessionControlTower()->unRegistLineOutState();
  }
  musicPlayer_->play();
}

void MPMusiciPodPlayer::stopTimerMP3Player() {
  // The observers are still registered while the player stops. handle_PlaybackStateChanged acts
  // only on Playing and Paused, so a stopped state passes through it without effect.
  musicPlayer_->stop();
  unRegisterForMediaPlayerNotifications();
  if (auto d = playInfoDelegate(); d && musicDelegateAnswers(d.get(), "playerInfoStopEvent"))
    d->playerInfoStopEvent();
  // Because the flag left by the start is tested, the controls are taken back even when
  // remote-control mode was switched off while the list played. Clearing it first makes a second
  // stop skip this step.
  if (RemoteControlTower::isTempStopRemoteControl()) {
    RemoteControlTower::saveTempStopRemoteControl(false);
    AudioSessionControlTower::sharedAudioSessionControlTower()->baseAudioSession();
    if (auto app = LarkwaveAppDelegate::shared())
      if (auto window = app->motionWindow())
        window->registRemoteEvent();
  }
}

bool MPMusiciPodPlayer::isPlayingiPodPlayer() const {
  return musicPlayer_ && musicPlayer_->playbackState() == MusicPlaybackState::Playing;
}

void MPMusiciPodPlayer::registerForMediaPlayerNotifications() {
  // A second start without a stop keeps one registration, so no notice is handled twice.
  if (registered_)
    return;
  registered_ = true;
  auto &nc = NotificationCenter::defaultCenter();
  Weak<MPMusiciPodPlayer> weak = self<MPMusiciPodPlayer>();
  // Wraps a handler method as an observer block. The weak reference is locked at each notice, so a
  // notice that comes after the object is gone does nothing.
  auto forward = [weak](void (MPMusiciPodPlayer::*handler)(const Notification &)) {
    return [weak, handler](const Notification &n) {
      if (auto me = weak.lock())
        ((*me).*handler)(n);
    };
  };
  nc.addObserver(this, kMusicPlayerControllerNowPlayingItemDidChangeNotification,
                 forward(&MPMusiciPodPlayer::handle_NowPlayingItemChanged), musicPlayer_.get());
  nc.addObserver(this, kMusicPlayerControllerPlaybackStateDidChangeNotification,
                 forward(&MPMusiciPodPlayer::handle_PlaybackStateChanged), musicPlayer_.get());
  // The library's notice comes from the library (with the player as the only sender accepted
  // it would never arrive).
  auto library = MediaLibrary::defaultMediaLibrary();
  nc.addObserver(this, kMediaLibraryDidChangeNotification,
                 forward(&MPMusiciPodPlayer::handle_iPodLibraryChanged), library.get());
  library->beginGeneratingLibraryChangeNotifications();
  musicPlayer_->beginGeneratingPlaybackNotifications();
}

void MPMusiciPodPlayer::unRegisterForMediaPlayerNotifications() {
  // Keeps the begin and end calls for notifications paired: a stop without a start, or a second
  // stop, ends nothing.
  if (!registered_)
    return;
  registered_ = false;
  auto &nc = NotificationCenter::defaultCenter();
  nc.removeObserver(this, kMusicPlayerControllerNowPlayingItemDidChangeNotification);
  nc.removeObserver(this, kMusicPlayerControllerPlaybackStateDidChangeNotification);
  nc.removeObserver(this, kMediaLibraryDidChangeNotification);
  MediaLibrary::defaultMediaLibrary()->endGeneratingLibraryChangeNotifications();
  musicPlayer_->endGeneratingPlaybackNotifications();
}

void MPMusiciPodPlayer::sendTitles() {
  auto d = playInfoDelegate();
  if (!d)
    return;
  // Stays empty when no item is playing, and the delegate then receives an empty optional instead
  // of an old title. The same value goes out as channel title and as song title.
  std::optional<std::string> title;
  if (auto item = musicPlayer_->nowPlayingItem())
    title = item->title();
  if (musicDelegateAnswers(d.get(), "playerInfoWithChannelTitle:"))
    d->playerInfoWithChannelTitle(title);
  if (musicDelegateAnswers(d.get(), "playerInfoWithSongTitle:"))
    d->playerInfoWithSongTitle(title);
}

void MPMusiciPodPlayer::handle_NowPlayingItemChanged(const Notification &) { sendTitles(); }

void MPMusiciPodPlayer::handle_PlaybackStateChanged(const Notification &) {
  MusicPlaybackState state = musicPlayer_->playbackState();
  if (state == MusicPlaybackState::Playing) {
    sendTitles();
  } else if (state == MusicPlaybackState::Paused) {
    // Paused from outside (the lock screen, a headset) while the application is not in front:
    // the user ends the sleep timer that way.
    auto timer = TimerManager::sharedTimerManager();
    // Both conditions are needed: a pause made while the application is active leaves the timer
    // running, and without a running timer there is nothing to end.
    if (timer->isTimerManagerState() &&
        Application::shared().applicationState() != ApplicationState::Active) {
      timer->stopTimerManager();
      EffectSoundPlayer::sharedEffectSoundPlayer()->clickSoundPlayer();
    }
  }
}

void MPMusiciPodPlayer::handle_iPodLibraryChanged(const Notification &) {
  // The sync gets its own thread so that the notification handler returns at once. The block
  // captures nothing, so it does not depend on this object's lifetime.
  detachNewThread([] { iPodLibrarySync::updateMP3Library(); }, "music sync");
}
