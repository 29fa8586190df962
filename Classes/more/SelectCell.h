// The check-mark rows of the choice screens: a title and a check picture shown on the chosen
// row. SelectCell also carries the value its row stands for (the delivery choice screens);
// MoreSelectCell only its mark (the screen-lock and iCloud screens).
#pragma once

#include "Platform/base/Value.h"
#include "Platform/ui/TableViewCell.h"

class SelectCell : public TableViewCell {
public:
  void initWithStyle_reuseIdentifier(TableViewCellStyle style, const std::string &reuseIdentifier);
  void createSelectCell();
  // key: a string keeps it, "" leaves the key the cell had, nil clears it.
  void makeUpTextLabel_withKey(const std::string &title, const Value &key);
  // Label frame (10, 0, width of the text + 5, 44), then the text.
  void makeUpBaseTextLabel(const std::string &text);
  void makeUpCheckOnOff(bool on);
  void createSelectAccessory();
  void layoutSubviews() override;

  // "" when the cell has none.
  const std::string &strKey() const { return strKey_; }
  void setStrKey(const std::string &key) { strKey_ = key; }
  bool hasKey() const { return hasKey_; }
  Ref<Label> baseTextLabel() const { return baseTextLabel_; }
  Ref<ImageView> checkImgView() const { return checkImgView_; }
  std::vector<std::string> consoleFlags() const override;

private:
  Ref<Label> baseTextLabel_;
  Ref<ImageView> checkImgView_;
  std::string strKey_;
  bool hasKey_ = false;
};

class MoreSelectCell : public TableViewCell {
public:
  void initWithStyle_reuseIdentifier(TableViewCellStyle style, const std::string &reuseIdentifier);
  void createSelectCell();
  void accessBaseTextLabelWithText(const std::string &text);
  void accessCheckOnState(bool on);
  void layoutSubviews() override;

  bool isCheckedState() const { return isCheckedState_; }
  void setIsCheckedState(bool b) { isCheckedState_ = b; }
  Ref<Label> baseTextLabel() const { return baseTextLabel_; }
  Ref<ImageView> checkImgView() const { return checkImgView_; }
  std::vector<std::string> consoleFlags() const override;

private:
  Ref<Label> baseTextLabel_;
  Ref<ImageView> checkImgView_;
  bool isCheckedState_ = false;
};
