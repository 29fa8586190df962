// The keyboard: typed text, backspace, delete, the caret keys, select-all, copy, cut and paste,
// return and the clear button go to the text field that is the first responder; Tab moves to the
// screen's next text field. Without a text field taking input the arrow keys turn a date
// picker's wheels. The
// console's type/return/clear and the desktop window's keyboard both come through here.
#pragma once

#include "Platform/base/Object.h"

#include <string>

class TextField;

enum class ArrowKey { Up, Down, Left, Right };

class Keyboard {
public:
  // The text field taking keyboard input (the first responder), or null.
  static Ref<TextField> focusedField();
  // Each answers false when nothing takes the key.
  static bool insertText(const std::string &text);
  static bool deleteBackward();
  static bool deleteForward();
  static bool returnKey();
  static bool clear();
  static bool home();
  static bool end();
  static bool selectAll();
  // The focused field's selected text ("" when none); a cut also takes it out of the field.
  static std::string copy();
  static std::string cut();
  // Text from the clipboard into the focused field (TextField::paste).
  static bool paste(const std::string &text);
  // Left and Right move the field's caret; without a field, the arrows go to the date picker
  // that has the keyboard (DatePicker::arrowKey_).
  static bool arrow(ArrowKey key);
  // The next (or previous) text field of the key window, in reading order (top to bottom, then
  // left to right), after the focused one, round to the first; it becomes the first responder.
  static bool tab(bool backwards = false);
  // A key as a command: "Return", " " or a lower-case letter, offered to the shown views of the
  // key window from the front (View::keyCommand_); false when none takes it, or when the focused
  // text field is in front of every view that would (the field then takes the key as typing).
  static bool command(const std::string &key);
};
