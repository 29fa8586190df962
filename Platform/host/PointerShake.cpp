#include "Platform/host/PointerShake.h"

#include <algorithm>
#include <cmath>

bool PointerShake::move(double x, double seconds, double width) {
  double tremor = std::max(2.0, width * kTremorShare);
  bool rested = !moving_ || seconds - lastAt_ > kStrokeTime || seconds < lastAt_;
  lastAt_ = seconds;
  if (rested) {
    moving_ = true;
    direction_ = 0;
    startX_ = farX_ = x;
    startAt_ = farAt_ = seconds;
    return false;
  }
  if (direction_ == 0) {
    if (std::fabs(x - startX_) < tremor) {
      // Not under way yet: the stroke's time counts from when it sets off.
      startAt_ = seconds;
      return false;
    }
    direction_ = x > startX_ ? 1 : -1;
    farX_ = x;
    farAt_ = seconds;
    return false;
  }
  if ((x - farX_) * direction_ >= 0) {
    farX_ = x;
    farAt_ = seconds;
    return false;
  }
  if (std::fabs(farX_ - x) < tremor)
    return false;
  // A turn: the stroke that ends here shakes when it was long and quick enough.
  bool shake = std::fabs(farX_ - startX_) >= width * kStrokeShare && farAt_ - startAt_ <= kStrokeTime;
  direction_ = -direction_;
  startX_ = farX_;
  startAt_ = farAt_;
  farX_ = x;
  farAt_ = seconds;
  return shake;
}
