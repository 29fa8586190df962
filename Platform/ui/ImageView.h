// An image view: shows a picture (or the highlighted one), scaled per its content mode;
// can cycle through animation images.
#pragma once

#include "Platform/ui/Image.h"
#include "Platform/ui/View.h"

class ImageView : public View {
public:
  void initWithFrame(const Rect &frame) override;
  // Frame (0, 0, image size).
  void initWithImage(const Ref<Image> &image);

  Ref<Image> image() const { return image_; }
  void setImage(const Ref<Image> &image);
  bool isHighlighted() const { return highlighted_; }
  void setHighlighted(bool h) { highlighted_ = h; }
  // The picture drawn now (animation frame, highlighted or normal).
  Ref<Image> displayedImage() const;

  void setAnimationDuration(double d) { animationDuration_ = d; }
  void startAnimating();
  void stopAnimating();
  bool isAnimating() const;
  bool isAnimatingContent() const override { return isAnimating(); }

  Size sizeThatFits(Size size) const override;
  std::string consoleImageName() const override;
  std::string description() const override;

private:
  Ref<Image> image_, highlightedImage_;
  bool highlighted_ = false;
  std::vector<Ref<Image>> animationImages_;
  double animationDuration_ = 0;
  long animationRepeatCount_ = 0;
  double animationStart_ = -1;
};
