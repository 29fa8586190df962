/*
 * Splits a row into views made once and content set per use: the initializer creates the icon and
 * title views, the two makeUp methods fill them and can run again on a reused cell, and layout has
 * the last word on the title's position.
 */
#include "Classes/settings/ImageBaseCell.h"

#include "Classes/core/BaseCommon.h"
#include "Classes/settings/SettingsAppearance.h"
#include "Platform/base/StringUtil.h"
#include "Platform/ui/Font.h"
#include "Platform/ui/Image.h"

void ImageBaseCell::initWithStyle_reuseIdentifier(TableViewCellStyle style,
                                                  const std::string &reuseIdentifier) {
  TableViewCell::initWithStyle_reuseIdentifier(style, reuseIdentifier);
  setSelectionStyle(TableViewCellSelectionStyle::Gray);
  setAccessoryType(TableViewCellAccessoryType::DisclosureIndicator);
  createBaseCell();
}

void ImageBaseCell::createBaseCell() {
  setBackgroundColor(SettingsAppearance::cellBackgroundColor());
  setAccessoryView(SettingsAppearance::pictureView("%@/common/icon_arrow.png"));
  baseImgView_ = make<ImageView>();
  baseImgView_->initWithFrame(Rect{});
  contentView()->addSubview(baseImgView_);
  baseTextLabel_ = SettingsAppearance::cellLabel("Helvetica-Bold", 16);
  contentView()->addSubview(baseTextLabel_);
}

// A name with no image gives a frame of size 0 x 0, so a reused cell does not keep the previous
// icon's size.
void ImageBaseCell::makeUpBaseImageView(const std::string &imageName) {
  auto image = Image::imageNamed(imageName);
  Size s = image ? image->size() : Size{0, 0};
  baseImgView_->setImage(image);
  baseImgView_->setFrame(Rect{5, 7, s.width, s.height});
}

void ImageBaseCell::makeUpBaseTextLabel(const std::string &text) {
  baseTextLabel_->setFrame(Rect{0, 0, Font::fontWithName("Helvetica-Bold", 16)->widthOfText(text), 44});
  baseTextLabel_->setText(text);
  setNeedsLayout();
}

void ImageBaseCell::layoutSubviews() {
  TableViewCell::layoutSubviews();
  if (!baseTextLabel_)
    return; // the table cell lays out while it is being made
  // A title 120 wide goes from (0, 0, 120, 44) to (40, 0, 120, 44), and another pass gives the
  // same frame.
  Rect f = baseTextLabel_->frame();
  baseTextLabel_->setFrame(Rect{40, f.y(), f.width(), f.height()});
}
