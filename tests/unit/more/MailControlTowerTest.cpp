/*
 * Tests sending a mail through the system's composer: the mail's data goes in as a parameter
 * object, the composer appears over the given screen, and its result comes back as an alert or
 * through a callback. The sender has no other owner while the composer is up, so it must keep
 * itself alive until the composer has finished. Without a mail account no composer appears and a
 * mailto link is opened instead.
 */
#include "MoreTestKit.h"

#include "Classes/more/MailControlTower.h"
#include "Platform/base/Localization.h"

#include <gtest/gtest.h>

namespace {

class MailControlTowerTest : public MoreFixture {};

TEST_F(MailControlTowerTest, FillsTheComposerAndReportsToItsScreen) {
  auto param = make<MailParameter>();
  param->setTitle("Radio problem");
  param->setSubject("Stream fails");
  param->setMsgBody("details");
  param->setRecipient("radio@larkwave.example");
  // Both a single recipient and a list are set; the composer is expected to hold the single one
  // alone, and the list's address must not show up.
  param->setToRecipients({"someone@else.example"});
  param->setCcRecipients({"cc@larkwave.example"});
  std::vector<long> calls;
  auto sender = MailControlTower::sendMailMailData_sendCompleteMsg_withViewController_callbackAction(
      param, "Thanks!", root, "mailDone:", [&](const Value &r, const Value &nil) {
        calls.push_back(long(r.intValue()));
        EXPECT_TRUE(nil.isNil());
      });
  Weak<MailControlTower> weakSender = sender;
  // Drops the test's own reference, so that the weak one shows whether the sender stays alive
  // without help from its caller.
  sender.reset();
  RunLoop::main().advance(1);
  auto composer = std::dynamic_pointer_cast<MailComposeViewController>(root->modalViewController());
  ASSERT_TRUE(composer);
  EXPECT_EQ(composer->title(), "Radio problem");
  EXPECT_EQ(composer->mail().to, std::vector<std::string>{"radio@larkwave.example"});
  EXPECT_EQ(composer->mail().cc, std::vector<std::string>{"cc@larkwave.example"});
  EXPECT_EQ(composer->mail().subject, "Stream fails");
  EXPECT_FALSE(weakSender.expired()) << "the sender lives while the composer is shown";
  composer->finish_(MailComposeResult::Cancelled);
  // Cancelling reaches the callback as 0, once, and brings up no alert.
  EXPECT_EQ(calls, std::vector<long>{0});
  EXPECT_EQ(alertCount(), 0u);
  // The sender is let go only as the loop runs on after the finish, so the weak reference is
  // checked after this step.
  RunLoop::main().advance(1);
  EXPECT_TRUE(weakSender.expired());

  // A sent mail is answered with the caller's own text, a saved or failed one with a text from the
  // localisation table. This overload takes no callback.
  for (auto [result, message] :
       {std::pair{MailComposeResult::Sent, std::string("Thanks!")},
        {MailComposeResult::Saved, LS("ALARMCONFIG_ALERTVIEW_CONTACT_US_MAIL_SAVED")},
        {MailComposeResult::Failed, LS("ALARMCONFIG_ALERTVIEW_CONTACT_US_MAIL_FAIL")}}) {
    AlertView::dismissAllForTesting();
    MailControlTower::sendMailMailData_sendCompleteMsg_withViewController(param, "Thanks!", root);
    RunLoop::main().advance(1);
    auto c = std::dynamic_pointer_cast<MailComposeViewController>(root->modalViewController());
    ASSERT_TRUE(c);
    c->finish_(result);
    EXPECT_EQ(alertMessage(), message);
    // Gives the composer time to leave, so that the next round finds its own composer on the same
    // screen.
    RunLoop::main().advance(1);
  }
}

TEST_F(MailControlTowerTest, WithoutAnAccountOnlyTheRecipientTravelsAsAMailLink) {
  MailComposeViewController::setCanSendMail(false);
  auto param = make<MailParameter>();
  param->setSubject("secret subject");
  param->setMsgBody("body");
  param->setRecipient("support@larkwave.example");
  MailControlTower::sendMailMailData_sendCompleteMsg_withViewController(param, "Thanks!", root);
  EXPECT_FALSE(root->modalViewController());
  // The exact match shows that neither the subject nor the body gets into the link.
  EXPECT_EQ(Application::shared().openedURLs(), std::vector<std::string>{"mailto:support@larkwave.example"});
  EXPECT_EQ(alertCount(), 0u);
}

} // namespace
