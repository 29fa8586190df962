#include "Classes/alarm/AvMP3Player.h"

#include "Platform/device/Log.h"

Ref<AvMP3Player> AvMP3Player::defaultAvMP3Player() {
  static Ref<AvMP3Player> instance = make<AvMP3Player>();
  return instance;
}

void AvMP3Player::prepareToSetDataWithKey_isSuffleOn(const std::string &listName, bool) {
  Log::line("AvMP3Player: music-library songs are not built; " + listName + " plays nothing");
}

void AvMP3Player::stopAvMP3Player() {}
void AvMP3Player::pauseAvMP3Player() {}
void AvMP3Player::resumeAvMP3Player() {}
bool AvMP3Player::isPlaying() const { return false; }
