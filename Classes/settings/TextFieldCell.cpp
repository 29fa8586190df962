/*
 * Makes a row with a title and a text field, and hands the entered text to a delegate when Return
 * is pressed. The initializer creates both views; a make-up method must then give the field its
 * frame, either as a plain field with a placeholder or as a URL field with a text.
 */
#include "Classes/settings/TextFieldCell.h"

#include "Classes/settings/SettingsAppearance.h"
#include "Platform/ui/Label.h"
#include "XRProjectSetting/Components/XRProjectSetting.h"

void TextFieldCell::initWithStyle_reuseIdentifier(TableViewCellStyle style,
                                                  const std::string &reuseIdentifier) {
  TableViewCell::initWithStyle_reuseIdentifier(style, reuseIdentifier);
  setSelectionStyle(TableViewCellSelectionStyle::None);
  createTextFieldCell();
}

void TextFieldCell::createTextFieldCell() {
  setBackgroundColor(SettingsAppearance::cellBackgroundColor());
  titleLabel_ = SettingsAppearance::cellLabel("Helvetica-Bold", 16, 6);
  contentView()->addSubview(titleLabel_);

  inputTextField_ = make<TextField>();
  // The field has no size, and so can't be seen, until makeUpTextField or makeUpURLTextField sets
  // its frame.
  inputTextField_->initWithFrame(Rect{});
  // Makes the cell the receiver of textFieldShouldReturn; without it Return would not reach the
  // text delegate.
  inputTextField_->setDelegate(self<TextFieldCell>());
  inputTextField_->setFont(Font::fontWithName("Helvetica-Bold", 16));
  inputTextField_->setTextColor(XRProjectSetting::xrCommonHexColor("ffe8af"));
  inputTextField_->setBackgroundColor(Color::clear());
  inputTextField_->setKeyboardAppearance(KeyboardAppearance::Alert);
  inputTextField_->setAutocapitalizationType(TextAutocapitalizationType::None);
  inputTextField_->setAutocorrectionType(TextAutocorrectionType::No);
  inputTextField_->setClearButtonMode(TextFieldViewMode::WhileEditing);
  contentView()->addSubview(inputTextField_);
}

void TextFieldCell::makeUpTitleLabel(const std::string &text) {
  // The width is fixed, not measured: the title ends at x 60 and the field starts at 80.
  titleLabel_->setFrame(Rect{10, 0, 50, 44});
  titleLabel_->setText(text);
}

void TextFieldCell::makeUpTextField(const std::string &placeholder) {
  // Both make-up methods set the keyboard type, so a cell reused for the other kind of field
  // doesn't keep the old keyboard. This one leaves the field's text as it is.
  inputTextField_->setKeyboardType(KeyboardType::Default);
  inputTextField_->setFrame(Rect{80, 12, 200, 24});
  inputTextField_->setPlaceholder(placeholder);
}

void TextFieldCell::makeUpURLTextField(const std::string &text) {
  inputTextField_->setFrame(Rect{80, 12, 200, 24});
  inputTextField_->setKeyboardType(KeyboardType::URL);
  inputTextField_->setText(text);
}

void TextFieldCell::onTextFieldResponder() { inputTextField_->becomeFirstResponder(); }

std::string TextFieldCell::getTextFieldText() const {
  // An empty field yields its placeholder: with the placeholder "Alarm" and nothing typed, the
  // result is "Alarm".
  return inputTextField_->text().empty() ? inputTextField_->placeholder() : inputTextField_->text();
}

bool TextFieldCell::textFieldShouldReturn(const Ref<TextField> &) {
  // The index path goes along so that one delegate can tell several text rows apart.
  if (auto d = textDelegate())
    d->textFieldCellIsInputtedText_withIndexPath(getTextFieldText(), textIndexPath_);
  return true;
}
