// A dimming overlay: covers a view with translucent black and shows a dark rounded box in its
// middle. One overlay is on show at a time; the class keeps it.
#pragma once

#include "Platform/ui/View.h"

class LayerView : public View {
public:
  // The overlay on show, or null.
  static Ref<LayerView> currentLayerView();
  // Sent to a new overlay: replaces the one on show, covers the view and holds a box of the
  // given size. Returns the overlay.
  Ref<LayerView> newLayerViewWithView_withWidth_withHeight(const Ref<View> &view, double width,
                                                           double height);
  // Takes the overlay on show off the screen (nothing when none is on show).
  static void removeView();
  static void removeViewAnimated(bool animated);

  void setupBackground();
  // Fades in over 0.5 s.
  void animateShow();
  // Fades out over 0.5 s, then removes the overlay.
  void animateRemove();
  void removeAnimationDidStop_finished_context(bool finished);
  // The superview's bounds (zero without one).
  Rect enclosingFrame() const;
  void layoutSubviews() override;

  Ref<View> originalView() const { return originalView_; }
  // The box, made on first use.
  Ref<View> borderView();
  double viewWidth() const { return viewWidth_; }
  double viewHeight() const { return viewHeight_; }

private:
  Ref<View> originalView_;
  Ref<View> borderView_;
  double viewWidth_ = 0, viewHeight_ = 0;
};

// The box of the overlay and of the toast: black at alpha 0.7 with rounded corners, keeping its
// place in the middle when its superview resizes.
Ref<View> makeDimmedBoxView();
