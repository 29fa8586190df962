// A horizontal slider: a thumb on a track between minimum and maximum.
#pragma once

#include "Platform/ui/Control.h"
#include "Platform/ui/Image.h"

#include <map>

class Slider : public Control {
public:
  void initWithFrame(const Rect &frame) override;

  double value() const { return value_; }
  // Clamped to minimum...maximum.
  void setValue(double v);
  void setMinimumValue(double v);
  void setMaximumValue(double v);

  void setThumbImage_forState(const Ref<Image> &image, unsigned state);
  Ref<Image> thumbImageForState(unsigned state) const;
  void setMinimumTrackImage_forState(const Ref<Image> &image, unsigned state);
  Ref<Image> minimumTrackImageForState(unsigned state) const;
  void setMaximumTrackImage_forState(const Ref<Image> &image, unsigned state);
  Ref<Image> maximumTrackImageForState(unsigned state) const;
  Ref<Image> currentThumbImage() const { return thumbImageForState(state()); }

  // Geometry in the slider's bounds.
  Rect trackRectForBounds(const Rect &bounds) const;
  Rect thumbRectForBounds_trackRect_value(const Rect &bounds, const Rect &track, double value) const;
  Size thumbSize() const;
  // The value under an x position of the bounds.
  double valueForX(double x) const;

  bool keepsDragsInScrollView_() const override { return true; }
  bool beginTrackingWithTouch(const Touch &touch, const Event *event) override;
  bool continueTrackingWithTouch(const Touch &touch, const Event *event) override;
  void endTrackingWithTouch(const Touch &touch, const Event *event) override;

  std::string consoleText() const override;
  std::string consoleImageName() const override;
  // Draws the two track parts and the thumb.
  bool drawsContent() const override { return true; }
  uint64_t drawnContentDigest() const override;
  void drawRect(const Rect &rect) override;

private:
  double value_ = 0, min_ = 0, max_ = 1;
  bool continuous_ = true;
  double grabOffset_ = 0;
  bool changedWhileTracking_ = false;
  std::map<unsigned, Ref<Image>> thumb_, minTrack_, maxTrack_;
  Ref<Image> minValueImage_, maxValueImage_;
};
