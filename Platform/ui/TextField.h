// A one-line text field; typed text comes from the keyboard through the first responder (the
// console's type/return/clear and the window's keyboard, see Keyboard.h). A tap makes it the
// first responder; its clear button (by clearButtonMode, shown only over text) empties it. While
// it edits, a touch puts the caret where it lands, a drag selects from there to where it is, and
// a double tap (a double click) selects the word under it.
#pragma once

#include "Platform/ui/Button.h"
#include "Platform/ui/Control.h"
#include "Platform/ui/Font.h"
#include "Platform/ui/Image.h"

class TextField;
class Label;

enum class TextBorderStyle { None = 0, Line, Bezel, RoundedRect };
enum class TextFieldViewMode { Never = 0, WhileEditing, UnlessEditing, Always };
enum class KeyboardType {
  Default = 0,
  ASCIICapable,
  NumbersAndPunctuation,
  URL,
  NumberPad,
  PhonePad,
  NamePhonePad,
  EmailAddress,
  DecimalPad
};
enum class ReturnKeyType {
  Default = 0,
  Go,
  Google,
  Join,
  Next,
  Route,
  Search,
  Send,
  Yahoo,
  Done,
  EmergencyCall
};
enum class TextAutocapitalizationType { None = 0, Words, Sentences, AllCharacters };
enum class KeyboardAppearance { Default = 0, Alert = 1 };
enum class TextAutocorrectionType { Default = 0, No, Yes };

// Every operation is optional; the defaults allow everything.
class TextFieldDelegate {
public:
  virtual ~TextFieldDelegate() = default;
  virtual bool textFieldShouldBeginEditing(const Ref<TextField> &) { return true; }
  virtual void textFieldDidBeginEditing(const Ref<TextField> &) {}
  virtual bool textFieldShouldEndEditing(const Ref<TextField> &) { return true; }
  virtual void textFieldDidEndEditing(const Ref<TextField> &) {}
  // range: byte offset and length in the UTF-8 text.
  virtual bool textField_shouldChangeCharactersInRange_replacementString(const Ref<TextField> &, size_t,
                                                                         size_t, const std::string &) {
    return true;
  }
  virtual bool textFieldShouldClear(const Ref<TextField> &) { return true; }
  virtual bool textFieldShouldReturn(const Ref<TextField> &) { return true; }
};

class TextField : public Control {
public:
  void initWithFrame(const Rect &frame) override;

  const std::string &text() const { return text_; }
  // In code: no delegate call and no action.
  void setText(const std::string &t);
  const std::string &placeholder() const { return placeholder_; }
  void setPlaceholder(const std::string &p) { placeholder_ = p; }
  Ref<Font> font() const { return font_; }
  void setFont(const Ref<Font> &f) { font_ = f; }
  void setTextColor(const Color &c) { textColor_ = c; }
  void setBorderStyle(TextBorderStyle s) { borderStyle_ = s; }
  void setClearButtonMode(TextFieldViewMode m);
  void setSecureTextEntry(bool b) { secure_ = b; }
  void setKeyboardType(KeyboardType k) { keyboardType_ = k; }
  void setReturnKeyType(ReturnKeyType r) { returnKeyType_ = r; }
  void setKeyboardAppearance(KeyboardAppearance a) { keyboardAppearance_ = a; }
  void setAutocapitalizationType(TextAutocapitalizationType t) { autocap_ = t; }
  void setAutocorrectionType(TextAutocorrectionType t) { autocorrect_ = t; }
  bool adjustsFontSizeToFitWidth() const { return adjustsFontSize_; }
  void setAdjustsFontSizeToFitWidth(bool b) { adjustsFontSize_ = b; }
  void setMinimumFontSize(double s) { minimumFontSize_ = s; }
  Ref<Image> background() const { return background_; }
  Ref<View> leftView() const { return leftView_; }
  Ref<View> rightView() const { return rightView_; }
  void setRightView(const Ref<View> &v);
  void setRightViewMode(TextFieldViewMode m);
  Ref<TextFieldDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const Ref<TextFieldDelegate> &d) { delegate_ = d; }
  bool isEditing() const { return editing_; }
  // The clear button (hidden unless clearButtonMode shows it now).
  Ref<Button> clearButton() const { return clearButton_; }

  // Keyboard input while first responder (the console's type/return/clear, the window's keys).
  // Text goes in at the caret, in place of the selection; the caret moves a character at a time
  // (never inside one), to the start or the end.
  void insertText(const std::string &text);
  void deleteBackward();
  void deleteForward();
  void moveCaret(int characters);
  void moveCaretToStart();
  void moveCaretToEnd();
  void selectAll();
  // Selects bytes [from, to) (either order; kept to whole characters), the caret at `to`.
  void selectRange(size_t from, size_t to);
  // The word (or the run of spaces or marks) around a byte offset.
  void selectWordAt(size_t offset);
  // The caret to a byte offset (to the character it lies in), the selection dropped.
  void moveCaretToOffset(size_t offset);
  // The byte offset of the character boundary nearest a point of the field (its coordinates).
  size_t offsetAtPoint(Point p) const;
  // The selected text, for a copy ("" when nothing is selected, and always in a secure field).
  std::string selectedText() const;
  // Text from the clipboard, at the caret as typed; its line ends and tabs become spaces (the
  // field has one line).
  void paste(const std::string &text);
  // The caret as a byte offset in the UTF-8 text; whether all the text is selected.
  size_t caretOffset() const { return caret_; }
  bool isAllSelected() const { return !text_.empty() && selStart_ == 0 && selEnd_ >= text_.size(); }
  // The return key: textFieldShouldReturn, then editingDidEndOnExit.
  void returnKey();
  // The clear button: textFieldShouldClear, then the text becomes empty (editing changed).
  void clearText();

  bool canBecomeFirstResponder() const override { return isEnabled(); }
  bool becomeFirstResponder() override;
  bool resignFirstResponder() override;
  bool beginTrackingWithTouch(const Touch &touch, const Event *event) override;
  bool continueTrackingWithTouch(const Touch &touch, const Event *event) override;
  void endTrackingWithTouch(const Touch &touch, const Event *event) override;
  // While it edits, a drag in a scrolling list selects its text.
  bool keepsDragsInScrollView_() const override { return editing_; }
  void layoutSubviews() override;

  bool drawsContent() const override { return true; }
  void drawRect(const Rect &rect) override;
  // What the field shows: its text (starred when secure), else its placeholder, which the
  // flag "placeholder" marks.
  std::string consoleText() const override;
  std::vector<std::string> consoleFlags() const override;

private:
  // Shows or hides the clear button and the side views for the text and editing state.
  void refreshSideViews();
  static bool shownInMode(TextFieldViewMode mode, bool editing);
  Rect textRect() const;
  // Where the shown text starts in the field, and where the boundary at a byte offset lies.
  double textLeft() const;
  double xOfOffset(size_t offset) const;
  bool hasSelection() const { return selStart_ < selEnd_; }
  void clearSelection() { selStart_ = selEnd_ = caret_; }
  // Replaces bytes [from, from + length) with text, as the delegate allows; the caret after it.
  void replace(size_t from, size_t length, const std::string &text);
  std::string text_, placeholder_;
  size_t caret_ = 0;
  size_t selStart_ = 0, selEnd_ = 0; // the selection, [start, end)
  size_t anchor_ = 0;                // where a drag began
  Ref<Font> font_;
  Color textColor_ = Color::black();
  TextBorderStyle borderStyle_ = TextBorderStyle::None;
  TextFieldViewMode clearButtonMode_ = TextFieldViewMode::Never;
  bool clearsOnBeginEditing_ = false, secure_ = false;
  KeyboardType keyboardType_ = KeyboardType::Default;
  ReturnKeyType returnKeyType_ = ReturnKeyType::Default;
  KeyboardAppearance keyboardAppearance_ = KeyboardAppearance::Default;
  TextAutocapitalizationType autocap_ = TextAutocapitalizationType::Sentences;
  TextAutocorrectionType autocorrect_ = TextAutocorrectionType::Default;
  bool adjustsFontSize_ = false;
  double minimumFontSize_ = 0;
  Ref<Image> background_;
  Ref<View> leftView_, rightView_;
  Ref<Button> clearButton_;
  TextFieldViewMode leftViewMode_ = TextFieldViewMode::Never, rightViewMode_ = TextFieldViewMode::Never;
  Weak<TextFieldDelegate> delegate_;
  bool editing_ = false;
};
