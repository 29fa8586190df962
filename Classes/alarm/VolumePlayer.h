// The system output volume, read and set through the system music player as the phone does, and
// that player's playback notices, switched on and off with the application's activity.
#pragma once

#include "Platform/base/Object.h"

#include <string>

// The system music player as far as the volume goes: its volume is the system output volume of
// the route the sound goes to.
class SystemMusicPlayer : public Object {
public:
  float volume() const;
  void setVolume(float volume);
  void beginGeneratingPlaybackNotifications() { generating_ = true; }
  void endGeneratingPlaybackNotifications() { generating_ = false; }
  bool isGeneratingPlaybackNotifications() const { return generating_; }

private:
  bool generating_ = false;
};

class VolumePlayer : public Object {
public:
  // The one instance, made once; making it takes the system music player.
  static Ref<VolumePlayer> defaultVolumePlayer();
  // The system music player (taken again when missing).
  Ref<SystemMusicPlayer> getVolumePlayer();
  void registVolumeNotification();
  void removeVolumeNotification();

private:
  Ref<SystemMusicPlayer> player_;
};
