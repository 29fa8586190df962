// A more-menu row that opens a page: an icon, a title and the arrow picture as accessory.
#pragma once

#include "Platform/ui/TableViewCell.h"

class SettingTextCell : public TableViewCell {
public:
  void initWithStyle_reuseIdentifier(TableViewCellStyle style, const std::string &reuseIdentifier);
  // The background, and the label and icon when they are not made yet.
  virtual void createBaseTextLabel();
  void createAccessoryView();
  // Label frame (40, 0, 230, 44), then the text.
  void makeUpBaseTextLabel(const std::string &text);
  void makeUpImageView(const std::string &path);

  Ref<Label> baseTextLabel() const { return baseTextLabel_; }
  Ref<ImageView> iconImgView() const { return iconImgView_; }

private:
  Ref<Label> baseTextLabel_;
  Ref<ImageView> iconImgView_;
};
