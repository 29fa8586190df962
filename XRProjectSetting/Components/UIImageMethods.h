// Picture helpers of the maker's utility library: turning a picture and capturing a view.
#pragma once

#include "Platform/base/Object.h"

class Image;
class View;

class UIImageMethods {
public:
  // A new picture of the image turned clockwise by degrees, in the size of its turned bounding
  // box, at the image's scale; null without an image.
  static Ref<Image> imageRotatedByDegrees_withImg(double degrees, const Ref<Image> &image);
  // A picture of the main screen's size, filled black, with the view drawn over it from the top
  // left; null without a view.
  static Ref<Image> captureView(const Ref<View> &view);
};
