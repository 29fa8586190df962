// The connecting overlay of the radio: a half-transparent black layer over the whole host view
// that takes the touches, with a box in its middle holding a background picture, a bar that
// jumps to a random place every half second, and a close button whose action the player gives.
// At most one overlay exists at a time; the class operations reach it. Removing it also stops
// the looping connection sound. Main thread only.
#pragma once

#include "Platform/ui/View.h"

#include <functional>
#include <string>

class Button;
class ImageView;
class Timer;

class RadioLoadingView : public View {
public:
  static constexpr const char *kBackgroundImage = "images/common/loading_bg.png";
  static constexpr const char *kBarImage = "images/common/loading_bar.png";
  static constexpr const char *kCancelImage = "images/common/loading_cancel.png";
  static constexpr double kBarX = 65, kBarY = 12;
  static constexpr unsigned kBarPositions = 120;

  // Makes the overlay over `view` (the current one goes first) and keeps it as the current one.
  // When the close button is pressed, `action` runs if `target` answers `selector`.
  static Ref<RadioLoadingView> newRadioLoadingWithView_withWidth_withHeight_target_selector(
      const Ref<View> &view, double width, double height, const Ref<Object> &target,
      const std::string &selector, std::function<void()> action);
  static Ref<RadioLoadingView> currentRadioLoadingView();
  static void removeView();
  static void removeViewAnimated(bool animated);

  void initRadioLoadingWithView_withWidth_withHeight_target_selector(const Ref<View> &view, double width,
                                                                     double height, const Ref<Object> &target,
                                                                     const std::string &selector,
                                                                     std::function<void()> action);
  ~RadioLoadingView() override;

  void layoutSubviews() override;
  Rect enclosingFrame() const;
  void barCloseBtnPressed();
  void createImageView();
  void makeUpBarImageView();
  void animateShow();
  void animateRemove();
  void removeAnimationDidStop_finished_context(const std::string &animationID, bool finished, void *context);

  Ref<View> originalView() const { return originalView_; }
  Ref<View> borderView();
  Ref<Button> barCloseBtn();
  Ref<ImageView> barImageView() const { return barImageView_; }
  bool isBarMoving() const;
  double viewWidth() const { return viewWidth_; }
  double viewHeight() const { return viewHeight_; }

private:
  static Ref<RadioLoadingView> &current();
  void stopBarTimer();
  static double randomBarX();

  Ref<View> originalView_;
  Ref<View> borderView_;
  double viewWidth_ = 0, viewHeight_ = 0;
  Ref<ImageView> backgroundImageView_;
  Ref<ImageView> barImageView_;
  Ref<Button> barCloseBtn_;
  Ref<Object> closeCallBackTarget_;
  std::string closeCallBackSelector_;
  std::function<void()> closeAction_;
  Ref<Timer> barMoveTimer_;
};
