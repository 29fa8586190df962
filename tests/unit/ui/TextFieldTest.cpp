// Text fields: the delegate's say over editing, typing, clearing and return; the clear button
// and side views by their modes; the first responder moving between fields.
#include "Platform/ui/TextField.h"
#include "Platform/ui/Font.h"
#include "Platform/ui/Keyboard.h"
#include "Platform/ui/Window.h"
#include "UiTestKit.h"

#include <gtest/gtest.h>

namespace {

class FieldLog : public Object, public TextFieldDelegate {
public:
  std::vector<std::string> log;
  bool allowBegin = true, allowEnd = true, allowReturn = true, allowClear = true;
  std::string refuseText; // typing this is refused
  bool textFieldShouldBeginEditing(const Ref<TextField> &) override {
    log.push_back("should-begin");
    return allowBegin;
  }
  void textFieldDidBeginEditing(const Ref<TextField> &) override { log.push_back("begin"); }
  bool textFieldShouldEndEditing(const Ref<TextField> &) override {
    log.push_back("should-end");
    return allowEnd;
  }
  void textFieldDidEndEditing(const Ref<TextField> &f) override { log.push_back("end " + f->text()); }
  bool textField_shouldChangeCharactersInRange_replacementString(const Ref<TextField> &, size_t at,
                                                                 size_t length,
                                                                 const std::string &s) override {
    log.push_back("change " + std::to_string(at) + "+" + std::to_string(length) + " '" + s + "'");
    return s != refuseText;
  }
  bool textFieldShouldClear(const Ref<TextField> &) override {
    log.push_back("should-clear");
    return allowClear;
  }
  bool textFieldShouldReturn(const Ref<TextField> &) override {
    log.push_back("should-return");
    return allowReturn;
  }
};

class TextFieldTest : public ui_test::WindowFixture {
protected:
  Ref<TextField> field(Rect frame) {
    auto f = make<TextField>();
    f->initWithFrame(frame);
    f->setDelegate(log);
    window->addSubview(f);
    return f;
  }
  Ref<FieldLog> log = make<FieldLog>();
};

TEST_F(TextFieldTest, TheDelegateIsAskedAtEveryStepOfEditing) {
  auto f = field(rectMake(10, 10, 300, 31));
  f->setPlaceholder("Wake up");
  ui_test::tap(f);
  EXPECT_TRUE(f->isFirstResponder());
  Keyboard::insertText("Jaz");
  log->refuseText = "!";
  Keyboard::insertText("!");
  Keyboard::insertText("z");
  Keyboard::deleteBackward();
  Keyboard::clear();
  log->allowReturn = false;
  Keyboard::returnKey(); // refused: nothing happens
  log->allowReturn = true;
  Keyboard::insertText("é");
  Keyboard::deleteBackward(); // a whole character, not a byte
  Keyboard::insertText("ok");
  Keyboard::returnKey(); // no exit action: the keyboard stays
  EXPECT_TRUE(f->isFirstResponder());
  f->resignFirstResponder();
  EXPECT_EQ(log->log, (std::vector<std::string>{"should-begin", "begin", "change 0+0 'Jaz'", "change 3+0 '!'",
                                                "change 3+0 'z'", "change 3+1 ''", "should-clear",
                                                "should-return", "change 0+0 'é'", "change 0+2 ''",
                                                "change 0+0 'ok'", "should-return", "should-end", "end ok"}));
  // A field that refuses to end keeps the keyboard; one that refuses to begin never gets it.
  log->log.clear();
  ui_test::tap(f);
  log->allowEnd = false;
  auto other = field(rectMake(10, 60, 300, 31));
  ui_test::tap(other);
  EXPECT_TRUE(f->isFirstResponder());
  log->allowEnd = true;
  log->allowBegin = false;
  ui_test::tap(other);
  EXPECT_TRUE(f->isFirstResponder());
  log->allowBegin = true;
  // Moving to another field ends the first one's editing.
  ui_test::tap(other);
  EXPECT_TRUE(other->isFirstResponder());
  EXPECT_FALSE(f->isEditing());
  EXPECT_EQ(log->log.back(), "begin");
  // The "did end on exit" action puts the keyboard away on return.
  int exits = 0;
  other->addTarget(
      nullptr, "exit:", [&](const Ref<Object> &) { ++exits; }, ControlEventEditingDidEndOnExit);
  Keyboard::returnKey();
  EXPECT_EQ(exits, 1);
  EXPECT_EQ(Keyboard::focusedField(), nullptr);
}

// Editing at the caret moves and deletes whole characters (é, €, 🎵 are 2 to 4 bytes), and the
// delegate is asked for the range the change really touches.
TEST_F(TextFieldTest, TheCaretMovesAndDeletesWholeCharacters) {
  auto f = field(rectMake(10, 10, 300, 31));
  log->refuseText = "!";
  ui_test::tap(f);
  Keyboard::insertText("aé€🎵");
  EXPECT_EQ(f->caretOffset(), f->text().size());
  log->log.clear();
  Keyboard::arrow(ArrowKey::Left); // before 🎵
  Keyboard::deleteBackward();      // €
  EXPECT_EQ(f->text(), "aé🎵");
  Keyboard::insertText("b");
  EXPECT_EQ(f->text(), "aéb🎵");
  Keyboard::home();
  Keyboard::arrow(ArrowKey::Right); // after a
  Keyboard::deleteForward();        // é
  EXPECT_EQ(f->text(), "ab🎵");
  Keyboard::end();
  Keyboard::deleteForward();     // nothing after the end
  Keyboard::arrow(ArrowKey::Up); // no picker: nothing
  EXPECT_EQ(f->caretOffset(), f->text().size());
  // Refused by the delegate: text and caret stay.
  Keyboard::home();
  Keyboard::insertText("!");
  EXPECT_EQ(f->text(), "ab🎵");
  EXPECT_EQ(f->caretOffset(), 0u);
  // Everything selected: typing replaces it, and Left ends the selection at its start.
  Keyboard::selectAll();
  EXPECT_TRUE(f->isAllSelected());
  Keyboard::insertText("Z");
  EXPECT_EQ(f->text(), "Z");
  Keyboard::selectAll();
  Keyboard::arrow(ArrowKey::Left);
  Keyboard::insertText("Y");
  EXPECT_EQ(f->text(), "YZ");
  EXPECT_EQ(log->log, (std::vector<std::string>{"change 3+3 ''", "change 3+0 'b'", "change 1+2 ''",
                                                "change 0+0 '!'", "change 0+6 'Z'", "change 0+0 'Y'"}));
}

// A part of the text selected (a drag, a word): typing, a cut and the arrows act on that part
// alone; a touch while editing puts the caret at the character boundary nearest it, and a drag
// selects from there; a double tap selects the word (or the run of spaces) under it.
TEST_F(TextFieldTest, APartOfTheTextSelectedIsWhatTypingCutAndTheArrowsActOn) {
  log->refuseText = "#"; // the delegate allows every change here
  auto f = field(rectMake(10, 10, 300, 31));
  f->setText("wake up é now");
  ASSERT_TRUE(f->becomeFirstResponder());
  struct Case {
    size_t at;
    const char *word;
  } words[] = {{0, "wake"}, {2, "wake"}, {4, " "}, {8, "é"}, {13, "now"}};
  for (const Case &c : words) {
    f->selectWordAt(c.at);
    EXPECT_EQ(f->selectedText(), c.word) << c.at;
  }
  f->selectRange(10, 5); // from after "é" back to "up"
  EXPECT_EQ(f->selectedText(), "up é");
  EXPECT_FALSE(f->isAllSelected());
  EXPECT_EQ(Keyboard::cut(), "up é");
  EXPECT_EQ(f->text(), "wake  now");
  f->selectRange(0, 4);
  Keyboard::insertText("get");
  EXPECT_EQ(f->text(), "get  now");
  f->selectRange(3, 5);
  Keyboard::arrow(ArrowKey::Right);
  EXPECT_EQ(f->caretOffset(), 5u);
  EXPECT_TRUE(f->selectedText().empty());
  // Touches: where they land in the text.
  Ref<Font> font = f->font();
  auto at = [&](const std::string &prefix) {
    return f->convertPoint_toView({font->widthOfText(prefix) + 0.5, 15}, nullptr);
  };
  window->sendTouch(at("ge"), TouchPhase::Began);
  window->sendTouch(at("ge"), TouchPhase::Ended);
  EXPECT_EQ(f->caretOffset(), 2u);
  window->sendTouch(at("g"), TouchPhase::Began);
  window->sendTouch(at("get  n"), TouchPhase::Moved);
  window->sendTouch(at("get  n"), TouchPhase::Ended);
  EXPECT_EQ(f->selectedText(), "et  n");
  window->sendTouch(at("get  no"), TouchPhase::Began, 0, 2);
  window->sendTouch(at("get  no"), TouchPhase::Ended);
  EXPECT_EQ(f->selectedText(), "now");
}

TEST_F(TextFieldTest, TheClearButtonShowsOverTextByItsMode) {
  auto f = field(rectMake(10, 10, 300, 31));
  struct Case {
    TextFieldViewMode mode;
    bool editing;
    std::string text;
    bool shown;
  } cases[] = {
      {TextFieldViewMode::Never, true, "a", false},
      {TextFieldViewMode::WhileEditing, true, "a", true},
      {TextFieldViewMode::WhileEditing, false, "a", false},
      {TextFieldViewMode::WhileEditing, true, "", false},
      {TextFieldViewMode::UnlessEditing, false, "a", true},
      {TextFieldViewMode::UnlessEditing, true, "a", false},
      {TextFieldViewMode::Always, false, "a", true},
      {TextFieldViewMode::Always, true, "", false},
  };
  for (const auto &c : cases) {
    f->setClearButtonMode(c.mode);
    if (c.editing)
      f->becomeFirstResponder();
    else
      f->resignFirstResponder();
    f->setText(c.text);
    EXPECT_EQ(!f->clearButton()->isHidden(), c.shown)
        << int(c.mode) << " editing " << c.editing << " '" << c.text << "'";
  }
  // A tap on it asks the delegate, empties the field and tells the change.
  f->setClearButtonMode(TextFieldViewMode::Always);
  f->setText("Radio");
  int changes = 0;
  f->addTarget(
      nullptr, "changed:", [&](const Ref<Object> &) { ++changes; }, ControlEventEditingChanged);
  log->allowClear = false;
  ui_test::tap(f->clearButton());
  EXPECT_EQ(f->text(), "Radio");
  log->allowClear = true;
  ui_test::tap(f->clearButton());
  EXPECT_EQ(f->text(), "");
  EXPECT_EQ(changes, 1);
  EXPECT_TRUE(f->clearButton()->isHidden());
  // A shown clear button takes the right view's place.
  auto side = make<View>();
  side->initWithFrame(rectMake(0, 0, 20, 20));
  f->setRightView(side);
  f->setRightViewMode(TextFieldViewMode::Always);
  EXPECT_FALSE(side->isHidden());
  f->setText("x");
  EXPECT_TRUE(side->isHidden());
}

} // namespace
