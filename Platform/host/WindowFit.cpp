/*
 * Pure arithmetic on sizes and rectangles, with no state kept between calls. fitting() finds the
 * one scale that keeps a shape whole inside an area, and the first size, the screen's transform
 * and the quarter turn build on it.
 */
#include "Platform/host/WindowFit.h"

#include <algorithm>
#include <cmath>

namespace WindowFit {

Size fitting(Size content, Size area) {
  if (content.width <= 0 || content.height <= 0 || area.width <= 0 || area.height <= 0)
    return {0, 0};
  // The tighter side decides: 400x800 into 1000x600 takes min(2.5, 0.75) and gives 300x600.
  double s = std::min(area.width / content.width, area.height / content.height);
  return {content.width * s, content.height * s};
}

Size initialSize(Size screen, Size usable, double share) {
  Size fit = fitting(screen, {usable.width * share, usable.height * share});
  // At least 1 a side, even when fitting() returned 0x0 for an empty input.
  return {std::max(1.0, std::min(usable.width, std::floor(fit.width))),
          std::max(1.0, std::min(usable.height, std::floor(fit.height)))};
}

AffineTransform screenToWindow(Size screen, InterfaceOrientation o, Size window) {
  // The root view turns by its angle; the window turns it back.
  double angle = interfaceRotation(o);
  // Fitted by its shape after the turn: a sideways 400x800 screen counts as 800x400.
  Size upright = isLandscape(o) ? Size{screen.height, screen.width} : screen;
  Size shown = fitting(upright, window);
  double s = upright.width > 0 ? shown.width / upright.width : 1;
  // Centre of the screen to the origin, turned back, scaled, then to the window's centre.
  AffineTransform t = AffineTransform::makeTranslation(-screen.width / 2, -screen.height / 2);
  t = t.concat(AffineTransform::makeRotation(-angle));
  t = t.concat(AffineTransform::makeScale(s, s));
  t = t.concat(AffineTransform::makeTranslation(window.width / 2, window.height / 2));
  // Quarter turns land on whole numbers again.
  for (double *v : {&t.a, &t.b, &t.c, &t.d})
    if (std::fabs(*v) < 1e-12)
      *v = 0;
  return t;
}

Rect turned(Rect window, Rect area, Frame frame) {
  Size room{std::max(1.0, area.size.width - frame.left - frame.right),
            std::max(1.0, area.size.height - frame.top - frame.bottom)};
  Size size{window.size.height, window.size.width};
  // In a room of 600x500, a 400x800 window becomes 800x400, then 600x300.
  if (size.width > room.width || size.height > room.height) {
    Size fit = fitting(size, room);
    size = {std::max(1.0, std::floor(fit.width)), std::max(1.0, std::floor(fit.height))};
  }
  double left = area.origin.x + frame.left, top = area.origin.y + frame.top;
  // With no frame and an area 1000 wide from 0, a window 800 wide at x 500 moves to 200.
  double x = std::clamp(window.origin.x, left, std::max(left, left + room.width - size.width));
  double y = std::clamp(window.origin.y, top, std::max(top, top + room.height - size.height));
  return {{x, y}, size};
}

bool isWide(Size window) { return window.width > window.height; }

} // namespace WindowFit
