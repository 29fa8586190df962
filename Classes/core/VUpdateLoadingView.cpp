/*
 * Covers the screen with a dimmed overlay holding a progress bar, a spinner and a message, and
 * reports the end of an update to a delegate. The initialiser chosen fixes the kind of update; two
 * of the three also create an updater and make this view its delegate. Progress callbacks widen a
 * clipping view over the full-width fill image, and the completion callback passes the result on
 * together with the kind of update.
 */
#include "Classes/core/VUpdateLoadingView.h"

#include "Classes/core/BaseCommon.h"
#include "Classes/core/CUpdate241Object.h"
#include "Platform/base/StringUtil.h"
#include "Platform/ui/ActivityIndicatorView.h"
#include "Platform/ui/Font.h"
#include "Platform/ui/Image.h"
#include "Platform/ui/ImageView.h"
#include "Platform/ui/Label.h"
#include "Platform/ui/Screen.h"
#include "Platform/ui/Window.h"

#include <cmath>

namespace {
Ref<Image> picture(const char *format) {
  return Image::imageNamed(strFormat(format, BaseCommon::getImagePath()));
}
} // namespace

void VUpdateLoadingView::initUpdateWithFrame_withDelegate(const Rect &frame,
                                                          const Ref<VUpdateLoadingViewDelegate> &delegate) {
  // The shared set-up comes first, so the views and the delegate are in place before an updater
  // gets a reference to this view.
  initWithFrame_withDelegate(frame, delegate);
  sortOfUpdate_ = DataPack;
  cUpdater_ = make<CUpdateAlertView>();
  cUpdater_->initWithDirectory_withFileName("data", "alarmbasic_channel.zip");
  cUpdater_->setDUpdateAlertDelegate(
      std::static_pointer_cast<CUpdateAlertViewDelegate>(self<VUpdateLoadingView>()));
}

void VUpdateLoadingView::initSpecialWithFrame_withDelegate(const Rect &frame,
                                                           const Ref<VUpdateLoadingViewDelegate> &delegate) {
  initWithFrame_withDelegate(frame, delegate);
  sortOfUpdate_ = ChannelList;
  c241Updater_ = make<CUpdate241Object>();
  c241Updater_->initWithDirectory_withFileName("channelData", "channelListData");
  c241Updater_->setDUpdateAlertDelegate(
      std::static_pointer_cast<CUpdateAlertViewDelegate>(self<VUpdateLoadingView>()));
}

void VUpdateLoadingView::initThemeWithFrame_withDelegate(const Rect &frame,
                                                         const Ref<VUpdateLoadingViewDelegate> &delegate) {
  initWithFrame_withDelegate(frame, delegate);
  // No updater is created for this kind, so the bar moves only when other code calls the progress
  // methods.
  sortOfUpdate_ = Theme;
}

void VUpdateLoadingView::initWithFrame_withDelegate(const Rect &frame,
                                                    const Ref<VUpdateLoadingViewDelegate> &delegate) {
  View::initWithFrame(frame);
  // Held weakly, as the lock() on completion shows: the overlay does not keep its delegate alive,
  // and the delegate may be gone by then.
  delegate_ = delegate;
  setBackgroundColor(Color{0, 0, 0, 0.8});

  // The panel, centred in the key window.
  Size window = Screen::mainScreen()->bounds().size;
  // The screen's size serves only when there is no key window.
  if (auto key = Window::keyWindow())
    window = key->bounds().size;
  // Each subview is built only while its member is empty, so running the set-up again adds no
  // duplicates; the later frames are derived from the panel and the clip that already exist.
  if (!bgImageView_) {
    auto image = picture("%@/common/down_bg.png");
    Size s = Image::sizeOf(image);
    bgImageView_ = make<ImageView>();
    // Both halves are floored to keep the origin on whole points: a 245 wide image in a 320 wide
    // window gives 160 - 122 = 38.
    bgImageView_->initWithFrame(Rect{std::floor(window.width * 0.5) - std::floor(s.width * 0.5),
                                     std::floor(window.height * 0.5) - std::floor(s.height * 0.5), s.width,
                                     s.height});
    bgImageView_->setImage(image);
    addSubview(bgImageView_);
  }
  Rect panel = bgImageView_->frame();

  // The fill, shown through a clipping view whose width is the progress.
  if (!loadClipView_) {
    auto image = picture("%@/common/down_bar_on.jpg");
    Size s = Image::sizeOf(image);
    auto fill = make<ImageView>();
    fill->initWithFrame(Rect{0, 0, s.width, s.height});
    fill->setImage(image);
    loadClipView_ = make<View>();
    // Width 0 hides the fill at first. The fill itself keeps its full size, so progress uncovers
    // the image instead of stretching it.
    loadClipView_->initWithFrame(Rect{panel.origin.x + 17, panel.origin.y + 34, 0, s.height});
    loadClipView_->setBackgroundColor(Color::clear());
    loadClipView_->setClipsToBounds(true);
    loadClipView_->addSubview(fill);
    addSubview(loadClipView_);
    // The full width is kept apart because the clip's own width changes with progress and cannot
    // serve as the scale.
    totalLoadingBarWidth_ = s.width;
  }
  Rect clip = loadClipView_->frame();

  if (!barImageView_) {
    auto image = picture("%@/common/down_bar_loading.png");
    Size s = Image::sizeOf(image);
    barImageView_ = make<ImageView>();
    barImageView_->initWithFrame(Rect{clip.origin.x, clip.origin.y + 1, s.width, s.height});
    barImageView_->setImage(image);
    addSubview(barImageView_);
  }

  if (!activeIndicator_) {
    activeIndicator_ = make<ActivityIndicatorView>();
    activeIndicator_->initWithActivityIndicatorStyle(ActivityIndicatorViewStyle::White);
    activeIndicator_->setFrame(Rect{189, clip.origin.y - 22, 20, 20});
    // Applied after the frame is set, so the frame is given unscaled; at 0.65 the 20 point spinner
    // shows at 13.
    activeIndicator_->setTransform(AffineTransform::makeScale(0.65, 0.65));
    activeIndicator_->startAnimating();
    addSubview(activeIndicator_);
  }

  if (!textLabel_) {
    textLabel_ = make<Label>();
    textLabel_->initWithFrame(Rect{20, 340, 280, 100});
    textLabel_->setNumberOfLines(10);
    textLabel_->setLineBreakMode(LineBreakMode::WordWrap);
    textLabel_->setBackgroundColor(Color::clear());
    textLabel_->setTextColor(Color::whiteColor());
    textLabel_->setFont(Font::boldSystemFontOfSize(16));
    textLabel_->setTextAlignment(TextAlignment::Center);
    addSubview(textLabel_);
  }
}

void VUpdateLoadingView::setTextLabelWithText(const std::string &text) {
  if (!textLabel_)
    return;
  textLabel_->setText(text);
  Rect frame = textLabel_->frame();
  // Measured at the label's present width with a height limit too large to matter, so only the
  // height follows the text while origin and width stay.
  Size needed = textLabel_->font()->sizeWithFont_constrainedToSize_lineBreakMode(
      text, Size{frame.size.width, 9999}, textLabel_->lineBreakMode());
  frame.size.height = needed.height;
  textLabel_->setFrame(frame);
}

// Only the fraction, from 0 to 1, moves the bar; the percentage is ignored.
void VUpdateLoadingView::updateProgressWithPercent_value(float, float fraction) {
  if (!loadClipView_ || !barImageView_)
    return;
  double f = fraction;
  // Written as a negated comparison because NaN compares false with everything; "f <= 0" would let
  // it through.
  if (!(f > 0))
    f = 0; // NaN and negative values show an empty bar
  if (f > 1)
    f = 1;
  Rect clip = loadClipView_->frame();
  clip.size.width = totalLoadingBarWidth_ * f;
  loadClipView_->setFrame(clip);
  // Below 2 percent the clip is already resized but the head image stays where it last was.
  if (f < 0.02)
    return;
  Rect head = barImageView_->frame();
  // Centres the head on the end of the fill: with a full width of 200, a fraction of 0.25 and a
  // head 20 wide, it starts 50 - 10 = 40 points right of the clip's origin.
  head.origin.x = clip.origin.x + clip.size.width - std::floor(head.size.width * 0.5);
  barImageView_->setFrame(head);
}

void VUpdateLoadingView::cUpdateCurrentProgressByPercentage_byValue(float percent, float fraction) {
  updateProgressWithPercent_value(percent, fraction);
}

void VUpdateLoadingView::cUpdateAlert_completedUpdate(const Ref<CUpdateAlertView> &, bool success) {
  // Without this reference the view could be destroyed inside the delegate call, while its own
  // method is still running.
  auto keep = self<VUpdateLoadingView>(); // the delegate usually releases this overlay
  if (auto delegate = delegate_.lock())
    delegate->didFinishedUpdateWithState_sortOfUpdate(success, sortOfUpdate_);
}

bool VUpdateLoadingView::respondsToSelector(const std::string &selector) const {
  // The selectors are matched by hand as text, so a further optional callback must be added here
  // before a caller that asks first will find it.
  return selector == "cUpdateCurrentProgressByPercentage:byValue:" ||
         selector == "cUpdateAlert:completedUpdate:" || View::respondsToSelector(selector);
}
