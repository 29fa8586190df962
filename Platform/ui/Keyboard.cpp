#include "Platform/ui/Keyboard.h"

#include "Platform/ui/TextField.h"

namespace {
// Sends the key to the focused field; false when there is none.
template <class F> bool toFocusedField(F key) {
  auto f = Keyboard::focusedField();
  if (f)
    key(*f);
  return f != nullptr;
}
} // namespace

Ref<TextField> Keyboard::focusedField() {
  return std::dynamic_pointer_cast<TextField>(Responder::currentFirstResponder());
}

bool Keyboard::insertText(const std::string &text) {
  return toFocusedField([&](TextField &f) { f.insertText(text); });
}

bool Keyboard::deleteBackward() {
  return toFocusedField([](TextField &f) { f.deleteBackward(); });
}

bool Keyboard::returnKey() {
  return toFocusedField([](TextField &f) { f.returnKey(); });
}

bool Keyboard::clear() {
  return toFocusedField([](TextField &f) { f.clearText(); });
}
