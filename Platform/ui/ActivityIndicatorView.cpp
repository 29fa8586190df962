/*
 * Draws a ring of twelve spokes whose brightness pattern turns with the clock. Starting and
 * stopping merely flip a flag and the hidden state; drawRect derives the current step from the
 * time, so no frame counter is kept.
 */
#include "Platform/ui/ActivityIndicatorView.h"

#include "Platform/base/RunLoop.h"
#include "Platform/ui/Renderer.h"

#include <cairo.h>

#include <cmath>

void ActivityIndicatorView::initWithFrame(const Rect &frame) {
  View::initWithFrame(frame);
  setUserInteractionEnabled(false);
  setBackgroundColor(Color::clear());
  // A new indicator stays hidden until startAnimating, because it begins stopped.
  setHidden(hidesWhenStopped_);
}

void ActivityIndicatorView::initWithActivityIndicatorStyle(ActivityIndicatorViewStyle style) {
  double side = style == ActivityIndicatorViewStyle::WhiteLarge ? 37 : 20;
  initWithFrame(rectMake(0, 0, side, side));
  // Comes after initWithFrame and also replaces the colour to match the style.
  setActivityIndicatorViewStyle(style);
}

void ActivityIndicatorView::setActivityIndicatorViewStyle(ActivityIndicatorViewStyle s) {
  style_ = s;
  color_ = s == ActivityIndicatorViewStyle::Gray ? Color::gray() : Color::whiteColor();
}

void ActivityIndicatorView::startAnimating() {
  animating_ = true;
  setHidden(false);
}

void ActivityIndicatorView::stopAnimating() {
  animating_ = false;
  if (hidesWhenStopped_)
    setHidden(true);
}

void ActivityIndicatorView::drawRect(const Rect &) {
  cairo_t *cr = GraphicsContext::current();
  if (!cr)
    return;
  Rect b = bounds();
  // The smaller side sets the radius, so the ring stays round in an oblong frame.
  double cx = b.midX(), cy = b.midY(), r = std::min(b.width(), b.height()) / 2;
  // Twelve spokes; the bright one steps round twelve times a second.
  int step = animating_ ? int(std::fmod(Clock::now() * 12, 12)) : 0;
  cairo_save(cr);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_width(cr, std::max(1.5, r * 0.18));
  for (int i = 0; i < 12; ++i) {
    double a = i * M_PI / 6;
    // Counts how far spoke i lies past the bright one, wrapping at twelve. The bright spoke gets
    // full alpha, the next 0.9375, and the one just before it 0.3125.
    double fade = double((i - step + 12) % 12) / 12.0;
    cairo_set_source_rgba(cr, color_.r, color_.g, color_.b, color_.a * (0.25 + 0.75 * (1 - fade)));
    cairo_move_to(cr, cx + std::cos(a) * r * 0.45, cy + std::sin(a) * r * 0.45);
    cairo_line_to(cr, cx + std::cos(a) * r * 0.9, cy + std::sin(a) * r * 0.9);
    cairo_stroke(cr);
  }
  cairo_restore(cr);
}

std::vector<std::string> ActivityIndicatorView::consoleFlags() const {
  if (animating_)
    return {"animating"};
  return {};
}
