/*
 * Tests the check for a newer version: the comparison of version numbers by itself, and the whole
 * check against a local server whose reply each test sets. The check asks for the app's ID,
 * compares the version in the reply with the installed one, and shows an alert if the installed
 * one is older or if the server sends a message with an error. A checker with an update alert up
 * keeps running until a button is pressed, while one with nothing to show ends by itself. The
 * helper that runs a check waits for either outcome.
 */
#include "MoreTestKit.h"

#include "Classes/more/CheckUpdate.h"
#include "Platform/base/Localization.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

TEST(CheckUpdateVersions, ComparesComponentByComponentByNumber) {
  struct Case {
    const char *a, *b;
    int order;
  } cases[] = {
      {"1.9", "1.10", -1},  {"2.0", "2", 0},    {"2.1", "2.0.5", 1}, {"2.1", "2.1.0", 0},
      {"1.0", "1.0.1", -1}, {"10.0", "9.9", 1}, {"3", "3.0.0.0", 0}, {"1.2.10", "1.2.9", 1},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(CheckUpdate::compareVersions_with(c.a, c.b), c.order) << c.a << " vs " << c.b;
    // The same pair the other way round must give the opposite sign, and 0 stays 0.
    EXPECT_EQ(CheckUpdate::compareVersions_with(c.b, c.a), -c.order) << c.b << " vs " << c.a;
  }
}

class CheckUpdateTest : public MoreFixture {
protected:
  void SetUp() override {
    MoreFixture::SetUp();
    server.on("GET", "/checkupdate/(.*)", [this](const HttpRequestInfo &req, HttpReply &rep) {
      // The first match is the part of the path caught by (.*), which is the app ID asked for.
      requestedID = req.matches.at(0);
      rep.contentType = "application/json";
      rep.body = reply;
    });
    ASSERT_TRUE(server.start());
    setBuildSetting("AppsServerURL", server.url("/"));
    setBuildSetting("SoftwareUpdatePageURL", "itms-apps://store.larkwave.example");
  }
  // Runs a check and waits until the checker let go (or shows an alert).
  Ref<CheckUpdate> check(const std::string &installed, const std::string &body) {
    // Set before the check starts, as the handler copies it into the answer when the request comes
    // in.
    reply = body;
    auto checker = CheckUpdate::checkAsynchronouslyWithAppID_withVersion("123456789", installed);
    // An update alert keeps its checker running, so waiting only for the end would run into the
    // time limit. An alert left over from an earlier check would end the wait at once, so callers
    // close theirs first.
    waitFor([&] { return !checker->isRunning() || alertCount() > 0; });
    return checker;
  }
  HttpFixture server;
  std::string reply;
  std::string requestedID;
};

TEST_F(CheckUpdateTest, OffersTheUpdateOnlyWhenTheInstalledVersionIsOlder) {
  struct Case {
    const char *installed, *current;
    bool offered;
  } cases[] = {{"1.9", "1.10", true}, {"2.0", "2", false}, {"2.1", "2.0.5", false}, {"2.4", "2.4.1", true}};
  std::string message =
      Localization::localizedString("The updated version is available.\nWould you like to download?");
  for (const Case &c : cases) {
    AlertView::dismissAllForTesting();
    auto checker = check(c.installed, std::string(R"({"error":0,"current_version":")") + c.current +
                                          R"(","message":"","log_message":"x"})");
    EXPECT_EQ(requestedID, "123456789");
    EXPECT_EQ(alertCount(), c.offered ? 1u : 0u) << c.installed << " against " << c.current;
    if (c.offered) {
      auto alert = AlertView::topAlert();
      EXPECT_EQ(alert->message(), message);
      EXPECT_EQ(alert->buttonTitles(), (std::vector<std::string>{"Cancel", "OK"}));
      EXPECT_TRUE(checker->isRunning()) << "the checker waits for the answer";
    }
    EXPECT_TRUE(Application::shared().openedURLs().empty());
  }
  // Cancel leaves; OK opens the store's software-update page. Either lets the checker go.
  AlertView::dismissAllForTesting();
  auto cancelled = check("1.0", R"({"error":0,"current_version":"1.1"})");
  AlertView::topAlert()->pressButtonAtIndex(0);
  EXPECT_FALSE(cancelled->isRunning());
  EXPECT_TRUE(Application::shared().openedURLs().empty());
  auto accepted = check("1.0", R"({"error":0,"current_version":"1.1"})");
  AlertView::topAlert()->pressButtonAtIndex(1);
  EXPECT_FALSE(accepted->isRunning());
  // Only the accepted offer is in the list: the cancelled one before it opened nothing. The
  // address is the configured page with the store's path and the app ID added.
  EXPECT_EQ(Application::shared().openedURLs(),
            std::vector<std::string>{"itms-apps://store.larkwave.example/WebObjects/MZStore.woa/wa/"
                                     "viewSoftwareUpdate?id=123456789&mt=8"});
}

TEST_F(CheckUpdateTest, ShowsTheServersMessageAndIgnoresBrokenReplies) {
  auto checker = check("1.0", R"({"error":1,"message":"ALERTVIEW_BUTTON_OK"})");
  ASSERT_EQ(alertCount(), 1u);
  EXPECT_EQ(alertMessage(), Localization::localizedString("ALERTVIEW_BUTTON_OK")) << "looked up in the table";
  AlertView::topAlert()->pressButtonAtIndex(0);
  EXPECT_TRUE(Application::shared().openedURLs().empty());
  check("1.0", R"({"error":2,"message":"Server maintenance tonight"})");
  EXPECT_EQ(alertMessage(), "Server maintenance tonight") << "the server's own text without an entry";
  // In order: an error without a message, text that is not JSON, an array where an object is
  // expected, no version at all, and a version given as a number instead of a string. Each ends
  // the check without an alert.
  for (const char *body : {R"({"error":1})", "not json at all", R"(["1.1"])", R"({"error":0})",
                           R"({"error":0,"current_version":7})"}) {
    AlertView::dismissAllForTesting();
    auto c = check("1.0", body);
    EXPECT_EQ(alertCount(), 0u) << body;
    EXPECT_FALSE(c->isRunning()) << body;
  }
  // No server at all: silent, and the checker goes away.
  server.stop();
  auto offline = check("1.0", "");
  EXPECT_EQ(alertCount(), 0u);
  EXPECT_FALSE(offline->isRunning());
}

} // namespace
