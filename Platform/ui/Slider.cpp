/*
 * Maps a value to a thumb position and a touch back to a value, both over the track's width less
 * the thumb's, so the thumb stays within the track. Tracking begins by storing where the thumb was
 * grabbed, and later moves subtract that offset. Setting a value in code clamps it silently; only
 * the tracking methods send ControlEventValueChanged. Track, thumb and digest all take their
 * pictures from the control's current state.
 */
#include "Platform/ui/Slider.h"
#include "Platform/base/Hash.h"

#include "Platform/ui/Renderer.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

void Slider::initWithFrame(const Rect &frame) {
  Rect f = frame;
  // Raises a low frame to the default thumb's height, but leaves one without width as it is.
  if (f.size.height < 23 && f.size.width > 0)
    f.size.height = 23;
  Control::initWithFrame(f);
  setBackgroundColor(Color::clear());
}

// The upper bound is never below the lower one, as std::clamp requires.
void Slider::setValue(double v) { value_ = std::clamp(v, min_, std::max(min_, max_)); }

// A minimum above the maximum pulls the maximum up with it, then the value is clamped again: with
// range 0 to 1 and value 0.5, a minimum of 2 makes all three 2.
void Slider::setMinimumValue(double v) {
  min_ = v;
  if (max_ < min_)
    max_ = min_;
  setValue(value_);
}

void Slider::setMaximumValue(double v) {
  max_ = v;
  if (min_ > max_)
    min_ = max_;
  setValue(value_);
}

void Slider::setThumbImage_forState(const Ref<Image> &image, unsigned state) { thumb_[state] = image; }
Ref<Image> Slider::thumbImageForState(unsigned state) const { return valueForState(thumb_, state); }
void Slider::setMinimumTrackImage_forState(const Ref<Image> &image, unsigned state) {
  minTrack_[state] = image;
}
Ref<Image> Slider::minimumTrackImageForState(unsigned state) const { return valueForState(minTrack_, state); }
void Slider::setMaximumTrackImage_forState(const Ref<Image> &image, unsigned state) {
  maxTrack_[state] = image;
}
Ref<Image> Slider::maximumTrackImageForState(unsigned state) const { return valueForState(maxTrack_, state); }

// Without a thumb picture nothing is drawn for the thumb, but this size still serves the geometry
// and touches.
Size Slider::thumbSize() const {
  if (auto t = currentThumbImage())
    return t->size();
  return {23, 23};
}

Rect Slider::trackRectForBounds(const Rect &b) const {
  double left = minValueImage_ ? minValueImage_->size().width + 4 : 0;
  double right = maxValueImage_ ? maxValueImage_->size().width + 4 : 0;
  // The minimum track's picture sets the height of both parts. Without one, a slider 23 high has
  // its track at floor((23 - 9) / 2) = 7.
  double h = 9;
  if (auto t = minimumTrackImageForState(state()))
    h = t->size().height;
  return rectMake(b.x() + left, b.y() + std::floor((b.height() - h) / 2), b.width() - left - right, h);
}

Rect Slider::thumbRectForBounds_trackRect_value(const Rect &b, const Rect &track, double value) const {
  Size ts = thumbSize();
  double span = max_ - min_;
  // An empty range puts the thumb at the left end instead of dividing by zero. On a track 200 wide
  // from 0, a thumb 23 wide at half the range starts at 0.5 * 177 = 88.5, so its middle is at 100.
  double t = span > 0 ? (value - min_) / span : 0;
  double x = track.x() + t * (track.width() - ts.width);
  return rectMake(x, b.y() + std::floor((b.height() - ts.height) / 2), ts.width, ts.height);
}

// The inverse of the thumb's placing: x is taken as the thumb's middle, so 100 on that track gives
// (100 - 11.5) / 177 = 0.5. Positions beyond either end give the end's value.
double Slider::valueForX(double x) const {
  Rect track = trackRectForBounds(bounds());
  double usable = track.width() - thumbSize().width;
  // A thumb as wide as the track has no room to move.
  if (usable <= 0)
    return min_;
  double t = std::clamp((x - track.x() - thumbSize().width / 2) / usable, 0.0, 1.0);
  return min_ + t * (max_ - min_);
}

bool Slider::beginTrackingWithTouch(const Touch &touch, const Event *) {
  Point p = touch.locationInView(this);
  Rect thumb = thumbRectForBounds_trackRect_value(bounds(), trackRectForBounds(bounds()), value_);
  // A touch on the thumb drags it from where it was grabbed; elsewhere the thumb jumps there.
  grabOffset_ = thumb.insetBy(-10, -10).contains(p) ? p.x - thumb.midX() : 0;
  changedWhileTracking_ = false;
  // A thumb centred on 100 and grabbed at 105 stores an offset of 5, so the value is read at 100
  // and the thumb does not jump to the finger.
  double v = valueForX(p.x - grabOffset_);
  if (v != value_) {
    setValue(v);
    changedWhileTracking_ = true;
    if (continuous_)
      sendActionsForControlEvents(ControlEventValueChanged);
  }
  return true;
}

bool Slider::continueTrackingWithTouch(const Touch &touch, const Event *) {
  double v = valueForX(touch.locationInView(this).x - grabOffset_);
  if (v != value_) {
    setValue(v);
    changedWhileTracking_ = true;
    if (continuous_)
      sendActionsForControlEvents(ControlEventValueChanged);
  }
  return true;
}

void Slider::endTrackingWithTouch(const Touch &touch, const Event *event) {
  // The lifting position counts as a last move. A slider that is not continuous then sends its
  // single event, if the value changed at any time during the touch.
  continueTrackingWithTouch(touch, event);
  if (!continuous_ && changedWhileTracking_)
    sendActionsForControlEvents(ControlEventValueChanged);
}

std::string Slider::consoleText() const {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%g", value_);
  return buf;
}

std::string Slider::consoleImageName() const {
  auto t = currentThumbImage();
  return t ? t->name() : "";
}

namespace {
void drawImageInRect(cairo_t *cr, const Ref<Image> &image, const Rect &r) {
  if (!image || !image->surface() || r.width() <= 0 || r.height() <= 0)
    return;
  Size s = image->size();
  if (s.width <= 0 || s.height <= 0)
    return;
  cairo_save(cr);
  cairo_rectangle(cr, r.x(), r.y(), r.width(), r.height());
  cairo_clip(cr);
  cairo_translate(cr, r.x(), r.y());
  cairo_scale(cr, r.width() / s.width, r.height() / s.height);
  double scale = image->scale() > 0 ? image->scale() : 1;
  // The first scale fits the picture's size in points to the rectangle; this one turns surface
  // pixels into points. At scale 2, 20 pixels are 10 points.
  cairo_scale(cr, 1 / scale, 1 / scale);
  cairo_set_source_surface(cr, image->surface(), 0, 0);
  cairo_paint(cr);
  cairo_restore(cr);
}
} // namespace

uint64_t Slider::drawnContentDigest() const {
  // The value, and the pictures of the state it is drawn in.
  Fnv1a fnv;
  auto mix = [&fnv](uint64_t v) { fnv.bytes(&v, sizeof v); };
  double at = value_, lo = min_, hi = max_;
  for (double v : {at, lo, hi}) {
    // The exact bits are mixed in, so even the smallest change of value alters what is hashed.
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    mix(bits);
  }
  unsigned s = state();
  // Pictures count by address: another Image object changes the hashed data, but new pixels inside
  // the same object do not.
  for (const Ref<Image> &img :
       {minimumTrackImageForState(s), maximumTrackImageForState(s), currentThumbImage()})
    mix(uint64_t(reinterpret_cast<uintptr_t>(img.get())));
  // Zero is replaced, so the digest is never 0.
  return fnv.value ? fnv.value : 1;
}

void Slider::drawRect(const Rect &) {
  cairo_t *cr = GraphicsContext::current();
  if (!cr)
    return;
  Rect b = bounds();
  Rect track = trackRectForBounds(b);
  Rect thumb = thumbRectForBounds_trackRect_value(b, track, value_);
  // The two track parts meet under the thumb's middle, and the thumb is drawn last to cover the
  // joint.
  double split = thumb.midX();
  drawImageInRect(cr, minimumTrackImageForState(state()),
                  rectMake(track.x(), track.y(), split - track.x(), track.height()));
  drawImageInRect(cr, maximumTrackImageForState(state()),
                  rectMake(split, track.y(), track.x() + track.width() - split, track.height()));
  drawImageInRect(cr, currentThumbImage(), thumb);
}
