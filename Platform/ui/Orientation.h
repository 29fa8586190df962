// Interface orientations (numbered as the platform numbers them).
#pragma once

enum class InterfaceOrientation {
  Portrait = 1,
  PortraitUpsideDown = 2,
  LandscapeRight = 3,
  LandscapeLeft = 4,
};

inline bool isLandscape(InterfaceOrientation o) {
  return o == InterfaceOrientation::LandscapeLeft || o == InterfaceOrientation::LandscapeRight;
}
inline bool isPortrait(InterfaceOrientation o) { return !isLandscape(o); }
// The angle the interface's root view turns by on the screen (radians, clockwise).
inline double interfaceRotation(InterfaceOrientation o) {
  switch (o) {
  case InterfaceOrientation::PortraitUpsideDown:
    return 3.14159265358979323846;
  case InterfaceOrientation::LandscapeLeft:
    return -3.14159265358979323846 / 2;
  case InterfaceOrientation::LandscapeRight:
    return 3.14159265358979323846 / 2;
  case InterfaceOrientation::Portrait:
    break;
  }
  return 0;
}
