// The one playback controller of the radio.
#pragma once

#include "Platform/base/Object.h"

#include <string>

class RadioPlayer : public Object {
public:
  static Ref<RadioPlayer> sharedRadioPlayer();
  bool isRadioPlaying() const;

private:
  bool playing_ = false;
};
