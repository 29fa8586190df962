#include "Classes/alarm/SoundPlayerManager.h"

#include "Classes/alarm/AlarmManager.h"
#include "Classes/alarm/AudioSessionControlTower.h"
#include "Classes/alarm/AvSoundPlayer.h"
#include "Classes/alarm/CommonSoundPlayer.h"
#include "Classes/alarm/DeviceObject.h"
#include "Classes/alarm/EffectSoundPlayer.h"
#include "Classes/alarm/MPMusiciPodPlayer.h"
#include "Classes/alarm/RemoteControlTower.h"
#include "Classes/alarm/TimerManager.h"
#include "Classes/alarm/VolumePlayer.h"
#include "Classes/core/BaseCommon.h"
#include "Classes/mainscreen/MainViewController.h"
#include "Classes/radio/RadioPlayer.h"
#include "Platform/base/PropertyList.h"
#include "Platform/base/Sandbox.h"
#include "Platform/base/Settings.h"
#if __has_include("Classes/alarm/AvMP3Player.h")
#include "Classes/alarm/AvMP3Player.h"
#define LW_HAS_AVMP3PLAYER 1
#endif

// The players of the other parts are reached through the operations their classes offer; an
// operation a class does not offer (yet) reads as "not playing" and does nothing, so the
// coordination stays right as those classes grow.
namespace {

bool radioPlaying() {
  return [](auto &r) -> bool {
    if constexpr (requires { r.checkRadioPlayingState(); })
      return r.checkRadioPlayingState();
    else if constexpr (requires { r.isRadioPlaying(); })
      return r.isRadioPlaying();
    else
      return false;
  }(*RadioPlayer::sharedRadioPlayer());
}

void stopRadio() {
  [](auto &r) {
    if constexpr (requires { r.stopRadioPlayStreamer(); })
      r.stopRadioPlayStreamer();
  }(*RadioPlayer::sharedRadioPlayer());
}

bool radioInterrupted() {
  return [](auto &r) -> bool {
    if constexpr (requires { r.isPlayInterruptionOn(); })
      return r.isPlayInterruptionOn();
    else
      return false;
  }(*RadioPlayer::sharedRadioPlayer());
}

void setRadioInterrupted(bool on) {
  [on](auto &r) {
    if constexpr (requires { r.setIsPlayInterruptionOn(on); })
      r.setIsPlayInterruptionOn(on);
  }(*RadioPlayer::sharedRadioPlayer());
}

std::string radioURL() {
  return [](auto &r) -> std::string {
    if constexpr (requires { std::string(r.strRadioURL()); })
      return std::string(r.strRadioURL());
    else
      return "";
  }(*RadioPlayer::sharedRadioPlayer());
}

void playRadioMMS(const std::string &url) {
  [&url](auto &r) {
    if constexpr (requires { r.doMMSPlayStreamer(url); })
      r.doMMSPlayStreamer(url);
  }(*RadioPlayer::sharedRadioPlayer());
}

void playRadioStream(const std::string &url) {
  [&url](auto &r) {
    if constexpr (requires { r.playStreamer(url); })
      r.playStreamer(url);
  }(*RadioPlayer::sharedRadioPlayer());
}

#ifdef LW_HAS_AVMP3PLAYER
template <class P = AvMP3Player> Ref<P> mp3Player() {
  if constexpr (requires { P::defaultAvMP3Player(); })
    return P::defaultAvMP3Player();
  else if constexpr (requires { P::sharedAvMP3Player(); })
    return P::sharedAvMP3Player();
  else
    return nullptr;
}
bool mp3AlarmPlaying() {
  auto p = mp3Player();
  return p && [](auto &m) -> bool {
    if constexpr (requires { m.isPlaying(); })
      return m.isPlaying();
    else
      return false;
  }(*p);
}
void stopMp3Alarm() {
  if (auto p = mp3Player())
    [](auto &m) {
      if constexpr (requires { m.stopAvMP3Player(); })
        m.stopAvMP3Player();
    }(*p);
}
void pauseMp3Alarm() {
  if (auto p = mp3Player())
    [](auto &m) {
      if constexpr (requires { m.player()->pause(); }) {
        if (auto pl = m.player())
          pl->pause();
      }
    }(*p);
}
void resumeMp3Alarm() {
  if (auto p = mp3Player())
    [](auto &m) {
      if constexpr (requires { m.player()->play(); }) {
        if (auto pl = m.player())
          pl->play();
      }
    }(*p);
}
#else
bool mp3AlarmPlaying() { return false; }
void stopMp3Alarm() {}
void pauseMp3Alarm() {}
void resumeMp3Alarm() {}
#endif

bool timerRunning() {
  return [](auto &t) -> bool {
    if constexpr (requires { t.isTimerManagerState(); })
      return t.isTimerManagerState();
    else
      return false;
  }(*TimerManager::sharedTimerManager());
}

void stopTimer() {
  [](auto &t) {
    if constexpr (requires { t.stopTimerManager(); })
      t.stopTimerManager();
  }(*TimerManager::sharedTimerManager());
}

bool timerMusicPlaying() {
  return [](auto &p) -> bool {
    if constexpr (requires { p.isPlayingiPodPlayer(); })
      return p.isPlayingiPodPlayer();
    else
      return false;
  }(*MPMusiciPodPlayer::defaultMPMusiciPodPlayer());
}

void stopTimerMusic() {
  [](auto &p) {
    if constexpr (requires { p.stopTimerMP3Player(); })
      p.stopTimerMP3Player();
  }(*MPMusiciPodPlayer::defaultMPMusiciPodPlayer());
}

bool alarmRinging() {
  return [](auto &a) -> bool {
    if constexpr (requires { a.isAlarmOnState(); })
      return a.isAlarmOnState();
    else
      return BaseCommon::loadedUserDefault("globelNowAlarmState").boolValue();
  }(*AlarmManager::sharedAlarmManager());
}

std::string alarmSoundType() {
  return [](auto &a) -> std::string {
    if constexpr (requires { std::string(a.alarmCurrentSoundType()); })
      return std::string(a.alarmCurrentSoundType());
    else
      return "";
  }(*AlarmManager::sharedAlarmManager());
}

void ringFallback() {
  [](auto &a) {
    if constexpr (requires { a.doBasicAlarmOnWhenError(); })
      a.doBasicAlarmOnWhenError();
    else
      AvSoundPlayer::sharedAvSoundPlayer()->basicModeWithFileName_folder("A_08", "data/alarmbasic");
  }(*AlarmManager::sharedAlarmManager());
}

void startAlarmWatcher() {
  [](auto &a) {
    if constexpr (requires { a.startAlarmManager(); })
      a.startAlarmManager();
  }(*AlarmManager::sharedAlarmManager());
}

template <class T = RemoteControlTower> bool remoteControlTempStopped() {
  if constexpr (requires { T::isTempStopRemoteControl(); })
    return T::isTempStopRemoteControl();
  else if constexpr (requires { T::tempStop_(); })
    return T::tempStop_();
  else
    return Settings::standard().get("tempStopRemoteControl").boolValue();
}

template <class T = RemoteControlTower> void showNowPlayingInfo(const Value &info) {
  if constexpr (requires { T::doShowNowPlayingInfoWithDictionary(info); })
    T::doShowNowPlayingInfoWithDictionary(info);
}

bool callIncoming() {
  auto main = BaseCommon::searchMainViewController();
  return main && [](auto &m) -> bool {
    if constexpr (requires { m.isCallIncoming(); })
      return m.isCallIncoming();
    else
      return false;
  }(*main);
}

void bind(SoundPeers &p) {
  // The platform has no music application of its own: nothing plays there.
  p.systemMusicPlaying = [] { return false; };
  p.pauseSystemMusic = [] {};
  p.mp3AlarmPlaying = mp3AlarmPlaying;
  p.stopMp3Alarm = stopMp3Alarm;
  p.pauseMp3Alarm = pauseMp3Alarm;
  p.resumeMp3Alarm = resumeMp3Alarm;
  p.radioPlaying = radioPlaying;
  p.stopRadio = stopRadio;
  p.radioInterrupted = radioInterrupted;
  p.setRadioInterrupted = setRadioInterrupted;
  p.radioURL = radioURL;
  p.playRadioMMS = playRadioMMS;
  p.playRadioStream = playRadioStream;
  p.timerRunning = timerRunning;
  p.stopTimer = stopTimer;
  p.timerMusicPlaying = timerMusicPlaying;
  p.stopTimerMusic = stopTimerMusic;
  p.alarmRinging = alarmRinging;
  p.alarmSoundType = alarmSoundType;
  p.ringFallback = ringFallback;
  p.startAlarmWatcher = startAlarmWatcher;
  p.remoteControlTempStopped = [] { return remoteControlTempStopped(); };
  p.callIncoming = callIncoming;
  p.showNowPlayingInfo = [](const Value &info) { showNowPlayingInfo(info); };
}

} // namespace

SoundPeers &SoundPeers::shared() {
  static SoundPeers *peers = [] {
    auto *p = new SoundPeers();
    bind(*p);
    return p;
  }();
  return *peers;
}

void SoundPeers::reset() { bind(shared()); }

// ---- SoundPlayerManager ----

void SoundPlayerManager::stopOtherSoundPlayer() {
  SoundPeers &p = SoundPeers::shared();
  if (p.systemMusicPlaying())
    p.pauseSystemMusic();
  // Every player that plays is stopped, not only the first one found: two may play at once
  // (a built-in sound started while the radio still played), and the new sound must be alone.
  auto sound = AvSoundPlayer::sharedAvSoundPlayer();
  if (sound->checkAvPlayingState())
    sound->stopAvPlayer();
  if (p.mp3AlarmPlaying())
    p.stopMp3Alarm();
  if (p.radioPlaying())
    p.stopRadio();
  if (p.timerMusicPlaying())
    p.stopTimerMusic();
}

bool SoundPlayerManager::checkOtherSoundPlayer() {
  SoundPeers &p = SoundPeers::shared();
  if (AvSoundPlayer::sharedAvSoundPlayer()->checkAvPlayingState())
    return true;
  if (p.mp3AlarmPlaying())
    return true;
  if (p.radioPlaying()) {
    EffectSoundPlayer::sharedEffectSoundPlayer()->stopEffectPlayer();
    return true;
  }
  return p.timerMusicPlaying();
}

void SoundPlayerManager::doTimerButtonManager() {
  SoundPeers &p = SoundPeers::shared();
  if (p.radioPlaying())
    p.stopRadio();
}

namespace {
Value recordList() {
  auto list = readPropertyListFile(Sandbox::cachesDirectory() + "/recordList/recordListData");
  if (!list || !list->isArray())
    return Value();
  return *list;
}
} // namespace

std::string SoundPlayerManager::getRecordSoundPlayFileName(const std::string &soundKey) {
  Value list = recordList();
  for (const Value &entry : list.arrayRef()) {
    if (!entry.has(soundKey))
      continue;
    Value item = entry.get(soundKey);
    return item.count() ? item.at(item.count() - 1).stringValue() : std::string();
  }
  return "";
}

std::string SoundPlayerManager::getRecordSoundTitleWithKey(const std::string &fileName) {
  Value list = recordList();
  for (const Value &entry : list.arrayRef()) {
    for (const auto &[key, item] : entry.dictRef()) {
      if (item.count() && item.at(item.count() - 1).stringValue() == fileName)
        return item.at(0).stringValue();
    }
  }
  return "";
}

std::string SoundPlayerManager::recordFilePath(const std::string &fileName) {
  // A recording is a plain file name inside the folder; anything that would reach elsewhere
  // ("../x", "a/b") is refused.
  if (fileName.empty() || fileName == "." || fileName == ".." || fileName.find('/') != std::string::npos ||
      fileName.find('\0') != std::string::npos)
    return "";
  return Sandbox::cachesDirectory() + "/recordList/" + fileName;
}

void SoundPlayerManager::installRingHooks() {
  auto &h = AlarmManager::ringHooks;
  h.isHeadphoneOn = [] { return DeviceObject::isHeadphoneOn(); };
  h.getSystemVolume = [] { return VolumePlayer::defaultVolumePlayer()->getVolumePlayer()->volume(); };
  h.setCustomVolume = [](float v) { CommonSoundPlayer::sharedCommonSoundPlayer()->setCustomVolume(v); };
  h.activeSpeakerAudioSession = [] {
    AudioSessionControlTower::sharedAudioSessionControlTower()->activeSpeakerAudioSession();
  };
  h.stopOtherSoundPlayer = [] { stopOtherSoundPlayer(); };
  h.playBasicSound = [](const std::string &file, const std::string &folder) {
    AvSoundPlayer::sharedAvSoundPlayer()->basicModeWithFileName_folder(file, folder);
  };
}
