// A settings row with a small icon at the left, a bold title and the arrow picture as accessory
// (the add row of the alarm list, the rows of the sleep-timer tab).
#pragma once

#include "Platform/ui/TableViewCell.h"

class ImageBaseCell : public TableViewCell {
public:
  // The table cell's initializer, gray selection, the disclosure accessory, then createBaseCell
  // (a subclass's version runs).
  void initWithStyle_reuseIdentifier(TableViewCellStyle style, const std::string &reuseIdentifier);
  // The common background, the arrow picture as accessory view (in place of the standard
  // indicator), the empty icon view and the title label (Helvetica-Bold 16, white).
  virtual void createBaseCell();
  // The picture of that name at (5, 7) in its own size.
  void makeUpBaseImageView(const std::string &imageName);
  // The title in a frame (0, 0, its width in Helvetica-Bold 16, 44); layout moves it to x 40.
  void makeUpBaseTextLabel(const std::string &text);
  void layoutSubviews() override;

  Ref<ImageView> baseImgView() const { return baseImgView_; }
  Ref<Label> baseTextLabel() const { return baseTextLabel_; }

protected:
  Ref<ImageView> baseImgView_;
  Ref<Label> baseTextLabel_;
};
