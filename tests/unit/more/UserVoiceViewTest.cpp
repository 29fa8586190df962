/*
 * Tests the help screen: a web page with a row of four buttons under it, one of which leads by a
 * sheet and an alert to a mail to support. A local server supplies the page, and the network state
 * is overridden so that the diagnostics in the mail body are the same on any machine. The body is
 * checked first by itself, then as part of the composed mail. The remaining tests follow the ways
 * a mail can end, with and without a mail account.
 */
#include "MoreTestKit.h"

#include "Classes/core/DebugControlTower.h"
#include "Classes/more/UserVoiceView.h"
#include "Platform/base/Localization.h"
#include "Platform/base/StringUtil.h"
#include "Platform/net/Reachability.h"
#include "Platform/ui/ActivityIndicatorView.h"
#include "Platform/ui/Button.h"
#include "Platform/ui/NavigationController.h"
#include "XRProjectSetting/Components/XRProjectSetting.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

namespace {

// What the uname tool says with that option, without its line end.
std::string unameSays(const std::string &option) {
  std::string out;
  if (FILE *p = ::popen(("uname " + option).c_str(), "r")) {
    char buf[256];
    while (fgets(buf, sizeof buf, p))
      out += buf;
    ::pclose(p);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
    out.pop_back();
  return out;
}

class UserVoiceViewTest : public MoreFixture {
protected:
  void SetUp() override {
    MoreFixture::SetUp();
    // The number in the path is captured and put into the page, so "/help/1" answers with "Help
    // page 1", the text a test waits for to know that loading is done.
    pages.on("GET", "/help/(.*)", [](const HttpRequestInfo &req, HttpReply &rep) {
      rep.contentType = "text/html";
      rep.body = "<html><body>Help page " + req.matches.at(0) + " <a href=\"/help/2\">next</a></body></html>";
    });
    ASSERT_TRUE(pages.start());
    setBuildSetting("UserVoiceURL", pages.url("/help/1"));
    setBuildSetting("SupportMailAddress", "support@larkwave.example");
    Reachability::setOverride(ReachableViaWiFi);
  }
  void TearDown() override {
    // An empty optional lifts the override, which would otherwise stay in force for tests that
    // follow.
    Reachability::setOverride(std::nullopt);
    MoreFixture::TearDown();
  }
  // The screen pushed on a navigation controller in the window, with its page loaded.
  Ref<MoreUserVoiceViewController> openScreen() {
    // The page is still loading when this returns; a test that needs its text has to wait for it.
    auto screen = make<MoreUserVoiceViewController>();
    screen->initWithTitle(LS("SETTING_ASK_TO_APP_TITLE"));
    nav = make<NavigationController>();
    nav->initWithRootViewController(screen);
    window->setRootViewController(nav);
    // Asked for only to have the screen build its view, so that the buttons and the page can be
    // reached afterwards.
    screen->view();
    return screen;
  }
  static void writeRingLog(const std::vector<std::string> &lines) {
    // The folder must exist before the stream opens, as a stream does not create one. The stream
    // is a temporary and closes at the end of its statement, so the log is complete when the
    // helper returns.
    std::filesystem::create_directories(std::filesystem::path(DebugControlTower::logPath()).parent_path());
    // The log joins its lines by "\n", with none after the last.
    std::ofstream(DebugControlTower::logPath(), std::ios::trunc) << strJoin(lines, "\n");
  }
  HttpFixture pages;
  Ref<NavigationController> nav;
};

TEST_F(UserVoiceViewTest, TheMailCarriesTheDiagnosticsAndTheLastThreeRingLogLines) {
  // The times are deliberately out of order: the last three lines are taken by their place in the
  // file, not by the clock. 07:05 is later than 06:30 and is still left out.
  writeRingLog({"07:00/07:00:00/basicMode/active", "07:05/07:05:00/radioMode/background",
                "06:30/06:30:00/mp3Mode/active", "06:45/06:45:00/recordMode/active",
                "08:00/08:00:00/radioMode/inactive"});
  // Together these two settings give the line "Alarm : notification, earphones" in the mail.
  Settings::standard().set("backgroundAlarm", "background_1");
  Settings::standard().set("howToPlayAlarm", "howToAlarm_0");
  std::string expected =
      "\n\n\n\n\n_______________________________\n" + XRProjectSetting::xrCommonCurrentDisplayAppName() +
      " " + XRProjectSetting::xrCommonCurrentAppVersion() + "\n" + Device::hostMachineName() + " " +
      Device::hostSystemVersion() + "\n" + XRProjectSetting::xrCommonCountryNameFromCountryCode() +
      "\nNetwork : WiFi\nAlarm : notification, earphones\n"
      "06:30/06:30:00/mp3Mode/active\n06:45/06:45:00/recordMode/active\n"
      "08:00/08:00:00/radioMode/inactive";
  EXPECT_EQ(MoreUserVoiceViewController::feedbackMailBody(), expected);
  // Without a device profile naming one, the machine is this computer: its system and its
  // version as uname and os-release give them; a profile's machine is named as the profile says.
  EXPECT_TRUE(strContains(Device::hostMachineName(), unameSays("-s") + " " + unameSays("-m")))
      << Device::hostMachineName();
  EXPECT_TRUE(strContains(Device::hostSystemVersion(), unameSays("-r"))) << Device::hostSystemVersion();
  EXPECT_FALSE(strContains(expected, "iPhone"));
  DeviceProfile named =
      DeviceProfile::fromValue(Value::dictionary({{"machine", "iPhone3,1"}, {"systemVersion", "5.1"}}));
  // The profile's "iPhone3,1" is turned into the readable "iPhone 4" and joined with its version.
  // The line ends on both sides of the expected text make sure that nothing else stands on that
  // line.
  Device::current().setProfile(named);
  EXPECT_TRUE(strContains(MoreUserVoiceViewController::feedbackMailBody(), "\niPhone 4 5.1\n"));
  Device::current().resetForTesting();

  // The network line for each connection; none at all prints "(null)".
  for (auto [state, line] :
       {std::pair{ReachableViaWWAN, "\nNetwork : 3G network\n"}, {NotReachable, "\n(null)\n"}}) {
    // The body is built anew on each call, so it follows the state at once. Without a connection
    // even the "Network :" label is gone.
    Reachability::setOverride(state);
    EXPECT_TRUE(strContains(MoreUserVoiceViewController::feedbackMailBody(), line)) << line;
  }
}

TEST_F(UserVoiceViewTest, SendMailAsksTwiceThenComposesToTheSupportAddress) {
  auto screen = openScreen();
  auto voice = screen->userVoiceView();
  // Before the page has loaded, back and forward are off; afterwards both stay on.
  EXPECT_FALSE(voice->backBtn()->isEnabled());
  EXPECT_FALSE(voice->forwardBtn()->isEnabled());
  EXPECT_TRUE(voice->reloadBtn()->isEnabled());
  ASSERT_TRUE(waitFor([&] { return strContains(voice->webView()->html(), "Help page 1"); }));
  EXPECT_TRUE(voice->backBtn()->isEnabled());
  EXPECT_TRUE(voice->forwardBtn()->isEnabled());
  EXPECT_TRUE(voice->active()->isHidden());
  // The button row starts exactly where the page ends, and the forward button exactly where the
  // back button ends, with no gap or overlap.
  EXPECT_EQ(voice->backBtn()->frame().minY(), voice->webView()->frame().maxY());
  EXPECT_EQ(voice->forwardBtn()->frame().minX(), voice->backBtn()->frame().maxX());
  // The four buttons show their pictures and fill the row under the page.
  for (const auto &b : {voice->backBtn(), voice->forwardBtn(), voice->reloadBtn(), voice->shareBtn()})
    EXPECT_TRUE(b->backgroundImageForState(ControlStateNormal)) << b->frame().minX();
  EXPECT_EQ(voice->shareBtn()->frame().maxX(), 320);
  EXPECT_EQ(voice->shareBtn()->frame().maxY(), 416);

  // Cancelling the sheet, then the alert, sends nothing.
  voice->shareBtn()->sendActionsForControlEvents(ControlEventTouchUpInside);
  ASSERT_TRUE(ActionSheet::topSheet());
  // Cancelling here stops before the alert is ever shown, hence the count of 0.
  ActionSheet::topSheet()->pressButtonAtIndex(ActionSheet::topSheet()->cancelButtonIndex());
  EXPECT_EQ(alertCount(), 0u);
  voice->shareBtn()->sendActionsForControlEvents(ControlEventTouchUpInside);
  ActionSheet::topSheet()->pressButtonAtIndex(0);
  ASSERT_EQ(alertMessage(), LS("USERVOICE_CHECK_BELOW_FAQ_FIRST"));
  // On the alert, button 0 gives up and button 1 goes on to the mail. The run loop is advanced
  // before looking, so that a composer opened by mistake would have had time to appear.
  AlertView::topAlert()->pressButtonAtIndex(0);
  RunLoop::main().advance(1);
  EXPECT_FALSE(screen->modalViewController());

  voice->shareBtn()->sendActionsForControlEvents(ControlEventTouchUpInside);
  ActionSheet::topSheet()->pressButtonAtIndex(0);
  AlertView::topAlert()->pressButtonAtIndex(1);
  RunLoop::main().advance(1);
  auto composer = std::dynamic_pointer_cast<MailComposeViewController>(screen->modalViewController());
  ASSERT_TRUE(composer);
  EXPECT_EQ(composer->mail().to, std::vector<std::string>{"support@larkwave.example"});
  EXPECT_EQ(composer->mail().subject, LS("ALARMCONFIG_MAIL_TITLE"));
  EXPECT_EQ(composer->mail().body, MoreUserVoiceViewController::feedbackMailBody());
  composer->finish_(MailComposeResult::Sent);
  // A sent mail is confirmed with an alert here, whereas the recommendation mail is silent when
  // sent. The alert is up before the composer has finished going away, so the dismissal is checked
  // only after another step.
  EXPECT_EQ(alertMessage(), LS("ALARMCONFIG_ALERTVIEW_CONTACT_US_MAIL_SEND"));
  RunLoop::main().advance(1);
  EXPECT_FALSE(screen->modalViewController());
  EXPECT_EQ(MailComposeViewController::outbox().size(), 1u);
}

TEST_F(UserVoiceViewTest, ResultsAndTheMailLinkWithoutAnAccount) {
  auto screen = openScreen();
  for (auto [result, key] :
       {std::pair{MailComposeResult::Saved, "ALARMCONFIG_ALERTVIEW_CONTACT_US_MAIL_SAVED"},
        {MailComposeResult::Failed, "ALARMCONFIG_ALERTVIEW_CONTACT_US_MAIL_FAIL"},
        {MailComposeResult::Cancelled, ""}}) {
    AlertView::dismissAllForTesting();
    // Calls the feedback step directly and so skips the sheet and the alert, which the test above
    // covers.
    screen->userVoiceViewFeedback(screen->userVoiceView());
    RunLoop::main().advance(1);
    auto composer = std::dynamic_pointer_cast<MailComposeViewController>(screen->modalViewController());
    ASSERT_TRUE(composer);
    composer->finish_(result);
    // An empty key stands for no alert. The row for cancelling relies on the alerts being cleared
    // at the top of the loop, or the failure message would still be found.
    EXPECT_EQ(alertMessage(), *key ? LS(key) : "");
    // Lets the composer go away before the next round presents its own on the same screen.
    RunLoop::main().advance(1);
  }
  MailComposeViewController::setCanSendMail(false);
  screen->userVoiceViewFeedback(screen->userVoiceView());
  // Only the address is handed over: unlike the composed mail, this link carries neither the
  // subject nor the diagnostics.
  EXPECT_EQ(Application::shared().openedURLs(), std::vector<std::string>{"mailto:support@larkwave.example"});
  EXPECT_FALSE(screen->modalViewController());
}

} // namespace
