/*
 * Holds a current page index within the page count, steps it by one when a touch ends inside the
 * bounds, and draws a centred dot for each page, the current one opaque.
 */
#include "Platform/ui/PageControl.h"

#include "Platform/ui/Renderer.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

void PageControl::initWithFrame(const Rect &frame) {
  Control::initWithFrame(frame);
  setBackgroundColor(Color::clear());
}

void PageControl::setNumberOfPages(long n) {
  pages_ = std::max(0L, n);
  // The upper bound stays 0 when there are no pages, since clamp needs low <= high. Going from 5
  // pages to 3 moves index 4 to 2.
  current_ = std::clamp(current_, 0L, std::max(0L, pages_ - 1));
  setHidesForSinglePage(hidesForSinglePage_);
}

void PageControl::setCurrentPage(long p) { current_ = std::clamp(p, 0L, std::max(0L, pages_ - 1)); }

void PageControl::setHidesForSinglePage(bool h) {
  hidesForSinglePage_ = h;
  if (h)
    setHidden(pages_ <= 1);
}

void PageControl::endTrackingWithTouch(const Touch &touch, const Event *) {
  Point p = touch.locationInView(this);
  if (!bounds().contains(p))
    return;
  long next = p.x < bounds().midX() ? current_ - 1 : current_ + 1;
  // At index 2 of 3, a tap on the right half gives 3: nothing moves and no event is sent.
  if (next < 0 || next >= pages_)
    return;
  current_ = next;
  sendActionsForControlEvents(ControlEventValueChanged);
}

void PageControl::drawRect(const Rect &) {
  cairo_t *cr = GraphicsContext::current();
  if (!cr || pages_ <= 0)
    return;
  Rect b = bounds();
  // Three dots span 32, so the first sits 16 left of the middle.
  double gap = 16, start = b.midX() - gap * double(pages_ - 1) / 2;
  for (long i = 0; i < pages_; ++i) {
    cairo_arc(cr, start + gap * double(i), b.midY(), 3.5, 0, 2 * M_PI);
    cairo_set_source_rgba(cr, 1, 1, 1, i == current_ ? 1 : 0.35);
    cairo_fill(cr);
  }
}

std::string PageControl::consoleText() const {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%ld/%ld", pages_ > 0 ? current_ + 1 : 0, pages_);
  return buf;
}
