/*
 * Keeps a silent looping player going and looks at it again on a repeating timer. init and each
 * timer tick go through setPreventSleep, which leaves a playing loop alone and otherwise discards
 * the old player and builds another. The timer's block holds a strong reference to the object, so
 * cancelPreventSleep has to come before the owner's release can destroy it. Cancelling ends the
 * checks but does not touch the player, which the destructor stops.
 */
#include "Classes/alarm/KZDeepSleepPreventer.h"

#include "Classes/alarm/AlarmManager.h"
#include "Classes/alarm/AudioSessionControlTower.h"
#include "Platform/base/Bundle.h"
#include "Platform/base/RunLoop.h"
#include "Platform/base/Log.h"

KZDeepSleepPreventer::~KZDeepSleepPreventer() {
  dropPlayer();
  if (preventSleepTimer_)
    preventSleepTimer_->invalidate();
}

void KZDeepSleepPreventer::init() {
  Log::line("KZDeepSleepPreventer start");
  setPreventSleep();
}

bool KZDeepSleepPreventer::checkIsPlaying() const {
  return sleepAudioPlayer_ && sleepAudioPlayer_->isPlaying();
}

void KZDeepSleepPreventer::dropPlayer() {
  if (!sleepAudioPlayer_)
    return;
  // The delegate is cleared before the stop, so the stopping player has nobody to call back. This
  // matters when the destructor runs this method.
  sleepAudioPlayer_->setDelegate(Weak<AudioPlayerDelegate>());
  sleepAudioPlayer_->stop();
  sleepAudioPlayer_.reset();
}

void KZDeepSleepPreventer::setPreventSleep() {
  if (!checkIsPlaying()) {
    dropPlayer();
    // A rebuild while the alarm state is on leaves the audio session as it is; only otherwise is
    // the base session requested again.
    if (!AlarmManager::isAlarmOnState())
      AudioSessionControlTower::sharedAudioSessionControlTower()->baseAudioSession();
    std::string error;
    auto player =
        make<AudioPlayer>()->initWithContentsOfURL(Bundle::pathForResource("noSound", "wav"), &error);
    if (player) {
      player->setDelegate(Weak<AudioPlayerDelegate>(self<KZDeepSleepPreventer>()));
      player->setNumberOfLoops(-1);
      player->prepareToPlay();
      player->setVolume(0.0f);
      player->setInaudible(true); // its silence reaches no device: the sound server's sink may rest
      player->play();
      sleepAudioPlayer_ = player;
    }
    // The player is asked again after the attempt, so a null player and a start that did not take
    // both count as not playing.
    bool playing = checkIsPlaying();
    // failing_ still holds the result of the previous attempt here, so only changes are logged:
    // three failures in a row followed by a success give two lines, not four.
    if (!playing && !failing_)
      Log::line("KZDeepSleepPreventer: the silent loop does not play" +
                (error.empty() ? "" : " (" + error + ")") + "; trying again every 5 s");
    else if (playing && failing_)
      Log::line("KZDeepSleepPreventer: the silent loop plays again");
    failing_ = !playing;
  }
  // One check timer for the object's life: a loop that cannot start is tried again at the next
  // check, never at once, so a player that fails neither spins nor piles up timers.
  if (!preventSleepTimer_) {
    auto self = this->self<KZDeepSleepPreventer>();
    preventSleepTimer_ = Timer::scheduledTimer(
        kCheckInterval, self, "setPreventSleep", [self] { self->setPreventSleep(); }, true);
    preventSleepTimer_->fireOnTheClock(); // in the turn of the clocks' tick: no wake-up of its own
  }
}

void KZDeepSleepPreventer::cancelPreventSleep() {
  if (preventSleepTimer_) {
    Log::line("KZDeepSleepPreventer cancel");
    preventSleepTimer_->invalidate();
    preventSleepTimer_.reset();
  }
}

void KZDeepSleepPreventer::audioPlayerBeginInterruption(const Ref<AudioPlayer> &player) {
  if (player)
    player->pause();
}

void KZDeepSleepPreventer::audioPlayerEndInterruption_withFlags(const Ref<AudioPlayer> &player, unsigned) {
  if (player)
    player->play();
}

// Resuming is done in the variant with flags; this one stays empty so that play is not sent from
// here too.
void KZDeepSleepPreventer::audioPlayerEndInterruption(const Ref<AudioPlayer> &) {}

// Names the interruption callbacks for a sender that asks before calling. A further delegate
// callback implemented here needs its selector in this list.
bool KZDeepSleepPreventer::respondsToSelector(const std::string &selector) const {
  return selector == "audioPlayerBeginInterruption:" || selector == "audioPlayerEndInterruption:withFlags:" ||
         selector == "audioPlayerEndInterruption:";
}
