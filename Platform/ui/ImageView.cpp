#include "Platform/ui/ImageView.h"

#include "Platform/base/RunLoop.h"

#include <cmath>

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

bool ImageView::isAnimating() const {
  if (animationStart_ < 0)
    return false;
  if (animationRepeatCount_ > 0 && animationDuration_ > 0)
    return Clock::now() < animationStart_ + animationDuration_ * double(animationRepeatCount_);
  return true;
}

void ImageView::startAnimating() {
  if (animationImages_.empty())
    return;
  if (animationDuration_ <= 0)
    animationDuration_ = double(animationImages_.size()) / 30.0;
  animationStart_ = Clock::now();
}

void ImageView::stopAnimating() { animationStart_ = -1; }

Ref<Image> ImageView::displayedImage() const {
  if (isAnimating() && !animationImages_.empty()) {
    double t = std::fmod(Clock::now() - animationStart_, animationDuration_) / animationDuration_;
    size_t i = std::min(animationImages_.size() - 1, size_t(t * double(animationImages_.size())));
    return animationImages_[i];
  }
  if (highlighted_ && highlightedImage_)
    return highlightedImage_;
  return image_;
}

Size ImageView::sizeThatFits(Size) const { return image_ ? image_->size() : Size{}; }

std::string ImageView::consoleImageName() const {
  auto i = displayedImage();
  return i ? i->name() : "";
}

std::string ImageView::description() const {
  std::string d = View::description();
  if (image_) {
    d.pop_back();
    d += "; image = '" + image_->name() + "'>";
  }
  return d;
}
