// The keyboard: typed text, backspace, return and the clear button go to the text field that is
// the first responder. The console's type/return/clear and the desktop window's keyboard both
// come through here.
#pragma once

#include "Platform/base/Object.h"

#include <string>

class TextField;

class Keyboard {
public:
  // The text field taking keyboard input (the first responder), or null.
  static Ref<TextField> focusedField();
  // Each answers false when no text field takes input.
  static bool insertText(const std::string &text);
  static bool deleteBackward();
  static bool returnKey();
  static bool clear();
};
