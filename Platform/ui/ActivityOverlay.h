// The activity overlay: a dimmed box with a spinner and a label laid over a view while work
// runs. At most one per view.
#pragma once

#include "Platform/ui/View.h"

#include <string>

class Label;
class ActivityIndicatorView;

class ActivityOverlay : public View {
public:
  // Covers the view's bounds; replaces an overlay already on that view.
  static Ref<ActivityOverlay> showInView(const Ref<View> &view, const std::string &label);
  static bool isShown(const Ref<View> &view);
  // The overlay on that view (null when none).
  static Ref<ActivityOverlay> overlayInView(const Ref<View> &view);

  // Fades out (0.3 s), then leaves its superview.
  void removeAnimated();
  void removeImmediately();

  Ref<Label> label() const { return label_; }
  Ref<ActivityIndicatorView> indicator() const { return indicator_; }
  void setText(const std::string &t);
  std::string consoleText() const override;
  void layoutSubviews() override;

private:
  Ref<View> box_;
  Ref<Label> label_;
  Ref<ActivityIndicatorView> indicator_;
  bool removing_ = false;
};
