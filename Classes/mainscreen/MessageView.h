// A toast: a dark rounded box with up to three lines of white text, faded in over a view. One
// toast is on show at a time; the class keeps it. It stays until removed.
#pragma once

#include "Platform/ui/View.h"

#include <string>

class Image;
class ImageView;
class Label;

class MessageView : public View {
public:
  // A new toast over the view, replacing the one on show at once.
  static Ref<MessageView> newMessageViewForView_withText(const Ref<View> &view, const std::string &text);
  static Ref<MessageView> currentMessageView();
  Ref<MessageView> initForMessageView_withText(const Ref<View> &view, const std::string &text);
  // Changes the text of the toast on show, if any.
  static void makeUpMessageText(const std::string &text);
  static void removeView();
  static void removeViewAnimated(bool animated);

  void setupBackground();
  Ref<View> viewForView(const Ref<View> &view) const { return view; }
  void animateShow();
  void animateRemove();
  void removeAnimationDidStop_finished_context(bool finished);
  void animationDidStop_finished(bool finished) { removeAnimationDidStop_finished_context(finished); }
  Rect enclosingFrame() const;
  void layoutSubviews() override;

  Ref<View> originalView() const { return originalView_; }
  // The box, the label and the image view, made on first use.
  Ref<View> borderView();
  Ref<Label> messageLabel();
  Ref<ImageView> bgImageView();
  Ref<Image> backgroundImage() const { return backgroundImage_; }
  void setBackgroundImage(const Ref<Image> &i) { backgroundImage_ = i; }
  const std::string &strMessage() const { return strMessage_; }

private:
  Ref<View> originalView_;
  Ref<View> borderView_;
  Ref<Label> messageLabel_;
  Ref<Image> backgroundImage_;
  Ref<ImageView> bgImageView_;
  std::string strMessage_;
};
