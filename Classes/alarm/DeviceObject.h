// Which audio route is current.
#pragma once

#include <string>

class DeviceObject {
public:
  // The current route's name ("Speaker", "Headphone", "LineOut"...); the session is then made
  // active. Empty when the route cannot be read.
  static std::string getAudioSessionPropertyAudioRoute();
  // Whether headphones or a headset are plugged in (the route's name contains "Head").
  static bool isHeadphoneOn();
};
