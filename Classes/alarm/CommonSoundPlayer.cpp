#include "Classes/alarm/CommonSoundPlayer.h"

#include "Classes/alarm/DeviceObject.h"
#include "Classes/alarm/VolumePlayer.h"
#include "Classes/core/BaseCommon.h"
#include "Platform/audio/SystemVolume.h"
#include "Platform/base/RunLoop.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {
// A float volume as the number the settings keep: the shortest decimal that reads back as the
// same float ("0.8", not 0.800000011920929).
double settingsNumber(float volume) {
  for (int digits = 1; digits <= 9; ++digits) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.*g", digits, double(volume));
    double d = std::strtod(buf, nullptr);
    if (float(d) == volume)
      return d;
  }
  return volume;
}
} // namespace

Ref<CommonSoundPlayer> CommonSoundPlayer::sharedCommonSoundPlayer() {
  static Ref<CommonSoundPlayer> instance = [] {
    auto p = make<CommonSoundPlayer>();
    p->ensurePlayer();
    return p;
  }();
  return instance;
}

void CommonSoundPlayer::ensurePlayer() {
  if (!mpPlayer_)
    mpPlayer_ = VolumePlayer::defaultVolumePlayer()->getVolumePlayer();
}

float CommonSoundPlayer::readVolume() {
  ensurePlayer();
  return mpPlayer_->volume();
}

void CommonSoundPlayer::writeVolume(float volume) {
  ensurePlayer();
  mpPlayer_->setVolume(volume);
}

bool CommonSoundPlayer::isRampRunning() const { return volumeTimer_ && volumeTimer_->isValid(); }

bool CommonSoundPlayer::isFadeRunning() const { return sleepTimer_ && sleepTimer_->isValid(); }

// ---- ramp ----

void CommonSoundPlayer::controlVolume_interval_staticVolumeOn(float goal, long interval,
                                                              bool staticVolumeOn) {
  ensurePlayer();
  // The ring is heard even where the desktop's output is muted.
  SystemVolume::beginAlert();
  isStaticVolumeOn_ = staticVolumeOn;
  rampLength_ = std::max(0L, interval);
  goalVolume_ = goal;
  currentVolume_ = 0;
  if (rampLength_ > 0) {
    rampIndex_ = 0;
    writeVolume(0);
  }
  if (rampLength_ == 0 && !staticVolumeOn) {
    // At once, without a timer. A ramp timer of an earlier start keeps running; with a length
    // of 0 and no hold its ticks do nothing. What the user sets from now on stands.
    writeVolume(goal);
    SystemVolume::releaseAlertVolume();
    return;
  }
  if (volumeTimer_)
    volumeTimer_->invalidate();
  volumeTimer_ = Timer::scheduledTimer(
      1.0, self<CommonSoundPlayer>(), "changeVolumeTimer:", [this](Timer &t) { changeVolumeTimer(t); }, true);
}

void CommonSoundPlayer::changeVolumeTimer(Timer &) {
  if (rampLength_ == 0) {
    if (isStaticVolumeOn_)
      writeVolume(goalVolume_);
    return;
  }
  if (rampIndex_ == 0)
    writeVolume(0);
  float v = readVolume();
  if (v >= goalVolume_) {
    if (isStaticVolumeOn_) {
      writeVolume(goalVolume_);
    } else {
      // Reached (or the user turned it up beyond the goal): the ramp ends where the volume is.
      if (volumeTimer_)
        volumeTimer_->invalidate();
      volumeTimer_.reset();
      writeVolume(v);
      SystemVolume::releaseAlertVolume(); // what the user sets from now on stands
    }
    return;
  }
  if (isStaticVolumeOn_ && rampIndex_ >= rampLength_) {
    writeVolume(goalVolume_);
    return;
  }
  // Step k of n is goal * k / n, computed afresh each time so that no rounding accumulates:
  // the n-th step is the goal exactly, and no step goes above it.
  ++rampIndex_;
  double level = double(goalVolume_) * double(rampIndex_) / double(rampLength_);
  currentVolume_ = std::min(goalVolume_, float(level));
  writeVolume(currentVolume_);
}

void CommonSoundPlayer::changeToOriginalVolume(const std::string &key) {
  isStaticVolumeOn_ = false;
  if (volumeTimer_)
    volumeTimer_->invalidate();
  volumeTimer_.reset();
  float saved = BaseCommon::loadedUserDefault(key).floatValue();
  if (!(saved > 0))
    saved = 0.45f;
  // On the sound server the end of a ring gives each sink it changed its own volume and mute
  // back (the one the ring began on `saved`); elsewhere the volume is set here.
  if (!SystemVolume::endAlert(saved))
    writeVolume(saved);
}

void CommonSoundPlayer::setCustomVolume(float volume) { writeVolume(volume); }

// ---- fade ----

void CommonSoundPlayer::controlDecreaseVolume_interval(float volume, long interval) {
  ensurePlayer();
  if (sleepTimer_)
    sleepTimer_->invalidate();
  sleepTimer_.reset();
  // Only the first of fades that follow each other saves the volume: a fade started again
  // midway (a new duration or fade length) would otherwise save a volume it lowered itself.
  if (!timerVolumeLowered_)
    BaseCommon::savedUserDefault_withValue("timerDefaultVolume", settingsNumber(readVolume()));
  isDecreasingOn_ = false;
  if (interval <= 0) {
    VolumePlayer::defaultVolumePlayer()->getVolumePlayer()->setVolume(volume);
    return;
  }
  fadeLength_ = interval;
  fadeIndex_ = 1;
  fadeStep_ = volume / float(interval);
  // A sound server that comes back mid-fade goes on from the fade's level, not its own.
  SystemVolume::carryVolume(true);
  writeVolume(volume);
  sleepTimer_ = Timer::scheduledTimer(
      1.0, self<CommonSoundPlayer>(), "decreaseVolumeTimer:", [this](Timer &t) { decreaseVolumeTimer(t); },
      true);
  isDecreasingOn_ = true;
  timerVolumeLowered_ = true;
}

void CommonSoundPlayer::decreaseVolumeTimer(Timer &) {
  if (alarmRings()) {
    // A ring owns the volume from its start; the fade gives way at once.
    if (sleepTimer_)
      sleepTimer_->invalidate();
    sleepTimer_.reset();
    restoreTimerVolume();
    return;
  }
  if (fadeIndex_ >= fadeLength_) {
    if (sleepTimer_)
      sleepTimer_->invalidate();
    sleepTimer_.reset();
    writeVolume(0);
    isDecreasingOn_ = false;
    RunLoop::main().performAfter(
        2.0, self<CommonSoundPlayer>(), "changeToOriginalVolume:", [this] { restoreTimerVolume(); },
        Value("timerDefaultVolume"));
    return;
  }
  writeVolume(std::max(0.0f, readVolume() - fadeStep_));
  ++fadeIndex_;
}

void CommonSoundPlayer::stopDecreaseVolume() {
  if (sleepTimer_)
    sleepTimer_->invalidate();
  sleepTimer_.reset();
  SystemVolume::carryVolume(false);
}

void CommonSoundPlayer::initTimerVolume() {
  if (!isFadeRunning() && !timerVolumeLowered_)
    return;
  stopDecreaseVolume();
  restoreTimerVolume();
}

bool CommonSoundPlayer::alarmRings() const {
  return BaseCommon::loadedUserDefault("globelNowAlarmState").boolValue();
}

void CommonSoundPlayer::restoreTimerVolume() {
  RunLoop::main().cancelPreviousPerformRequests(this, "changeToOriginalVolume:", Value("timerDefaultVolume"));
  bool lowered = timerVolumeLowered_;
  timerVolumeLowered_ = false;
  SystemVolume::carryVolume(false);
  float saved = BaseCommon::loadedUserDefault("timerDefaultVolume").floatValue();
  if (!(saved > 0))
    saved = 0.45f;
  if (alarmRings()) {
    // The ring keeps its ramp and its volume; when it ends it puts back the user's volume of
    // before the fade, not the faded one it found.
    if (lowered)
      BaseCommon::savedUserDefault_withValue(DeviceObject::isHeadphoneOn() ? "alarmDefaultVolumeEar"
                                                                           : "alarmDefaultVolume",
                                             settingsNumber(saved));
    return;
  }
  writeVolume(saved);
}

void CommonSoundPlayer::resetForTesting() {
  if (volumeTimer_)
    volumeTimer_->invalidate();
  if (sleepTimer_)
    sleepTimer_->invalidate();
  volumeTimer_.reset();
  sleepTimer_.reset();
  RunLoop::main().cancelPreviousPerformRequests(this);
  goalVolume_ = currentVolume_ = fadeStep_ = 0;
  isStaticVolumeOn_ = isDecreasingOn_ = timerVolumeLowered_ = false;
  rampLength_ = rampIndex_ = fadeLength_ = fadeIndex_ = 0;
  mpPlayer_.reset();
  ensurePlayer();
}
