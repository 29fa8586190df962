#include "MoreTestKit.h"

#include "Classes/more/MailControlTower.h"
#include "Classes/more/RecommendControlTower.h"
#include "Classes/more/StoredCredential.h"
#include "Platform/base/FileWriter.h"
#include "Platform/base/Localization.h"
#include "Platform/base/StringUtil.h"
#include "Platform/ui/ActivityOverlay.h"

#include <gtest/gtest.h>

namespace {

// Base of all the sharing tests. Each report from the tower adds one entry to results, so the
// vector shows both the answers and how many were given; comparing it whole also catches a way
// that reports twice.
class RecommendControlTowerTest : public MoreFixture {
protected:
  void SetUp() override {
    MoreFixture::SetUp();
    target = make<Object>();
    // The callback captures this fixture, while the tower outlives it. TearDown therefore has to
    // take it off again, or a late report would write into a destroyed vector.
    tower()->setCallBackTarget_withSelector(target, "completedRecommendFriendWithState:",
                                            [this](const Value &v) { results.push_back(v.boolValue()); });
  }
  // Undoes what a test may have left on the shared objects before the base fixture is torn down:
  // the callback, both delegates and Facebook's view controller. The Twitter and Facebook fixtures
  // do not override this, and their service members are destroyed only after it has run.
  void TearDown() override {
    tower()->cleanCallBackValue();
    TwitterManager::defaultTwitterManager()->setTwitDelegate(nullptr);
    FacebookManager::defaultFBManager()->setDelegate(nullptr);
    FacebookManager::defaultFBManager()->setViewController(nullptr);
    MoreFixture::TearDown();
  }
  static Ref<RecommendControlTower> tower() { return RecommendControlTower::defaultControlTower(); }
  // The sign-in page shown modally over the root screen, once its page has loaded.
  Ref<WebView> signInPage(const std::string &containing) {
    Ref<WebView> page;
    waitFor([&] {
      RunLoop::main().advance(0.5);
      auto modal = root->modalViewController();
      if (auto t = std::dynamic_pointer_cast<TwitterSignInViewController>(modal))
        page = t->webView();
      else if (auto f = FacebookManager::defaultFBManager()->facebook()->loginDialog())
        page = std::dynamic_pointer_cast<WebView>(f->viewControllers().front()->view()->subviews().back());
      return page && !page->isLoading() && strContains(page->html(), containing);
    });
    return page;
  }
  // Follows the page's link whose text is given.
  static void tapLink(const Ref<WebView> &page, size_t index) {
    ASSERT_TRUE(page);
    ASSERT_LT(index, page->links().size());
    page->followLink_(page->links()[index]);
  }
  // The number is a running total since results was last empty, not a count of new reports: after
  // one report, the next is awaited with 2. More than n also ends the wait, so tests compare the
  // vector afterwards.
  bool waitForResult(size_t n = 1) {
    return waitFor([&] { return results.size() >= n; });
  }

  // Identifies this fixture's registration with the tower; held in a member so that it lives as
  // long as the test.
  Ref<Object> target;
  std::vector<bool> results;
};

// ---- mail ----

TEST_F(RecommendControlTowerTest, MailResultsReportAndAlertAsTheTableSays) {
  // One row for each way the composer can end. Only a sent mail is reported as true; a saved draft
  // counts as false, yet it tells the user something, while cancelling is silent.
  struct Case {
    MailComposeResult result;
    bool reported;
    const char *alertKey; // nullptr: no alert
  } cases[] = {
      {MailComposeResult::Sent, true, nullptr},
      {MailComposeResult::Saved, false, "ALARMCONFIG_ALERTVIEW_CONTACT_US_MAIL_SAVED"},
      {MailComposeResult::Failed, false, "ALARMCONFIG_ALERTVIEW_CONTACT_US_MAIL_FAIL"},
      {MailComposeResult::Cancelled, false, nullptr},
  };
  for (const Case &c : cases) {
    // Every row starts clean. Without this the alert from the failed row would still be up in the
    // cancelled row, which expects none, and the mail from the sent row would spoil the later
    // counts of 0.
    results.clear();
    AlertView::dismissAllForTesting();
    MailComposeViewController::clearOutbox();
    tower()->sendToMail_message(root, "Try this alarm clock");
    RunLoop::main().advance(1);
    auto composer = std::dynamic_pointer_cast<MailComposeViewController>(root->modalViewController());
    ASSERT_TRUE(composer);
    EXPECT_EQ(composer->mail().subject, LS("CONTROL_MAIL_SUBJECT_TITLE"));
    EXPECT_EQ(composer->mail().body, "Try this alarm clock");
    EXPECT_FALSE(composer->mail().isHTML);
    EXPECT_TRUE(composer->mail().to.empty());
    composer->finish_(c.result);
    RunLoop::main().advance(1);
    EXPECT_EQ(results, std::vector<bool>{c.reported}) << int(c.result);
    EXPECT_EQ(alertMessage(), c.alertKey ? LS(c.alertKey) : "") << int(c.result);
    EXPECT_FALSE(root->modalViewController()) << "the composer is dismissed";
    EXPECT_FALSE(composer->mailComposeDelegate());
    EXPECT_EQ(MailComposeViewController::outbox().size(), c.result == MailComposeResult::Sent ? 1u : 0u);
  }
}

TEST_F(RecommendControlTowerTest, MailWithoutAnAccountGoesToTheMailProgramAndIsNotCountedAsSent) {
  MailComposeViewController::setCanSendMail(false);
  tower()->sendToMail_message(root, "Wake up & listen");
  // The report is there as soon as the call returns, with no run loop step: handing the text to
  // another program is answered with false at once, as nothing tells whether the mail was sent.
  EXPECT_EQ(results, std::vector<bool>{false});
  EXPECT_EQ(alertCount(), 0u);
  ASSERT_EQ(Application::shared().openedURLs().size(), 1u);
  std::string url = Application::shared().openedURLs()[0];
  EXPECT_TRUE(strHasPrefix(url, "mailto:?subject=")) << url;
  // The text must be escaped because a bare "&" would begin a new field and cut the body short.
  // Here each space becomes %20 and "&" becomes %26.
  EXPECT_TRUE(strContains(url, "&body=Wake%20up%20%26%20listen")) << url;
}

// ---- KakaoTalk ----

TEST_F(RecommendControlTowerTest, KakaoTalkWaysFollowWhetherTheLinkCanBeOpened) {
  // Without the KakaoTalk link there are three ways and the closing button, so 4 buttons with
  // closing at 3. Once the scheme can be opened, KakaoTalk takes index 3 and closing moves to 4.
  // Code that acts on a button index has to allow for this shift.
  auto sheet = make<RecommendActionSheet>();
  sheet->initWithRecommendDelegate(nullptr);
  EXPECT_EQ(sheet->numberOfButtons(), 4);
  EXPECT_EQ(sheet->destructiveButtonIndex(), 3);
  EXPECT_EQ(sheet->buttonTitleAtIndex(3), LS("REMOVE_ALL_ITEM_CANCLE"));
  // Index 3 is the closing button here; the KakaoTalk way then finds no link and says nothing.
  tower()->sendToKakaotalkWithMessage("hi");
  EXPECT_TRUE(results.empty());
  EXPECT_TRUE(Application::shared().openedURLs().empty());

  Application::shared().setOpenableSchemes({"http", "https", "mailto", "kakaolink"});
  // A new sheet is built after the schemes change, and its buttons follow what can be opened at
  // that time.
  auto withKakao = make<RecommendActionSheet>();
  withKakao->initWithRecommendDelegate(nullptr);
  EXPECT_EQ(withKakao->numberOfButtons(), 5);
  EXPECT_EQ(withKakao->buttonTitleAtIndex(3), LS("ACTION_SHEET_NAME_04"));
  EXPECT_EQ(withKakao->destructiveButtonIndex(), 4);
  auto data = make<RecommendData>();
  data->initWithStyle(0);
  EXPECT_EQ(data->dataArray().size(), 5u);
  // The same object is set up again, and each style replaces the former list: style 0 gives 5
  // entries, style 1 gives 3, and the unknown style 7 gives none instead of leaving the 3 behind.
  data->initWithStyle(1);
  EXPECT_EQ(data->dataArray(),
            (std::vector<std::string>{LS("ACTION_SHEET_NAME_03"), LS("ACTION_SHEET_NAME_02"),
                                      LS("REMOVE_ALL_ITEM_CANCLE")}));
  data->initWithStyle(7);
  EXPECT_TRUE(data->dataArray().empty());

  tower()->sendToKakaotalkWithMessage("Radio & alarms = <3");
  EXPECT_EQ(results, std::vector<bool>{true});
  ASSERT_EQ(Application::shared().openedURLs().size(), 1u);
  // Reserved characters in the message are escaped one by one: "&" is %26, "=" is %3D and "<" is
  // %3C. The digit after "<" stays as it is, which is why the text ends in "%3C3".
  EXPECT_EQ(
      Application::shared().openedURLs()[0],
      "kakaolink://sendurl?url=&msg=Radio%20%26%20alarms%20%3D%20%3C3&appver=1.0&appid=com.example.app");
}

// ---- Twitter ----

class TwitterSharingTest : public RecommendControlTowerTest {
protected:
  void SetUp() override {
    RecommendControlTowerTest::SetUp();
    // The service has to run before its address is put into the settings. A failed ASSERT in SetUp
    // keeps the test body from running against a service that is not there.
    ASSERT_TRUE(service.start());
    setBuildSetting("TwitterAPIURL", service.url());
    setBuildSetting("TwitterConsumerKey", "cKey0123456789012345678");
    setBuildSetting("TwitterConsumerSecret", "cSecret012345678901234567890123456789012");
    setBuildSetting("TwitterCallbackURL", "larkwave-signin://twitter");
  }
  // Built with the same key, secret and callback address that SetUp puts into the settings, so
  // that both ends of the exchange agree.
  TwitterFixture service{"cKey0123456789012345678", "cSecret012345678901234567890123456789012",
                         "larkwave-signin://twitter"};
};

TEST_F(TwitterSharingTest, SignsInPostsAndCountsTheDuplicateRefusalAsSent) {
  tower()->sendToTwitter_message(root, "Morning radio!");
  auto page = signInPage("Authorize app");
  tapLink(page, 0);
  ASSERT_TRUE(waitForResult());
  EXPECT_EQ(results, std::vector<bool>{true});
  EXPECT_EQ(service.statuses(), std::vector<std::string>{"Morning radio!"});
  EXPECT_TRUE(service.problems().empty()) << strJoin(service.problems(), "; ");
  EXPECT_EQ(alertCount(), 0u);
  // The access data lives in the keychain, not in the settings file.
  EXPECT_TRUE(strContains(StoredCredential::load("authData"), "oauth_token_secret="));
  EXPECT_FALSE(Settings::standard().has("authData"));
  // The manager lets go of its delegate once the post is finished. A test that drives the manager
  // directly must therefore set it itself.
  EXPECT_FALSE(TwitterManager::defaultTwitterManager()->twitDelegate());

  // The same text again: no sign-in screen, the service refuses it as a repeat, counted as sent.
  tower()->sendToTwitter_message(root, "Morning radio!");
  EXPECT_FALSE(root->modalViewController());
  ASSERT_TRUE(waitForResult(2));
  EXPECT_EQ(results, (std::vector<bool>{true, true}));
  // Two reports but still one stored status: the repeat reached the service and was refused, and
  // the user is told neither of a failure nor of a second post.
  EXPECT_EQ(service.statuses().size(), 1u);
  EXPECT_EQ(alertCount(), 0u);
  EXPECT_TRUE(service.problems().empty()) << strJoin(service.problems(), "; ");
}

TEST_F(TwitterSharingTest, OtherRefusalsAndDeclinedSignInsAreFailures) {
  // A stored sign-in from an earlier version, kept in the settings, is used and moved away.
  Settings::standard().set("authData", service.issueAccessData());
  service.setUpdateMode(TwitterFixture::UpdateMode::RefuseAll403);
  // The post is refused, but the stored access data is still moved to the keychain: the move does
  // not depend on how the post ends.
  tower()->sendToTwitter_message(root, "hello");
  ASSERT_TRUE(waitForResult());
  EXPECT_EQ(results, std::vector<bool>{false});
  EXPECT_EQ(alertMessage(), LS("RECOMMEND_ALERTVIEW_SHARE_FAIL"));
  EXPECT_FALSE(Settings::standard().has("authData"));
  EXPECT_FALSE(StoredCredential::load("authData").empty());
  // The settings file as the writer's thread leaves it once the move's write has landed.
  ASSERT_TRUE(FileWriter::shared().waitUntilWritten(Settings::standard().storePath(), 300));
  EXPECT_FALSE(strContains(readFile(Settings::standard().storePath()), "oauth_token"));

  // A forced new sign-in that the user declines on the page: a failure.
  AlertView::dismissAllForTesting();
  auto manager = TwitterManager::defaultTwitterManager();
  manager->setTwitDelegate(tower());
  manager->resetOAuthTwitterWithController(root);
  tapLink(signInPage("No, thanks"), 1);
  ASSERT_TRUE(waitForResult(2));
  EXPECT_EQ(results.back(), false);
  EXPECT_EQ(alertMessage(), LS("RECOMMEND_ALERTVIEW_SHARE_FAIL"));
}

// Access the service no longer takes (revoked, expired) is dropped, and the sign-in comes again,
// once: after it the post goes out.
TEST_F(TwitterSharingTest, RefusedAccessIsDroppedAndTheSignInOfferedAgain) {
  StoredCredential::save("authData", service.issueAccessData());
  // Revoked after it was saved, so the tower starts with access data that looks usable and learns
  // of the refusal only from the service.
  service.revokeAccess();
  tower()->sendToTwitter_message(root, "Morning radio!");
  tapLink(signInPage("Authorize app"), 0);
  ASSERT_TRUE(waitForResult());
  // A single true: the refused first attempt is not reported, only the outcome after the new
  // sign-in.
  EXPECT_EQ(results, std::vector<bool>{true});
  EXPECT_EQ(service.statuses(), std::vector<std::string>{"Morning radio!"});
  EXPECT_TRUE(service.problems().empty()) << strJoin(service.problems(), "; ");

  EXPECT_FALSE(StoredCredential::load("authData").empty());
}

TEST_F(TwitterSharingTest, CancellingTheSignInReportsNoWithoutAlert) {
  tower()->sendToTwitter_message(root, "hello");
  auto page = signInPage("Authorize app");
  ASSERT_TRUE(page) << strJoin(service.problems(), "; ");
  auto screen = std::dynamic_pointer_cast<TwitterSignInViewController>(root->modalViewController());
  ASSERT_TRUE(screen) << strJoin(service.problems(), "; ") << strJoin(service.calls(), ",");
  // Leaving the screen by its own cancel is not the same as declining on the page: both report
  // false, but only declining brings an alert.
  screen->cancel_();
  ASSERT_TRUE(waitForResult());
  EXPECT_EQ(results, std::vector<bool>{false});
  EXPECT_EQ(alertCount(), 0u);
  RunLoop::main().advance(1);
  EXPECT_FALSE(root->modalViewController());
  EXPECT_TRUE(service.statuses().empty());
}

// Starts the sign-in at the manager, without the tower, since only the presentation style matters.
// The current profile is copied and just its idiom changed, which leaves the other device values
// as they were.
TEST_F(TwitterSharingTest, TheSignInScreenIsAFormSheetOnATablet) {
  DeviceProfile pad = Device::current().profile();
  pad.idiom = DeviceIdiom::Pad;
  Device::current().setProfile(pad);
  TwitterManager::defaultTwitterManager()->OAuthTwitterWithController(root);
  RunLoop::main().advance(1);
  auto modal = root->modalViewController();
  ASSERT_TRUE(std::dynamic_pointer_cast<TwitterSignInViewController>(modal));
  EXPECT_EQ(modal->modalPresentationStyle(), ModalPresentationStyle::FormSheet);
}

// ---- Facebook ----

class FacebookSharingTest : public RecommendControlTowerTest {
protected:
  void SetUp() override {
    RecommendControlTowerTest::SetUp();
    ASSERT_TRUE(service.start());
    setBuildSetting("FacebookAppID", "147258369");
    setBuildSetting("FacebookDialogURL", service.url("/dialog/oauth"));
    setBuildSetting("FacebookRedirectURL", "larkwave-signin://facebook");
    setBuildSetting("FacebookGraphURL", service.url());
    setBuildSetting("FacebookRESTURL", service.url("/restserver.php"));
    // Comes last so that the shared manager takes its session from this test's store instead of
    // keeping one from before.
    FacebookManager::defaultFBManager()->loadSession();
  }
  FacebookFixture service{"147258369", "larkwave-signin://facebook"};
};

TEST_F(FacebookSharingTest, LogsInLearnsTheUserAndPostsOnceThenPostsDirectly) {
  tower()->sendToFaceBook_message(root, "Morning radio!");
  // Right after the call either sign of progress will do: the overlay while the dialog is on its
  // way, or the dialog itself.
  EXPECT_TRUE(ActivityOverlay::isShown(root->view()) || root->modalViewController());
  tapLink(signInPage("Allow"), 0);
  ASSERT_TRUE(waitForResult());
  EXPECT_EQ(results, std::vector<bool>{true});
  EXPECT_EQ(service.posts(), std::vector<std::string>{"Morning radio!"});
  // The order matters: the login comes first, then the user's record, whose id is stored with the
  // session, and the waiting message is posted last.
  EXPECT_EQ(service.calls(), (std::vector<std::string>{"/dialog/oauth", "/me", "/restserver.php"}));
  EXPECT_TRUE(service.problems().empty()) << strJoin(service.problems(), "; ");
  EXPECT_EQ(Settings::standard().get("FacebookManagerUserID").stringValue(), FacebookFixture::kUserID);
  EXPECT_EQ(StoredCredential::load("FacebookManagerAccessToken"), service.token());
  EXPECT_FALSE(Settings::standard().has("FacebookManagerAccessToken"));
  RunLoop::main().advance(1);
  EXPECT_FALSE(ActivityOverlay::isShown(root->view()));

  // With the stored session a post is one request; a repeat refused with "Duplicate" counts.
  FacebookManager::defaultFBManager()->loadSession();
  tower()->sendToFaceBook_message(root, "Morning radio!");
  ASSERT_TRUE(waitForResult(2));
  EXPECT_EQ(results, (std::vector<bool>{true, true}));
  // Three requests from the first round and one for the repeat make 4, so neither the dialog nor
  // the user's record was asked for again.
  EXPECT_EQ(service.calls().size(), 4u);
  EXPECT_EQ(alertCount(), 0u);

  // The word in lower case only is an ordinary failure.
  service.setDuplicateText(FacebookFixture::DuplicateText::LowerCase);
  tower()->sendToFaceBook_message(root, "Morning radio!");
  ASSERT_TRUE(waitForResult(3));
  EXPECT_EQ(results.back(), false);
  EXPECT_EQ(alertMessage(), LS("RECOMMEND_ALERTVIEW_SHARE_FAIL"));
}

TEST_F(FacebookSharingTest, StoredSessionsAreCheckedAndLegacyTokensMoveIntoTheKeychain) {
  // A session of an earlier version: the token in the settings store, with user id and expiry.
  Settings::standard().set("FacebookManagerAccessToken", service.token());
  Settings::standard().set("FacebookManagerUserID", FacebookFixture::kUserID);
  // An hour ahead, so the session has not expired when it is loaded.
  Settings::standard().set("FacebookManagerExpirationDate", Value::date(Clock::now() + 3600));
  FacebookManager::defaultFBManager()->loadSession();
  EXPECT_FALSE(Settings::standard().has("FacebookManagerAccessToken"));
  // The store is written in the background, so the files are read only after the writes have
  // finished. The last good copy is checked as well, because the token could survive there after
  // leaving the main file.
  ASSERT_TRUE(FileWriter::shared().waitUntilWritten(30));
  EXPECT_FALSE(strContains(readFile(Settings::standard().storePath()), service.token()));
  EXPECT_FALSE(strContains(readFile(Settings::standard().lastGoodPath()), service.token()));
  tower()->sendToFaceBook_message(root, "From the old version");
  ASSERT_TRUE(waitForResult());
  EXPECT_EQ(results, std::vector<bool>{true});
  // One request only: the moved token serves as a full session, with no dialog and no question
  // about the user.
  EXPECT_EQ(service.calls(), std::vector<std::string>{"/restserver.php"});

  // A stored token without a user id is no session: the dialog comes, and declining it ends
  // the way with NO and clears the stored session.
  Settings::standard().remove("FacebookManagerUserID");
  FacebookManager::defaultFBManager()->loadSession();
  tower()->sendToFaceBook_message(root, "again");
  tapLink(signInPage("Don't allow"), 1);
  ASSERT_TRUE(waitForResult(2));
  // Declining is reported without an alert here, unlike declining on Twitter's page.
  EXPECT_EQ(results.back(), false);
  EXPECT_EQ(alertCount(), 0u);
  EXPECT_TRUE(StoredCredential::load("FacebookManagerAccessToken").empty());
  EXPECT_FALSE(Settings::standard().has("FacebookManagerExpirationDate"));
}

// A post answered with an object holding the post's "id" is one post, not the user's record.
TEST_F(FacebookSharingTest, APostAnsweredWithAnIdIsPostedOnce) {
  service.setPostReply(FacebookFixture::PostReply::ObjectWithID);
  tower()->sendToFaceBook_message(root, "Morning radio!");
  tapLink(signInPage("Allow"), 0);
  ASSERT_TRUE(waitForResult());
  // Gives a wrongly repeated post time to arrive before the lists are compared; checking at the
  // first report could miss it.
  RunLoop::main().advance(2);
  EXPECT_EQ(results, std::vector<bool>{true});
  EXPECT_EQ(service.posts(), std::vector<std::string>{"Morning radio!"});
  EXPECT_EQ(service.calls(), (std::vector<std::string>{"/dialog/oauth", "/me", "/restserver.php"}));
  EXPECT_EQ(Settings::standard().get("FacebookManagerUserID").stringValue(), FacebookFixture::kUserID);
}

// A stored token the service refuses (expired, revoked, though stored as never expiring) is
// dropped and the login offered again; the post follows it.
TEST_F(FacebookSharingTest, ARefusedTokenIsDroppedAndTheLoginOfferedAgain) {
  StoredCredential::save("FacebookManagerAccessToken", service.token());
  Settings::standard().set("FacebookManagerUserID", FacebookFixture::kUserID);
  Settings::standard().set("FacebookManagerExpirationDate", Value::date(64092211200.0));
  FacebookManager::defaultFBManager()->loadSession();
  // Kept before the revocation, because the service has a different token by the end, and the
  // stored one must match that one.
  std::string old = service.token();
  service.revokeToken();
  tower()->sendToFaceBook_message(root, "Morning radio!");
  tapLink(signInPage("Allow"), 0);
  ASSERT_TRUE(waitForResult());
  EXPECT_EQ(results, std::vector<bool>{true});
  EXPECT_EQ(service.posts(), std::vector<std::string>{"Morning radio!"});
  // The first entry is the refused post. The login and the user's record follow, and then the same
  // message is sent a second time, which is the one that counts.
  EXPECT_EQ(service.calls(),
            (std::vector<std::string>{"/restserver.php", "/dialog/oauth", "/me", "/restserver.php"}));
  EXPECT_EQ(StoredCredential::load("FacebookManagerAccessToken"), service.token());
  EXPECT_NE(service.token(), old);
  EXPECT_TRUE(service.problems().empty()) << strJoin(service.problems(), "; ");
}

TEST_F(FacebookSharingTest, ALoginThatCannotBeShownIsAFailureTheUserHears) {
  setBuildSetting("FacebookDialogURL", "");
  tower()->sendToFaceBook_message(root, "Morning radio!");
  ASSERT_TRUE(waitForResult());
  EXPECT_EQ(results, std::vector<bool>{false});
  EXPECT_EQ(alertMessage(), LS("RECOMMEND_ALERTVIEW_SHARE_FAIL"));
  RunLoop::main().advance(1);
  // No dialog ever took over from the overlay, so the failure itself has to remove it; otherwise
  // the screen would stay covered.
  EXPECT_FALSE(ActivityOverlay::isShown(root->view()));
  EXPECT_TRUE(service.calls().empty());
}

} // namespace
