/*
 * Paints a flat bar in two fills: a light grey track over the whole bounds, then on top a darker
 * part as wide as the bounds times the progress.
 */
#include "Platform/ui/ProgressView.h"

#include "Platform/ui/Renderer.h"

#include <cairo.h>

#include <algorithm>
#include <cstdio>

void ProgressView::initWithFrame(const Rect &frame) {
  View::initWithFrame(frame);
  setBackgroundColor(Color::clear());
}

// Limiting here keeps the filled part within the track: 1.5 is kept as 1.
void ProgressView::setProgress(double p) { progress_ = std::clamp(p, 0.0, 1.0); }

void ProgressView::drawRect(const Rect &) {
  cairo_t *cr = GraphicsContext::current();
  if (!cr)
    return;
  Rect b = bounds();
  cairo_rectangle(cr, b.x(), b.y(), b.width(), b.height());
  cairo_set_source_rgba(cr, 0.8, 0.8, 0.8, 1);
  cairo_fill(cr);
  cairo_rectangle(cr, b.x(), b.y(), b.width() * progress_, b.height());
  if (style_ == Style::Bar)
    cairo_set_source_rgba(cr, 0.3, 0.3, 0.3, 1);
  else
    cairo_set_source_rgba(cr, 0.2, 0.45, 0.9, 1);
  cairo_fill(cr);
}

// Rounded to a whole percent: 0.256 gives "26%".
std::string ProgressView::consoleText() const {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.0f%%", progress_ * 100);
  return buf;
}
