/*
 * Makes the text rows of the settings lists, in one form with an arrow and one with a check
 * picture. Both build their views through createBaseTextLabel, which has to run before text, font
 * or colour is set. The arrow form adds its accessory afterwards, while the check form adds a
 * hidden picture that its layout pass keeps near the right edge.
 */
#include "Classes/settings/TextBaseCell.h"

#include "Classes/core/BaseCommon.h"
#include "Classes/settings/SettingsAppearance.h"
#include "Platform/base/StringUtil.h"
#include "Platform/ui/Font.h"
#include "Platform/ui/Image.h"
#include "Platform/ui/ImageView.h"

void TextBaseCell::initTextCell(TableViewCellStyle style, const std::string &reuseIdentifier) {
  TableViewCell::initWithStyle_reuseIdentifier(style, reuseIdentifier);
  setSelectionStyle(TableViewCellSelectionStyle::Gray);
  // Both create calls are virtual, so a subclass that overrides one gets its own views built from
  // this same initializer.
  createBaseTextLabel();
  createAccessoryView();
}

void TextBaseCell::initAlarmiPodWithStyle_reuseIdentifier(TableViewCellStyle style,
                                                          const std::string &reuseIdentifier) {
  initTextCell(style, reuseIdentifier);
}

void TextBaseCell::initRadioTextWithStyle_reuseIdentifier(TableViewCellStyle style,
                                                          const std::string &reuseIdentifier) {
  initTextCell(style, reuseIdentifier);
}

void TextBaseCell::initMoreWithStyle_reuseIdentifier(TableViewCellStyle style,
                                                     const std::string &reuseIdentifier) {
  initTextCell(style, reuseIdentifier);
}

void TextBaseCell::createBaseTextLabel() {
  setBackgroundColor(SettingsAppearance::cellBackgroundColor());
  baseTextLabel_ = SettingsAppearance::cellLabel("Helvetica", 16, 16);
  contentView()->addSubview(baseTextLabel_);
}

void TextBaseCell::createAccessoryView() {
  setAccessoryView(SettingsAppearance::pictureView("%@/common/icon_arrow.png"));
}

void TextBaseCell::makeUpBaseTextLabel(const std::string &text) {
  // The width is measured in the label's current font, so changeRadioFont has to run before this;
  // otherwise the frame fits the old font. A text 80 points wide gets a label of 85.
  baseTextLabel_->setFrame(Rect{10, 0, baseTextLabel_->font()->widthOfText(text) + 5, 44});
  baseTextLabel_->setText(text);
}

void TextBaseCell::changeRadioFont() {
  baseTextLabel_->setFont(Font::fontWithName("HelveticaNeue-Bold", 17));
}

void TextBaseCell::makeUpBaseTextLabelTextColor(const Color &color) { baseTextLabel_->setTextColor(color); }

void CheckMarkTextCell::initWithStyle_reuseIdentifier(TableViewCellStyle style,
                                                      const std::string &reuseIdentifier) {
  // Goes straight to the table cell's initializer instead of initTextCell, which would add the
  // arrow through createAccessoryView.
  TableViewCell::initWithStyle_reuseIdentifier(style, reuseIdentifier);
  setSelectionStyle(TableViewCellSelectionStyle::Gray);
  setAccessoryType(TableViewCellAccessoryType::None);
  createBaseTextLabel();
}

void CheckMarkTextCell::createBaseTextLabel() {
  TextBaseCell::createBaseTextLabel();
  checkImgView_ = SettingsAppearance::pictureView("%@/common/icon_check.png");
  Rect f = checkImgView_->frame();
  // The x of 265 holds only until the first layout pass; the y of 5 and the picture's own size are
  // kept from here on.
  checkImgView_->setFrame(Rect{265, 5, f.width(), f.height()});
  // A new row starts unchecked, and doCheckMarkOn reveals the picture.
  checkImgView_->setHidden(true);
  contentView()->addSubview(checkImgView_);
}

void CheckMarkTextCell::layoutSubviews() {
  TextBaseCell::layoutSubviews();
  if (!checkImgView_)
    return; // the table cell lays out while it is being made
  Rect f = checkImgView_->frame();
  // With a content width of 300 and a picture 25 wide, x is 300 - 25 - 10 = 265.
  checkImgView_->setFrame(
      Rect{contentView()->bounds().width() - f.width() - 10, f.y(), f.width(), f.height()});
}
