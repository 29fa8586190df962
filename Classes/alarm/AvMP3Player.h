// The player of an alarm whose sound is a list of music-library songs.
#pragma once

#include "Platform/base/Object.h"

#include <string>

class AvMP3Player : public Object {
public:
  static Ref<AvMP3Player> defaultAvMP3Player();

  // Loads the list file of that name and starts its first song.
  void prepareToSetDataWithKey_isSuffleOn(const std::string &listName, bool shuffle);
  // Pauses the song; the list stays.
  void stopAvMP3Player();
  void pauseAvMP3Player();
  void resumeAvMP3Player();
  bool isPlaying() const;
  std::string currentTitle() const { return currentTitle_; }

private:
  std::string currentTitle_;
};
