// The music-library player of the sleep timer.
#pragma once

#include "Platform/base/Object.h"

#include <string>

class MPMusiciPodPlayer : public Object {
public:
  static Ref<MPMusiciPodPlayer> defaultMPMusiciPodPlayer();
  bool isPlayingiPodPlayer() const;
  // Stops the system music player of the sleep timer.
  void stopTimerMP3Player();

private:
  bool playing_ = false;
};
