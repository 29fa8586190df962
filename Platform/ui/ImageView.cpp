/*
 * Keeps one picture and passes it to the view's layer as its contents, so setImage() must be the
 * way to change it. The fitting size is the picture's size in points.
 */
#include "Platform/ui/ImageView.h"

void ImageView::initWithFrame(const Rect &frame) {
  View::initWithFrame(frame);
  setUserInteractionEnabled(false);
}

void ImageView::initWithImage(const Ref<Image> &image) {
  Size s = image ? image->size() : Size{};
  initWithFrame({{0, 0}, s});
  setImage(image);
}

void ImageView::setImage(const Ref<Image> &image) {
  image_ = image;
  layer()->setContents(image);
}

Ref<Image> ImageView::displayedImage() const { return image_; }

Size ImageView::sizeThatFits(Size) const { return image_ ? image_->size() : Size{}; }

std::string ImageView::consoleImageName() const {
  auto i = displayedImage();
  return i ? i->name() : "";
}

std::string ImageView::description() const {
  std::string d = View::description();
  if (image_) {
    // Removes the base text's last character, so the name goes inside the bracket.
    d.pop_back();
    d += "; image = '" + image_->name() + "'>";
  }
  return d;
}
