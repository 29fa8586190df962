#include "Platform/ui/SearchBar.h"

#include "Platform/ui/Keyboard.h"
#include "UiTestKit.h"

#include <gtest/gtest.h>

namespace {

using SearchBarTest = ui_test::WindowFixture;

class SearchLog : public Object, public SearchBarDelegate {
public:
  std::vector<std::string> log;
  void searchBarTextDidBeginEditing(const Ref<SearchBar> &) override { log.push_back("begin"); }
  void searchBar_textDidChange(const Ref<SearchBar> &, const std::string &t) override {
    log.push_back("text " + t);
  }
  void searchBarSearchButtonClicked(const Ref<SearchBar> &b) override {
    log.push_back("search");
    b->resignFirstResponder();
  }
  void searchBarTextDidEndEditing(const Ref<SearchBar> &) override { log.push_back("end"); }
  void searchBarCancelButtonClicked(const Ref<SearchBar> &) override { log.push_back("cancel"); }
};

TEST_F(SearchBarTest, SearchBarTurnsKeyboardInputIntoDelegateCalls) {
  auto bar = make<SearchBar>();
  bar->initWithFrame(rectMake(0, 0, 320, 44));
  auto d = make<SearchLog>();
  bar->setDelegate(d);
  bar->setShowsCancelButton(true);
  window->addSubview(bar);
  ui_test::tap(bar->textField());
  ASSERT_EQ(Keyboard::focusedField(), bar->textField());
  // Keyboard input as the console and the window's keyboard send it.
  Keyboard::insertText("jaz");
  Keyboard::insertText("z");
  Keyboard::deleteBackward();
  // The field's clear button shows while editing over text; it empties the field.
  ASSERT_FALSE(bar->textField()->clearButton()->isHidden());
  ui_test::tap(bar->textField()->clearButton());
  EXPECT_TRUE(bar->textField()->clearButton()->isHidden());
  Keyboard::insertText("jaz");
  Keyboard::returnKey(); // the search key; the delegate puts the keyboard away
  // Without the keyboard the cancel button is disabled: a tap does nothing until a screen
  // enables it again.
  EXPECT_FALSE(bar->cancelButton()->isEnabled());
  ui_test::tap(bar->cancelButton());
  bar->cancelButton()->setEnabled(true);
  ui_test::tap(bar->cancelButton());
  EXPECT_EQ(d->log, (std::vector<std::string>{"begin", "text jaz", "text jazz", "text jaz", "text ",
                                              "text jaz", "search", "end", "cancel"}));
  EXPECT_EQ(bar->text(), "jaz");
  EXPECT_EQ(Responder::currentFirstResponder(), nullptr);
  EXPECT_FALSE(Keyboard::insertText("x"));
}

} // namespace
