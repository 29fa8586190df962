// The alarm's name: one text field over the panel picture, its placeholder the current name.
// Leaving (back or the return key) stores the typed name, or keeps the former one when the
// field is empty.
#pragma once

#include "Classes/settings/AlarmBaseViewController.h"
#include "Platform/ui/TextField.h"

class AlarmSetNameViewController : public AlarmBaseViewController, public TextFieldDelegate {
public:
  void loadView() override;
  // Click; "alarmName" = the field's text, or its placeholder when empty; pop.
  void backBtnPressed(const Ref<Object> &sender) override;
  bool textFieldShouldReturn(const Ref<TextField> &field) override;
  void textFieldDidEndEditing(const Ref<TextField> &field) override;

  Ref<TextField> textField() const { return textField_; }

private:
  Ref<TextField> textField_;
};
