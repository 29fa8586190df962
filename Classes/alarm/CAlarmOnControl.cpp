#include "CAlarmOnControl.h"

#include "AlarmData.h"
#include "AlarmLocalNotification.h"
#include "AlarmManager.h"
#include "AudioSessionControlTower.h"
#include "AvMP3Player.h"
#include "AvSoundPlayer.h"
#include "CommonSoundPlayer.h"
#include "DataManager.h"
#include "DeviceObject.h"
#include "FlashLight.h"
#include "NSDateModule.h"
#include "Snooze.h"
#include "SoundPlayerManager.h"
#include "TimerManager.h"

#include "Classes/core/BaseCommon.h"
#include "Classes/core/Connection.h"
#include "Classes/core/LarkwaveAppDelegate.h"
#include "Classes/mainscreen/MainViewController.h"
#include "Classes/radio/RadioPlayer.h"
#include "Platform/audio/AudioOutput.h"
#include "Platform/audio/AudioSession.h"
#include "Platform/audio/SystemSound.h"
#include "Platform/base/Localization.h"
#include "Platform/base/NotificationCenter.h"
#include "Platform/base/RunLoop.h"
#include "Platform/device/Application.h"
#include "Platform/device/Device.h"
#include "Platform/base/Log.h"
#include "Platform/ui/AlertView.h"
#include "XRProjectSetting/Components/XRProjectSetting.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// A number or the leading number of a text ("0", "2,4" -> 2); 0 for anything else.
long readInteger(const Value &v) {
  if (v.type() == Value::Type::String)
    return std::strtol(v.stringValue().c_str(), nullptr, 10);
  if (v.isNil())
    return 0;
  return long(v.intValue());
}

std::string stringOrEmpty(const Value &v) {
  return v.type() == Value::Type::String ? v.stringValue() : std::string();
}

bool isNewerPhone() {
  return XRProjectSetting::xrCommonCurrentDeviceIsiPhone() &&
         XRProjectSetting::xrCommonCurrentDeviceIsOveriPhone4();
}

} // namespace

CAlarmOnControl::~CAlarmOnControl() {
  RunLoop::main().cancelPreviousPerformRequests(token_.get());
  if (vibrationTimer_)
    vibrationTimer_->invalidate();
  if (silenceTimer_)
    silenceTimer_->invalidate();
  NotificationCenter::defaultCenter().removeObserver(this);
  Accelerometer::sharedAccelerometer().clearDelegate(this);
}

void CAlarmOnControl::initWithAlarmData_alarmMode(const Ref<AlarmData> &data, long mode) {
  currentAlarmData_ = data ? data : make<AlarmData>();
  currentAlarmMode_ = mode;
  Weak<CAlarmOnControl> weak = self<CAlarmOnControl>();
  NotificationCenter::defaultCenter().addObserver(this, "alarmSoundPlayNotification",
                                                  [weak](const Notification &) {
                                                    performOnMainThread(
                                                        [weak] {
                                                          if (auto me = weak.lock())
                                                            me->doGetVolumeNotification();
                                                        },
                                                        false);
                                                  });
}

std::string CAlarmOnControl::soundMode() const { return stringOrEmpty(currentAlarmData_->soundMode); }

void CAlarmOnControl::alarmOn() {
  alarmOnSetting();
  alarmOnPlaySound();
}

void CAlarmOnControl::alarmOnSetting() {
  BaseCommon::savedUserDefault_withValue("globelNowAlarmState", true);
  auto timer = TimerManager::sharedTimerManager();
  if (timer->isTimerManagerState())
    timer->stopTimerManager();
  AlarmManager::sharedAlarmManager()->setAlarmCurrentSoundType(soundMode());
  Weak<CAlarmOnControl> weak = self<CAlarmOnControl>();
  RunLoop::main().performAfter(0.01, token_, "alarmVibrate", [weak] {
    if (auto me = weak.lock())
      me->alarmVibrate();
  });
  SoundPlayerManager::stopOtherSoundPlayer();
  if (isNewerPhone())
    doOnLightAsProximityMonitor();
}

void CAlarmOnControl::alarmOnPlaySound() {
  if (off_)
    return;
  started_ = true;
  soundSince_ = Clock::now();
  SoundPlayerManager::stopOtherSoundPlayer();
  // Whatever the mode does, the ring is heard within the limit, and stays heard.
  Weak<CAlarmOnControl> weak = self<CAlarmOnControl>();
  if (!silenceTimer_)
    silenceTimer_ = Timer::scheduledTimer(
        kSilenceCheckInterval, token_, "watchSilence",
        [weak] {
          if (auto me = weak.lock())
            me->watchSilence();
        },
        true);

  const std::string mode = soundMode();
  const std::string name = stringOrEmpty(currentAlarmData_->soundName);
  auto session = AudioSessionControlTower::sharedAudioSessionControlTower();
  Log::line("CAlarmOnControl alarmOn " + mode + " " + name);
  if (mode == "basicMode") {
    session->activeSpeakerAudioSession();
    if (name.empty())
      return ringFallbackSound("no sound name");
    AvSoundPlayer::sharedAvSoundPlayer()->basicModeWithFileName_folder(name, "data/alarmbasic");
  } else if (mode == "radioMode") {
    session->radioActiveSpeakerAudioSession();
    if (BaseCommon::loadedUserDefault("wifiOnly").boolValue() && !Connection::canConnectViaWifi()) {
      auto alert = make<AlertView>();
      alert->initWithTitle_message_delegate_cancelButtonTitle_otherButtonTitles(
          LS("ALERTVIEW_WIFI_CONNECTION_LOST_TITLE"), LS("ALERTVIEW_WIFI_CONNECTION_LOST_MESSAGE"), nullptr,
          LS("ALERTVIEW_BUTTON_OK"), {});
      alert->show();
      return ringFallbackSound("no Wi-Fi");
    }
    if (name.empty())
      return ringFallbackSound("no station");
    auto radio = RadioPlayer::sharedRadioPlayer();
    radio->makeUpLoadinOnView(nullptr);
    radio->doPlayWithURL_checkURL(name, name);
  } else if (mode == "mp3Mode") {
    session->iPodActiveSpeakerAudioSession();
    AvMP3Player::defaultAvMP3Player()->prepareToSetDataWithKey_isSuffleOn(
        name, currentAlarmData_->ipodShuffle.boolValue());
  } else if (mode == "recordMode") {
    session->activeSpeakerAudioSession();
    std::string file = SoundPlayerManager::getRecordSoundPlayFileName(name);
    if (file.empty())
      return ringFallbackSound("recording not found");
    AvSoundPlayer::sharedAvSoundPlayer()->recordModeWithFileName_folder(file, "recordList");
  } else {
    session->activeSpeakerAudioSession();
    ringFallbackSound(mode.empty() ? "no alarm row" : "unknown sound mode " + mode);
  }
  // A start that held the main thread (a slow library) counts its silence from its end.
  soundSince_ = std::max(soundSince_, Clock::now());
}

void CAlarmOnControl::ringFallbackSound(const std::string &why) {
  if (off_)
    return;
  Log::line("CAlarmOnControl fallback sound A_08: " + why);
  fallbackRung_ = true;
  soundSince_ = Clock::now();
  auto sound = AvSoundPlayer::sharedAvSoundPlayer();
  const std::string mode = soundMode();
  if (mode == "radioMode") {
    auto radio = RadioPlayer::sharedRadioPlayer();
    if (radio->ringOwnsPlay()) {
      // A station still connecting goes on behind the fallback and takes over when it plays; one
      // that played and fell silent is dropped and tried again.
      if (radio->isRadioPlaying()) {
        radio->ringStationFailed();
      } else {
        radio->holdStation(true);
        if (!sound->checkAvPlayingState())
          AlarmManager::sharedAlarmManager()->doBasicAlarmOnWhenError();
      }
      return;
    }
    radio->stopRadioPlayStreamer();
  } else if (mode == "mp3Mode") {
    // One sound at a time: a song that comes late does not sound over the fallback.
    AvMP3Player::defaultAvMP3Player()->stopAvMP3Player();
  }
  if (sound->checkAvPlayingState() && sound->strSoundMode() == "basicMode" && sound->fileName() == "A_08") {
    // The fallback itself gives no sound: the generated tone.
    sound->playFallbackTone();
    return;
  }
  AlarmManager::sharedAlarmManager()->doBasicAlarmOnWhenError();
}

CAlarmOnControl::SilenceVerdict CAlarmOnControl::silenceVerdict(const SilenceState &s) {
  // No output plays (the null device stands in for a failed one): nothing can be heard, so the
  // level says nothing of the sound. The next output has had its chance when the limit is past;
  // then the built-in sound, which waits for an output, as nothing is left to try.
  if (s.nowhereFor > 0) {
    if (s.fallback)
      return SilenceVerdict::keep;
    return s.nowhereFor >= kNoSamplesLimit || s.sinceSamples >= kNoSamplesLimit ? SilenceVerdict::fallback
                                                                                 : SilenceVerdict::keep;
  }
  // The fallback is a loud sound of our own: any silence of it is its failure.
  if (s.fallback)
    return s.sinceSound >= kNoSamplesLimit ? SilenceVerdict::fallback : SilenceVerdict::keep;
  if (s.sinceSamples >= kNoSamplesLimit || s.sinceSound >= kDigitalSilenceLimit)
    return SilenceVerdict::fallback;
  if (s.musicList && std::min(s.sinceSound, s.sinceSong) >= kSilentSongLimit)
    return SilenceVerdict::nextSong;
  return SilenceVerdict::keep;
}

bool CAlarmOnControl::fallbackSounds() const {
  auto sound = AvSoundPlayer::sharedAvSoundPlayer();
  if (!sound->checkAvPlayingState())
    return false;
  if (sound->isPlayingFallbackTone())
    return true;
  // "A_08" chosen as the alarm's own sound is the chosen sound until the guard has rung it.
  return sound->strSoundMode() == "basicMode" && sound->fileName() == "A_08" &&
         (fallbackRung_ || soundMode() != "basicMode");
}

bool CAlarmOnControl::sourceGaveSamples() {
  // A file player that plays gives samples: one that cannot read or decode its file stops.
  if (AvSoundPlayer::sharedAvSoundPlayer()->checkAvPlayingState())
    return true;
  const std::string mode = soundMode();
  if (mode == "mp3Mode")
    return AvMP3Player::defaultAvMP3Player()->isPlaying();
  if (mode == "radioMode") {
    // A station gives samples while its count of audio played moves on (a new connection
    // starts its count again).
    uint64_t progress = RadioPlayer::sharedRadioPlayer()->audioProgress();
    bool moved = progress != 0 && progress != radioProgress_;
    radioProgress_ = progress;
    return moved;
  }
  return false;
}

void CAlarmOnControl::watchSilence() {
  if (off_ || !started_)
    return;
  double now = Clock::now();
  // During an interruption (a call) nothing may sound.
  if (AudioSession::shared().isInterrupted()) {
    soundSince_ = now;
    return;
  }
  if (sourceGaveSamples())
    samplesAt_ = now;
  // Whatever was heard came from samples.
  const double heardAt = AudioOutput::shared().lastSoundTime();
  samplesAt_ = std::max(samplesAt_, heardAt);
  const bool music = soundMode() == "mp3Mode";
  auto mp3 = AvMP3Player::defaultAvMP3Player();
  if (music && mp3->playCurrentIndex() != songIndex_) {
    songIndex_ = mp3->playCurrentIndex();
    songSince_ = now;
  }
  SilenceState state;
  state.fallback = fallbackSounds();
  state.sinceSamples = now - std::max(samplesAt_, soundSince_);
  state.sinceSound = now - std::max(heardAt, soundSince_);
  state.sinceSong = now - std::max(songSince_, soundSince_);
  state.musicList = music && !state.fallback && mp3->playTotalCnt() > 1;
  const double nowhereSince = AudioOutput::shared().playsNowhereSince();
  if (std::isfinite(nowhereSince))
    state.nowhereFor = std::max(1e-3, now - nowhereSince);
  switch (silenceVerdict(state)) {
  case SilenceVerdict::keep:
    return;
  case SilenceVerdict::nextSong:
    Log::line("CAlarmOnControl song silent for " + std::to_string(int(state.sinceSong)) +
              " s: the next song");
    songSince_ = now;
    mp3->playNextSong();
    return;
  case SilenceVerdict::fallback:
    break;
  }
  soundSince_ = now;
  std::string why = state.nowhereFor >= kNoSamplesLimit
                        ? "the output plays nowhere for " + std::to_string(int(state.nowhereFor)) + " s"
                    : state.sinceSamples >= kNoSamplesLimit && !state.fallback
                        ? "no samples for " + std::to_string(int(state.sinceSamples)) + " s"
                        : std::string(soundHeard_ ? "silent" : "no sound") + " for " +
                              std::to_string(int(state.sinceSound)) + " s";
  ringFallbackSound(why);
  // The ramp starts now if it has not, whether or not the fallback's player announces itself.
  doGetVolumeNotification();
}

void CAlarmOnControl::alarmVibrate() {
  if (vibrationTimer_ && vibrationTimer_->isValid())
    vibrationTimer_->invalidate();
  Weak<CAlarmOnControl> weak = self<CAlarmOnControl>();
  vibrationTimer_ = Timer::scheduledTimer(
      1.0, token_, "doVibrationMode",
      [weak] {
        if (auto me = weak.lock())
          me->doVibrationMode();
      },
      true);
  vibrationTimer_->fireOnTheClock(); // in the turn of the clocks' tick, never later than its second
}

void CAlarmOnControl::doVibrationMode() {
  if (currentAlarmData_->vibrationMode.boolValue())
    SystemSound::play(SystemSound::kVibrate);
}

void CAlarmOnControl::doOnLightAsProximityMonitor() {
  if (isNewerPhone() && Device::current().proximityState())
    FlashLight::showUseFlashLight();
}

void CAlarmOnControl::doGetVolumeNotification() {
  if (off_)
    return;
  // The ramp runs once per ring: a new sound (the fallback, a station back) carries on at the
  // volume the ramp has reached.
  if (soundHeard_)
    return;
  soundHeard_ = true;
  soundSince_ = std::max(soundSince_, Clock::now());
  if (DeviceObject::getAudioSessionPropertyAudioRoute() == "LineOut") {
    AudioSessionControlTower::sharedAudioSessionControlTower()->wakeUpDockWhenNewRouteIsLineOutState();
    auto self = this->self<CAlarmOnControl>();
    performOnMainThread([self] { self->unRegistLineOutRemoteControlInAlarmController(); }, true);
  }
  const AlarmData &d = *currentAlarmData_;
  CommonSoundPlayer::sharedCommonSoundPlayer()->controlVolume_interval_staticVolumeOn(
      d.volumeLevel.isNil() ? 0.8f : float(d.volumeLevel.doubleValue()), readInteger(d.volumeCount),
      d.volumeMode.boolValue());
}

void CAlarmOnControl::accessAlarmControlVolumeNotification() { doGetVolumeNotification(); }

void CAlarmOnControl::unRegistLineOutRemoteControlInAlarmController() {
  RunLoop::main().performAfter(2.0, token_, "unRegistLineOutState", [] {
    AudioSessionControlTower::sharedAudioSessionControlTower()->unRegistLineOutState();
  });
}

void CAlarmOnControl::shakeOn() {
  shakeCount_ = 0;
  Accelerometer &a = Accelerometer::sharedAccelerometer();
  a.setUpdateInterval(0.25);
  Ref<CAlarmOnControl> me = self<CAlarmOnControl>();
  a.setDelegate(Weak<AccelerometerDelegate>(Ref<AccelerometerDelegate>(me)));
}

void CAlarmOnControl::accelerometer_didAccelerate(Accelerometer &, const Acceleration &acceleration) {
  float x = float(acceleration.x), y = float(acceleration.y), z = float(acceleration.z);
  if (std::fabs(x) > 1.5f || std::fabs(y) > 1.5f || std::fabs(z) > 1.5f)
    shakeEvent();
}

void CAlarmOnControl::shakeEvent() {
  ++shakeCount_;
  auto delegate = alarmCtlDelegate_.lock();
  if (!delegate)
    return;
  if (long(shakeCount_) == readInteger(currentAlarmData_->shakeCount))
    delegate->CAlarmOnControlShakeModeCompleted();
  else
    delegate->CAlarmOnControl_currentShakeCount(*this, shakeCount_);
}

bool CAlarmOnControl::registSnooze() {
  const AlarmData &d = *currentAlarmData_;
  const std::string alarmUid = stringOrEmpty(d.uid);
  const long length = readInteger(d.snooze);
  // A ring without its row, or without a snooze length, has nothing to come back to.
  if (alarmUid.empty() || length <= 0)
    return false;
  double now = Clock::now();
  DateComponents c = NSDateModule::currentDateComponentWithDate(now);
  long h = c.hour;
  long minutes = length / 60 + c.minute;
  if (minutes >= 60) {
    h += 1;
    minutes -= 60;
    if (h == 24)
      h = 0;
  }
  std::string uid = "snooze_" + alarmUid;
  double fire = now + double(length);
  AlarmLocalNotification::makeUpSnoozeLocalNotificationWithName_withUID_time_alarmTime(stringOrEmpty(d.name),
                                                                                       uid, fire, fire);
  bool created = Snooze::
      createDatabase_name_time_timeHour_timeMin_timeSec_timeAMPM_repeat_soundMode_soundName_volumeLevel_volumeMode_volumeCount_shakeCount_vibrationMode_ipodShuffle_snooze_secondsFromGMT(
          Value(uid), d.name, Value::date(now), Value(static_cast<unsigned long>(h)),
          Value(static_cast<unsigned long>(minutes)), Value(static_cast<unsigned long>(c.second)), d.timeAMPM,
          Value("0"), d.soundMode, d.soundName, d.volumeLevel, d.volumeMode, d.volumeCount, d.shakeCount,
          d.vibrationMode, d.ipodShuffle, d.snooze, d.secondsFromGMT);
  Log::line("CAlarmOnControl snooze " + uid + " at " + std::to_string(h) + ":" + std::to_string(minutes) +
            ":" + std::to_string(c.second));
  return created;
}

void CAlarmOnControl::alarmOff() {
  if (off_)
    return;
  off_ = true;
  Log::line("CAlarmOnControl alarmOff " + stringOrEmpty(currentAlarmData_->uid));
  RunLoop::main().cancelPreviousPerformRequests(token_.get());
  auto volume = CommonSoundPlayer::sharedCommonSoundPlayer();
  volume->setCustomVolume(0);

  // The fallback sound may play whatever the mode was.
  const std::string mode = soundMode();
  if (mode == "radioMode")
    RadioPlayer::sharedRadioPlayer()->stopRadioPlayStreamer();
  if (mode == "mp3Mode")
    AvMP3Player::defaultAvMP3Player()->stopAvMP3Player();
  AvSoundPlayer::sharedAvSoundPlayer()->stopAvPlayer();

  if (vibrationTimer_ && vibrationTimer_->isValid())
    vibrationTimer_->invalidate();
  vibrationTimer_.reset();
  if (silenceTimer_)
    silenceTimer_->invalidate();
  silenceTimer_.reset();

  // The speaker's volume first, while a ring routed to the speaker still sounds there; the
  // earphones' once the session is back on them.
  volumeRecoverSpeakerVolume();

  alarmOffRepeatCheck();
  BaseCommon::savedUserDefault_withValue("globelNowAlarmState", false);
  AlarmManager::checkAlarmState();
  if (Application::shared().applicationState() == ApplicationState::Active)
    AudioSessionControlTower::sharedAudioSessionControlTower()->baseAudioSession();
  if (DeviceObject::isHeadphoneOn())
    volumeRecoverEarphoneVolume();
  Application::shared().setApplicationIconBadgeNumber(0);
  alarmOffResetMainViewController();
  FlashLight::hideUseFlashLight();
}

void CAlarmOnControl::alarmOffRepeatCheck() {
  const AlarmData &d = *currentAlarmData_;
  if (readInteger(d.repeat) != 0)
    return;
  // Without a uid there is no row to touch (an empty uid would match every snooze).
  const std::string uid = stringOrEmpty(d.uid);
  if (uid.empty())
    return;
  if (currentAlarmMode_ == 1)
    DataManager::deleteSnoozeDatabase(uid);
  else
    DataManager::updateAlarmStateWithUID_withState(uid, false);
}

void CAlarmOnControl::alarmOffResetMainViewController() {
  auto app = LarkwaveAppDelegate::shared();
  auto main = app ? app->mainController() : nullptr;
  if (main)
    main->reloadViewWillAppearMethods();
}

void CAlarmOnControl::volumeRecoverSpeakerVolume() {
  CommonSoundPlayer::sharedCommonSoundPlayer()->changeToOriginalVolume("alarmDefaultVolume");
}

void CAlarmOnControl::volumeRecoverEarphoneVolume() {
  CommonSoundPlayer::sharedCommonSoundPlayer()->changeToOriginalVolume("alarmDefaultVolumeEar");
}
