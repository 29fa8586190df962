// The audio session policy: the base session that all playback uses (media playback, no route
// override, mixing with other programs' sound unless remote-control mode is on), the switch to
// the speaker while an alarm rings with headphones plugged in (unless the user rings through the
// earphones), the wake-up of a dock on its line out, and the session's listeners for
// interruptions, route changes and the hardware volume. Main thread only.
#pragma once

#include "Platform/base/Object.h"
#include "Platform/base/Value.h"

#include <string>

class AudioSessionControlTower : public Object {
public:
  static Ref<AudioSessionControlTower> sharedAudioSessionControlTower();

  void baseAudioSession();
  // The speaker while an alarm rings: for built-in sounds and recordings, the radio and
  // music-library songs. Each acts only with headphones plugged in and earphone mode off.
  void activeSpeakerAudioSession();
  void radioActiveSpeakerAudioSession();
  void iPodActiveSpeakerAudioSession();
  // The base session without mixing.
  void tempBaseAudioSession();

  // A dock on the line out: the application takes the sound and the remote-control events for
  // a moment so that the dock wakes.
  void wakeUpDockWhenNewRouteIsLineOutState();
  void unRegistLineOutState();
  // With the line out current: a wake-up now, ended 2 s later.
  static void wakeUpDockWhenCurrentRouteIsLineOutState();

  // The listeners (called by the audio session on the main run loop).
  void interruptionListener(int state);
  void routeChangeListener(const Value &routeChange);
  void volumeListener(float volume);

private:
  void setUpSession(bool mixWithOthers);
};
