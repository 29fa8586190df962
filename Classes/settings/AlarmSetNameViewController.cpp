/*
 * Edits the alarm's name in one text field and writes it into the shared alarm dictionary on the
 * way out. The back button and the return key both end in backBtnPressed, which stores the name
 * before the base class pops the screen.
 */
#include "Classes/settings/AlarmSetNameViewController.h"

#include "Platform/base/Localization.h"
#include "Platform/base/StringUtil.h"
#include "Platform/ui/Font.h"

void AlarmSetNameViewController::loadView() {
  loadBaseView();
  createRoundBackgroundView();
  setNavTitleText(LS("ADDALARMNAME_TITLE"));
  setNavLeftBackButtonItem(LS("ADDALARM_NAVIBARBUTTON_BACK_WITHOUTSAVE"));

  textField_ = make<TextField>();
  textField_->initWithFrame(Rect{17, 10, 293, 44});
  // The current name goes in as placeholder, not as text, so an untouched field can be told from a
  // typed name.
  textField_->setPlaceholder(strFormat("%@", alarmDic_.get("alarmName")));
  textField_->setFont(Font::fontWithName("Helvetica", 18));
  textField_->setTextColor(Color::lightGray());
  textField_->setBackgroundColor(Color::clear());
  textField_->setReturnKeyType(ReturnKeyType::Default);
  textField_->setKeyboardAppearance(KeyboardAppearance::Alert);
  textField_->setClearButtonMode(TextFieldViewMode::Always);
  textField_->setContentVerticalAlignment(ControlContentVerticalAlignment::Center);
  textField_->setDelegate(self<AlarmSetNameViewController>());
  view()->addSubview(textField_);
  textField_->becomeFirstResponder();
}

void AlarmSetNameViewController::backBtnPressed(const Ref<Object> &sender) {
  // With "Morning" as placeholder, an empty field stores "Morning" again, while typing "Work"
  // stores "Work".
  std::string name = textField_->text().empty() ? textField_->placeholder() : textField_->text();
  alarmDic_.set("alarmName", name);
  AlarmBaseViewController::backBtnPressed(sender);
}

bool AlarmSetNameViewController::textFieldShouldReturn(const Ref<TextField> &) {
  backBtnPressed(nullptr);
  return true;
}

void AlarmSetNameViewController::textFieldDidEndEditing(const Ref<TextField> &field) {
  if (!field->text().empty())
    field->resignFirstResponder();
}
