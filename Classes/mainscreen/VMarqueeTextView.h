// The view of the station and song-title bar: the background picture that tells the mode, the
// clipped moving label, the bar's frame picture on top, and its buttons. Phone style (1): a
// station button and a song-title button over the bar; large-screen style (0): a display box
// and one mode button. Pictures and frames come from the theme's layout list of the bar's
// orientation.
#pragma once

#include "Platform/ui/View.h"

#include <string>

class Button;
class ImageView;
class MarqueeLabel;
class VMarqueeTextView;

// What the bar's view tells its controller. Every operation is optional (the defaults do
// nothing); the view forwards a press only when the delegate answers its selector.
class VMarqueeTextViewDelegate {
public:
  virtual ~VMarqueeTextViewDelegate() = default;
  virtual void VMarqueeTextView_changeButtonPressed(const Ref<VMarqueeTextView> &, const Ref<Button> &) {}
  virtual void VMarqueeTextView_iphoneStationChangeButton(const Ref<VMarqueeTextView> &,
                                                          const Ref<Button> &) {}
  virtual void VMarqueeTextView_iphoneTitleChangeButton(const Ref<VMarqueeTextView> &, const Ref<Button> &) {}
};

class VMarqueeTextView : public View {
public:
  // The text's font: "Arial Rounded MT Bold", 14 points (20 in the large-screen style).
  static constexpr const char *kFontName = "Arial Rounded MT Bold";

  void initWithFrame_viewStyle(const Rect &frame, int viewStyle);
  void layoutSubviews() override;

  // Button actions: the click sound, then the delegate's operation of the same name.
  void iphoneStationChangeButton(const Ref<Button> &sender);
  void iphoneTitleChangeButton(const Ref<Button> &sender);
  void changeBtnPressed(const Ref<Button> &sender);

  int viewStyle() const { return viewStyle_; }
  int interfaceOrientation() const { return interfaceOrientation_; }
  void setInterfaceOrientation(int o) { interfaceOrientation_ = o; }
  void setViewTextDelegate(const Weak<VMarqueeTextViewDelegate> &d) { viewTextDelegate_ = d; }

  // The portrait background uid the mode shows ("text_channel" or "text_title"); the picture
  // changes at once in portrait and stays over later layout passes.
  void setBackgroundUID(const std::string &uid);

  Ref<View> marqueeView() const { return marqueeView_; }
  Ref<ImageView> bgGradiantView() const { return bgGradiantView_; }
  Ref<MarqueeLabel> textLabel() const { return textLabel_; }
  Ref<ImageView> bgView() const { return bgView_; }
  Ref<Button> changeBtn() const { return changeBtn_; }
  Ref<Button> titleChangeBtn() const { return titleChangeBtn_; }

private:
  bool isLandscape() const { return interfaceOrientation_ == 3 || interfaceOrientation_ == 4; }
  Ref<VMarqueeTextViewDelegate> delegateAnswering(const std::string &selector) const;
  void layoutPhoneStyle();
  void layoutLargeStyle();

  int viewStyle_ = 1;
  Ref<View> marqueeView_;
  Ref<ImageView> bgGradiantView_;
  Ref<MarqueeLabel> textLabel_;
  Ref<ImageView> bgView_;
  int interfaceOrientation_ = 1;
  Ref<Button> changeBtn_;
  Ref<Button> titleChangeBtn_;
  Weak<VMarqueeTextViewDelegate> viewTextDelegate_;
  std::string backgroundUID_ = "text_channel";
  bool labelPlaced_ = false;
};
