/*
 * Builds and lays out a text bar: a background picture, a clipped strip holding the moving label,
 * a second picture over it, and buttons on top. viewStyle_, stored by the initialiser, picks the
 * layout: style 1 has two fixed tap areas, other values have one button sized to its picture.
 * Layout fetches the theme pictures again for the current orientation and derives the strip and
 * label from their sizes. A tap plays the click sound and reaches the delegate if it answers the
 * matching selector.
 */
#include "Classes/mainscreen/VMarqueeTextView.h"

#include "Classes/alarm/EffectSoundPlayer.h"
#include "Classes/core/UsageAnalytics.h"
#include "Classes/mainscreen/MarqueeLabel.h"
#include "Classes/more/themes/ThemeImageManager.h"
#include "Platform/ui/Button.h"
#include "Platform/ui/Font.h"
#include "Platform/ui/Image.h"
#include "Platform/ui/ImageView.h"
#include "XRProjectSetting/Components/XRProjectSetting.h"

namespace {

Ref<Image> themePicture(const std::string &uid, int orientation) {
  std::string path =
      ThemeImageManager::defaultThemeImageManager()->getImagePathWithUID_interfaceOrientation(uid, orientation);
  return path.empty() ? nullptr : Image::imageWithContentsOfFile(path);
}

Ref<ImageView> emptyImageView() {
  auto v = make<ImageView>();
  v->initWithFrame(Rect{});
  return v;
}

// A picture view sized to its picture, at the origin.
void showPicture(const Ref<ImageView> &v, const Ref<Image> &picture) {
  // A null picture clears the view and shrinks it to zero size; layoutLargeStyle() uses this to
  // hide the gradient.
  v->setImage(picture);
  v->setFrame(Rect{{0, 0}, picture ? picture->size() : Size{}});
}

double textWidth(const Ref<Label> &label) {
  // The label gets the full width of its text, which may exceed the strip; marqueeView_ clips the
  // rest.
  return label->font() ? label->font()->sizeOfText(label->text()).width : 0;
}

} // namespace

void VMarqueeTextView::initWithFrame_viewStyle(const Rect &frame, int viewStyle) {
  View::initWithFrame(frame);
  viewStyle_ = viewStyle;
  setBackgroundColor(Color::clear());
  setOpaque(false);
  // Each view is made once, so a repeated call keeps the existing ones. The order of adding is the
  // stacking order: picture, text strip, gradient, buttons.
  if (!bgView_) {
    bgView_ = emptyImageView();
    addSubview(bgView_);
  }
  if (!marqueeView_) {
    marqueeView_ = make<View>();
    marqueeView_->initWithFrame(Rect{});
    marqueeView_->setClipsToBounds(true);
    marqueeView_->setBackgroundColor(Color::clear());
    marqueeView_->setOpaque(false);
    addSubview(marqueeView_);
  }
  if (!textLabel_) {
    textLabel_ = make<MarqueeLabel>();
    textLabel_->initWithFrame(Rect{});
    textLabel_->setFont(Font::fontWithName(kFontName, viewStyle_ == 0 ? 20 : 14));
    textLabel_->setTextColor(XRProjectSetting::xrCommonHexColor("ca7b2f"));
    textLabel_->setBackgroundColor(Color::clear());
    textLabel_->setOpaque(false);
    marqueeView_->addSubview(textLabel_);
  }
  if (!bgGradiantView_) {
    bgGradiantView_ = emptyImageView();
    addSubview(bgGradiantView_);
  }
  // The actions lock this before use. The view holds its buttons, so a strong capture would close
  // a reference cycle.
  Weak<VMarqueeTextView> weak = self<VMarqueeTextView>();
  auto makeButton = [this](Rect f) {
    auto b = Button::buttonWithType(ButtonType::Custom);
    b->setFrame(f);
    b->setBackgroundColor(Color::clear());
    addSubview(b);
    return b;
  };
  if (viewStyle_ == 1) {
    if (!changeBtn_) {
      changeBtn_ = makeButton(Rect{{10, 0}, {120, 30}});
      changeBtn_->addTarget(self<VMarqueeTextView>(), "iphoneStationChangeButton:", [weak](const Ref<Object> &s) {
        if (auto v = weak.lock())
          v->iphoneStationChangeButton(std::dynamic_pointer_cast<Button>(s));
      }, ControlEventTouchUpInside);
    }
    if (!titleChangeBtn_) {
      titleChangeBtn_ = makeButton(Rect{{130, 0}, {120, 30}});
      titleChangeBtn_->addTarget(self<VMarqueeTextView>(), "iphoneTitleChangeButton:", [weak](const Ref<Object> &s) {
        if (auto v = weak.lock())
          v->iphoneTitleChangeButton(std::dynamic_pointer_cast<Button>(s));
      }, ControlEventTouchUpInside);
    }
  } else if (!changeBtn_) {
    // The frame stays empty until layoutLargeStyle() sizes the button to its picture.
    changeBtn_ = makeButton(Rect{});
    changeBtn_->addTarget(self<VMarqueeTextView>(), "changeBtnPressed:", [weak](const Ref<Object> &s) {
      if (auto v = weak.lock())
        v->changeBtnPressed(std::dynamic_pointer_cast<Button>(s));
    }, ControlEventTouchUpInside);
  }
}

void VMarqueeTextView::setBackgroundUID(const std::string &uid) {
  backgroundUID_ = uid;
  // In landscape the bar shows "text_channel" instead, so the name is only stored and the next
  // upright layout pass picks it up.
  if (viewStyle_ == 1 && !isLandscape())
    showPicture(bgView_, themePicture(uid, interfaceOrientation_));
}

void VMarqueeTextView::layoutSubviews() {
  // viewStyle_ must still be the one the buttons were made for: titleChangeBtn_ is made only for
  // style 1, and layoutPhoneStyle() relies on it.
  if (viewStyle_ == 1)
    layoutPhoneStyle();
  else
    layoutLargeStyle();
}

void VMarqueeTextView::layoutPhoneStyle() {
  bool landscape = isLandscape();
  changeBtn_->setHidden(landscape);
  titleChangeBtn_->setHidden(landscape);
  showPicture(bgGradiantView_, themePicture("text_background", interfaceOrientation_));
  showPicture(bgView_, themePicture(landscape ? "text_channel" : backgroundUID_, interfaceOrientation_));
  // The strip is sized from the gradient picture, which therefore has to be shown first. A picture
  // of 320 by 44 gives a strip 304 wide from x 8 and, upright, a label 40 high.
  Size frameSize = bgGradiantView_->frame().size;
  marqueeView_->setFrame(Rect{{8, 0}, {frameSize.width - 16, frameSize.height}});
  // The label starts at x 10; once placed, its x belongs to the scrolling and the returns to
  // the start, so a later layout pass leaves it alone.
  double x = labelPlaced_ ? textLabel_->frame().origin.x : 10;
  labelPlaced_ = true;
  // Upright, the mode's underline runs 4 points above the bar's bottom: the text is centred
  // in the space above it.
  textLabel_->setFrame(Rect{
      {x, 0}, {textWidth(textLabel_), landscape ? frameSize.height : std::max(0.0, frameSize.height - 4)}});
}

void VMarqueeTextView::layoutLargeStyle() {
  showPicture(bgView_, themePicture("txt_display_box", interfaceOrientation_));
  showPicture(bgGradiantView_, nullptr);
  changeBtn_->setImage_forState(themePicture("txt_dis_btn_01", interfaceOrientation_), ControlStateNormal);
  changeBtn_->setImage_forState(themePicture("txt_dis_btn_00", interfaceOrientation_), ControlStateHighlighted);
  changeBtn_->setImage_forState(themePicture("txt_dis_btn_02", interfaceOrientation_), ControlStateSelected);
  Size box = bgView_->frame().size;
  auto normal = changeBtn_->imageForState(ControlStateNormal);
  Size btn = normal ? normal->size() : Size{};
  changeBtn_->setFrame(Rect{{box.width - btn.width, (box.height - btn.height) / 2}, btn});
  // With a box of 300 by 40 and a button of 60 by 30, the button sits at x 240, y 5 and the strip
  // runs from 10 to 230, leaving 10 points between them. A box too narrow for button and margins
  // gives a strip of width 0.
  marqueeView_->setFrame(Rect{{10, 0}, {std::max(0.0, box.width - btn.width - 20), box.height}});
  // Later passes keep the x that scrolling has reached and refresh only the size.
  double x = labelPlaced_ ? textLabel_->frame().origin.x : 10;
  labelPlaced_ = true;
  textLabel_->setFrame(Rect{{x, 0}, {textWidth(textLabel_), box.height}});
}

Ref<VMarqueeTextViewDelegate> VMarqueeTextView::delegateAnswering(const std::string &selector) const {
  // Returning the locked reference keeps the delegate alive during the caller's call.
  auto d = viewTextDelegate_.lock();
  if (!d)
    return nullptr;
  // A delegate that is not an Object cannot be asked, so it counts as answering.
  if (auto *obj = dynamic_cast<Object *>(d.get()); obj && !obj->respondsToSelector(selector))
    return nullptr;
  return d;
}

void VMarqueeTextView::iphoneStationChangeButton(const Ref<Button> &sender) {
  EffectSoundPlayer::sharedEffectSoundPlayer()->clickSoundPlayer();
  if (auto d = delegateAnswering("VMarqueeTextView:iphoneStationChangeButton:"))
    d->VMarqueeTextView_iphoneStationChangeButton(self<VMarqueeTextView>(), sender);
}

void VMarqueeTextView::iphoneTitleChangeButton(const Ref<Button> &sender) {
  EffectSoundPlayer::sharedEffectSoundPlayer()->clickSoundPlayer();
  if (auto d = delegateAnswering("VMarqueeTextView:iphoneTitleChangeButton:"))
    d->VMarqueeTextView_iphoneTitleChangeButton(self<VMarqueeTextView>(), sender);
}

void VMarqueeTextView::changeBtnPressed(const Ref<Button> &sender) {
  // Sound and usage event come before the delegate lookup, so they happen without a delegate too.
  EffectSoundPlayer::sharedEffectSoundPlayer()->clickSoundPlayer();
  UsageAnalytics::logEvent("main-station/title");
  if (auto d = delegateAnswering("VMarqueeTextView:changeButtonPressed:"))
    d->VMarqueeTextView_changeButtonPressed(self<VMarqueeTextView>(), sender);
}
