/*
 * Fills in and sends the mail form through taps and keys, once each for a mail program that takes
 * the mail, refuses it or is missing. Each round then compares the result the delegate got, the
 * mail the program recorded and the outbox. The program and the outbox are set through static
 * calls and outlive a composer, so each round clears the outbox and installs its own program
 * before it makes one.
 */
#include "Platform/ui/MailComposeViewController.h"

#include "MailProgramStandIn.h"
#include "Platform/ui/Keyboard.h"
#include "Platform/ui/Label.h"
#include "Platform/ui/TextField.h"
#include "UiTestKit.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using MailComposeViewControllerTest = ui_test::WindowFixture;

// Every view of a kind under root, in tree order; and the texts of its labels.
template <class T> void collect(const Ref<View> &root, std::vector<Ref<T>> &out) {
  // A match does not end the descent, so a T nested within another T is listed as well, after the
  // outer one.
  if (auto t = std::dynamic_pointer_cast<T>(root))
    out.push_back(t);
  for (const auto &sub : root->subviews())
    collect(sub, out);
}
template <class T> std::vector<Ref<T>> subviewsOfType(const Ref<View> &root) {
  std::vector<Ref<T>> out;
  collect(root, out);
  return out;
}
// A multiset keeps repeats, so a text shown by two labels counts 2 and fails a check for exactly
// 1.
std::multiset<std::string> labelTexts(const Ref<View> &root) {
  std::multiset<std::string> out;
  for (const auto &l : subviewsOfType<Label>(root))
    out.insert(l->text());
  return out;
}

// Keeps a list, not just the last result, so a second callback for one Send would show. It also
// takes the composer down, without animation, which the check for no modal controller after the
// tap relies on.
class MailResult : public Object, public MailComposeViewControllerDelegate {
public:
  std::vector<MailComposeResult> results;
  void mailComposeController_didFinishWithResult_error(const Ref<MailComposeViewController> &c,
                                                       MailComposeResult r, const std::string &) override {
    results.push_back(r);
    c->dismissModalViewControllerAnimated(false);
  }
};

// The composer's fields are the mail: what is typed into them is what the mail program gets.
// A mail program that refuses it, or none at all, makes Send fail (the form says so first).
TEST_F(MailComposeViewControllerTest, MailComposerHandsTheMailAsEditedToTheMailProgram) {
  enum class Program { Takes, Refuses, Missing };
  for (Program kind : {Program::Takes, Program::Refuses, Program::Missing}) {
    SCOPED_TRACE(int(kind));
    MailComposeViewController::clearOutbox();
    auto program = make<RecordingMailProgram>();
    // A refusing program still counts as available, so the form gives no warning and the failure
    // comes only at Send.
    program->refuses = kind == Program::Refuses;
    program->available = kind != Program::Missing;
    MailComposeViewController::setMailProgram(program);
    auto host = make<ViewController>();
    host->init();
    window->setRootViewController(host);
    auto mail = make<MailComposeViewController>();
    mail->init();
    auto d = make<MailResult>();
    mail->setMailComposeDelegate(d);
    mail->setSubject("Larkwave");
    mail->setToRecipients({"help@example.com"});
    mail->setMessageBody_isHTML("Hello", false);
    host->presentModalViewController_animated(mail, false);
    window->layoutTree();
    auto form = mail->topViewController()->view();
    auto fields = subviewsOfType<TextField>(form);
    // The fields are found by position alone, so a wrong count stops the test before any index
    // below is used.
    ASSERT_EQ(fields.size(), 5u); // To, Cc, Bcc, Subject, body
    EXPECT_EQ(fields[0]->text(), "help@example.com");
    EXPECT_EQ(fields[3]->text(), "Larkwave");
    EXPECT_EQ(labelTexts(form).count(MailComposeViewController::kNoMailProgramText),
              kind == Program::Missing ? 1u : 0u);
    // Typed as a person types: a second recipient, more subject, a second line in the body.
    auto typeInto = [&](const Ref<TextField> &f, const std::string &text) {
      ui_test::tap(f);
      Keyboard::insertText(text);
    };
    // The comma splits the field's text: one entry before typing, two in the recorded mail, with
    // the space after the comma gone.
    typeInto(fields[0], ", second@example.com");
    typeInto(fields[3], " today");
    // Nothing is inserted here; the tap is what matters, giving the body the focus so that Return
    // and "Bye" turn "Hello" into "Hello\nBye".
    typeInto(fields[4], "");
    Keyboard::returnKey();
    Keyboard::insertText("Bye");
    EXPECT_EQ(Keyboard::focusedField(), fields[4]) << "Return in the body is a new line";
    auto send = mail->navigationBar()->rightView();
    ASSERT_NE(send, nullptr);
    EXPECT_EQ(send->consoleText(), "Send");
    window->tap(send->convertRect_toView(send->bounds(), nullptr).center());
    if (kind == Program::Takes) {
      EXPECT_EQ(d->results, (std::vector<MailComposeResult>{MailComposeResult::Sent}));
      ASSERT_EQ(program->taken.size(), 1u);
      EXPECT_EQ(program->taken[0].to, (std::vector<std::string>{"help@example.com", "second@example.com"}));
      EXPECT_EQ(program->taken[0].subject, "Larkwave today");
      EXPECT_EQ(program->taken[0].body, "Hello\nBye");
      EXPECT_EQ(MailComposeViewController::outbox().size(), 1u);
    } else {
      EXPECT_EQ(d->results, (std::vector<MailComposeResult>{MailComposeResult::Failed}));
      EXPECT_TRUE(program->taken.empty());
      EXPECT_TRUE(MailComposeViewController::outbox().empty());
    }
    EXPECT_EQ(host->modalViewController(), nullptr);
    // Gives up the focus, so the next round does not start with the keyboard in this round's form.
    ui_test::resignFirstResponder();
  }
  // Replaces the last round's unavailable program, which would otherwise stay installed after this
  // test.
  MailComposeViewController::setMailProgram(make<RecordingMailProgram>());
}

} // namespace
