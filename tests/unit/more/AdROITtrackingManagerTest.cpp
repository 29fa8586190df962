/*
 * Checks the report of an installation to a tracking server, with a local HTTP server that records
 * the query of each request and answers with a reply the test sets. A launch sends its report
 * unless the setting userInmobiTracking already holds true; the reply decides what is stored
 * there, and so whether the next launch reports again. The end of a launch's work is seen in the
 * log, because the request runs on after the call returns. The rest covers the time stamp in the
 * tracker's address and the identifier kept for each installation.
 */
#include "MoreTestKit.h"

#include "Classes/more/AdROITtrackingManager.h"
#include "Platform/base/Log.h"
#include "Platform/base/StringUtil.h"

#include <gtest/gtest.h>

namespace {

class AdROITtrackingManagerTest : public MoreFixture {
protected:
  void SetUp() override {
    MoreFixture::SetUp();
    // The handler appends under the same lock that requestCount takes, because requests are served
    // while the test is waiting.
    server.on("GET", "/downloads/trackerV1", [this](const HttpRequestInfo &req, HttpReply &rep) {
      std::lock_guard<std::mutex> lock(m);
      queries.push_back(req.params);
      rep.body = reply;
    });
    ASSERT_TRUE(server.start());
    setBuildSetting("InstallTrackerURL", server.url());
    setBuildSetting("InstallTrackerAdvertiserID", "0123456789abcdef0123456789abcdef");
  }
  // One launch's call; waits until its request ended (or none went out).
  size_t launchOnce() {
    size_t before = requestCount();
    // Marks the place in the log, so that the closing line of an earlier launch cannot end this
    // wait.
    uint64_t from = Log::nextSequence();
    AdROITtrackingManager::startAdROITtrackingWithAppID("123456789");
    // Ends with "BOO : 1" (nothing to report) or with the reply's line.
    waitFor([&] { return Log::find("BOO : 1", from) >= 0 || Log::find("InMobi : isState", from) >= 0; }, 30);
    return requestCount() - before;
  }
  size_t requestCount() {
    std::lock_guard<std::mutex> lock(m);
    return queries.size();
  }
  HttpFixture server;
  std::mutex m;
  std::vector<std::map<std::string, std::string>> queries;
  std::string reply;
};

TEST_F(AdROITtrackingManagerTest, ReportsUntilTheTrackerSaysTrueThenNeverAgain) {
  reply = "";
  EXPECT_EQ(launchOnce(), 1u);
  EXPECT_FALSE(Settings::standard().get("userInmobiTracking").boolValue()) << "an empty reply stores NO";
  // Takes the stored NO away, so the second launch starts with no answer on record, as the first
  // did.
  Settings::standard().remove("userInmobiTracking");
  reply = "{\"success\": true}";
  EXPECT_EQ(launchOnce(), 1u);
  EXPECT_TRUE(Settings::standard().get("userInmobiTracking").boolValue());
  EXPECT_EQ(launchOnce(), 0u);
  EXPECT_EQ(launchOnce(), 0u);

  // Each request names the installation by one random identifier, never by the device.
  ASSERT_EQ(queries.size(), 2u);
  std::string id = queries[0]["udid"];
  EXPECT_EQ(id.size(), 36u);
  // The identifier outlives the removal of userInmobiTracking between the two requests, so it is
  // kept apart from the answer.
  EXPECT_EQ(queries[1]["udid"], id);
  EXPECT_EQ(queries[0]["adv_id"], "0123456789abcdef0123456789abcdef");
  EXPECT_EQ(queries[0]["app_id"], "123456789");
  EXPECT_TRUE(queries[0].count("platform"));
}

TEST_F(AdROITtrackingManagerTest, AFailedRequestLeavesTheInstallUnreported) {
  // The settings still hold the server's address, so the request goes where nothing listens any
  // more.
  server.stop();
  AdROITtrackingManager::startAdROITtrackingWithAppID("123456789");
  // Waits for the key to exist and not for its value: a missing key would read as false too, and
  // the check would pass before the request had failed.
  waitFor([] { return Settings::standard().has("userInmobiTracking"); }, 30);
  EXPECT_TRUE(Settings::standard().has("userInmobiTracking"));
  EXPECT_FALSE(Settings::standard().get("userInmobiTracking").boolValue());
  EXPECT_TRUE(AdROITtrackingManager::needToTracking());
}

TEST_F(AdROITtrackingManagerTest, TheTimeStampUsesTheCalendarYearAndDay) {
  struct Case {
    int y, mo, d;
    const char *text;
  } cases[] = {
      {2012, 2, 5, "2012-02-05 13:05:07"},   // the day of the year would read 36
      {2025, 12, 29, "2025-12-29 13:05:07"}, // its week already belongs to 2026
      {2027, 1, 1, "2027-01-01 13:05:07"},   // its week still belongs to 2026 in some locales
  };
  for (const Case &c : cases) {
    Clock::useVirtual(wall(c.y, c.mo, c.d, 13, 5, 7));
    EXPECT_EQ(AdROITtrackingManager::convertDateToString(), c.text);
  }
  // The virtual clock still stands at the last case, so the address carries 2027-01-01; a case
  // added at the end of the table changes the text expected here.
  std::string address = AdROITtrackingManager::trackerAddress("123456789");
  EXPECT_TRUE(strHasSuffix(address, "&app_id=123456789&platform=iphonextamp=2027-01-01 13:05:07")) << address;
  // The blank of the time stamp travels escaped.
  EXPECT_TRUE(strContains(strPercentEscape(address), "2027-01-01%2013:05:07"));
}

TEST_F(AdROITtrackingManagerTest, InstallationsHaveTheirOwnIdentifiers) {
  std::string first = AdROITtrackingManager::installationIdentifier();
  EXPECT_EQ(AdROITtrackingManager::installationIdentifier(), first);
  // The identifier lives in the settings, so wiping them makes the next call create a new one.
  Settings::standard().reset(); // another installation
  EXPECT_NE(AdROITtrackingManager::installationIdentifier(), first);
}

} // namespace
