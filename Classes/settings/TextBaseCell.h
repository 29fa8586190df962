// A settings row with one text and the arrow picture as accessory. Subclasses that want their
// own selection style and accessory make the cell with the plain table-cell initializer and send
// createBaseTextLabel themselves; such a row has no arrow unless it asks for one. An override of
// createBaseTextLabel first runs this one (background and label exist afterwards), then adds
// its own views.
#pragma once

#include "Platform/ui/TableViewCell.h"

class TextBaseCell : public TableViewCell {
public:
  // Three initializers with the same behaviour, named after their users (music-library and
  // recording lists; channel lists; the more menu's choice screens): the table cell's
  // initializer, gray selection, createBaseTextLabel, createAccessoryView.
  void initAlarmiPodWithStyle_reuseIdentifier(TableViewCellStyle style, const std::string &reuseIdentifier);
  void initRadioTextWithStyle_reuseIdentifier(TableViewCellStyle style, const std::string &reuseIdentifier);
  void initMoreWithStyle_reuseIdentifier(TableViewCellStyle style, const std::string &reuseIdentifier);

  // The common background and the label (Helvetica 16, white, shrinking to no less than 16) in
  // a zero frame.
  virtual void createBaseTextLabel();
  // The arrow picture as accessory view.
  virtual void createAccessoryView();
  // The text in a frame (10, 0, its width in the label's font + 5, 44).
  void makeUpBaseTextLabel(const std::string &text);
  // HelveticaNeue-Bold 17 (the channel lists).
  void changeRadioFont();
  void makeUpBaseTextLabelTextColor(const Color &color);

  Ref<Label> baseTextLabel() const { return baseTextLabel_; }

protected:
  void initTextCell(TableViewCellStyle style, const std::string &reuseIdentifier);
  Ref<Label> baseTextLabel_;
};

// A TextBaseCell made with the plain table-cell initializer: gray selection, no accessory, and
// the check picture "%@/common/icon_check.png" at (265, 5), kept 10 points from the content's
// right edge (the rows of the repeat-days, option and sound lists).
class CheckMarkTextCell : public TextBaseCell {
public:
  void initWithStyle_reuseIdentifier(TableViewCellStyle style, const std::string &reuseIdentifier);
  // The base label and background, then the check picture.
  void createBaseTextLabel() override;
  void layoutSubviews() override;
  void doCheckMarkOn() { checkImgView_->setHidden(false); }
  void doRemoveCheckMark() { checkImgView_->setHidden(true); }
  bool isCheckMarkShown() const { return checkImgView_ && !checkImgView_->isHidden(); }

  // The row's key: a weekday number, an option's value text, a sound or recording key.
  const std::string &strKey() const { return strKey_; }
  void setStrKey(const std::string &k) { strKey_ = k; }
  Ref<ImageView> checkImgView() const { return checkImgView_; }

protected:
  Ref<ImageView> checkImgView_;
  std::string strKey_;
};
