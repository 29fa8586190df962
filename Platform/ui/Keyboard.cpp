#include "Platform/ui/Keyboard.h"

#include "Platform/ui/TextField.h"

Ref<TextField> Keyboard::focusedField() {
  return std::dynamic_pointer_cast<TextField>(Responder::currentFirstResponder());
}

bool Keyboard::insertText(const std::string &text) {
  auto f = focusedField();
  if (f)
    f->insertText(text);
  return f != nullptr;
}

bool Keyboard::deleteBackward() {
  auto f = focusedField();
  if (f)
    f->deleteBackward();
  return f != nullptr;
}

bool Keyboard::returnKey() {
  auto f = focusedField();
  if (f)
    f->returnKey();
  return f != nullptr;
}

bool Keyboard::clear() {
  auto f = focusedField();
  if (f)
    f->clearText();
  return f != nullptr;
}
