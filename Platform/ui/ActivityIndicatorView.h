// A spinning activity indicator.
#pragma once

#include "Platform/ui/View.h"

enum class ActivityIndicatorViewStyle { WhiteLarge = 0, White = 1, Gray = 2 };

class ActivityIndicatorView : public View {
public:
  void initWithActivityIndicatorStyle(ActivityIndicatorViewStyle style);
  void initWithFrame(const Rect &frame) override;
  ActivityIndicatorViewStyle style() const { return style_; }
  void setActivityIndicatorViewStyle(ActivityIndicatorViewStyle s);
  Color color() const { return color_; }
  void startAnimating();
  void stopAnimating();
  bool isAnimating() const { return animating_; }

  bool drawsContent() const override { return true; }
  // Follows the flag because drawRect picks its step from the clock: the picture turns only if it
  // is drawn again.
  bool isAnimatingContent() const override { return animating_; }
  void drawRect(const Rect &rect) override;
  std::vector<std::string> consoleFlags() const override;

private:
  ActivityIndicatorViewStyle style_ = ActivityIndicatorViewStyle::White;
  // Makes initWithFrame hide the view and stopAnimating hide it again.
  bool hidesWhenStopped_ = true;
  bool animating_ = false;
  // Rewritten by setActivityIndicatorViewStyle; its alpha scales that of each spoke.
  Color color_ = Color::whiteColor();
};
