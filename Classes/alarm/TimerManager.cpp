/*
 * Runs a countdown that plays one sound source, watches that it stays audible and fades the volume
 * before stopping. startTimerManager loads the dictionary, starts the source, sets the count and
 * the fade length, then schedules timerStart, whose repeating tick calls checkTimerMethods. A tick
 * either ends the timer or checks the source, perhaps starts the fade, and advances the count. The
 * dictionary's mode decides which player is started and which is stopped, so it must stay in place
 * until stopPlayManager has run. Radio failures and answers to the alert stop the timer on a later
 * turn of the main run loop.
 */
#include "Classes/alarm/TimerManager.h"

#include "Classes/alarm/AvSoundPlayer.h"
#include "Classes/alarm/CommonSoundPlayer.h"
#include "Classes/alarm/MPMusiciPodPlayer.h"
#include "Classes/alarm/ShakeSoundPlayer.h"
#include "Classes/alarm/SoundPlayerManager.h"
#include "Classes/alarm/TimerDataManager.h"
#include "Classes/alarm/VolumePlayer.h"
#include "Classes/core/BaseCommon.h"
#include "Classes/core/Base_FileManager.h"
#include "Classes/core/Connection.h"
#include "Classes/radio/RadioPlayer.h"
#include "Platform/audio/AudioOutput.h"
#include "Platform/audio/AudioSession.h"
#include "Platform/base/Localization.h"
#include "Platform/base/NotificationCenter.h"
#include "Platform/base/RunLoop.h"
#include "Platform/base/Log.h"
#include "Platform/ui/View.h"

#include <algorithm>

Ref<TimerManager> TimerManager::sharedTimerManager() {
  static Ref<TimerManager> instance = make<TimerManager>();
  return instance;
}

bool TimerManager::respondsToSelector(const std::string &selector) const {
  return selector == "alertView:willDismissWithButtonIndex:" || Object::respondsToSelector(selector);
}

// The boolean travels as the user info itself, which TimerViewController::timerNotification reads
// to set its button.
void TimerManager::postPlayState(bool on) {
  NotificationCenter::defaultCenter().post("timerPlayStateNotification", nullptr, Value(on));
}

// ---- start and stop ----

void TimerManager::startTimerManager() {
  if (isTimerManagerOn_)
    return;
  isTimerManagerOn_ = true;
  timerDic_ = TimerDataManager::doMakeTimerDataDic();
  Log::line("TimerManager start " + timerDic_.get("timerSoundMode").stringValue() + " " +
            timerDic_.get("timerSoundName").stringValue());
  playManager();
  makeUpSetLimitTime();
  makeUpSetDecreaseTime();
  // The volume a fade puts back (a fade of a timer stopped a moment ago has given it back in
  // makeUpSetLimitTime).
  BaseCommon::savedUserDefault_withValue(
      "timerDefaultVolume", Value(VolumePlayer::defaultVolumePlayer()->getVolumePlayer()->volume()));
  auto self = this->self<TimerManager>();
  RunLoop::main().performAfter(0.1, self, "timerStart", [self] { self->timerStart(); });
  postPlayState(true);
}

void TimerManager::timerStart() {
  if (checkTimer_ && checkTimer_->isValid())
    checkTimer_->invalidate();
  checkTimer_ = Timer::scheduledTimer(
      1.0, self<TimerManager>(), "checkTimerMethods", [this] { checkTimerMethods(); }, true);
}

void TimerManager::stopTimerManager() {
  if (checkTimer_ && checkTimer_->isValid())
    checkTimer_->invalidate();
  checkTimer_.reset();
  // A stop within 0.1 s of the start must not leave a tick timer behind.
  RunLoop::main().cancelPreviousPerformRequests(this, "timerStart");
  isTimerManagerOn_ = false;
  // Reads the mode from timerDic_ to find the player to stop, so the dictionary is emptied only
  // after it.
  stopPlayManager();
  timerDic_ = Value();
  Log::line("TimerManager stop");
  auto volume = CommonSoundPlayer::sharedCommonSoundPlayer();
  RunLoop::main().performAfter(1.0, volume, "initTimerVolume", [volume] { volume->initTimerVolume(); });
  postPlayState(false);
}

// ---- the source ----

void TimerManager::observeRadioErrors(bool on) {
  auto &nc = NotificationCenter::defaultCenter();
  // Removing before adding keeps a single registration when playManager runs again for a new
  // source.
  nc.removeObserver(this, "radioConnectionError");
  if (!on)
    return;
  Weak<TimerManager> weak = self<TimerManager>();
  nc.addObserver(this, "radioConnectionError", [weak](const Notification &) {
    if (auto me = weak.lock())
      me->doRadioConnectError();
  });
}

void TimerManager::playManager() {
  const std::string mode = timerDic_.get("timerSoundMode").stringValue();
  const std::string name = timerDic_.get("timerSoundName").stringValue();
  SoundPlayerManager::stopOtherSoundPlayer();
  ShakeSoundPlayer::stopRadioConnectionSoundPlayer();
  soundSince_ = Clock::now();
  fallbackPlays_ = false;
  radioStarted_ = false;
  if (mode == "basicMode") {
    AvSoundPlayer::sharedAvSoundPlayer()->basicModeWithFileName_folder(name, "data/alarmbasic");
  } else if (mode == "radioMode") {
    // Registered before the station is started, so a failure during its start is heard too.
    observeRadioErrors(true);
    // Under the Wi-Fi-only setting without Wi-Fi, the station is not started and radioStarted_
    // stays false, which keeps watchSource from reporting a failure while the question is open.
    // Either answer to the alert stops the timer.
    if (BaseCommon::loadedUserDefault("wifiOnly").boolValue() && !Connection::canConnectViaWifi()) {
      auto alert = make<AlertView>();
      alert->initWithTitle_message_delegate_cancelButtonTitle_otherButtonTitles(
          LS("RADIOCONNECTION_ALERTVIEW_CANNOT_CONNECT_VIA_WIFI_TITLE"),
          LS("RADIOCONNECTION_ALERTVIEW_CANNOT_CONNECT_VIA_WIFI_MESSAGE_TO_CONFIG"),
          std::static_pointer_cast<AlertViewDelegate>(self<TimerManager>()),
          LS("RADIOCONNECTION_ALERTVIEW_CANNOT_CONNECT_VIA_WIFI_BUTTON_CANCEL"),
          {LS("RADIOCONNECTION_ALERTVIEW_CANNOT_CONNECT_VIA_WIFI_BUTTON_CONNECT")});
      alert->setTag(kWifiOnlyAlertTag);
      alert->show();
    } else {
      radioStarted_ = true;
      RadioPlayer::sharedRadioPlayer()->sleepTimerRadioWithURL_withView(name, onView_.lock());
    }
  } else if (mode == "mp3Mode") {
    bool shuffle = timerDic_.get("timerIPodShuffle").boolValue();
    Value list = Base_FileManager::readNSKeyedFileInLibCacheFolder_withFileName("ipodList", name);
    if (list.isArray() && list.count() > 0) {
      auto music = MPMusiciPodPlayer::defaultMPMusiciPodPlayer();
      music->prepareTimerMP3PlayerWithItemKey_withShuffleState(name, shuffle);
      if (!music->isPlayingiPodPlayer()) {
        // The stop comes first: stopPlayManager clears fallbackPlays_ and, with it set, stops the
        // very player the fallback uses.
        stopPlayManager();
        playFallbackSound("no song of the music list " + name + " plays");
      }
    } else {
      stopPlayManager();
      playFallbackSound("the music list " + name + " is missing or empty");
    }
  } else if (mode == "recordMode") {
    std::string file = SoundPlayerManager::getRecordSoundPlayFileName(name);
    if (file.empty()) {
      stopPlayManager();
      playFallbackSound("no recording " + name);
    } else {
      AvSoundPlayer::sharedAvSoundPlayer()->recordModeWithFileName_folder(file, "recordList");
    }
  }
}

void TimerManager::playFallbackSound(const std::string &why) {
  Log::line("TimerManager: " + why + "; the built-in sound " + kFallbackSound + " plays");
  // timerDic_ keeps the chosen mode, so this flag is what tells stopPlayManager that AvSoundPlayer
  // is playing in place of, say, a music list.
  fallbackPlays_ = true;
  soundSince_ = Clock::now();
  AvSoundPlayer::sharedAvSoundPlayer()->basicModeWithFileName_folder(kFallbackSound, "data/alarmbasic");
}

void TimerManager::watchSource() {
  double now = Clock::now();
  // An interruption is not counted as silence: the start point moves along with the clock, so the
  // source has the full limit again afterwards.
  if (AudioSession::shared().isInterrupted()) {
    soundSince_ = now;
    return;
  }
  // Silence counts from the later of the last sound and the source's start. With a start at 100
  // and a last sound at 90, the test returns at 114 (14 < 15) and goes on at 115.
  if (now - std::max(AudioOutput::shared().lastSoundTime(), soundSince_) < kSilenceLimit)
    return;
  soundSince_ = now;
  const std::string mode = timerDic_.get("timerSoundMode").stringValue();
  if (mode == "radioMode") {
    if (!radioStarted_)
      return; // no station was started (the Wi-Fi-only alert is up)
    // The radio's own failure: its notice, and "radioConnectionError" stops the timer.
    RadioPlayer::sharedRadioPlayer()->sleepTimerStationFailed();
    return;
  }
  if (fallbackPlays_ || mode.empty())
    return; // the fallback itself gives nothing: nothing more to try
  stopPlayManager();
  playFallbackSound("no sound from the " + mode + " source for " + std::to_string(int(kSilenceLimit)) + " s");
}

void TimerManager::stopPlayManager() {
  // The fallback runs on AvSoundPlayer whatever the mode, so it is stopped apart from the mode's
  // own player. With an empty dictionary and no fallback nothing here matches and nothing is
  // stopped.
  if (fallbackPlays_) {
    AvSoundPlayer::sharedAvSoundPlayer()->stopAvPlayer();
    fallbackPlays_ = false;
  }
  const std::string mode = timerDic_.get("timerSoundMode").stringValue();
  if (mode == "basicMode" || mode == "recordMode") {
    AvSoundPlayer::sharedAvSoundPlayer()->stopAvPlayer();
  } else if (mode == "radioMode") {
    RadioPlayer::sharedRadioPlayer()->stopRadioPlayStreamer();
    observeRadioErrors(false);
  } else if (mode == "mp3Mode") {
    MPMusiciPodPlayer::defaultMPMusiciPodPlayer()->stopTimerMP3Player();
  }
}

// ---- changes while running ----

void TimerManager::makeUpPlayManager_soundName(const std::string &mode, const std::string &name) {
  if (!isTimerManagerOn_)
    return;
  timerDic_.set("timerSoundMode", Value(mode));
  timerDic_.set("timerSoundName", Value(name));
  saveAndReloadData();
}

void TimerManager::makeUpTimeWithHour_withMin(const Value &hour, const Value &minute) {
  if (!isTimerManagerOn_)
    return;
  timerDic_.set("timerTimeHour", hour);
  timerDic_.set("timerTimeMin", minute);
  saveAndReloadData();
}

void TimerManager::makeUpDecreaseTime(const Value &seconds) {
  if (!isTimerManagerOn_)
    return;
  timerDic_.set("timerVolumeDecrease", seconds);
  saveAndReloadData();
}

void TimerManager::saveAndReloadData() {
  TimerDataManager::saveToTimerDataDic(timerDic_);
  timerDic_ = TimerDataManager::doMakeTimerDataDic();
}

void TimerManager::makeUpSetLimitTime() {
  // The count starts over, so a fade under way has no place in it any more: it stops and the
  // user's volume comes back (a fade stopped with the volume left low would later save that low
  // volume as the one to restore). The fade starts again when its time comes.
  CommonSoundPlayer::sharedCommonSoundPlayer()->initTimerVolume();
  // 1 h 30 min gives 3600 + 1800 = 5400 ticks. Zero or a negative sum becomes 0, and then the next
  // tick ends the timer.
  long long seconds =
      timerDic_.get("timerTimeHour").intValue() * 3600 + timerDic_.get("timerTimeMin").intValue() * 60;
  limitedTime_ = seconds > 0 ? (unsigned long)seconds : 0;
  currentTime_ = 0;
  isDecreaseChanged_ = true;
}

void TimerManager::makeUpSetDecreaseTime() {
  CommonSoundPlayer::sharedCommonSoundPlayer()->stopDecreaseVolume();
  isDecreaseChanged_ = true;
  // A length of 0 or below means no fade: checkTimerMethods asks for a non-zero length before it
  // starts one.
  long long seconds = timerDic_.get("timerVolumeDecrease").intValue();
  decreaseTime_ = seconds > 0 ? (unsigned long)seconds : 0;
}

void TimerManager::decreaseTimeChangeDuringTimerOn() {
  auto volume = CommonSoundPlayer::sharedCommonSoundPlayer();
  // The comparison before the subtraction matters because the counts are unsigned: past the end
  // the difference would wrap to a huge number. With a limit of 100, a count of 70 and a length of
  // 30, the running fade is replaced by one of 30 s from the present volume.
  if (!volume->isDecreasingOn() || limitedTime_ < currentTime_ ||
      decreaseTime_ != limitedTime_ - currentTime_)
    return;
  float now = VolumePlayer::defaultVolumePlayer()->getVolumePlayer()->volume();
  volume->stopDecreaseVolume();
  volume->controlDecreaseVolume_interval(now, long(decreaseTime_));
}

// ---- the tick ----

void TimerManager::checkTimerMethods() {
  const unsigned long L = limitedTime_, c = currentTime_;
  if (c >= L) {
    stopTimerManager();
    NotificationCenter::defaultCenter().post("timerOnViewNotification");
    return;
  }
  watchSource();
  // If the source check led to a stop, going on would start a fade or move the count of a timer
  // that is off.
  if (!isTimerManagerOn_)
    return;
  // A fade longer than the time left is cut to fit: limit 20 and length 60 give 20 at count 0, so
  // the volume falls over the whole run. With limit 1800 and length 60 nothing is cut, and the
  // fade starts at count 1740.
  if (decreaseTime_ > L - c && isDecreaseChanged_) {
    decreaseTime_ = L - c;
    isDecreaseChanged_ = false;
  }
  if (decreaseTime_ == L - c && decreaseTime_ != 0) {
    // The length is settled once the fade starts: clipping it on the next tick would start the
    // same fade a second time, one second shorter.
    isDecreaseChanged_ = false;
    decreaseStartTime_ = VolumePlayer::defaultVolumePlayer()->getVolumePlayer()->volume();
    CommonSoundPlayer::sharedCommonSoundPlayer()->controlDecreaseVolume_interval(decreaseStartTime_,
                                                                                 long(decreaseTime_));
  }
  currentTime_ = c + 1;
}

// ---- failures ----

void TimerManager::doRadioConnectError() {
  // The radio may report from any thread, and in the middle of its own work: the stop comes on
  // the main run loop's next turn.
  Weak<TimerManager> weak = self<TimerManager>();
  RunLoop::main().post([weak] {
    if (auto me = weak.lock())
      me->stopTimerManager();
  });
  // Done at once, not with the posted stop, so that further reports in between do not queue more
  // stops.
  observeRadioErrors(false);
}

void TimerManager::alertView_willDismissWithButtonIndex(const Ref<AlertView> &alert, long index) {
  Weak<TimerManager> weak = self<TimerManager>();
  // Both buttons end the timer. The stop waits for a later turn of the run loop, so the delegate
  // below is called while the timer is still on.
  RunLoop::main().post([weak] {
    if (auto me = weak.lock())
      me->stopTimerManager();
  });
  if (alert && alert->tag() == kWifiOnlyAlertTag && index == 1)
    if (auto d = timerManagerDelegate())
      d->timerManagerClickConnectToWifi();
}

// Clears state without posting a play state or touching the players and the volume, unlike
// stopTimerManager.
void TimerManager::resetForTesting() {
  if (checkTimer_)
    checkTimer_->invalidate();
  checkTimer_.reset();
  RunLoop::main().cancelPreviousPerformRequests(this);
  NotificationCenter::defaultCenter().removeObserver(this);
  timerDic_ = Value();
  isTimerManagerOn_ = false;
  limitedTime_ = currentTime_ = decreaseTime_ = 0;
  isDecreaseChanged_ = false;
  decreaseStartTime_ = 0;
  soundSince_ = 0;
  fallbackPlays_ = false;
  radioStarted_ = false;
  onView_.reset();
  timerManagerDelegate_.reset();
}
