/*
 * Builds the views of a theme row, places them and passes button taps on to a delegate.
 * Initialisation creates the subviews; the owner then fills in picture, title and subtitle, and
 * layoutSubviews places everything side by side or stacked. The layouts read sizes back from the
 * frames, so the owner must give the picture view its picture's size before layout runs. Taps
 * arrive through closures holding weak references and reach the delegate together with this view.
 */
#include "Classes/more/themes/ThemeCellView.h"

#include "Classes/alarm/EffectSoundPlayer.h"
#include "Platform/ui/Button.h"
#include "Platform/ui/Font.h"
#include "Platform/ui/Image.h"
#include "Platform/ui/ImageView.h"
#include "Platform/ui/Label.h"
#include "XRProjectSetting/Components/XRProjectSetting.h"

#include <cmath>

void ThemeCellView::initWithFrame_currentView(const Rect &frame, int currentView) {
  View::initWithFrame(frame);
  setBackgroundColor(Color::clear());
  currentView_ = currentView;
  currentLocation_ = 0;
  if (currentView_ == 1)
    createThemeSubviews();
  else
    createDefaultSubviews();
}

void ThemeCellView::createCommonSubviews() {
  // This view owns the button and the button keeps the closure, so a strong reference in it would
  // form a cycle and the view would never be freed.
  Weak<ThemeCellView> weak = self<ThemeCellView>();
  imageView_ = make<ImageView>();
  imageView_->initWithFrame(Rect{});
  addSubview(imageView_);

  imageBtn_ = Button::buttonWithType(ButtonType::Custom);
  imageBtn_->setBackgroundColor(Color::clear());
  imageBtn_->addTarget(
      self<ThemeCellView>(), "titlePreviewBtnPressed:",
      [weak](const Ref<Object> &sender) {
        if (auto me = weak.lock())
          me->titlePreviewBtnPressed(cast<Button>(sender));
      },
      ControlEventTouchUpInside);
  addSubview(imageBtn_);

  auto icon = Image::imageNamed("images/theme/btn_theme_2.png");
  imageBtnImg_ = make<ImageView>();
  imageBtnImg_->initWithFrame(Rect{Point{0, 0}, Image::sizeOf(icon)});
  imageBtnImg_->setImage(icon);
  // A child of the picture view, so its position counts from the picture's corner and it moves
  // along with it.
  imageView_->addSubview(imageBtnImg_);

  auto titleBackground = Image::imageNamed("images/theme/bg_theme.png");
  titleBgImgView_ = make<ImageView>();
  titleBgImgView_->initWithFrame(Rect{Point{0, 0}, Image::sizeOf(titleBackground)});
  titleBgImgView_->setImage(titleBackground);
  addSubview(titleBgImgView_);
  titleLabel_ = make<Label>();
  titleLabel_->initWithFrame(Rect{});
  titleLabel_->setBackgroundColor(Color::clear());
  titleLabel_->setTextColor(Color::whiteColor());
  titleLabel_->setFont(Font::boldSystemFontOfSize(18));
  titleLabel_->setAdjustsFontSizeToFitWidth(true);
  titleLabel_->setTextAlignment(TextAlignment::Center);
  titleBgImgView_->addSubview(titleLabel_);

  subTitleLabel_ = make<Label>();
  subTitleLabel_->initWithFrame(Rect{});
  subTitleLabel_->setBackgroundColor(Color::clear());
  subTitleLabel_->setTextColor(XRProjectSetting::xrCommonHexColor(std::string("fae4ac")));
  subTitleLabel_->setFont(Font::boldSystemFontOfSize(14));
  subTitleLabel_->setNumberOfLines(999);
  subTitleLabel_->setLineBreakMode(LineBreakMode::CharacterWrap);
  subTitleLabel_->setTextAlignment(TextAlignment::Center);
  addSubview(subTitleLabel_);
}

void ThemeCellView::createThemeSubviews() {
  createCommonSubviews();
  createDefaultSubviews();
}

void ThemeCellView::createDefaultSubviews() {
  // createThemeSubviews has already made the shared views when it gets here; on the plain path
  // they are made now. The check of useBtn_ below lets a second call add nothing.
  if (!imageView_)
    createCommonSubviews();
  if (useBtn_)
    return;
  Weak<ThemeCellView> weak = self<ThemeCellView>();
  auto picture = Image::imageNamed("images/theme/btn_purchase.png");
  useBtn_ = Button::buttonWithType(ButtonType::Custom);
  useBtn_->setFrame(Rect{Point{0, 0}, Image::sizeOf(picture)});
  useBtn_->setBackgroundColor(Color::clear());
  useBtn_->setBackgroundImage_forState(picture, ControlStateNormal);
  useBtn_->titleLabel()->setFont(Font::boldSystemFontOfSize(14));
  useBtn_->addTarget(
      self<ThemeCellView>(), "useBtnPressed:",
      [weak](const Ref<Object> &sender) {
        if (auto me = weak.lock())
          me->useBtnPressed(cast<Button>(sender));
      },
      ControlEventTouchUpInside);
  addSubview(useBtn_);
}

void ThemeCellView::layoutSubviews() {
  View::layoutSubviews();
  if (currentLocation_ == 1)
    locationTheme01();
  else
    locationDefault();
}

void ThemeCellView::locationDefault() {
  Size p = imageView_ ? imageView_->frame().size : Size{0, 0};
  Size t = titleBgImgView_->frame().size;
  Size b = useBtn_->frame().size;
  double x0 = 15 + p.width + 6;
  // Without a picture (its preview failed to arrive) the subtitle has no height rather than a
  // negative one, so the button stays under the title, in the row, where it can be pressed.
  auto subtitleHeight = [](double h) { return h > 0 ? h : 0; };
  imageView_->setFrame(Rect{15, 10, p.width, p.height});
  imageBtn_->setFrame(Rect{15, 10, p.width, p.height});
  titleBgImgView_->setFrame(Rect{x0, 10, t.width, t.height});
  titleLabel_->setFrame(Rect{5, 5, t.width - 3, t.height - 10});
  if (currentView_ == 1) {
    imageBtnImg_->setHidden(false);
    // The subtitle gets what the title and button leave of the picture's height. With heights of
    // 120, 30 and 30 it gets 120 - 65 = 55, and the button starts at 10 + 30 + 55 = 95.
    double subHeight = subtitleHeight(p.height - (t.height + b.height + 5));
    subTitleLabel_->setFrame(Rect{x0 + 5, 10 + t.height, t.width - 3, subHeight});
    useBtn_->setFrame(Rect{x0, 10 + t.height + subHeight, b.width, b.height});
  } else {
    imageBtnImg_->setHidden(true);
    // Here the 5 comes off the button's position instead of the subtitle's height: 120 - 60 = 60,
    // then 10 + 30 + 60 - 5 = 95. The button lands at the same height, over the subtitle's last 5
    // points.
    double subHeight = subtitleHeight(p.height - (t.height + b.height));
    subTitleLabel_->setFrame(Rect{x0 + 5, 10 + t.height, t.width - 3, subHeight});
    useBtn_->setFrame(Rect{x0, 10 + t.height + subHeight - 5, b.width, b.height});
  }
}

void ThemeCellView::locationTheme01() {
  double w = bounds().size.width;
  Size p = imageView_->frame().size;
  Size t = titleBgImgView_->frame().size;
  Size b = useBtn_->frame().size;
  // Rounding down keeps the origin on a whole point: (320 - 205) * 0.5 = 57.5 becomes 57.
  titleBgImgView_->setFrame(Rect{std::floor((w - t.width) * 0.5), 10, t.width, t.height});
  titleLabel_->setFrame(Rect{5, 5, t.width - 3, t.height - 10});
  double pictureTop = 10 + t.height + 5;
  Rect picture{std::floor((w - p.width) * 0.5), pictureTop, p.width, p.height};
  imageView_->setFrame(picture);
  imageBtn_->setFrame(picture);
  imageBtnImg_->setHidden(currentView_ != 1);
  imageBtnImg_->setFrame(Rect{Point{9, 9}, imageBtnImg_->frame().size});
  double subTop = picture.maxY() + 5;
  // The height is measured at the full width with the label's own font and wrap mode, and 9999
  // leaves it practically open. The button is placed from this height, so a longer subtitle pushes
  // it down.
  Size needed = subTitleLabel_->font()->sizeWithFont_constrainedToSize_lineBreakMode(
      subTitleLabel_->text(), Size{w, 9999}, LineBreakMode::CharacterWrap);
  subTitleLabel_->setFrame(Rect{0, subTop, w, needed.height});
  useBtn_->setFrame(Rect{std::floor((w - b.width) * 0.5), subTop + needed.height + 5, b.width, b.height});
}

void ThemeCellView::setCurrentLocation(int location) {
  currentLocation_ = location;
  // Only marks the view; layoutSubviews picks the placement on the next layout pass.
  setNeedsLayout();
}

void ThemeCellView::useBtnPressed(const Ref<Button> &button) {
  EffectSoundPlayer::sharedEffectSoundPlayer()->clickSoundPlayer();
  // The view passes itself along so that the delegate knows which row's theme is meant; if the
  // delegate is gone, the tap ends with the click sound.
  if (auto d = themeDelegate_.lock())
    d->themeCellView_useButtonPressed(self<ThemeCellView>(), button);
}

void ThemeCellView::titlePreviewBtnPressed(const Ref<Button> &button) {
  EffectSoundPlayer::sharedEffectSoundPlayer()->clickSoundPlayer();
  if (auto d = themeDelegate_.lock())
    d->themeCellView_titlePreviewBtnPressed(self<ThemeCellView>(), button);
}
