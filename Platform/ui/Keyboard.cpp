#include "Platform/ui/Keyboard.h"

#include "Platform/ui/DatePicker.h"
#include "Platform/ui/TextField.h"
#include "Platform/ui/Window.h"

#include <algorithm>
#include <functional>
#include <vector>

namespace {
// Sends the key to the focused field; false when there is none.
template <class F> bool toFocusedField(F key) {
  auto f = Keyboard::focusedField();
  if (f)
    key(*f);
  return f != nullptr;
}

// Whether the view shows: it and every view above it are not hidden and not transparent.
bool shows(const View &v) {
  for (const View *at = &v; at; at = at->superview().get())
    if (at->isHidden() || at->alpha() <= 0.01)
      return false;
  return true;
}

// The text fields of the tree that show and take input, in the order of the tree.
void collectFields(const Ref<View> &v, std::vector<Ref<TextField>> &out) {
  if (v->isHidden() || v->alpha() <= 0.01)
    return;
  if (auto f = std::dynamic_pointer_cast<TextField>(v); f && f->isEnabled() && f->isUserInteractionEnabled())
    out.push_back(f);
  for (const auto &sub : v->subviews())
    collectFields(sub, out);
}

// Offers the key to v's tree from the front (a subview lies in front of its superview, a later
// subview in front of an earlier one): 1 taken, -1 the focused field came first, 0 neither.
int offerCommand(const Ref<View> &v, const std::string &key, const View *field) {
  if (v->isHidden() || v->alpha() <= 0.01)
    return 0;
  if (v.get() == field)
    return -1;
  std::vector<Ref<View>> subviews = v->subviews();
  for (auto it = subviews.rbegin(); it != subviews.rend(); ++it)
    if (int r = offerCommand(*it, key, field))
      return r;
  return v->keyCommand_(key) ? 1 : 0;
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

bool Keyboard::deleteForward() {
  return toFocusedField([](TextField &f) { f.deleteForward(); });
}

bool Keyboard::returnKey() {
  return toFocusedField([](TextField &f) { f.returnKey(); });
}

bool Keyboard::clear() {
  return toFocusedField([](TextField &f) { f.clearText(); });
}

bool Keyboard::home() {
  return toFocusedField([](TextField &f) { f.moveCaretToStart(); });
}

bool Keyboard::end() {
  return toFocusedField([](TextField &f) { f.moveCaretToEnd(); });
}

bool Keyboard::selectAll() {
  return toFocusedField([](TextField &f) { f.selectAll(); });
}

std::string Keyboard::copy() {
  auto f = focusedField();
  return f ? f->selectedText() : "";
}

std::string Keyboard::cut() {
  auto f = focusedField();
  std::string text = f ? f->selectedText() : "";
  if (!text.empty())
    f->deleteBackward();
  return text;
}

bool Keyboard::paste(const std::string &text) {
  return toFocusedField([&](TextField &f) { f.paste(text); });
}

bool Keyboard::arrow(ArrowKey key) {
  if (auto f = focusedField()) {
    if (key == ArrowKey::Left || key == ArrowKey::Right)
      f->moveCaret(key == ArrowKey::Left ? -1 : 1);
    return true;
  }
  auto picker = DatePicker::keyboardPicker();
  return picker && picker->arrowKey_(key);
}

bool Keyboard::tab(bool backwards) {
  auto current = focusedField();
  Ref<Window> window = current ? current->window() : nullptr;
  if (!window)
    window = Window::keyWindow();
  if (!window)
    return false;
  std::vector<Ref<TextField>> fields;
  collectFields(window, fields);
  fields.erase(std::remove_if(fields.begin(), fields.end(),
                              [&](const Ref<TextField> &f) { return f != current && !shows(*f); }),
               fields.end());
  if (fields.empty())
    return false;
  // Reading order by where each field is in the window.
  auto origin = [&](const Ref<TextField> &f) {
    return f->convertRect_toView(f->bounds(), window.get()).origin;
  };
  std::stable_sort(fields.begin(), fields.end(), [&](const Ref<TextField> &a, const Ref<TextField> &b) {
    Point pa = origin(a), pb = origin(b);
    return pa.y != pb.y ? pa.y < pb.y : pa.x < pb.x;
  });
  auto at = std::find(fields.begin(), fields.end(), current);
  long n = long(fields.size());
  long index = at == fields.end() ? (backwards ? n - 1 : 0)
                                  : ((long(at - fields.begin()) + (backwards ? n - 1 : 1)) % n);
  // A field that declines (its delegate) is passed over.
  for (long tried = 0; tried < n; ++tried) {
    const Ref<TextField> &next = fields[size_t((index + (backwards ? n - tried : tried)) % n)];
    if (next == current)
      return true;
    if (next->becomeFirstResponder())
      return true;
  }
  return false;
}

bool Keyboard::command(const std::string &key) {
  auto window = Window::keyWindow();
  if (!window)
    return false;
  auto field = focusedField();
  return offerCommand(window, key, field.get()) == 1;
}
