/*
 * Asks the shared audio session for its route and recognises headphones by name.
 */
#include "Classes/alarm/DeviceObject.h"

#include "Platform/audio/AudioSession.h"

std::string DeviceObject::getAudioSessionPropertyAudioRoute() {
  AudioSession &session = AudioSession::shared();
  std::string route = session.currentRoute();
  session.setActive(true);
  return route;
}

// Asking this also activates the session, through the route getter.
bool DeviceObject::isHeadphoneOn() {
  std::string route = getAudioSessionPropertyAudioRoute();
  return !route.empty() && route.find("Head") != std::string::npos;
}
