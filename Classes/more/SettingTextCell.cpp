/*
 * Builds a settings row from an icon, a title and an arrow, created at initialisation and filled
 * in later by the screen that shows the row.
 */
#include "Classes/more/SettingTextCell.h"

#include "Classes/more/MoreLook.h"

void SettingTextCell::initWithStyle_reuseIdentifier(TableViewCellStyle style,
                                                    const std::string &reuseIdentifier) {
  TableViewCell::initWithStyle_reuseIdentifier(style, reuseIdentifier);
  setSelectionStyle(TableViewCellSelectionStyle::Gray);
  createBaseTextLabel();
  createAccessoryView();
}

void SettingTextCell::createBaseTextLabel() {
  setBackgroundColor(SettingsAppearance::cellBackgroundColor());
  // The null tests keep a repeated call from stacking a second label or icon on the cell.
  if (!baseTextLabel_) {
    baseTextLabel_ = SettingsAppearance::cellLabel("HelveticaNeue-Bold", 17, 10);
    contentView()->addSubview(baseTextLabel_);
  }
  if (!iconImgView_) {
    iconImgView_ = make<ImageView>();
    // The icon starts with an empty frame and no picture; makeUpImageView supplies the picture.
    iconImgView_->initWithFrame(Rect{});
    contentView()->addSubview(iconImgView_);
  }
}

void SettingTextCell::createAccessoryView() {
  setAccessoryView(SettingsAppearance::pictureView("%@/common/icon_arrow.png"));
}

void SettingTextCell::makeUpBaseTextLabel(const std::string &text) {
  // A fixed frame from 40 to 270, which leaves room for the icon on the left and does not follow
  // the row's width.
  baseTextLabel_->setFrame(Rect{40, 0, 230, 44});
  baseTextLabel_->setText(text);
}

void SettingTextCell::makeUpImageView(const std::string &path) { more_look::setIcon(iconImgView_, path); }
