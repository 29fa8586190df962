// The system output volume, from 0 to 1, as the output keeps it (AudioOutput). On the desktop's
// sound server it is the volume of the sink the program plays to (SoundServer): the server
// applies it, and changes made on the desktop are heard as the volume buttons' are. Without a
// server it is the program's own, one value per route (the speaker, the headphones or headset,
// the line out), and the output scales everything it plays by the volume of the route the sound
// goes to (linear: 0.5 is about -6 dB).
//
// The program sets it through the music player's volume; the volume buttons set it from the
// device side. Either way a change is heard by the audio session's hardware-volume listeners.
#pragma once

#include "Platform/audio/AudioSession.h"

class SystemVolume {
public:
  // The volume of the current route.
  static float volume();
  // Set by the program (the music player's volume). Clamped to 0...1.
  static void setVolume(float volume);
  // The hardware volume buttons set it (the console's `device volume V`).
  static void setVolumeFromButtons(float volume);
  static float volumeForPort(AudioPort port);

  // The factor the output applies now (any thread).
  static float outputGain();
  // An alert that must be heard (an alarm) begins or ends: on the sound server the sink is kept
  // unmuted while it lasts, and each sink it changed gets its own volume and mute back after
  // (SoundServer). The program's own volume has no mute. The end puts back `volume`, the volume
  // saved before the alert: true when the sound server did; false when the caller sets it.
  static void beginAlert();
  static bool endAlert(float volume);
  // The alert's volume is the user's from now on (a ramp that ended without hold): on the sound
  // server a lower volume or a mute the user sets on its sink then stands.
  static void releaseAlertVolume();
  // Between an alert's begin and its end (any thread): what the volume is now is the alert's.
  static bool isAlerting();
  // While on (a fade), a sound server that comes back gets the program's last volume.
  static void carryVolume(bool on);
  // Every route back to `volume` (tests), without notices.
  static void reset(float volume = 1.0f);
};
