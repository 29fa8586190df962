#include "Classes/alarm/SoundPlayerManager.h"

#include "Classes/alarm/AvMP3Player.h"
#include "Classes/alarm/AvSoundPlayer.h"
#include "Classes/alarm/EffectSoundPlayer.h"
#include "Classes/alarm/MPMusiciPodPlayer.h"
#include "Classes/radio/RadioPlayer.h"
#include "Platform/base/PropertyList.h"
#include "Platform/base/Sandbox.h"
#include "Platform/media/MusicPlayerController.h"

void SoundPlayerManager::pauseSystemMusicPlayer() {
  auto music = MusicPlayerController::iPodMusicPlayer();
  if (music->playbackState() != MusicPlaybackState::Playing)
    return;
  if (MPMusiciPodPlayer::defaultMPMusiciPodPlayer()->isRegisteredForMediaPlayerNotifications())
    return; // the sleep timer's list
  music->pause();
}

void SoundPlayerManager::stopOtherSoundPlayer() {
  pauseSystemMusicPlayer();
  // Every player that plays is stopped, not only the first one found: two may play at once
  // (a built-in sound started while the radio still played), and the new sound must be alone.
  auto sound = AvSoundPlayer::sharedAvSoundPlayer();
  if (sound->checkAvPlayingState() || sound->isOpeningSound())
    sound->stopAvPlayer();
  auto songs = AvMP3Player::defaultAvMP3Player();
  if (songs->isPlaying())
    songs->stopAvMP3Player();
  // A station still connecting or waiting to reconnect would sound over the new sound later.
  auto radio = RadioPlayer::sharedRadioPlayer();
  if (radio->checkRadioPlayingState() || radio->isRadioConnecting())
    radio->stopRadioPlayStreamer();
  auto timerMusic = MPMusiciPodPlayer::defaultMPMusiciPodPlayer();
  if (timerMusic->isPlayingiPodPlayer())
    timerMusic->stopTimerMP3Player();
}

bool SoundPlayerManager::checkOtherSoundPlayer() {
  if (AvSoundPlayer::sharedAvSoundPlayer()->checkAvPlayingState())
    return true;
  if (AvMP3Player::defaultAvMP3Player()->isPlaying())
    return true;
  if (RadioPlayer::sharedRadioPlayer()->checkRadioPlayingState()) {
    EffectSoundPlayer::sharedEffectSoundPlayer()->stopEffectPlayer();
    return true;
  }
  return MPMusiciPodPlayer::defaultMPMusiciPodPlayer()->isPlayingiPodPlayer();
}

void SoundPlayerManager::doTimerButtonManager() {
  auto radio = RadioPlayer::sharedRadioPlayer();
  if (radio->checkRadioPlayingState())
    radio->stopRadioPlayStreamer();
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
