/*
 * Edits and draws one line of UTF-8 text, with the caret, the selection and the drag anchor all
 * kept as byte offsets into text_. Typing, pasting and deleting end in replace, which asks the
 * delegate, changes the text and sends the editing-changed event; setText and the clear paths
 * change the text directly. Gaining and losing first responder status switches editing_, which
 * decides which side views show, whether touches move the caret and whether caret and selection
 * are drawn. textRect gives the text's box to both drawing and hit testing, and it reads the
 * frames that layoutSubviews sets.
 */
#include "Platform/ui/TextField.h"

#include "Platform/ui/Renderer.h"

#include <cairo.h>

#include <algorithm>
#include <cctype>
#include <cmath>

namespace {
constexpr double kClearButtonSize = 19;
constexpr double kSideMargin = 7;
} // namespace

void TextField::initWithFrame(const Rect &frame) {
  Control::initWithFrame(frame);
  font_ = Font::systemFontOfSize(12);
  setBackgroundColor(Color::clear());
  setContentVerticalAlignment(ControlContentVerticalAlignment::Top);
  clearButton_ = Button::buttonWithType(ButtonType::Custom);
  clearButton_->setFrame(rectMake(0, 0, kClearButtonSize, kClearButtonSize));
  clearButton_->setTitle_forState("\xC3\x97", ControlStateNormal); // ×
  clearButton_->titleLabel()->setFont(Font::boldSystemFontOfSize(13));
  clearButton_->setBackgroundColor(Color::rgba(0.7, 0.7, 0.72, 1));
  clearButton_->layer()->setCornerRadius(kClearButtonSize / 2);
  // The field owns the button and the button holds this action, so a strong reference here would
  // keep the field alive in a cycle.
  Weak<TextField> weak = self<TextField>();
  // An action without a target runs whenever it is sent, so the lock inside it is what checks that
  // the field still lives.
  clearButton_->addTarget(
      nullptr, "clearButtonPressed:",
      [weak](const Ref<Object> &) {
        if (auto f = weak.lock())
          f->clearText();
      },
      ControlEventTouchUpInside);
  addSubview(clearButton_);
  refreshSideViews();
}

void TextField::setText(const std::string &t) {
  text_ = t;
  // The caret has to be set first, because clearSelection collapses the selection onto it.
  caret_ = text_.size();
  clearSelection();
  refreshSideViews();
}

void TextField::setClearButtonMode(TextFieldViewMode m) {
  clearButtonMode_ = m;
  refreshSideViews();
}

void TextField::setRightViewMode(TextFieldViewMode m) {
  rightViewMode_ = m;
  refreshSideViews();
}

void TextField::setRightView(const Ref<View> &v) {
  if (rightView_)
    rightView_->removeFromSuperview();
  rightView_ = v;
  if (v)
    addSubview(v);
  refreshSideViews();
}

bool TextField::shownInMode(TextFieldViewMode mode, bool editing) {
  switch (mode) {
  case TextFieldViewMode::Never:
    return false;
  case TextFieldViewMode::WhileEditing:
    return editing;
  case TextFieldViewMode::UnlessEditing:
    return !editing;
  case TextFieldViewMode::Always:
    return true;
  }
  return false;
}

// Has to run after every change to the text, the modes or editing_, as nothing else updates the
// hidden flags. With both modes Always, "ab" shows the clear button and hides the right view, and
// an empty text does the opposite.
void TextField::refreshSideViews() {
  if (!clearButton_)
    return;
  // The clear button only shows over text; a shown clear button takes the right view's place.
  bool clear = !text_.empty() && shownInMode(clearButtonMode_, editing_);
  clearButton_->setHidden(!clear);
  if (leftView_)
    leftView_->setHidden(!shownInMode(leftViewMode_, editing_));
  if (rightView_)
    rightView_->setHidden(clear || !shownInMode(rightViewMode_, editing_));
  setNeedsLayout();
}

// The side views keep their own size and are only placed. In a bordered field 200 wide and 31 high
// the clear button lands at x = 200 - 19 - 6 = 175 and y = (31 - 19) / 2 = 6. Rounding down keeps
// y whole for odd differences.
void TextField::layoutSubviews() {
  Rect b = bounds();
  if (leftView_) {
    Rect f = leftView_->frame();
    leftView_->setFrame(rectMake(0, std::floor((b.height() - f.height()) / 2), f.width(), f.height()));
  }
  if (rightView_) {
    Rect f = rightView_->frame();
    rightView_->setFrame(
        rectMake(b.width() - f.width(), std::floor((b.height() - f.height()) / 2), f.width(), f.height()));
  }
  if (clearButton_)
    clearButton_->setFrame(
        rectMake(b.width() - kClearButtonSize - (borderStyle_ == TextBorderStyle::None ? 0 : 6),
                 std::floor((b.height() - kClearButtonSize) / 2), kClearButtonSize, kClearButtonSize));
}

// Where the text is drawn: inside the border, between the shown side views.
Rect TextField::textRect() const {
  Rect b = bounds();
  double inset = borderStyle_ == TextBorderStyle::None ? 0 : kSideMargin;
  double left = inset, right = b.width() - inset;
  if (leftView_ && !leftView_->isHidden())
    left = std::max(left, leftView_->frame().maxX());
  // A shown clear button alone sets the right limit. In a bordered field 200 wide with the button
  // at 175, the text runs from 7 to 171, which is 164 wide.
  if (clearButton_ && !clearButton_->isHidden())
    right = std::min(right, clearButton_->frame().minX() - 4);
  else if (rightView_ && !rightView_->isHidden())
    right = std::min(right, rightView_->frame().minX());
  // The lower limit of 0 covers a field narrower than its side views.
  return rectMake(left, 0, std::max(0.0, right - left), b.height());
}

// Each refusal (disabled field, delegate, base class) comes before any state changes, so a failed
// call leaves text and editing_ as they were. Listeners are told last, when the field is already
// in its editing state.
bool TextField::becomeFirstResponder() {
  if (isFirstResponder())
    return true;
  if (!isEnabled())
    return false;
  Ref<TextField> me = self<TextField>();
  if (auto d = delegate(); d && !d->textFieldShouldBeginEditing(me))
    return false;
  if (!Responder::becomeFirstResponder())
    return false;
  editing_ = true;
  // This clearing does not pass through replace, so neither the delegate's change question nor the
  // editing-changed event is involved.
  if (clearsOnBeginEditing_)
    text_.clear();
  caret_ = text_.size();
  clearSelection();
  refreshSideViews();
  sendActionsForControlEvents(ControlEventEditingDidBegin);
  if (auto d = delegate())
    d->textFieldDidBeginEditing(me);
  return true;
}

// A field that is not first responder has nothing to give up and reports success. Otherwise the
// delegate can refuse, and the field then goes on editing.
bool TextField::resignFirstResponder() {
  if (!isFirstResponder())
    return true;
  Ref<TextField> me = self<TextField>();
  if (auto d = delegate(); d && !d->textFieldShouldEndEditing(me))
    return false;
  Responder::resignFirstResponder();
  editing_ = false;
  refreshSideViews();
  sendActionsForControlEvents(ControlEventEditingDidEnd);
  if (auto d = delegate())
    d->textFieldDidEndEditing(me);
  return true;
}

namespace {
// Whether the byte starts a character (not a continuation byte of UTF-8).
bool startsCharacter(const std::string &s, size_t i) {
  // Continuation bytes have the form 10xxxxxx. In "é" (C3 A9), C3 masks to C0 and starts a
  // character, while A9 masks to 80 and does not. The end of the text counts as a boundary, so the
  // scans can stop there.
  return i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80;
}
// In "aé" (3 bytes), offset 3 steps over 2 and gives 1. At 0 it stays at 0.
size_t previousCharacter(const std::string &s, size_t i) {
  if (i == 0)
    return 0;
  do
    --i;
  while (i > 0 && !startsCharacter(s, i));
  return i;
}
size_t nextCharacter(const std::string &s, size_t i) {
  if (i >= s.size())
    return s.size();
  do
    ++i;
  while (i < s.size() && !startsCharacter(s, i));
  return i;
}
} // namespace

// The delegate sees the range in the text as it is before the change. `from` must not lie past the
// end, or std::string::replace throws; the callers clamp the caret for this. Replacing 3 bytes
// from 1 in "hello" with "a" gives "hao" and the caret at 2.
void TextField::replace(size_t from, size_t length, const std::string &text) {
  Ref<TextField> me = self<TextField>();
  if (auto d = delegate();
      d && !d->textField_shouldChangeCharactersInRange_replacementString(me, from, length, text))
    return;
  text_.replace(from, length, text);
  caret_ = from + text.size();
  clearSelection();
  refreshSideViews();
  sendActionsForControlEvents(ControlEventEditingChanged);
}

// Empty text returns early, so it does not delete a selection.
void TextField::insertText(const std::string &text) {
  if (text.empty())
    return;
  caret_ = std::min(caret_, text_.size());
  if (hasSelection())
    replace(selStart_, selEnd_ - selStart_, text);
  else
    replace(caret_, 0, text);
}

void TextField::deleteBackward() {
  caret_ = std::min(caret_, text_.size());
  if (hasSelection())
    return replace(selStart_, selEnd_ - selStart_, "");
  if (caret_ == 0)
    return;
  // Removes a whole character, not a byte: in "aé" with the caret at 3, start is 1 and 2 bytes go.
  size_t start = previousCharacter(text_, caret_);
  replace(start, caret_ - start, "");
}

void TextField::deleteForward() {
  caret_ = std::min(caret_, text_.size());
  if (hasSelection())
    return replace(selStart_, selEnd_ - selStart_, "");
  if (caret_ >= text_.size())
    return;
  replace(caret_, nextCharacter(text_, caret_) - caret_, "");
}

// With a selection the call only collapses it, whatever the count: for [2, 5), -1 puts the caret
// at 2 and +3 puts it at 5.
void TextField::moveCaret(int characters) {
  caret_ = std::min(caret_, text_.size());
  if (hasSelection()) {
    // The selection ends where the caret goes: its start or its end.
    caret_ = characters < 0 ? selStart_ : selEnd_;
    clearSelection();
    return;
  }
  // Going past either end is harmless, since the helpers return the same offset there. The
  // selection bounds are not touched, but they are equal and so still mean no selection.
  for (; characters < 0; ++characters)
    caret_ = previousCharacter(text_, caret_);
  for (; characters > 0; --characters)
    caret_ = nextCharacter(text_, caret_);
}

void TextField::moveCaretToStart() { moveCaretToOffset(0); }

void TextField::moveCaretToEnd() { moveCaretToOffset(text_.size()); }

// An offset inside a character moves back to that character's first byte; one past the end becomes
// the end.
void TextField::moveCaretToOffset(size_t offset) {
  caret_ = std::min(offset, text_.size());
  while (!startsCharacter(text_, caret_))
    --caret_;
  clearSelection();
}

void TextField::selectAll() { selectRange(0, text_.size()); }

void TextField::selectRange(size_t from, size_t to) {
  auto whole = [this](size_t i) {
    i = std::min(i, text_.size());
    while (!startsCharacter(text_, i))
      --i;
    return i;
  };
  from = whole(from);
  to = whole(to);
  // The bounds are sorted but the caret keeps the direction: a drag from 5 back to 2 selects [2,
  // 5) with the caret at 2.
  selStart_ = std::min(from, to);
  selEnd_ = std::max(from, to);
  caret_ = to;
}

namespace {
// Letters, digits and every character beyond ASCII make words; spaces and marks do not.
int characterClass(unsigned char c) {
  if (c == ' ' || c == '\t')
    return 0;
  if (c >= 0x80 || std::isalnum(c) || c == '_')
    return 1;
  return 2;
}
} // namespace

// Grows from the character at the offset in both directions while the class stays the same. In
// "foo, bar", offset 5 selects "bar" as [5, 8) and offset 3 selects only the comma. An offset at
// the end falls back to the last character.
void TextField::selectWordAt(size_t offset) {
  if (text_.empty())
    return;
  size_t at = std::min(offset, text_.size() - 1);
  while (!startsCharacter(text_, at))
    --at;
  int kind = characterClass(static_cast<unsigned char>(text_[at]));
  size_t from = at, to = nextCharacter(text_, at);
  while (from > 0) {
    size_t before = previousCharacter(text_, from);
    if (characterClass(static_cast<unsigned char>(text_[before])) != kind)
      break;
    from = before;
  }
  while (to < text_.size() && characterClass(static_cast<unsigned char>(text_[to])) == kind)
    to = nextCharacter(text_, to);
  selectRange(from, to);
}

std::string TextField::selectedText() const {
  return hasSelection() && !secure_ ? text_.substr(selStart_, selEnd_ - selStart_) : "";
}

void TextField::paste(const std::string &text) {
  std::string line = text;
  // These bytes never occur inside a multi-byte UTF-8 character, so a bytewise swap is enough.
  // Each one becomes its own space, so "\r\n" gives two.
  for (char &c : line)
    if (c == '\n' || c == '\r' || c == '\t')
      c = ' ';
  insertText(line);
}

void TextField::returnKey() {
  Ref<TextField> me = self<TextField>();
  if (auto d = delegate(); d && !d->textFieldShouldReturn(me))
    return;
  // Looked up before sending, so an action that changes the registrations while it runs does not
  // alter the decision. The delegate can still refuse to end editing.
  bool exits = !actionsForEvents(ControlEventEditingDidEndOnExit).empty();
  sendActionsForControlEvents(ControlEventEditingDidEndOnExit);
  // An action for "did end on exit" puts the keyboard away.
  if (exits)
    resignFirstResponder();
}

// Asks textFieldShouldClear instead of the range question that replace asks, and does not require
// the field to be editing. The changed event is sent only if there was text to remove.
void TextField::clearText() {
  Ref<TextField> me = self<TextField>();
  if (auto d = delegate(); d && !d->textFieldShouldClear(me))
    return;
  bool changed = !text_.empty();
  text_.clear();
  caret_ = 0;
  clearSelection();
  refreshSideViews();
  if (changed)
    sendActionsForControlEvents(ControlEventEditingChanged);
}

// Before editing begins the touch is only tracked, so that its end can make the field first
// responder.
bool TextField::beginTrackingWithTouch(const Touch &touch, const Event *) {
  if (!editing_)
    return true;
  size_t at = offsetAtPoint(touch.locationInView(this));
  if (touch.tapCount() == 2) {
    selectWordAt(at);
    // Anchored at the word's start, so a drag that goes on from the double tap selects from there.
    anchor_ = selStart_;
  } else {
    moveCaretToOffset(at);
    anchor_ = caret_;
  }
  setNeedsDisplay();
  return true;
}

bool TextField::continueTrackingWithTouch(const Touch &touch, const Event *) {
  if (!editing_)
    return true;
  // The anchor stays fixed during the drag, and selectRange accepts ends in either order, so the
  // touch may cross it.
  selectRange(anchor_, offsetAtPoint(touch.locationInView(this)));
  setNeedsDisplay();
  return true;
}

// Letting go outside the field does not start editing. In a field already editing, the call
// returns at once.
void TextField::endTrackingWithTouch(const Touch &touch, const Event *) {
  if (bounds().contains(touch.locationInView(this)))
    becomeFirstResponder();
}

double TextField::textLeft() const { return textRect().x(); }

double TextField::xOfOffset(size_t offset) const {
  Ref<Font> f = font_ ? font_ : Font::systemFontOfSize(12);
  size_t at = std::min(offset, text_.size());
  // A secure field measures one star per byte, just as drawRect draws it, so offsets and positions
  // agree.
  return textLeft() + f->widthOfText(secure_ ? std::string(at, '*') : text_.substr(0, at));
}

// Measures each character boundary and keeps the nearest; a tie keeps the earlier one. With
// boundaries at x = 0, 8 and 16, a point at 11 is 11, 3 and 5 away, so the second boundary wins.
size_t TextField::offsetAtPoint(Point p) const {
  size_t best = 0;
  double bestDistance = std::fabs(p.x - xOfOffset(0));
  for (size_t i = nextCharacter(text_, 0); i <= text_.size(); i = nextCharacter(text_, i)) {
    double d = std::fabs(p.x - xOfOffset(i));
    if (d < bestDistance) {
      best = i;
      bestDistance = d;
    }
    // nextCharacter returns the size again at the end, so the loop condition alone would never
    // stop it. This also ends the single pass over an empty text.
    if (i == text_.size())
      break;
  }
  return best;
}

void TextField::drawRect(const Rect &) {
  cairo_t *cr = GraphicsContext::current();
  if (!cr)
    return;
  Rect b = bounds();
  if (borderStyle_ == TextBorderStyle::RoundedRect || borderStyle_ == TextBorderStyle::Bezel ||
      borderStyle_ == TextBorderStyle::Line) {
    double r = borderStyle_ == TextBorderStyle::RoundedRect ? 6 : 0;
    cairo_new_path(cr);
    if (r > 0) {
      cairo_arc(cr, b.x() + r, b.y() + r, r, M_PI, 1.5 * M_PI);
      cairo_arc(cr, b.maxX() - r, b.y() + r, r, 1.5 * M_PI, 2 * M_PI);
      cairo_arc(cr, b.maxX() - r, b.maxY() - r, r, 0, 0.5 * M_PI);
      cairo_arc(cr, b.x() + r, b.maxY() - r, r, 0.5 * M_PI, M_PI);
      cairo_close_path(cr);
    } else {
      // The half-unit inset centres the 1-wide stroke inside the bounds, so that its outer half is
      // not cut off.
      cairo_rectangle(cr, b.x() + 0.5, b.y() + 0.5, b.width() - 1, b.height() - 1);
    }
    cairo_set_source_rgba(cr, 1, 1, 1, 1);
    // Keeps the path, which the stroke below needs for the outline.
    cairo_fill_preserve(cr);
    cairo_set_source_rgba(cr, 0.5, 0.5, 0.5, 1);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
  }
  Rect box = textRect();
  bool empty = text_.empty();
  std::string shown = secure_ ? std::string(text_.size(), '*') : text_;
  // The placeholder is shown as written even in a secure field, because the stars replace only the
  // text.
  if (empty)
    shown = placeholder_;
  Color c = empty ? Color::rgba(0.7, 0.7, 0.7, 1) : textColor_;
  Ref<Font> f = font_ ? font_ : Font::systemFontOfSize(12);
  std::string line = f->truncateLine(shown, box.width(), LineBreakMode::TailTruncation);
  // The width of the line after truncation, which limits the selection and the caret below. It is
  // 0 for a placeholder, as that holds no text to select.
  double w = empty ? 0 : f->widthOfText(line);
  // Where the line starts in its box.
  double left = box.x();
  double h = std::min(box.height() - 4, f->lineHeight());
  double top = box.y() + std::floor((box.height() - h) / 2);
  if (editing_ && hasSelection() && !empty) {
    // The selection's boundaries, within the drawn line.
    double from = std::clamp(xOfOffset(selStart_), left, left + std::min(w, box.width()));
    double to = std::clamp(xOfOffset(selEnd_), left, left + std::min(w, box.width()));
    cairo_set_source_rgba(cr, 0.70, 0.80, 1.0, 1);
    cairo_rectangle(cr, from, top, to - from, h);
    cairo_fill(cr);
  }
  Renderer::drawTextLine(cr, line, *f, c, box, TextAlignment::Left);
  if (editing_ && !hasSelection()) {
    // The caret at its place in the text (at the start of a placeholder), within the box.
    size_t at = std::min(caret_, text_.size());
    double before = empty ? 0 : f->widthOfText(secure_ ? std::string(at, '*') : text_.substr(0, at));
    // The caret stops at the end of the drawn line when its offset lies in the truncated part.
    double x = !empty ? left + std::min(before, w) : box.x();
    cairo_set_source_rgba(cr, 0.26, 0.42, 0.95, 1);
    cairo_rectangle(cr, std::min(x, box.maxX() - 2) + 1, top, 2, h);
    cairo_fill(cr);
  }
}

// Stars match the byte count, as on screen, so the console does not print a secure text.
std::string TextField::consoleText() const {
  if (text_.empty())
    return placeholder_;
  return secure_ ? std::string(text_.size(), '*') : text_;
}

std::vector<std::string> TextField::consoleFlags() const {
  auto f = Control::consoleFlags();
  if (editing_)
    f.push_back("editing");
  if (text_.empty() && !placeholder_.empty())
    f.push_back("placeholder");
  return f;
}
