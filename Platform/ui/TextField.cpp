#include "Platform/ui/TextField.h"

#include "Platform/ui/Renderer.h"

#include <cairo.h>

void TextField::initWithFrame(const Rect &frame) {
  Control::initWithFrame(frame);
  font_ = Font::systemFontOfSize(12);
  setBackgroundColor(Color::clear());
  setContentVerticalAlignment(ControlContentVerticalAlignment::Top);
}

void TextField::setLeftView(const Ref<View> &v) {
  if (leftView_)
    leftView_->removeFromSuperview();
  leftView_ = v;
  if (v)
    addSubview(v);
}

void TextField::setRightView(const Ref<View> &v) {
  if (rightView_)
    rightView_->removeFromSuperview();
  rightView_ = v;
  if (v)
    addSubview(v);
}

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
  if (clearsOnBeginEditing_)
    text_.clear();
  sendActionsForControlEvents(ControlEventEditingDidBegin);
  if (auto d = delegate())
    d->textFieldDidBeginEditing(me);
  return true;
}

bool TextField::resignFirstResponder() {
  if (!isFirstResponder())
    return true;
  Ref<TextField> me = self<TextField>();
  if (auto d = delegate(); d && !d->textFieldShouldEndEditing(me))
    return false;
  Responder::resignFirstResponder();
  editing_ = false;
  sendActionsForControlEvents(ControlEventEditingDidEnd);
  if (auto d = delegate())
    d->textFieldDidEndEditing(me);
  return true;
}

void TextField::insertText(const std::string &text) {
  if (text.empty())
    return;
  Ref<TextField> me = self<TextField>();
  if (auto d = delegate();
      d && !d->textField_shouldChangeCharactersInRange_replacementString(me, text_.size(), 0, text))
    return;
  text_ += text;
  sendActionsForControlEvents(ControlEventEditingChanged);
}

void TextField::deleteBackward() {
  if (text_.empty())
    return;
  size_t start = text_.size() - 1;
  while (start > 0 && (static_cast<unsigned char>(text_[start]) & 0xC0) == 0x80)
    --start;
  Ref<TextField> me = self<TextField>();
  if (auto d = delegate();
      d && !d->textField_shouldChangeCharactersInRange_replacementString(me, start, text_.size() - start, ""))
    return;
  text_.erase(start);
  sendActionsForControlEvents(ControlEventEditingChanged);
}

void TextField::returnKey() {
  Ref<TextField> me = self<TextField>();
  if (auto d = delegate(); d && !d->textFieldShouldReturn(me))
    return;
  bool exits = !actionsForEvents(ControlEventEditingDidEndOnExit).empty();
  sendActionsForControlEvents(ControlEventEditingDidEndOnExit);
  // An action for "did end on exit" puts the keyboard away.
  if (exits)
    resignFirstResponder();
}

void TextField::clearText() {
  Ref<TextField> me = self<TextField>();
  if (auto d = delegate(); d && !d->textFieldShouldClear(me))
    return;
  text_.clear();
  sendActionsForControlEvents(ControlEventEditingChanged);
}

void TextField::endTrackingWithTouch(const Touch &touch, const Event *) {
  if (bounds().contains(touch.locationInView(this)))
    becomeFirstResponder();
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
      cairo_rectangle(cr, b.x() + 0.5, b.y() + 0.5, b.width() - 1, b.height() - 1);
    }
    cairo_set_source_rgba(cr, 1, 1, 1, 1);
    cairo_fill_preserve(cr);
    cairo_set_source_rgba(cr, 0.5, 0.5, 0.5, 1);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
  }
  double inset = borderStyle_ == TextBorderStyle::None ? 0 : 7;
  Rect box = b.insetBy(inset, 0);
  if (leftView_ && !leftView_->isHidden())
    box.origin.x += leftView_->frame().width(), box.size.width -= leftView_->frame().width();
  bool empty = text_.empty();
  std::string shown = secure_ ? std::string(text_.size(), '*') : text_;
  if (empty)
    shown = placeholder_;
  Color c = empty ? Color::rgba(0.7, 0.7, 0.7, 1) : textColor_;
  Ref<Font> f = font_ ? font_ : Font::systemFontOfSize(12);
  Renderer::drawTextLine(cr, f->truncateLine(shown, box.width(), LineBreakMode::TailTruncation), *f, c, box,
                         alignment_);
}

std::vector<std::string> TextField::consoleFlags() const {
  auto f = Control::consoleFlags();
  if (editing_)
    f.push_back("editing");
  return f;
}
