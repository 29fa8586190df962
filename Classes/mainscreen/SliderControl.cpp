/*
 * Keeps the centre of a thumb picture in step with a value or a finger. Loading the picture fixes
 * the x from its width, after which placing a value and dragging move only the y. isTouchOn_ links
 * the two: during a touch, a value placed from outside takes effect without animation. Load the
 * picture before placing a value, because loading puts the thumb's top edge, not its centre, at
 * sliderLocY_.
 */
#include "Classes/mainscreen/SliderControl.h"

#include "Platform/ui/Image.h"
#include "Platform/ui/ImageView.h"

#include <cmath>

SliderControl::~SliderControl() { updateDelegate_.reset(); }

void SliderControl::initWithFrame_withDelegate(const Rect &frame, const Weak<SliderControlDelegate> &delegate) {
  View::initWithFrame(frame);
  updateDelegate_ = delegate;
  addSubview(getSliderImageView());
}

Ref<ImageView> SliderControl::getSliderImageView() {
  if (!sliderImgView_) {
    sliderImgView_ = make<ImageView>();
    sliderImgView_->initWithFrame(Rect{});
  }
  return sliderImgView_;
}

void SliderControl::makeUpSliderControlWithImg(const std::string &path) {
  auto picture = Image::imageWithContentsOfFile(path);
  Size s = picture ? picture->size() : Size{};
  Rect f = frame();
  f.size.width = s.width;
  setFrame(f);
  sliderLocX_ = float(std::floor(s.width / 2));
  auto thumb = getSliderImageView();
  thumb->setImage(picture);
  thumb->setFrame(Rect{{1, sliderLocY_}, s});
}

void SliderControl::makeUpSliderControl(float value) {
  bool animate = !isTouchOn_;
  if (animate) {
    View::beginAnimations();
    View::setAnimationDuration(0.3);
  }
  double h = bounds().size.height;
  double y = std::floor(h * double(value));
  // With a height of 200, 0.5 gives y 100, 0.01 gives 2 and is raised to 5, and 1.5 gives 300 and
  // is cut to 200. NaN needs its own test, as it would fail both comparisons.
  if (std::isnan(y) || y < 5)
    y = 5;
  if (y >= h)
    y = h;
  sliderLocY_ = float(y);
  getSliderImageView()->setCenter({double(sliderLocX_) + 1, double(sliderLocY_)});
  if (animate)
    View::commitAnimations();
}

void SliderControl::touchesBegan(const TouchSet &, const Event *) { isTouchOn_ = true; }

void SliderControl::touchesMoved(const TouchSet &touches, const Event *) {
  auto touch = touches.anyObject();
  if (!touch || touch->view().get() != this)
    return;
  double h = bounds().size.height;
  double y = touch->locationInView(this).y;
  // Positions outside the range are dropped, not clamped, so the thumb stays at its last place.
  // With a height of 200, y 50 reports 0.75 and the topmost y of 5 reports 0.975.
  if (y < 5 || y >= h)
    return;
  sliderLocY_ = float(y);
  getSliderImageView()->setCenter({double(sliderLocX_) + 1, y});
  if (auto d = updateDelegate_.lock())
    d->sliderControlWithUpdateValue_withSeperator(float(1 - y / h), viewSeperator_);
}

void SliderControl::touchesEnded(const TouchSet &, const Event *) { isTouchOn_ = false; }

void SliderControl::touchesCancelled(const TouchSet &, const Event *) { isTouchOn_ = false; }
