// A vertical slider made of a thumb picture: dragging the thumb reports a value from 0 (bottom)
// to 1 (top) to the delegate, with the slider's name so that one delegate can serve several.
#pragma once

#include "Platform/ui/View.h"

#include <string>

class ImageView;

class SliderControlDelegate {
public:
  virtual ~SliderControlDelegate() = default;
  virtual void sliderControlWithUpdateValue_withSeperator(float value, const std::string &seperator) = 0;
};

class SliderControl : public View {
public:
  ~SliderControl() override;
  void initWithFrame_withDelegate(const Rect &frame, const Weak<SliderControlDelegate> &delegate);

  // The thumb (an empty image view made once, added by the initialiser).
  Ref<ImageView> getSliderImageView();
  // Loads the thumb picture from its file and narrows the control to the picture's width.
  void makeUpSliderControlWithImg(const std::string &path);
  // Places the thumb for a value (0 near the top, 1 at the bottom), animated unless a touch is
  // under way.
  void makeUpSliderControl(float value);

  void touchesBegan(const TouchSet &touches, const Event *event) override;
  void touchesMoved(const TouchSet &touches, const Event *event) override;
  void touchesEnded(const TouchSet &touches, const Event *event) override;
  void touchesCancelled(const TouchSet &touches, const Event *event) override;

  const std::string &viewSeperator() const { return viewSeperator_; }
  void setViewSeperator(const std::string &s) { viewSeperator_ = s; }
  bool isTouchOn() const { return isTouchOn_; }
  Weak<SliderControlDelegate> updateDelegate() const { return updateDelegate_; }
  float sliderLocY() const { return sliderLocY_; }
  float sliderLocX() const { return sliderLocX_; }

private:
  Ref<ImageView> sliderImgView_;
  float sliderLocY_ = 0;
  float sliderLocX_ = 0;
  std::string viewSeperator_;
  bool isTouchOn_ = false;
  Weak<SliderControlDelegate> updateDelegate_;
};
