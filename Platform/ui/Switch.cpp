/*
 * A two-state control of fixed size that draws itself with cairo. A touch lifted in or near the
 * bounds flips the state and sends the change event; setting the state in code sends none. Frames
 * keep their origin, but their size is replaced.
 */
#include "Platform/ui/Switch.h"

#include "Platform/ui/Font.h"
#include "Platform/ui/Renderer.h"

#include <cairo.h>

void Switch::initWithFrame(const Rect &frame) {
  Control::initWithFrame({frame.origin, {kWidth, kHeight}});
  setBackgroundColor(Color::clear());
}

void Switch::setFrame(const Rect &frame) { Control::setFrame({frame.origin, {kWidth, kHeight}}); }

void Switch::setOn_animated(bool on, bool) { on_ = on; }

void Switch::endTrackingWithTouch(const Touch &touch, const Event *) {
  if (!isEnabled())
    return;
  if (!bounds().insetBy(-kTouchSlop, -kTouchSlop).contains(touch.locationInView(this)))
    return;
  // Flipped before the event goes out, so its handlers read the new state.
  on_ = !on_;
  sendActionsForControlEvents(ControlEventValueChanged);
}

std::vector<std::string> Switch::consoleFlags() const {
  auto f = Control::consoleFlags();
  f.insert(f.begin(), on_ ? "on" : "off");
  return f;
}

void Switch::drawRect(const Rect &) {
  cairo_t *cr = GraphicsContext::current();
  if (!cr)
    return;
  Rect b = bounds();
  double r = b.height() / 2;
  cairo_new_path(cr);
  // Angles grow clockwise here, as y points down: the left half circle runs from bottom to top,
  // the right one back down, and cairo joins them with straight edges.
  cairo_arc(cr, b.x() + r, b.y() + r, r, M_PI / 2, 3 * M_PI / 2);
  cairo_arc(cr, b.maxX() - r, b.y() + r, r, -M_PI / 2, M_PI / 2);
  cairo_close_path(cr);
  Color c = on_ ? onTint_ : Color::white(0.93);
  cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a * (isEnabled() ? 1 : 0.5));
  cairo_fill_preserve(cr);
  cairo_set_source_rgba(cr, 0.6, 0.6, 0.6, 1);
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
  double kx = on_ ? b.maxX() - r : b.x() + r;
  cairo_arc(cr, kx, b.y() + r, r - 1, 0, 2 * M_PI);
  cairo_set_source_rgba(cr, 1, 1, 1, 1);
  cairo_fill_preserve(cr);
  cairo_set_source_rgba(cr, 0.55, 0.55, 0.55, 1);
  cairo_stroke(cr);
}
