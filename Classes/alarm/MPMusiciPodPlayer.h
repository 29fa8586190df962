// The music-library player of the sleep timer.
#pragma once

#include "Platform/base/Object.h"

#include <string>

class MPMusiciPodPlayer : public Object {
public:
  static Ref<MPMusiciPodPlayer> defaultMPMusiciPodPlayer();
  bool isPlayingiPodPlayer() const;

private:
  bool playing_ = false;
};
