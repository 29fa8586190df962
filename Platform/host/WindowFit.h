// How the device's screen sits in the desktop window: the window's first size on a display,
// and the transform from the screen's points to the window's pixels (the picture kept whole and
// upright, centred, the rest filled). Touches come back through its inverse.
#pragma once

#include "Platform/ui/Geometry.h"
#include "Platform/ui/Orientation.h"

namespace WindowFit {

// The largest size of content's shape that fits in area (content scaled up or down).
Size fitting(Size content, Size area);

// The window's first size: the screen at the largest size within `share` of the display's
// usable area, in whole pixels and never larger than that area.
Size initialSize(Size screen, Size usable, double share);

// Points of the screen to window pixels for a window of `window` pixels, with the interface in
// orientation o: a sideways interface is drawn turned back, so that it stands upright in the
// window.
AffineTransform screenToWindow(Size screen, InterfaceOrientation o, Size window);

// The frame a window manager draws around a window: title bar and borders, in pixels.
struct Frame {
  double left = 0, top = 0, right = 0, bottom = 0;
};

// The window (its own area, without the frame, in the display's coordinates) turned a quarter:
// width and height swapped, scaled down with its shape kept when it would not fit in the work
// area with its frame, and moved in as far as needed to have the whole frame within the area.
Rect turned(Rect window, Rect area, Frame frame);

// The window's shape as a device orientation: wider than tall is the device held sideways.
bool isWide(Size window);

} // namespace WindowFit
