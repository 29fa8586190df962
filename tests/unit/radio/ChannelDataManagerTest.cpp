// The worldwide catalogue: the start-up load (also offline), updates from the channel server with
// their stamps, gaps and bounds, the daily top 100, the country and region lists and the name
// search, against the fixture channel server.
#include "ChannelTestKit.h"
#include "SandboxFixture.h"

#include "Classes/radio/ChannelDataCommonMethods.h"
#include "Classes/radio/ChannelDataManager.h"
#include "Platform/base/FileManager.h"
#include "Platform/base/Log.h"
#include "Platform/base/RunLoop.h"
#include "Platform/base/Settings.h"
#include "Platform/base/StringUtil.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <set>
#include <thread>

namespace {

// Stands in for the screen and keeps what the manager reports in order of arrival, so a test can
// check the number of callbacks as well as their content.
class Screen : public ChannelDataManagerDelegate {
public:
  void didLoadTop100ChannelList(const Value &list) override { tops.push_back(list); }
  void channelDataManagerErrorState(int code) override {
    errors.push_back(code);
    // Once one error call arrives off the main thread the flag stays false, whatever follows.
    onMainOnly = onMainOnly && RunLoop::isMainThread();
  }
  std::vector<Value> tops;
  std::vector<int> errors;
  bool onMainOnly = true;
};

// The tests compare whole request lines, so the space inside the stamp appears here as %20.
const char *const kReset = "GET /channel/list/2011-12-23%2001:18:53";

class ChannelDataManagerTest : public ChannelFixture {
protected:
  void SetUp() override {
    ChannelFixture::SetUp();
    manager->setManagerDelegate(screen);
    manager->setLoadingOnView(view);
    // A second view, apart from the one that carries the loading overlay, so that the blocking of
    // touches can be checked on its own.
    blocked = make<View>();
    blocked->initWithFrame(rectMake(0, 0, 320, 480));
    manager->setDisableInteractionView(blocked);
  }
  // The start-up load as the application starts it: on a thread of its own (which a failed wait
  // leaves running: what it sets outlives this call).
  void startUp() {
    auto done = std::make_shared<std::atomic<bool>>(false);
    detachNewThread([done, manager = manager] {
      manager->doCreateChannelList();
      *done = true;
    });
    // Both conditions are needed: the thread can finish while the loaded list still waits for the
    // main run loop to take it over, which runUntil turns. A failed assertion here leaves only
    // this helper; the calling test goes on.
    ASSERT_TRUE(runUntil([&] { return *done && !manager->isLoadingChannelList(); }, 120));
  }
  // A catalogue file of the six channels of the server's full list, as stored before.
  void writeSixChannels() {
    // The fifth argument is the status. Channel 3 has 1 and is hidden, so these six stored
    // channels give a visible list of five: 1, 2, 4, 5 and 6. Channels 1 and 2 fall under Korea by
    // default.
    writeCatalogue(Value::array({channel(1, "Han River Wave"), channel(2, "Seoul Sunrise"),
                                 channel(3, "Busan Harbour", "Korea", "", 1),
                                 channel(4, "Golden Gate Radio", "United States", "California"),
                                 channel(5, "Desert Loop FM", "United States", "Nevada"),
                                 channel(6, "Bay Area Mix", "United States", "California")}));
    // With this flag set, start-up skips the one-time reset, so the stamp below survives and the
    // next update asks only for changes since then.
    Settings::standard().set("oneTimeUpdateState", true);
    Settings::standard().set("ChannelUpdateDate", "2024-01-01 00:00:00");
  }
  // Sets the answer for requests matching the pattern. Calling it again for the same pattern
  // replaces the answer, which the tests that loop over replies depend on. The handler keeps its
  // own copy of the JSON because it runs after this call has returned.
  void reply(const std::string &pattern, const std::string &json) {
    peers.http.on("GET", pattern, [json](const HttpRequestInfo &, HttpReply &r) {
      r.body = json;
      r.contentType = "application/json";
    });
  }
  // One update, until its reply is merged and written.
  bool update() {
    // Returns true once the update has ended, not only when it succeeded: a refused reply or a
    // failed write also leaves no downloader and no save in progress. Callers have to check the
    // stamp and the catalogue for the outcome.
    manager->doRequestUpdateChannelList();
    // What the update did is what counts, not how soon: a large reply takes its time on a busy
    // machine (over a minute at a load of a hundred on six cores).
    return runUntil([&] { return manager->dataDownLoader() == nullptr && !manager->isSavingChannelList(); },
                    300);
  }
  // The stamp is read from the settings, since it is the stored value that decides what the next
  // update asks for.
  std::string stamp() const { return Settings::standard().get("ChannelUpdateDate").stringValue(); }
  std::vector<std::string> ids(const Value &list) const { return strings(list, "id"); }

  // This is the shared default instance, not one made for each test, so a test that needs the file
  // read afresh calls resetForTesting first.
  Ref<ChannelDataManager> manager = ChannelDataManager::defaultChannelDataManager();
  std::shared_ptr<Screen> screen = std::make_shared<Screen>();
  Ref<View> blocked;
};

// The one-time flag is not set here, so start-up has to discard the 2020 stamp and the date of the
// rates, yet still show the two channels of the old file until the update replaces them.
TEST_F(ChannelDataManagerTest, TheFirstUpdateAfterTheFirstRunDownloadFetchesEverythingFromTheResetStamp) {
  writeCatalogue(Value::array({channel(1, "Old One"), channel(2, "Old Two")}));
  Settings::standard().set("ChannelUpdateDate", "2020-05-05 05:05:05");
  Settings::standard().set("Top100ChannelUpdateDate", Value::date(Clock::now()));
  startUp();
  EXPECT_TRUE(Settings::standard().get("oneTimeUpdateState").boolValue());
  // Without its date the top 100 counts as not yet fetched today, so the next request for it goes
  // to the server.
  EXPECT_FALSE(Settings::standard().has("Top100ChannelUpdateDate"));
  EXPECT_EQ(ids(manager->channelList()), (std::vector<std::string>{"1", "2"}));

  // Called directly rather than through update(), because the overlay and the blocked view must be
  // seen before the run loop turns and the reply ends the busy state.
  manager->doRequestUpdateChannelList();
  EXPECT_TRUE(overlayShown());
  EXPECT_FALSE(blocked->isUserInteractionEnabled());
  ASSERT_TRUE(
      runUntil([&] { return manager->dataDownLoader() == nullptr && !manager->isSavingChannelList(); }));
  // Comparing the whole list also proves that start-up itself sent no request.
  EXPECT_EQ(peers.requestLines(), std::vector<std::string>{kReset});
  EXPECT_EQ(stamp(), "2024-03-01 10:00:00");
  // Six channels stored, the hidden one (status 1) kept out of the visible list.
  EXPECT_EQ(readCatalogue().count(), 6u);
  // The row with id 1 took the place of "Old One": a channel with a given id is stored at index id
  // - 1.
  EXPECT_EQ(readCatalogue().at(0).get("name"), Value("Han River Wave"));
  EXPECT_EQ(ids(manager->channelList()), (std::vector<std::string>{"1", "2", "4", "5", "6"}));
  // The server's channel rows carry no rate; a converted row starts at 0 until a top 100 reply
  // ranks it.
  EXPECT_EQ(manager->channelList().at(0).get("SuccessRate"), Value(0));
  EXPECT_FALSE(overlayShown());
  // The overlay goes at once, but touches come back only after this delay, so the clock has to be
  // moved before the view is checked.
  RunLoop::main().advance(ChannelDataManager::kInteractionResumeDelay);
  EXPECT_TRUE(blocked->isUserInteractionEnabled());

  ASSERT_TRUE(update());
  EXPECT_EQ(peers.requestLines().back(), "GET /channel/list/2024-03-01%2010:00:00");
}

// Id 10 belongs at index 9. With seven channels stored, indexes 7 and 8 are filled with null and
// the list grows to ten. Ids 0, -4 and 2147483648 (one more than a signed 32-bit integer holds)
// have no valid place, and their rows are dropped without spoiling the rest of the reply.
TEST_F(ChannelDataManagerTest, IdsBeyondTheListLeaveNullGapsThatResetTheNextStamp) {
  Array seven;
  for (long id = 1; id <= 7; id++)
    seven.push_back(channel(id, "C" + std::to_string(id)));
  writeCatalogue(Value(seven));
  Settings::standard().set("oneTimeUpdateState", true);
  Settings::standard().set("ChannelUpdateDate", "2024-01-01 00:00:00");
  startUp();
  reply("/channel/list/.*", R"({"error": {"code": 0}, "updated": "2024-02-02 02:02:02",
      "key_names": ["id", "title", "url", "status", "countryName", "regionName"],
      "channels": [[10, "Ten", "http://127.0.0.1:8000/10.mp3", 0, "Korea", ""],
                   [0, "Zero", "http://x/0", 0, "Korea", ""],
                   [2147483648, "Huge", "http://x/h", 0, "Korea", ""],
                   [-4, "Negative", "http://x/n", 0, "Korea", ""]]})");
  ASSERT_TRUE(update());
  // The list had no gaps when this request was made, so it still carries the stored stamp.
  EXPECT_EQ(peers.requestLines().back(), "GET /channel/list/2024-01-01%2000:00:00");
  Value stored = readCatalogue();
  ASSERT_EQ(stored.count(), 10u);
  EXPECT_TRUE(stored.at(7).isNil());
  EXPECT_TRUE(stored.at(8).isNil());
  EXPECT_EQ(stored.at(9).get("name"), Value("Ten"));
  // Seven old channels and id 10: the two nulls are stored but left out of the visible list.
  EXPECT_EQ(manager->channelList().count(), 8u);
  EXPECT_EQ(stamp(), "2024-02-02 02:02:02");

  // The gaps make the next request fetch everything, and the rates again.
  Settings::standard().set("Top100ChannelUpdateDate", Value::date(Clock::now()));
  // The stamp now reads 2024-02-02, but it cannot be used: asking for changes since then would not
  // bring the channels that belong in the gaps.
  ASSERT_TRUE(update());
  EXPECT_EQ(peers.requestLines().back(), kReset);
  EXPECT_FALSE(Settings::standard().has("Top100ChannelUpdateDate"));
}

TEST_F(ChannelDataManagerTest, RejectedOrEmptyRepliesLeaveCatalogueAndStampAndEndTheBusyState) {
  writeSixChannels();
  startUp();
  // The file is compared byte for byte, so even a rewrite that changed a single field would show.
  Data before = *FileManager::readData(catalogueFile());
  // The first reply holds a usable row that would rename channel 1, so only its error code keeps
  // it out. The last is well-formed JSON, but its 200 nested arrays go deeper than the parser
  // accepts.
  const std::string replies[] = {
      R"({"error": {"code": 3}, "updated": "2030-01-01", "key_names": ["id", "title"], "channels": [[1, "X"]]})",
      R"({"error": {"code": 0}, "updated": "2030-01-01", "key_names": ["id", "title"], "channels": []})",
      "this is no JSON",
      R"({"a":)" + std::string(200, '[') + "1" + std::string(200, ']') + "}",
  };
  for (const std::string &json : replies) {
    reply("/channel/list/.*", json);
    ASSERT_TRUE(update()) << json;
    EXPECT_EQ(stamp(), "2024-01-01 00:00:00") << json;
    EXPECT_EQ(*FileManager::readData(catalogueFile()), before) << json;
    EXPECT_FALSE(overlayShown()) << json;
  }
  // A server that cannot be reached: the same.
  peers.http.stop();
  ASSERT_TRUE(update());
  // Six stored channels less the hidden one: the failed connection took nothing out of memory
  // either.
  EXPECT_EQ(manager->channelList().count(), 5u);
  EXPECT_FALSE(overlayShown());
}

// The stamp may move only when the channels it stands for are on disk. If it moved after a failed
// write, a restart would load the old file and ask only for later changes, and channel 7 would not
// be sent again.
TEST_F(ChannelDataManagerTest, AnUpdateWhoseFileCannotBeWrittenKeepsTheStampUntilAWriteHoldsIt) {
  writeSixChannels();
  startUp();
  reply("/channel/list/.*", R"({"error": {"code": 0}, "updated": "2024-05-05 05:05:05",
      "key_names": ["id", "title", "url", "status", "countryName", "regionName"],
      "channels": [[7, "Seven", "http://127.0.0.1:8000/7.mp3", 0, "Korea", ""]]})");
  // A folder where the file goes: no write can replace it, whoever runs the test.
  std::filesystem::remove(catalogueFile());
  std::filesystem::create_directory(catalogueFile());
  ASSERT_TRUE(update());
  EXPECT_EQ(stamp(), "2024-01-01 00:00:00") << "the stamp moved past channels that were not stored";
  // The five visible channels and the new id 7.
  EXPECT_EQ(manager->channelList().count(), 6u) << "the channels are still in memory";

  // The next write holds them: the stamp follows.
  std::filesystem::remove(catalogueFile());
  // The original list is the one to save, as it includes hidden channels and keeps each channel at
  // index id - 1. The visible list would lose channel 3 and shift those after it.
  manager->doSaveToChannelList(manager->originalChannelList());
  ASSERT_TRUE(runUntil([&] { return !manager->isSavingChannelList(); }));
  EXPECT_EQ(readCatalogue().count(), 7u);
  // The manager held on to the stamp of the earlier reply and stores it now, without a new
  // request.
  EXPECT_EQ(stamp(), "2024-05-05 05:05:05");
}

// A server that sends more than a catalogue can hold: a reply over the size bound is refused
// whole, rows beyond the id bound are refused, and a file beyond it is read up to the bound.
TEST_F(ChannelDataManagerTest, OversizedRepliesAndFilesAreBounded) {
  writeSixChannels();
  startUp();
  Data before = *FileManager::readData(catalogueFile());
  // Builds a well-formed reply with ids 1 to count, so that only its size or its ids can be the
  // reason for refusing it.
  auto rows = [](long count) {
    std::string json = R"({"error": {"code": 0}, "updated": "2030-01-01 00:00:00",
        "key_names": ["id", "title", "url", "status", "countryName", "regionName"], "channels": [)";
    for (long id = 1; id <= count; id++)
      json += (id > 1 ? ",[" : "[") + std::to_string(id) +
              R"(,"Station","http://127.0.0.1:8000/s.mp3",0,"Korea",""])";
    return json + "]}";
  };
  std::string huge = rows(300000);
  // A row takes about 60 bytes, so 300000 of them come to some 18 million. If the limit were
  // raised beyond that, the test would stop here instead of passing without having tried it.
  ASSERT_GT(huge.size(), ChannelDataManager::kMaxReplyBytes);
  reply("/channel/list/.*", huge);
  ASSERT_TRUE(update());
  EXPECT_EQ(stamp(), "2024-01-01 00:00:00");
  EXPECT_EQ(*FileManager::readData(catalogueFile()), before);
  EXPECT_EQ(manager->channelList().count(), 5u);
  EXPECT_FALSE(overlayShown());

  const size_t bound = size_t(ChannelDataManager::kMaxChannelID);
  // This reply passes the size limit but has 500 ids too many. Here the rows are judged one by
  // one: ids up to the bound are stored, the others are left out, and the stamp still moves.
  reply("/channel/list/.*", rows(long(bound) + 500));
  ASSERT_TRUE(update());
  EXPECT_EQ(readCatalogue().count(), bound);
  EXPECT_EQ(manager->channelList().count(), bound);
  EXPECT_EQ(stamp(), "2030-01-01 00:00:00");

  // A file of more channels than the bound, as another program might have left it.
  Array many = readCatalogue().arrayRef();
  for (long id = long(bound) + 1; id <= long(bound) + 500; id++)
    many.push_back(channel(id, "Extra"));
  writeCatalogue(Value(std::move(many)));
  // Empties the list in memory, so the count below can come only from reading the oversized file.
  manager->resetForTesting();
  startUp();
  EXPECT_EQ(manager->originalChannelList().count(), bound);
}

TEST_F(ChannelDataManagerTest, ADownloadThatCannotStartEndsTheBusyStateAtOnce) {
  writeSixChannels();
  startUp();
  // The override makes the network look absent before the download is started, so no downloader is
  // created and no reply will come to end the busy state.
  Reachability::setOverride(NotReachable);
  manager->doRequestUpdateChannelList();
  EXPECT_FALSE(manager->dataDownLoader());
  ASSERT_TRUE(AlertView::topAlert());
  // Gives the delayed return of touches time to happen; the overlay must be gone by then too.
  RunLoop::main().advance(1);
  EXPECT_FALSE(overlayShown());
  EXPECT_TRUE(blocked->isUserInteractionEnabled());
  EXPECT_TRUE(peers.requestLines().empty());

  // The next update goes out once the network is back.
  Reachability::setOverride(ReachableViaWiFi);
  ASSERT_TRUE(update());
  // Exactly one request: the attempt made offline was dropped, not queued to be sent later.
  EXPECT_EQ(peers.requestLines().size(), 1u);
}

TEST_F(ChannelDataManagerTest, AnOfflineStartLoadsTheLocalFileSoALaterUpdateMergesIntoTheWholeCatalogue) {
  writeSixChannels();
  Reachability::setOverride(NotReachable);
  startUp();
  // Code 0 tells the screen that there is no network. It is reported even though the local file
  // loads.
  EXPECT_EQ(screen->errors, std::vector<int>{0});
  // Start-up runs on its own thread, so the manager has to hand this call over to the main thread.
  EXPECT_TRUE(screen->onMainOnly);
  EXPECT_EQ(manager->channelList().count(), 5u);

  Reachability::setOverride(ReachableViaWiFi);
  reply("/channel/list/.*", R"({"error": {"code": 0}, "updated": "2024-04-04 04:04:04",
      "key_names": ["id", "title", "url", "status", "countryName", "regionName"],
      "channels": [[2, "Seoul Sunrise 2", "http://127.0.0.1:8000/2.mp3", 0, "Korea", ""]]})");
  ASSERT_TRUE(update());
  // The stored stamp is used because the whole catalogue was loaded offline. The reply holds just
  // channel 2, which replaces index 1 and leaves the other five as they were.
  EXPECT_EQ(peers.requestLines().back(), "GET /channel/list/2024-01-01%2000:00:00");
  Value stored = readCatalogue();
  ASSERT_EQ(stored.count(), 6u);
  EXPECT_EQ(strings(stored, "name"),
            (std::vector<std::string>{"Han River Wave", "Seoul Sunrise 2", "Busan Harbour",
                                      "Golden Gate Radio", "Desert Loop FM", "Bay Area Mix"}));
}

TEST_F(ChannelDataManagerTest, WithoutAnyCatalogueTheUpdateAsksForEverything) {
  // No file at all (the first-run download has not put one in place) and a stale stamp.
  Settings::standard().set("ChannelUpdateDate", "2024-01-01 00:00:00");
  startUp();
  ASSERT_TRUE(update());
  // The stale stamp is ignored: with no channels stored, asking for changes since 2024 would leave
  // the catalogue incomplete.
  EXPECT_EQ(peers.requestLines(), std::vector<std::string>{kReset});
  EXPECT_EQ(readCatalogue().count(), 6u);
  // A damaged file: the catalogue starts empty and the stamp is reset.
  writeFile(catalogueFile(), "not an archive");
  manager->resetForTesting();
  manager->doLoadChannelList();
  ASSERT_TRUE(runUntil([&] { return !manager->isLoadingChannelList(); }));
  EXPECT_EQ(manager->channelList().count(), 0u);
  EXPECT_EQ(stamp(), ChannelDataManager::kResetStamp);
}

// Loading has two halves: the file is read and converted on the calling thread, then the finished
// list is handed to the main thread. The test stops between the two to show that no half-loaded
// list can be seen.
TEST_F(ChannelDataManagerTest, TheMainThreadGetsAFinishedSnapshotAndAnUpdateWaitsForIt) {
  writeSixChannels();
  auto read = std::make_shared<std::atomic<bool>>(false);
  detachNewThread([read, manager = manager] {
    manager->doLoadChannelList();
    *read = true;
  });
  // The load reads and converts the file without the main thread turning its run loop.
  for (int i = 0; i < 12000 && !*read; i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(*read);
  EXPECT_EQ(manager->channelList().count(), 0u);
  // The manager counts as loading until the main thread has taken the list, not just until the
  // file is read.
  EXPECT_TRUE(manager->isLoadingChannelList());
  manager->doRequestUpdateChannelList(); // waits for the catalogue instead of merging into nothing
  EXPECT_TRUE(peers.requestLines().empty());
  // The request must be waited for as well. While the update is still held back there is no
  // downloader and no save, so the other two conditions alone could be true before it has begun.
  ASSERT_TRUE(runUntil([&] {
    return !peers.requestLines().empty() && manager->dataDownLoader() == nullptr &&
           !manager->isSavingChannelList();
  }));
  EXPECT_EQ(peers.requestLines(), std::vector<std::string>{"GET /channel/list/2024-01-01%2000:00:00"});
  EXPECT_EQ(readCatalogue().count(), 6u);
}

TEST_F(ChannelDataManagerTest, TheTopHundredIsAskedAtMostOnceACalendarDay) {
  writeSixChannels();
  startUp();
  manager->doRequestTop100ListWithCountry(std::nullopt);
  // The rates are written into the catalogue file too, so the save has to end before the file is
  // read below.
  ASSERT_TRUE(runUntil([&] { return screen->tops.size() == 1 && !manager->isSavingChannelList(); }));
  EXPECT_EQ(peers.requestLines(), std::vector<std::string>{"GET /channel/listTop100/ALL"});
  // Highest rate first. Channel 3 is missing because hidden channels are not ranked.
  EXPECT_EQ(ids(screen->tops[0]), (std::vector<std::string>{"5", "2", "4", "1", "6"}));
  EXPECT_EQ(screen->tops[0].at(0).get("SuccessRate"), Value(97));
  // Index 4 is the channel with id 5, the one that leads the ranking.
  EXPECT_EQ(readCatalogue().at(4).get("SuccessRate"), Value(97));
  EXPECT_EQ(manager->requestACountry(), "ALL");

  // The same day, another country: from the stored rates, without a request.
  manager->doRequestTop100ListWithCountry("Korea");
  // No waiting: with rates from the same day the answer comes within the call itself.
  ASSERT_EQ(screen->tops.size(), 2u);
  EXPECT_EQ(ids(screen->tops[1]), (std::vector<std::string>{"2", "1"}));
  manager->doRequestTop100ListWithCountry("Nowhere");
  // A country without channels gives an empty list, not nil, and is not reported as an error.
  EXPECT_EQ(screen->tops.back(), Value::array());
  EXPECT_EQ(peers.requestLines().size(), 1u);

  // The next calendar day asks again.
  RunLoop::main().advance(24 * 3600);
  manager->doRequestTop100ListWithCountry("");
  // Three lists were delivered on the first day, so the fourth is the one from the new request.
  ASSERT_TRUE(runUntil([&] { return screen->tops.size() == 4; }));
  EXPECT_EQ(peers.requestLines().size(), 2u);
}

TEST_F(ChannelDataManagerTest, WithoutAChannelServerTheShippedCatalogueServesAtOnce) {
  setBuildSetting("ChannelServerURL", "");
  writeSixChannels();
  startUp();
  manager->doRequestUpdateChannelList();
  EXPECT_FALSE(overlayShown());
  EXPECT_FALSE(manager->dataDownLoader());
  manager->doRequestTop100ListWithCountry(std::nullopt);
  // No runUntil before this check, so the list must have been delivered during the call.
  ASSERT_EQ(screen->tops.size(), 1u) << "told at once";
  EXPECT_EQ(screen->tops[0].count(), 5u) << "the shown channels, at their stored rates";
  EXPECT_FALSE(overlayShown());
  EXPECT_TRUE(blocked->isUserInteractionEnabled());
  EXPECT_TRUE(peers.requestLines().empty());
}

// A row gives a channel id first and its rate last, so [5, "x", 70] means 70 for channel 5. Equal
// rates keep catalogue order. The cases build on each other, because the rates of one remain in
// the catalogue for the next.
TEST_F(ChannelDataManagerTest, RateRepliesRankOnlyKnownPositions) {
  writeSixChannels();
  startUp();
  // In the second case id 0 ends the reading at once: channel 2 does not get its 40, and the rates
  // from the first case are gone, so the order is plain. In the third, channel 4 gets 10 before id
  // 7, beyond the six channels, ends it. The empty list in the fourth changes no rates, so channel
  // 4 still leads, and no date is stored, so the next call asks again.
  struct Case {
    std::string json;
    std::string analytics; // "" when none
    std::vector<std::string> top;
    bool dated;
  } cases[] = {
      {R"({"list": [[2, 40], [5, "x", 70]]})", "", {"5", "2", "1", "4", "6"}, true},
      {R"({"list": [[0, 99], [2, 40]]})", "Top100ListDataZero OverIndex", {"1", "2", "4", "5", "6"}, true},
      {R"({"list": [[4, 10], [7, 99], [2, 40]]})",
       "Top100ListDataZero OverIndex",
       {"4", "1", "2", "5", "6"},
       true},
      {R"({"list": []})", "Top100ListDataZero ZeroZeroZeroZero", {"4", "1", "2", "5", "6"}, false},
  };
  for (const Case &c : cases) {
    // Each case needs a request of its own; the date left by the one before would have it answered
    // from the stored rates.
    Settings::standard().remove("Top100ChannelUpdateDate");
    reply("/channel/listTop100/ALL", c.json);
    // Cleared so that a message logged by an earlier case cannot be taken for one of this case.
    Log::clear();
    screen->tops.clear();
    manager->doRequestTop100ListWithCountry(std::nullopt);
    ASSERT_TRUE(runUntil([&] { return screen->tops.size() == 1; })) << c.json;
    EXPECT_EQ(ids(screen->tops[0]), c.top) << c.json;
    EXPECT_EQ(Log::find("UsageAnalytics error Top100ListDataZero", 0) >= 0, !c.analytics.empty()) << c.json;
    if (!c.analytics.empty()) {
      EXPECT_GE(Log::find("UsageAnalytics error " + c.analytics, 0), 0) << c.json;
    }
    EXPECT_EQ(Settings::standard().has("Top100ChannelUpdateDate"), c.dated) << c.json;
  }
}

TEST_F(ChannelDataManagerTest, ASecondTopHundredRequestWaitsForTheFirstAndUsesItsRates) {
  writeSixChannels();
  startUp();
  // The first request's reply is held until the second request was made.
  std::promise<void> secondMade;
  // A shared future can be copied, which the handler that captures it needs.
  std::shared_future<void> gate = secondMade.get_future().share();
  peers.http.on("GET", "/channel/listTop100/ALL", [gate](const HttpRequestInfo &, HttpReply &r) {
    // The limit lets the server thread go on even if the test fails before it opens the gate.
    gate.wait_for(std::chrono::seconds(10));
    r.body = ChannelPeers::file("channelserver/top100.json");
  });
  manager->doRequestTop100ListWithCountry(std::nullopt);
  manager->doRequestTop100ListWithCountry("United States");
  secondMade.set_value();
  ASSERT_TRUE(runUntil([&] { return screen->tops.size() == 2; }));
  // The second call sent nothing. It was answered once the first reply had arrived, with the rates
  // from that reply narrowed to its own country.
  EXPECT_EQ(peers.requestLines().size(), 1u);
  EXPECT_EQ(ids(screen->tops[1]), (std::vector<std::string>{"5", "4", "6"}));
  EXPECT_FALSE(overlayShown());
}

// The catalogue is deliberately not loaded. Code 0 stands for no network and code 1 for no channel
// to rank.
TEST_F(ChannelDataManagerTest, WithoutNetworkOrChannelsTheScreenIsToldWhy) {
  Reachability::setOverride(NotReachable);
  manager->doRequestTop100ListWithCountry(std::nullopt);
  EXPECT_EQ(screen->errors, std::vector<int>{0});
  Reachability::setOverride(ReachableViaWiFi);
  // Today's date makes the stored rates count as current, so the call goes past the request and
  // meets the empty catalogue.
  Settings::standard().set("Top100ChannelUpdateDate", Value::date(Clock::now()));
  manager->doRequestTop100ListWithCountry(std::nullopt); // nothing loaded: no channel to rank
  EXPECT_EQ(screen->errors, (std::vector<int>{0, 1}));
  EXPECT_TRUE(screen->tops.empty());
}

TEST_F(ChannelDataManagerTest, CountriesRegionsAndTheNameSearch) {
  writeCatalogue(Value::array(
      {channel(1, "Café Noir", "France"), channel(2, "Golden Gate", "United States", "California"),
       channel(3, "Vegas Nights", "United States", "Nevada"),
       channel(4, "Bay Mix", "United States", "California"), channel(5, "Zürich Café", "Switzerland", "", 1),
       channel(6, "Élan FM", "France")}));
  Settings::standard().set("oneTimeUpdateState", true);
  startUp();

  std::string listed = *readTextFile(Bundle::pathForResource("data/channel/countrylist", "txt"));
  // The country list comes from a text file in the bundle, one country to a line and in that
  // order, not from the channels loaded here.
  EXPECT_EQ(strings(manager->getCountryList(), ""), strSplit(listed, "\n"));
  EXPECT_TRUE(manager->getCountryChannelListWithCountry("ALL").isNil());
  EXPECT_TRUE(manager->getCountryChannelListWithCountry("Switzerland").isNil()); // hidden channels only
  Value us = manager->getCountryChannelListWithCountry("United States");
  EXPECT_EQ(ids(us), (std::vector<std::string>{"2", "3", "4"}));
  // True because these channels name a region; the French ones have none, so that country is shown
  // without a region level.
  EXPECT_TRUE(manager->isHaveStateWithChannelList(us));
  EXPECT_FALSE(manager->isHaveStateWithChannelList(manager->getCountryChannelListWithCountry("France")));
  // California has two channels but is listed once.
  EXPECT_EQ(strings(manager->getCountryStateListWithCountryData(us), ""),
            (std::vector<std::string>{"California", "Nevada"}));
  EXPECT_EQ(ids(manager->getStateChannelListWithCountry_withStateName("United States", "California")),
            (std::vector<std::string>{"2", "4"}));
  EXPECT_TRUE(manager->getStateChannelListWithCountry_withStateName("United States", "Texas").isNil());

  // The search ignores case and diacritics, over catalogue rows and rows of other lists alike.
  Value all = manager->channelList();
  // "cafe" finds only channel 1, because channel 5 is hidden and so not in the list searched. An
  // empty word finds no channels rather than all of them.
  struct Case {
    std::string word;
    std::vector<std::string> ids;
  } cases[] = {{"cafe", {"1"}}, {"CAFÉ", {"1"}}, {"elan", {"6"}}, {"a", {"1", "2", "3", "4", "6"}},
               {"", {}},        {"xyz", {}}};
  for (const Case &c : cases)
    EXPECT_EQ(ids(manager->filterChannelList_withName(all, c.word)), c.ids) << c.word;
  // This row has just a name and an id, so the search must not depend on the other fields of a
  // catalogue row.
  Value others = Value::array({Value::dictionary({{"name", "Élan Vital"}, {"id", "9"}})});
  EXPECT_EQ(manager->filterChannelList_withName(others, "ELAN").count(), 1u);
}

// The catalogue the bundle ships, read as the first-run download leaves it: real stations, each
// reachable through the country and region lists.
TEST_F(ChannelDataManagerTest, TheBundledCatalogueListsRealStationsByCountryAndRegion) {
  auto shipped = FileManager::readData(Bundle::pathForResource("data/channel/channelListData", ""));
  ASSERT_TRUE(shipped);
  writeFile(catalogueFile(), bytes(*shipped));
  Settings::standard().set("oneTimeUpdateState", true);
  startUp();

  Value all = manager->channelList();
  ASSERT_GE(all.count(), 30u);
  // The first set takes the address of each visible station, the second those found by going
  // through country and region. A station whose country is not listed would be in the first only.
  std::set<std::string> addresses, reached;
  for (const Value &c : all.arrayRef()) {
    SCOPED_TRACE(c.description());
    std::string url = c.get("url").stringValue();
    EXPECT_TRUE(strHasPrefix(url, "http://") || strHasPrefix(url, "https://"));
    EXPECT_FALSE(strContains(url, "127.0.0.1"));
    // insert reports false for an address already in the set, which is how a station listed twice
    // is found.
    EXPECT_TRUE(addresses.insert(url).second) << "listed twice";
    for (const char *key : {"name", "countryName", "regionName"})
      EXPECT_FALSE(c.get(key).stringValue().empty()) << key;
  }
  auto countries = strings(manager->getCountryList(), "");
  EXPECT_EQ(countries.size(), std::set<std::string>(countries.begin(), countries.end()).size());
  for (const std::string &country : countries) {
    Value inCountry = manager->getCountryChannelListWithCountry(country);
    // A country in the list without a visible station would give nil here, and the user would
    // reach an empty screen.
    ASSERT_FALSE(inCountry.isNil()) << country;
    ASSERT_TRUE(manager->isHaveStateWithChannelList(inCountry)) << country;
    for (const std::string &region : strings(manager->getCountryStateListWithCountryData(inCountry), ""))
      for (const std::string &url :
           strings(manager->getStateChannelListWithCountry_withStateName(country, region), "url"))
        reached.insert(url);
  }
  EXPECT_EQ(reached, addresses) << "every station is in one country's region";
}

TEST(ChannelDataCommonMethodsTest, RowsBecomeDictionariesUnderTheirKeys) {
  Value keys = Value::array({"id", "title", "url", "status"});
  // One row as long as the keys, one longer and one shorter.
  Value rows = Value::array({Value::array({Value(1), "One", "http://h/1", Value(0)}),
                             Value::array({Value(2), "Two", "http://h/2", Value(1), "beyond the keys"}),
                             Value::array({Value(3), "Three"})});
  Value list = ChannelDataCommonMethods::doMakeChannelListWithRowChannelData_withKeyData(rows, keys);
  ASSERT_EQ(list.count(), 3u);
  // The server's "title" is stored as "name", and a SuccessRate of 0 is added that the row did not
  // have.
  EXPECT_EQ(list.at(0), Value::dictionary({{"id", Value(1)},
                                           {"name", "One"},
                                           {"url", "http://h/1"},
                                           {"status", Value(0)},
                                           {"SuccessRate", Value(0)}}));
  // Four keys and the added rate: the fifth value has no key and is dropped.
  EXPECT_EQ(list.at(1).count(), 5u);
  // A short row gets only the keys it has values for; "url" and "status" are absent, not null.
  EXPECT_EQ(list.at(2).keys(), (std::vector<std::string>{"SuccessRate", "id", "name"}));
  EXPECT_TRUE(ChannelDataCommonMethods::doMakeChannelListWithRowChannelData_withKeyData(Value::array(), keys)
                  .isNil());
  EXPECT_TRUE(
      ChannelDataCommonMethods::doMakeChannelListWithRowChannelData_withKeyData(rows, Value()).isNil());

  auto json = [](const std::string &s) {
    return ChannelDataCommonMethods::parseWithJSON(Data(s.begin(), s.end()));
  };
  EXPECT_EQ(json(R"({"a": [1, 2.5, "x", true, null], "b": {"c": -3}})"),
            Value::dictionary({{"a", Value::array({Value(1), Value(2.5), "x", Value(true), Value()})},
                               {"b", Value::dictionary({{"c", Value(-3)}})}}));
  EXPECT_TRUE(json("{\"a\": ").isNil());
  // Valid JSON, yet refused: 100 levels are more than the parser follows, which keeps a hostile or
  // broken reply from nesting without end.
  EXPECT_TRUE(json(std::string(100, '[') + std::string(100, ']')).isNil());
  EXPECT_TRUE(ChannelDataCommonMethods::parseWithJSON(std::nullopt).isNil());
}

// Launches the whole application instead of calling the manager directly, to check that the launch
// itself leads to a loaded catalogue.
class ChannelCatalogueAtLaunch : public AppFixture {};

TEST_F(ChannelCatalogueAtLaunch, TheFirstRunCatalogueIsLoadedOnceTheMainScreenIsUp) {
  auto manager = ChannelDataManager::defaultChannelDataManager();
  // The manager is shared within the process, so channels loaded by an earlier test could
  // otherwise satisfy the wait below.
  manager->resetForTesting();
  launch();
  // The first-run download puts the catalogue in place, then the main screen starts its load.
  auto data = FileManager::readData(Bundle::pathForResource("data/channel/channelListData", ""));
  ASSERT_TRUE(data);
  size_t visible = 0;
  Value bundled = *keyedUnarchive(*data);
  for (const Value &channel : bundled.arrayRef())
    visible += channel.get("status") == Value(0);
  // With no visible channels the loop below would end at once, and the test would pass without
  // anything having been loaded.
  ASSERT_GT(visible, 0u);
  // Each round moves the application's clock and then turns the run loop, as the launch depends on
  // timed steps as well as on work handed over from other threads. After 200 rounds the check
  // below reports the failure.
  for (int i = 0; i < 200 && manager->channelList().count() != visible; i++) {
    advance(0.1);
    RunLoop::main().run(0.02);
  }
  EXPECT_EQ(manager->channelList().count(), visible);
  // The shipped catalogue may be older than the server's, so the first update after it has to
  // fetch everything.
  EXPECT_EQ(Settings::standard().get("ChannelUpdateDate"), Value(ChannelDataManager::kResetStamp));
  EXPECT_TRUE(Settings::standard().get("oneTimeUpdateState").boolValue());
  // Leaves the shared manager empty for whichever test runs next.
  manager->resetForTesting();
}

} // namespace
