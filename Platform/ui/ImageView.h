// An image view: shows a picture, scaled per its content mode.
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
  // The picture drawn now.
  Ref<Image> displayedImage() const;

  Size sizeThatFits(Size size) const override;
  std::string consoleImageName() const override;
  std::string description() const override;

private:
  Ref<Image> image_;
  bool highlighted_ = false;
};
