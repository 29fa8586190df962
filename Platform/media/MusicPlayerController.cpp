/*
 * Plays a queue of songs one at a time through an AudioPlayer and posts notifications when the
 * state or the current song changes. queue_ keeps the songs as given, order_ holds indexes into it
 * in playing order, and position_ is an index into order_, so the song at hand is
 * queue_[order_[position_]]. Starting a song, whether from play, a skip or the end of the one
 * before, goes through startAt, which replaces audio_. Apart from the test reset, changes go
 * through setState and setNowPlaying, which post only when the value differs.
 */
#include "Platform/media/MusicPlayerController.h"

#include "Platform/audio/SystemVolume.h"
#include "Platform/base/NotificationCenter.h"
#include "Platform/device/Application.h"
#include "Platform/media/MediaQuery.h"

#include <algorithm>
#include <numeric>
#include <random>

// The shared player is made on the first call and its Ref is never deleted, so no destructor runs
// for it at exit.
Ref<MusicPlayerController> MusicPlayerController::iPodMusicPlayer() {
  static Ref<MusicPlayerController> *player = new Ref<MusicPlayerController>(make<MusicPlayerController>());
  return *player;
}

void MusicPlayerController::setQueueWithItemCollection(const Ref<MediaItemCollection> &collection) {
  releaseAudio();
  queue_ = collection ? collection->items() : std::vector<Ref<MediaItem>>();
  // Has to follow the assignment to queue_, whose size it uses. A null collection leaves both
  // empty, and nothing starts until play().
  makeOrder();
  position_ = 0;
  setNowPlaying(nullptr);
  setState(MusicPlaybackState::Stopped);
}

void MusicPlayerController::setQueueWithQuery(const Ref<MediaQuery> &query) {
  setQueueWithItemCollection(
      MediaItemCollection::collectionWithItems(query ? query->items() : std::vector<Ref<MediaItem>>()));
}

// Fills order_ with a permutation of the queue's indexes: {2, 0, 1} plays the third song first.
// queue_ itself is never reordered.
void MusicPlayerController::makeOrder() {
  order_.resize(queue_.size());
  std::iota(order_.begin(), order_.end(), size_t(0));
  if (shuffleMode_ == MusicShuffleMode::Songs || shuffleMode_ == MusicShuffleMode::Albums) {
    static std::mt19937 gen{std::random_device{}()};
    std::shuffle(order_.begin(), order_.end(), gen);
  }
}

void MusicPlayerController::setShuffleMode(MusicShuffleMode mode) {
  if (mode == shuffleMode_)
    return;
  shuffleMode_ = mode;
  // The song that plays keeps playing; the rest follow it in the new order.
  size_t current = order_.empty() ? 0 : order_[std::min(position_, order_.size() - 1)];
  makeOrder();
  if (nowPlaying_ && !order_.empty()) {
    // current is a queue index saved before makeOrder overwrote order_, and it is found because
    // order_ holds every index once. With a new order {3, 0, 2, 1} and current 2, the rotate gives
    // {2, 3, 0, 1}, and position_ becomes 0.
    auto it = std::find(order_.begin(), order_.end(), current);
    std::rotate(order_.begin(), it, it + 1);
    position_ = 0;
  }
}

void MusicPlayerController::releaseAudio() {
  if (!audio_)
    return;
  // The delegate is detached before stop(), so that no callback from the old player can reach this
  // controller and move the queue on.
  audio_->setDelegate({});
  audio_->stop();
  audio_.reset();
}

// Looks for a song that opens, from position in the direction of step, wrapping round and trying
// each place at most once.
bool MusicPlayerController::startAt(size_t position, int step) {
  releaseAudio();
  size_t n = order_.size();
  for (size_t tried = 0; tried < n; ++tried) {
    // With n = 5, position 1 and step -1 the places are 1, 0, 4, 3, 2. Adding n first keeps the
    // unsigned subtraction from going below zero.
    size_t p = step > 0 ? (position + tried) % n : (position + n - tried % n) % n;
    const Ref<MediaItem> &item = queue_[order_[p]];
    Ref<AudioPlayer> audio;
    if (!item->assetURL().empty())
      audio = make<AudioPlayer>()->initWithContentsOfURL(item->assetURL());
    if (!audio)
      continue; // a song that is no longer on the device is passed over
    audio->setDelegate(std::static_pointer_cast<AudioPlayerDelegate>(self<MusicPlayerController>()));
    // The song must end for the finish callback to come; repeating is decided there.
    audio->setNumberOfLoops(0);
    if (!audio->play())
      return false; // the session is interrupted
    audio_ = audio;
    // Set before the notifications go out, so that a listener finds the position and the new song
    // in agreement.
    position_ = p;
    setNowPlaying(item);
    setState(MusicPlaybackState::Playing);
    return true;
  }
  // Reached when the queue is empty or none of its songs could be opened.
  stop();
  return false;
}

void MusicPlayerController::play() {
  if (queue_.empty())
    return;
  // A player that is already there is resumed rather than made anew. After a skip while not
  // playing there is none, so the song at position_ is started below.
  if (audio_ && state_ != MusicPlaybackState::Playing) {
    if (audio_->play())
      setState(MusicPlaybackState::Playing);
    return;
  }
  if (!audio_)
    startAt(position_, 1);
}

void MusicPlayerController::pause() {
  // Pausing during an interruption also counts: it leaves the Interrupted state, so the end of the
  // interruption will not resume the song.
  if (state_ != MusicPlaybackState::Playing && state_ != MusicPlaybackState::Interrupted)
    return;
  if (audio_)
    audio_->pause();
  setState(MusicPlaybackState::Paused);
}

void MusicPlayerController::stop() {
  releaseAudio();
  position_ = 0;
  setNowPlaying(nullptr);
  setState(MusicPlaybackState::Stopped);
}

void MusicPlayerController::skipToNextItem() {
  if (order_.empty())
    return;
  bool playing = state_ == MusicPlaybackState::Playing;
  size_t next = position_ + 1;
  // With 3 songs and position_ 2, next is 3: the queue stops, or goes to 0 when all repeat.
  // Repeating one song does not hold back a skip.
  if (next >= order_.size()) {
    if (repeatMode_ != MusicRepeatMode::All)
      return stop();
    next = 0;
  }
  if (playing)
    startAt(next, 1);
  else {
    // Only selects the song. The old audio has to go, or the next play() would resume it instead
    // of starting this one.
    releaseAudio();
    position_ = next;
    setNowPlaying(queue_[order_[next]]);
  }
}

void MusicPlayerController::skipToPreviousItem() {
  if (order_.empty())
    return;
  size_t prev =
      position_ == 0 ? (repeatMode_ == MusicRepeatMode::All ? order_.size() - 1 : 0) : position_ - 1;
  // Searching backwards matters when the previous song cannot be opened: a forward search would
  // come straight back to the current one.
  if (state_ == MusicPlaybackState::Playing)
    startAt(prev, -1);
  else {
    releaseAudio();
    position_ = prev;
    setNowPlaying(queue_[order_[prev]]);
  }
}

float MusicPlayerController::volume() const { return SystemVolume::volume(); }

void MusicPlayerController::setVolume(float volume) { SystemVolume::setVolume(volume); }

void MusicPlayerController::audioPlayerDidFinishPlaying_successfully(const Ref<AudioPlayer> &player, bool) {
  // A callback from a player that has since been replaced must not advance the queue.
  if (player != audio_)
    return;
  if (repeatMode_ == MusicRepeatMode::One)
    return void(startAt(position_, 1));
  size_t next = position_ + 1;
  if (next >= order_.size()) {
    if (repeatMode_ != MusicRepeatMode::All)
      return stop();
    next = 0;
  }
  startAt(next, 1);
}

void MusicPlayerController::audioPlayerBeginInterruption(const Ref<AudioPlayer> &player) {
  if (player == audio_ && state_ == MusicPlaybackState::Playing)
    setState(MusicPlaybackState::Interrupted);
}

void MusicPlayerController::audioPlayerEndInterruption_withFlags(const Ref<AudioPlayer> &player,
                                                                 unsigned flags) {
  if (player != audio_ || state_ != MusicPlaybackState::Interrupted)
    return;
  // Without the resume flag, or when play() fails, the song is left paused with its audio kept, so
  // a later play() can take it up again.
  if ((flags & AudioPlayer::kInterruptionFlagShouldResume) && audio_->play())
    setState(MusicPlaybackState::Playing);
  else
    setState(MusicPlaybackState::Paused);
}

// Lists the delegate callbacks implemented above; another one added to the class needs its name
// here to be reported as answered.
bool MusicPlayerController::respondsToSelector(const std::string &selector) const {
  return selector == "audioPlayerDidFinishPlaying:successfully:" ||
         selector == "audioPlayerBeginInterruption:" || selector == "audioPlayerEndInterruption:withFlags:";
}

bool MusicPlayerController::handleRemoteControlEvent(RemoteControlSubtype subtype) {
  if (queue_.empty())
    return false;
  switch (subtype) {
  case RemoteControlSubtype::Play:
    play();
    break;
  case RemoteControlSubtype::Pause:
  // A remote Stop only pauses, so the song and the place in the queue are kept for the next Play.
  case RemoteControlSubtype::Stop:
    pause();
    break;
  case RemoteControlSubtype::TogglePlayPause:
    if (state_ == MusicPlaybackState::Playing)
      pause();
    else
      play();
    break;
  case RemoteControlSubtype::NextTrack:
    skipToNextItem();
    break;
  case RemoteControlSubtype::PreviousTrack:
    skipToPreviousItem();
    break;
  }
  return true;
}

std::string MusicPlayerController::describe() const {
  // These tables are indexed by the enums' numeric values, so their order must follow the enums.
  // The position is printed from 1: position_ 0 of 12 songs reads "1 of 12".
  static const char *kStates[] = {"stopped", "playing", "paused", "interrupted"};
  static const char *kShuffle[] = {"default", "off", "songs", "albums"};
  static const char *kRepeat[] = {"default", "none", "one", "all"};
  std::string out = std::string("music player: ") + kStates[int(state_)];
  if (nowPlaying_)
    out += " \"" + nowPlaying_->title() + "\" (" + std::to_string(position_ + 1) + " of " +
           std::to_string(order_.size()) + ")";
  else
    out += ", " + std::to_string(queue_.size()) + " songs queued";
  out += std::string(", shuffle ") + kShuffle[int(shuffleMode_)] + ", repeat " + kRepeat[int(repeatMode_)];
  return out;
}

void MusicPlayerController::setState(MusicPlaybackState state) {
  if (state == state_)
    return;
  // Stored before posting, so a listener that asks for the state gets the new one.
  state_ = state;
  post(kMusicPlayerControllerPlaybackStateDidChangeNotification);
}

void MusicPlayerController::setNowPlaying(const Ref<MediaItem> &item) {
  // Compares references, so restarting the same song, as when one song repeats, posts nothing.
  if (item == nowPlaying_)
    return;
  nowPlaying_ = item;
  post(kMusicPlayerControllerNowPlayingItemDidChangeNotification);
}

void MusicPlayerController::post(const char *name) {
  // With generating_ at 0 the change still takes effect but is not announced.
  if (generating_ > 0)
    NotificationCenter::defaultCenter().post(name, self<MusicPlayerController>());
}

void MusicPlayerController::resetForTesting() {
  releaseAudio();
  queue_.clear();
  order_.clear();
  position_ = 0;
  // The fields are set directly, not through the setters, so a reset posts no notifications.
  nowPlaying_.reset();
  state_ = MusicPlaybackState::Stopped;
  shuffleMode_ = MusicShuffleMode::Default;
  repeatMode_ = MusicRepeatMode::Default;
  generating_ = 0;
}
