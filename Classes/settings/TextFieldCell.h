// A form row with a title at the left and a text field: the manual channel form's name and
// address. Its value is the field's text, or its placeholder while the text is empty; the return
// key tells the delegate that value with the row.
#pragma once

#include "Platform/ui/TableView.h"
#include "Platform/ui/TableViewCell.h"
#include "Platform/ui/TextField.h"

class TextFieldCellDelegate {
public:
  virtual ~TextFieldCellDelegate() = default;
  virtual void textFieldCellIsInputtedText_withIndexPath(const std::string &value,
                                                         const IndexPath &indexPath) = 0;
};

class TextFieldCell : public TableViewCell, public TextFieldDelegate {
public:
  // The table cell's initializer, no selection style, then createTextFieldCell.
  void initWithStyle_reuseIdentifier(TableViewCellStyle style, const std::string &reuseIdentifier);
  void createTextFieldCell();
  // The title in (10, 0, 50, 44).
  void makeUpTitleLabel(const std::string &text);
  // A default keyboard and the placeholder; the field at (80, 12, 200, 24).
  void makeUpTextField(const std::string &placeholder);
  // A URL keyboard and the text; the same frame.
  void makeUpURLTextField(const std::string &text);
  // The field takes the keyboard.
  void onTextFieldResponder();
  // The text, or the placeholder while the text is empty.
  std::string getTextFieldText() const;
  bool textFieldShouldReturn(const Ref<TextField> &field) override;

  Ref<Label> titleLabel() const { return titleLabel_; }
  Ref<TextField> inputTextField() const { return inputTextField_; }
  const IndexPath &textIndexPath() const { return textIndexPath_; }
  void setTextIndexPath(const IndexPath &ip) { textIndexPath_ = ip; }
  Ref<TextFieldCellDelegate> textDelegate() const { return textDelegate_.lock(); }
  void setTextDelegate(const Weak<TextFieldCellDelegate> &d) { textDelegate_ = d; }

private:
  Ref<Label> titleLabel_;
  Ref<TextField> inputTextField_;
  IndexPath textIndexPath_ = IndexPath::none();
  Weak<TextFieldCellDelegate> textDelegate_;
};
