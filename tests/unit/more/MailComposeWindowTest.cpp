// The feedback mail in the real desktop window on a virtual X server: a click in the body puts
// what is typed where it was clicked, on any of the body's lines and in any shape of the window,
// and never into another field;
// Cancel asks before it throws typed text away.
// Xvfb is the display and xdotool the person; the mail program is a stand-in.
#include "MailProgramStandIn.h"
#include "MainScreenUseKit.h"
#include "XvfbKit.h"

#include "Classes/more/UserVoiceView.h"
#include "Platform/ui/AlertView.h"
#include "Platform/ui/Keyboard.h"
#include "Platform/ui/NavigationBar.h"
#include "Platform/ui/Label.h"
#include "Platform/ui/MailComposeViewController.h"
#include "Platform/ui/TextField.h"

#include <functional>

namespace {

class MailWindowTest : public MainScreenUseTest {
protected:
  void TearDown() override {
    x.stop();
    MailComposeViewController::setMailProgram(make<RecordingMailProgram>());
    MainScreenUseTest::TearDown();
  }
  // The composer over the main screen, in the window (opened with the first composer).
  void show(const Ref<MailComposeViewController> &mail) {
    mc->presentModalViewController_animated(mail, false);
    if (!windowOpen) {
      ASSERT_TRUE(x.openWindow());
      windowOpen = true;
    }
    ASSERT_TRUE(x.pumpUntil([] { return true; }));
    advance(1);
  }
  // The window made that size (0: as it is), and what it shows laid out for it.
  void resize(int w, int h) {
    if (w == 0 || (x.host.size().width == w && x.host.size().height == h))
      return;
    ASSERT_EQ(xvfb_test::Display::xdo({"search", "--onlyvisible", "--name", "Larkwave", "windowsize", "%1",
                                       std::to_string(w), std::to_string(h)}),
              0);
    ASSERT_TRUE(x.pumpUntil([&] { return x.host.size().width == w && x.host.size().height == h; }));
    advance(1);
    ASSERT_TRUE(x.pumpUntil([] { return true; }));
  }
  void clickAt(Point p) {
    ASSERT_EQ(x.pointerTo(p.x, p.y), 0);
    ASSERT_EQ(xvfb_test::Display::click(), 0);
  }
  xvfb_test::Display x;
  bool windowOpen = false;
};

TEST_F(MailWindowTest, TextTypedInTheBodyGoesWhereItWasClicked) {
  ASSERT_TRUE(x.start());
  startScreen();
  const std::string body = MoreUserVoiceViewController::feedbackMailBody();
  const std::string firstShown = "_______________________________";
  ASSERT_EQ(body.rfind("\n\n\n\n\n" + firstShown, 0), 0u);
  struct Case {
    const char *what;
    int line; // of the body as shown
    bool atLineEnd;
    std::string expected;
  } cases[] = {
      {"the top line", 0, false, "The alarm was quiet." + body},
      {"the third line", 2, false, "\n\nThe alarm was quiet.\n\n\n" + body.substr(5)},
      {"the end of the separator line", 5, true,
       "\n\n\n\n\n" + firstShown + "The alarm was quiet." + body.substr(5 + firstShown.size())},
  };
  // Upright as it opens, and the window made wide, narrow and square while the mail shows (the
  // main screen's landscape face takes a wide window, so each mail is opened in the upright one).
  const std::pair<int, int> sizes[] = {{0, 0}, {900, 560}, {240, 900}, {700, 700}};
  Size opening;
  for (auto [w, h] : sizes)
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what + std::string(" in ") + std::to_string(w) + "x" + std::to_string(h));
    auto program = make<RecordingMailProgram>();
    MailComposeViewController::setMailProgram(program);
    auto mail = make<MailComposeViewController>();
    mail->init();
    mail->setSubject("Larkwave feedback");
    mail->setMessageBody_isHTML(body, false);
    ASSERT_NO_FATAL_FAILURE(show(mail));
    if (opening.width == 0)
      opening = x.host.size();
    ASSERT_NO_FATAL_FAILURE(resize(w, h));
    std::vector<Ref<TextField>> fields;
    Ref<Label> shown;
    std::function<void(const Ref<View> &)> walk = [&](const Ref<View> &v) {
      if (auto t = std::dynamic_pointer_cast<TextField>(v))
        fields.push_back(t);
      else if (auto l = std::dynamic_pointer_cast<Label>(v); l && l->text() == body)
        shown = l;
      for (auto &s : v->subviews())
        walk(s);
    };
    walk(mail->topViewController()->view());
    ASSERT_EQ(fields.size(), 5u);
    ASSERT_TRUE(shown);
    Label::TextLayout lay = shown->textLayout();
    double lineX = c.atLineEnd ? lay.font->widthOfText(lay.lines[size_t(c.line)]) + 1 : 1;
    Point at = shown->convertPoint_toView(
        {lineX, lay.textRect.y() + lay.lineHeight * (c.line + 0.5)}, nullptr);
    ASSERT_NO_FATAL_FAILURE(clickAt(at));
    ASSERT_TRUE(x.pumpUntil([&] { return Keyboard::focusedField() == fields[4]; }));
    ASSERT_EQ(xvfb_test::Display::xdo({"type", "--delay", "20", "The alarm was quiet."}), 0);
    ASSERT_TRUE(x.pumpUntil([&] { return mail->mail().body.size() == c.expected.size(); }));
    EXPECT_EQ(mail->mail().body, c.expected);
    EXPECT_EQ(mail->mail().subject, "Larkwave feedback");
    mail->send_();
    ASSERT_TRUE(x.pumpUntil([&] { return !program->taken.empty(); }));
    EXPECT_EQ(program->taken[0].subject, "Larkwave feedback");
    EXPECT_EQ(program->taken[0].body, c.expected);
    if (auto f = Keyboard::focusedField())
      f->resignFirstResponder();
    ASSERT_NO_FATAL_FAILURE(resize(int(opening.width), int(opening.height)));
    mc->dismissModalViewControllerAnimated(false);
    advance(1);
  }
}

// Cancel on a mail as it was filled in ends it at once; with text typed into it, it asks: the
// question's Cancel goes back to the mail as typed, Discard cancels it.
TEST_F(MailWindowTest, CancelAsksBeforeItThrowsTypedTextAway) {
  ASSERT_TRUE(x.start());
  startScreen();
  struct Result : Object, MailComposeViewControllerDelegate {
    std::vector<MailComposeResult> results;
    void mailComposeController_didFinishWithResult_error(const Ref<MailComposeViewController> &c,
                                                         MailComposeResult r, const std::string &) override {
      results.push_back(r);
      c->dismissModalViewControllerAnimated(false);
    }
  };
  for (bool typed : {false, true}) {
    SCOPED_TRACE(typed);
    auto mail = make<MailComposeViewController>();
    mail->init();
    auto result = make<Result>();
    mail->setMailComposeDelegate(result);
    mail->setSubject("Larkwave feedback");
    mail->setMessageBody_isHTML("\n\nLarkwave", false);
    ASSERT_NO_FATAL_FAILURE(show(mail));
    auto cancel = mail->navigationBar()->leftView();
    ASSERT_TRUE(cancel);
    Point at = cancel->convertPoint_toView(cancel->bounds().center(), nullptr);
    if (typed) {
      Ref<TextField> subject;
      std::function<void(const Ref<View> &)> walk = [&](const Ref<View> &v) {
        if (auto t = std::dynamic_pointer_cast<TextField>(v); t && t->text() == "Larkwave feedback")
          subject = t;
        for (auto &s : v->subviews())
          walk(s);
      };
      walk(mail->topViewController()->view());
      ASSERT_TRUE(subject);
      Point s = subject->convertPoint_toView(subject->bounds().center(), nullptr);
      ASSERT_NO_FATAL_FAILURE(clickAt(s));
      ASSERT_TRUE(x.pumpUntil([&] { return Keyboard::focusedField() == subject; }));
      ASSERT_EQ(xvfb_test::Display::xdo({"type", " now"}), 0);
      ASSERT_TRUE(x.pumpUntil([&] { return subject->text() == "Larkwave feedback now"; }));
    }
    ASSERT_NO_FATAL_FAILURE(clickAt(at));
    if (!typed) {
      ASSERT_TRUE(x.pumpUntil([&] { return !result->results.empty(); }));
      EXPECT_EQ(result->results, std::vector<MailComposeResult>{MailComposeResult::Cancelled});
      EXPECT_FALSE(AlertView::topAlert());
      advance(1);
      continue;
    }
    ASSERT_TRUE(x.pumpUntil([&] { return AlertView::topAlert() != nullptr; }));
    auto question = AlertView::topAlert();
    EXPECT_EQ(question->title(), "Discard this mail?");
    EXPECT_EQ(question->buttonTitles(), (std::vector<std::string>{"Cancel", "Discard"}));
    EXPECT_TRUE(result->results.empty());
    ASSERT_TRUE(question->pressButtonAtIndex(question->cancelButtonIndex()));
    advance(1);
    EXPECT_TRUE(result->results.empty());
    EXPECT_EQ(mail->mail().subject, "Larkwave feedback now");
    ASSERT_NO_FATAL_FAILURE(clickAt(at));
    ASSERT_TRUE(x.pumpUntil([&] { return AlertView::topAlert() != nullptr; }));
    ASSERT_TRUE(AlertView::topAlert()->pressButtonAtIndex(AlertView::topAlert()->firstOtherButtonIndex()));
    ASSERT_TRUE(x.pumpUntil([&] { return !result->results.empty(); }));
    EXPECT_EQ(result->results, std::vector<MailComposeResult>{MailComposeResult::Cancelled});
    if (auto f = Keyboard::focusedField())
      f->resignFirstResponder();
    advance(1);
  }
}

} // namespace
