// Favourites and their order file, the first-use seeding from the directory, the directory lists
// in every mode and the maker's text lists, through RadioDataManager against the fixture server.
#include "ChannelTestKit.h"

#include "Classes/core/Base_FileManager.h"
#include "Classes/radio/FavoriteOrder.h"
#include "Classes/radio/Radio.h"
#include "Classes/radio/RadioDataManager.h"
#include "Platform/base/Localization.h"
#include "Platform/base/RunLoop.h"
#include "Platform/base/Settings.h"
#include "Platform/base/StringUtil.h"

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace {

// Keeps each delegate call in arrival order, so a test can check how often something was told as
// well as what was told. The vectors are not emptied between calls; a test that waits for a fresh
// reply clears them or waits for a higher count.
class Replies : public RadioDataManagerDelegate {
public:
  // The optional is stored as it came, because the two empty cases differ: no value means that
  // seeding ended without stations, an empty list means that there are simply no favourites.
  void radioDataManagerGetFavoriteListData(const std::optional<std::vector<Ref<ManagedObject>>> &f) override {
    favorites.push_back(f);
  }
  void radioDataManagerGetCountryData(const Value &v) override { country.push_back(v); }
  void radioDataManagerGetShoutcastData(const Value &v) override { directory.push_back(v); }
  std::vector<std::optional<std::vector<Ref<ManagedObject>>>> favorites;
  std::vector<Value> country, directory;
};

// Gives each test its own manager with a recorder as its delegate. Rows, settings and server
// replies are arranged through the helpers before the manager is asked for anything.
class RadioDataManagerTest : public ChannelFixture {
protected:
  // The base fixture is set up first, so the manager is made in the environment the test prepares.
  void SetUp() override {
    ChannelFixture::SetUp();
    manager = make<RadioDataManager>();
    manager->setDataDelegate(replies);
  }
  Value order() const { return FavoriteOrder::read(); }
  // A failed ASSERT in here ends only this helper, and the test itself runs on. The stored type is
  // "none" whatever the url ends in.
  void addRow(const std::string &uid, const std::string &radioID, const std::string &url,
              const std::string &genre = "RadioCountry") {
    ASSERT_TRUE(
        Radio::createDatabase_radioID_url_type_name_genre(uid, radioID, url, "none", uid + " name", genre));
  }
  // The uids of the i-th delivery. The result is empty both when that delivery has not come and
  // when it came without a value, so tests that care about the difference look at favorites
  // directly.
  std::vector<std::string> delivered(size_t i = 0) const {
    return replies->favorites.size() > i && replies->favorites[i] ? strings(*replies->favorites[i], "uid")
                                                                  : std::vector<std::string>{};
  }
  // The full request line expected of a seeding request. Comparing it whole pins the key, the
  // search word and the limit of ten at once.
  std::string seedLine(const std::string &term) const {
    return std::string("GET /legacy/stationsearch?k=") + ChannelPeers::kDeveloperKey + "&search=" + term +
           "&limit=10";
  }
  // The wanted language goes first in the list, with "en" as the second choice.
  void setLanguage(const std::string &language) {
    Settings::standard().set("AppleLanguages", Value::array({Value(language), Value("en")}));
  }
  // Replaces the station search reply by a list of count stations with the ids 1 to count. With 0
  // the reply is still a well-formed list, only an empty one.
  void replyStations(int count) {
    // count is captured by value because the handler is called after this function has returned.
    peers.http.on("GET", "/legacy/stationsearch", [count](const HttpRequestInfo &, HttpReply &r) {
      r.body = "<stationlist>";
      for (int i = 1; i <= count; i++)
        r.body += "<station name=\"S" + std::to_string(i) + "\" id=\"" + std::to_string(i) +
                  "\" mt=\"audio/mpeg\" genre=\"G\"/>";
      r.body += "</stationlist>";
    });
  }

  // Made with the fixture object, hence already there when SetUp passes it on. The test's own
  // reference lets it read the replies even after the manager has been released.
  std::shared_ptr<Replies> replies = std::make_shared<Replies>();
  Ref<RadioDataManager> manager;
};

TEST_F(RadioDataManagerTest, FavouritesComeInTheOrderOfTheOrderFile) {
  addRow("Radio_a", "1", "http://127.0.0.1:1/a.mp3");
  addRow("Radio_b", "2", "http://127.0.0.1:1/b.mp3");
  addRow("Radio_c", "3", "http://127.0.0.1:1/c.mp3");
  // Marks the home as already seeded in the language the device reports, so neither call below has
  // a reason to ask the directory. The last check of the test depends on this.
  Settings::standard().set("radioFavoriteInitState", true);
  Settings::standard().set("currentLanguage", "en");
  setLanguage("en");

  // Without an order file: every row as the store sorts them (descending uid).
  manager->doCreateRadioChannelData();
  // There is no wait before this check: with favourites in the store the delivery happens inside
  // the call.
  EXPECT_EQ(delivered(0), (std::vector<std::string>{"Radio_c", "Radio_b", "Radio_a"}));

  // A uid named twice comes twice, a uid without a row is skipped, and a row missing from the
  // file (its write failed) comes after the others.
  Base_FileManager::writeNSArrayFileInLibCacheFolder_withFileName_withData(
      "radioOrder", "radioFavOrder", Value::array({"Radio_b", "Radio_gone", "Radio_a", "Radio_b"}));
  manager->doFavoriteRadio(view);
  // Three rows give four entries: b, a and b from the file, then c, which the file does not name.
  EXPECT_EQ(delivered(1), (std::vector<std::string>{"Radio_b", "Radio_a", "Radio_b", "Radio_c"}));
  EXPECT_TRUE(peers.requestLines().empty());
}

// Adding takes two steps: getUIDAddFavoriteRadio stores the row and returns its new uid, and
// addFavoriteRadioOnSortList then puts that uid into the order file. Removing is one call that has
// to change both.
TEST_F(RadioDataManagerTest, AddingAndRemovingKeepRowsAndOrderFileTogether) {
  std::string tuneIn = peers.http.url("/sbin/tunein-station.pls");
  std::string station = RadioDataManager::getUIDAddFavoriteRadio(Value::dictionary({{"id", "1002"},
                                                                                    {"name", "Harpsichord"},
                                                                                    {"genre", "Baroque"},
                                                                                    {"mt", "audio/aacp"},
                                                                                    {"url", tuneIn}}));
  // No "mt" is given here, so the stored type has to come from the ending of the url: seven.m3u
  // gives "m3u".
  std::string maker =
      RadioDataManager::getUIDAddFavoriteRadio(Value::dictionary({{"id", "Country_7"},
                                                                  {"name", "Seven"},
                                                                  {"genre", "RadioCountry"},
                                                                  {"url", "http://127.0.0.1:1/seven.m3u"}}));
  // Has the same url as the entry before it, so the removal by url alone further down has two
  // candidates to choose from.
  std::string manual =
      RadioDataManager::getUIDAddFavoriteRadio(Value::dictionary({{"id", "Manual_x"},
                                                                  {"name", "Mine"},
                                                                  {"genre", "RadioCountry"},
                                                                  {"url", "http://127.0.0.1:1/seven.m3u"}}));
  EXPECT_TRUE(strHasPrefix(station, "Radio_"));
  // Six characters for the prefix "Radio_" and 32 for the part that follows it.
  EXPECT_EQ(station.size(), 6u + 32u);
  EXPECT_FALSE(order()); // adding a row does not touch the order file
  // The empty uid at the end must leave no trace: four calls, but three entries in the file.
  for (const std::string &uid : {station, maker, manual, std::string()})
    RadioDataManager::addFavoriteRadioOnSortList(uid);
  EXPECT_EQ(strings(order(), ""), (std::vector<std::string>{station, maker, manual}));

  // The checks by index count on the rows coming back in the order they were added, the station
  // first.
  auto stored = rows("Radio");
  ASSERT_EQ(stored.size(), 3u);
  // A given "mt" wins over the ending of the url, which is .pls here and would otherwise give
  // "pls".
  EXPECT_EQ(stored[0]->valueForKey("type").stringValue(), "audio/aacp");
  EXPECT_EQ(stored[0]->valueForKey("url").stringValue(), tuneIn); // no developer key in the row
  EXPECT_EQ(stored[1]->valueForKey("type").stringValue(), "m3u");

  EXPECT_TRUE(RadioDataManager::checkFavoriteRadioState_withURL("1002", tuneIn));
  // When an id is given it has to match too: the url is stored, but not with the id 1003.
  EXPECT_FALSE(RadioDataManager::checkFavoriteRadioState_withURL("1003", tuneIn));
  // An empty id counts as no id, so the url alone decides, just as with nullopt in the next check.
  EXPECT_TRUE(RadioDataManager::checkFavoriteRadioState_withURL(std::string(), tuneIn));
  EXPECT_TRUE(
      RadioDataManager::checkFavoriteRadioState_withURL(std::nullopt, "http://127.0.0.1:1/seven.m3u"));
  EXPECT_FALSE(RadioDataManager::checkFavoriteRadioState_withURL(std::nullopt, "http://127.0.0.1:1/other"));

  // Without a radioID the last favourite with the url goes, from the rows and from the file.
  RadioDataManager::removeFavoriteRadio_withURL(std::nullopt, "http://127.0.0.1:1/seven.m3u");
  // The manual entry was added after the maker's one with the same url, so it is the one that
  // goes.
  EXPECT_EQ(strings(rows("Radio"), "uid"), (std::vector<std::string>{station, maker}));
  EXPECT_EQ(strings(order(), ""), (std::vector<std::string>{station, maker}));
  RadioDataManager::removeFavoriteRadio_withURL("1002", tuneIn);
  // Matches no row, and must leave both the rows and the order file as they are.
  RadioDataManager::removeFavoriteRadio_withURL("nothing", tuneIn);
  EXPECT_EQ(strings(rows("Radio"), "uid"), (std::vector<std::string>{maker}));
  EXPECT_EQ(strings(order(), ""), (std::vector<std::string>{maker}));

  // A damaged row without a uid goes alone.
  addRow("", "9", "http://127.0.0.1:1/nine.mp3");
  // This row cannot be told apart by its uid, which is empty. The removal must still find it and
  // must not spread to the maker's row.
  RadioDataManager::removeFavoriteRadio_withURL("9", "http://127.0.0.1:1/nine.mp3");
  EXPECT_EQ(strings(rows("Radio"), "uid"), (std::vector<std::string>{maker}));

  // Only the first pair spells out its type; the others take it from there. The ending is compared
  // with its case: a.PLS gives "none", the same as an address that is no playlist.
  for (auto [url, type] : {std::pair{"http://h/a.pls", "pls"},
                           {"http://h/a.m3u", "m3u"},
                           {"http://h/a.asx", "asx"},
                           {"http://h/a.PLS", "none"},
                           {"http://h/a.mp3", "none"}})
    EXPECT_EQ(RadioDataManager::getRadioAddressTypeWithURL(url), type) << url;
}

TEST_F(RadioDataManagerTest, AnOlderHomesOrderReadsBackAndTakesAddsAndRemovals) {
  Settings::standard().set("radioFavoriteInitState", true);
  Settings::standard().set("currentLanguage", "en");
  setLanguage("en");
  // A home an older build left: rows and the order as an array alone.
  addRow("Radio_a", "1", "http://127.0.0.1:1/a.mp3");
  addRow("Radio_b", "2", "http://127.0.0.1:1/b.mp3");
  Base_FileManager::writeNSArrayFileInLibCacheFolder_withFileName_withData(
      "radioOrder", "radioFavOrder", Value::array({"Radio_b", "Radio_a"}));
  // The entry brings neither "genre" nor "mt"; the id, the name and the url are enough to store
  // it.
  std::string added = RadioDataManager::getUIDAddFavoriteRadio(
      Value::dictionary({{"id", "Country_1"}, {"name", "New"}, {"url", "http://127.0.0.1:1/new.pls"}}));
  // Appends to the array the test wrote directly, so the two old entries have to survive the first
  // write by the present code.
  ASSERT_TRUE(RadioDataManager::addFavoriteRadioOnSortList(added));
  manager->doCreateRadioChannelData();
  // The old order b, a is kept, though the store alone would sort a after b only by its descending
  // uid; the new favourite stands last.
  EXPECT_EQ(delivered(0), (std::vector<std::string>{"Radio_b", "Radio_a", added}));

  // Removing a favourite rewrites the order whole, the added one in its place.
  RadioDataManager::removeFavoriteRadio_withURL("2", "http://127.0.0.1:1/b.mp3");
  manager->doCreateRadioChannelData();
  EXPECT_EQ(delivered(1), (std::vector<std::string>{"Radio_a", added}));
  // An older build, which reads the array alone, finds the same order there.
  EXPECT_EQ(
      strings(Base_FileManager::readNSArrayFileInLibCacheFolder_withFileName("radioOrder", "radioFavOrder"),
              ""),
      (std::vector<std::string>{"Radio_a", added}));
}

// Covers the whole first use: overlay, one directory request, rows and order file written,
// settings updated, favourites delivered, overlay gone. Later visits depend on the rows, the order
// and the two settings agreeing.
TEST_F(RadioDataManagerTest, FirstUseStoresTheFirstFourStationsOfASevenStationReply) {
  setLanguage("en-GB");
  // Only starts the request. The reply is handled while the run loop turns, which is why the
  // overlay can still be seen right after the call.
  manager->doFavoriteRadio(view);
  EXPECT_TRUE(overlayShown());
  ASSERT_TRUE(runUntil([&] { return !replies->favorites.empty(); }));
  // One request is enough here, since seven stations are more than the least number accepted.
  // "en-GB" has no word of its own and falls back to "classic".
  EXPECT_EQ(peers.requestLines(), std::vector<std::string>{seedLine("classic")});
  auto stored = *replies->favorites[0];
  // The request allows ten stations and the reply holds seven; the first four are kept, in the
  // order of the reply.
  ASSERT_EQ(stored.size(), 4u);
  EXPECT_EQ(strings(stored, "name"),
            (std::vector<std::string>{"Classic One", "Classic Two", "Classic Three", "Classic Four"}));
  EXPECT_EQ(strings(stored, "radioID"), (std::vector<std::string>{"3001", "3002", "3003", "3004"}));
  EXPECT_EQ(stored[1]->valueForKey("type").stringValue(), "audio/aacp");
  // Seeding writes the order file itself, with the same uids in the same order as the delivered
  // rows.
  EXPECT_EQ(strings(order(), ""), strings(stored, "uid"));
  EXPECT_TRUE(Settings::standard().get("radioFavoriteInitState").boolValue());
  EXPECT_EQ(Settings::standard().get("currentLanguage"), Value("en-GB"));
  EXPECT_FALSE(overlayShown());
  // The cut-off that was armed finds the favourites seeded and says nothing more.
  RunLoop::main().advance(RadioDataManager::kSeedingCutOff + 1);
  // A second entry here would mean that the cut-off had reported a seeding that was already
  // finished.
  EXPECT_EQ(replies->favorites.size(), 1u);
}

TEST_F(RadioDataManagerTest, AOneStationReplyCountsAsNoneAndIsAskedAgain) {
  setLanguage("ko");
  // Shared, because the handler keeps its own copy of the pointer, and atomic, because the server
  // runs handlers outside the test's thread.
  auto asked = std::make_shared<std::atomic<int>>(0);
  peers.http.on("GET", "/legacy/stationsearch", [asked](const HttpRequestInfo &, HttpReply &r) {
    // The first request raises the counter to 1 and gets one station, the next raises it to 2 and
    // gets two. Two is enough to end the asking.
    int n = ++*asked == 1 ? 1 : 2; // one station first, then two
    r.body = "<stationlist>";
    for (int i = 1; i <= n; i++)
      r.body += "<station name=\"S" + std::to_string(i) + "\" id=\"" + std::to_string(i) + "\"/>";
    r.body += "</stationlist>";
  });
  manager->doFavoriteRadio(view);
  ASSERT_TRUE(runUntil([&] { return !replies->favorites.empty(); }));
  EXPECT_EQ(peers.requestLines(), (std::vector<std::string>{seedLine("korea"), seedLine("korea")}));
  EXPECT_EQ(strings(*replies->favorites[0], "name"), (std::vector<std::string>{"S1", "S2"}));
  // Counts the repeats and not the requests: two requests, one repeat.
  EXPECT_EQ(manager->repeatIndex(), 1u);
}

// Repeating has an end. After it the manager reports no value, takes the overlay away and leaves
// the home marked as not seeded.
TEST_F(RadioDataManagerTest, ElevenEmptyRepliesEndWithNoneAndNoOverlay) {
  replyStations(0);
  manager->doFavoriteRadio(view);
  // The limit is set to 10 here because eleven requests have to be answered one after the other
  // before anything is delivered.
  ASSERT_TRUE(runUntil([&] { return !replies->favorites.empty(); }, 10));
  // The first request and ten repeats.
  EXPECT_EQ(peers.http.requestCount(), 11u);
  // No value, in contrast to the empty list that is delivered when no directory is configured.
  EXPECT_FALSE(replies->favorites[0]);
  EXPECT_FALSE(overlayShown());
  EXPECT_FALSE(Settings::standard().get("radioFavoriteInitState").boolValue());
  // Nothing is asked or told afterwards, not even by the cut-off.
  RunLoop::main().advance(RadioDataManager::kSeedingCutOff + 1);
  // Gives a late request or delivery the time to show up before the counts are compared again.
  settle();
  EXPECT_EQ(peers.http.requestCount(), 11u);
  EXPECT_EQ(replies->favorites.size(), 1u);
}

// Without a network no reply will ever come to end the seeding, so the cut-off is the only thing
// that takes the overlay away and answers the delegate.
TEST_F(RadioDataManagerTest, WithoutNetworkTheCutOffEndsTheSeeding) {
  Reachability::setOverride(NotReachable);
  manager->doFavoriteRadio(view);
  EXPECT_TRUE(AlertView::topAlert());
  EXPECT_TRUE(overlayShown());
  // Stops half a second before the cut-off; the next advance of 1 lands half a second after it.
  // Nothing may be told before, and exactly one answer after.
  RunLoop::main().advance(RadioDataManager::kSeedingCutOff - 0.5);
  EXPECT_TRUE(replies->favorites.empty());
  RunLoop::main().advance(1);
  ASSERT_EQ(replies->favorites.size(), 1u);
  EXPECT_FALSE(replies->favorites[0]);
  EXPECT_FALSE(overlayShown());
  EXPECT_EQ(peers.http.requestCount(), 0u);
}

// An empty server address means there is nothing to ask. That counts as a finished first use: the
// flag is set and an empty list is delivered.
TEST_F(RadioDataManagerTest, WithoutADirectoryTheFirstUseEndsAtOnceAndIsNotRepeated) {
  setBuildSetting("DirectoryServerURL", "");
  // The second visit shows that the result lasts: again one delivery within the call, and no
  // overlay.
  for (int visit = 0; visit < 2; ++visit) {
    manager->doFavoriteRadio(view);
    EXPECT_FALSE(overlayShown());
    ASSERT_EQ(replies->favorites.size(), size_t(visit + 1)) << "told at once";
    ASSERT_TRUE(replies->favorites[visit]) << "an empty list, not none";
    EXPECT_TRUE(replies->favorites[visit]->empty());
    EXPECT_TRUE(Settings::standard().get("radioFavoriteInitState").boolValue());
  }
  RunLoop::main().advance(RadioDataManager::kSeedingCutOff + 1);
  EXPECT_EQ(replies->favorites.size(), 2u) << "no cut-off armed";
  EXPECT_EQ(peers.http.requestCount(), 0u);
}

TEST_F(RadioDataManagerTest, TheDeviceLanguagePicksTheSeedingWordAndANewLanguageSeedsOnlyWithoutFavourites) {
  // A region is not cut off before the lookup: "fr" gives "french", but "fr-CA" falls back to
  // "classic". "zh-Hant" does have its word. An unknown language and an empty one also get the
  // fallback.
  for (auto [language, term] : {std::pair{"ko", "korea"},
                                {"ja", "japan"},
                                {"zh-Hant", "chinese"},
                                {"zh", "chinese"},
                                {"fr", "french"},
                                {"fr-CA", "classic"},
                                {"de", "german"},
                                {"pt", "classic"},
                                {"", "classic"}})
    EXPECT_EQ(RadioDataManager::seedingTermForLanguage(language), term) << language;

  // The home counts as seeded in "en" while the device now reports "ja". With a row in the store
  // the change is only noted in currentLanguage.
  Settings::standard().set("radioFavoriteInitState", true);
  Settings::standard().set("currentLanguage", "en");
  setLanguage("ja");
  addRow("Radio_a", "1", "http://127.0.0.1:1/a.mp3");
  manager->doFavoriteRadio(view);
  EXPECT_EQ(delivered(0), std::vector<std::string>{"Radio_a"});
  EXPECT_EQ(Settings::standard().get("currentLanguage"), Value("ja"));

  // No favourite left and the language changed again: seeded anew for it.
  CoreDataManager::sharedCoreDataManager()->deleteItemWithDatabase_withUid("Radio", "Radio_a");
  // The flag is still set from before, so it is the change from "ja" to "de" together with the
  // empty store that starts a new seeding.
  setLanguage("de");
  manager->doFavoriteRadio(view);
  ASSERT_TRUE(runUntil([&] { return replies->favorites.size() == 2; }));
  // The single line also proves that the earlier visit in "ja" sent no request.
  EXPECT_EQ(peers.requestLines(), std::vector<std::string>{seedLine("german")});
  EXPECT_EQ(delivered(1).size(), 4u);
}

// Walks through the modes with good replies first, then with replies that are too short, then with
// the server stopped. The stop has to come last, since nothing is answered after it.
TEST_F(RadioDataManagerTest, DirectoryListsInEveryMode) {
  struct Case {
    std::string mode, address;
    std::vector<std::string> names; // empty: nil
  } cases[] = {
      {"shoutcastGenre",
       XMLDataDownloader::primaryGenreAddress(),
       {"Alternative", "Blues", "Classical", "Decades"}},
      {"shoutcastDetail",
       XMLDataDownloader::secondaryGenreAddressWithParentID("32"),
       {"Baroque", "Opera", "Symphony"}},
      {"selectShoutcast",
       XMLDataDownloader::genreStationsAddressWithGenre("Baroque"),
       {"Baroque Mornings", "Harpsichord Hours", "Continuo Radio"}},
      {"selectShoutcastTopStation", XMLDataDownloader::topStationsAddress(), {"Top One FM", "Top Two Radio"}},
      {"searchShoutcast",
       XMLDataDownloader::stationSearchAddressWithText("classic"),
       {"Classic One", "Classic Two", "Classic Three", "Classic Four", "Classic Five", "Classic Six",
        "Classic Seven"}},
  };
  for (const Case &c : cases) {
    // The wait below ends as soon as the list holds something, so a reply left from the previous
    // mode would end it at once.
    replies->directory.clear();
    manager->createShoutCastData_withMode(c.address, c.mode);
    ASSERT_TRUE(runUntil([&] { return !replies->directory.empty(); })) << c.mode;
    EXPECT_EQ(strings(replies->directory[0], "name"), c.names) << c.mode;
  }

  // One station, or none at all, arrives as nil; a genre list without genres does not arrive.
  peers.http.on("GET", "/legacy/genresearch", [](const HttpRequestInfo &, HttpReply &r) {
    // A single station counts as none here too, as it does when favourites are seeded.
    r.body = "<stationlist><station name=\"Only\" id=\"1\"/></stationlist>";
  });
  peers.http.on("GET", "/legacy/Top500",
                [](const HttpRequestInfo &, HttpReply &r) { r.body = "<stationlist/>"; });
  peers.http.on("GET", "/genre/primary", [](const HttpRequestInfo &, HttpReply &r) {
    r.body = "<response><data><genrelist></genrelist></data></response>";
  });
  // Both station modes must answer with nil, one after a reply with a single station and the other
  // after an empty list.
  for (auto [mode, address] :
       {std::pair{"selectShoutcast", XMLDataDownloader::genreStationsAddressWithGenre("x")},
        {"selectShoutcastTopStation", XMLDataDownloader::topStationsAddress()}}) {
    replies->directory.clear();
    manager->createShoutCastData_withMode(address, mode);
    ASSERT_TRUE(runUntil([&] { return !replies->directory.empty(); })) << mode;
    EXPECT_TRUE(replies->directory[0].isNil()) << mode;
  }
  replies->directory.clear();
  manager->createShoutCastData_withMode(XMLDataDownloader::primaryGenreAddress(), "shoutcastGenre");
  // No delivery is expected, so the delegate gives nothing to wait for. The downloader going back
  // to null shows that the request is over.
  ASSERT_TRUE(runUntil([&] { return manager->xmlDownloader()->downloader() == nullptr; }));
  settle();
  EXPECT_TRUE(replies->directory.empty());
  // A reply without genres is not a failed connection and must raise no alert.
  EXPECT_FALSE(AlertView::topAlert());

  // A failed request: the no-connection alert, and no reply.
  peers.http.stop();
  manager->createShoutCastData_withMode(XMLDataDownloader::topStationsAddress(), "selectShoutcastTopStation");
  // The alert is the only sign of a failed request; the directory list stays as empty as it was
  // cleared above.
  ASSERT_TRUE(runUntil([&] { return AlertView::topAlert() != nullptr; }));
  settle();
  EXPECT_TRUE(replies->directory.empty());
  EXPECT_EQ(AlertView::topAlert()->message(),
            Localization::localizedString("ALERTVIEW_NO_INTERNET_CONNECTION_AVAILABLE_TITLE"));
  // An empty address asks nothing.
  size_t asked = peers.http.requestCount();
  manager->createShoutCastData_withMode("", "shoutcastGenre");
  settle();
  // The mode is taken over even when the address is empty and no request follows.
  EXPECT_EQ(manager->strDownMode(), "shoutcastGenre");
  EXPECT_EQ(peers.http.requestCount(), asked);
}

// In the mode "listCountry" the text becomes an array of plain names; in "selectCountry" it
// becomes an array of dictionaries with name, url, genre and id.
TEST_F(RadioDataManagerTest, TheMakersTextListsGiveCountriesAndChannels) {
  manager->createCountryData_withMode(peers.http.url("/radio/countrylist.txt"), "listCountry");
  ASSERT_TRUE(runUntil([&] { return replies->country.size() == 1; }));
  EXPECT_EQ(strings(replies->country[0], ""), (std::vector<std::string>{"Korea", "Japan", "United States"}));

  manager->createCountryData_withMode(peers.http.url("/radio/Korea.txt"), "selectCountry");
  // The country replies are not cleared in this test, so each step waits for the next higher
  // count.
  ASSERT_TRUE(runUntil([&] { return replies->country.size() == 2; }));
  Value channels = replies->country[1];
  EXPECT_EQ(strings(channels, "name"), (std::vector<std::string>{"Han River Wave", "Seoul Sunrise"}));
  EXPECT_EQ(strings(channels, "url"), (std::vector<std::string>{"http://127.0.0.1:8000/han-river.mp3",
                                                                "http://127.0.0.1:8000/seoul.pls"}));
  EXPECT_EQ(channels.at(0).get("genre"), Value("RadioCountry"));
  // The id carries the same prefix as the maker's entry in the test of adding and removing; only
  // the prefix is fixed here.
  EXPECT_TRUE(strHasPrefix(channels.at(0).get("id").stringValue(), "Country_"));

  // Line feeds alone end no line: the whole text is one line, and no country.
  peers.http.on("GET", "/radio/lf.txt",
                [](const HttpRequestInfo &, HttpReply &r) { r.body = "a\nKorea.txt\nb\nc\n"; });
  manager->createCountryData_withMode(peers.http.url("/radio/lf.txt"), "listCountry");
  ASSERT_TRUE(runUntil([&] { return replies->country.size() == 3; }));
  // An empty array and not nil: unlike the short station lists of the directory, a country list
  // without countries is still delivered as a list.
  EXPECT_EQ(replies->country[2], Value::array());

  // A failed request reports nothing.
  peers.http.stop();
  manager->createCountryData_withMode(peers.http.url("/radio/countrylist.txt"), "listCountry");
  // Something that must not happen cannot be waited for, so the test gives it half a second and
  // then compares the count.
  settle(0.5);
  EXPECT_EQ(replies->country.size(), 3u);
}

// The order of steps is the point: the request arrives, the manager is released, the gate opens,
// the reply is written. Only so is the reply certain to come after the manager has gone.
TEST_F(RadioDataManagerTest, AReleasedManagerGetsNoLateReply) {
  // The manager goes once the server has the request, and the reply leaves only after that.
  std::promise<void> released;
  // A shared future, so that the handler can hold its own copy to wait on.
  std::shared_future<void> gate = released.get_future().share();
  // Written by the handler on the server's side and read by the test, hence atomic.
  std::atomic<bool> asked{false}, answered{false};
  peers.http.on("GET", "/genre/primary", [&, gate](const HttpRequestInfo &, HttpReply &r) {
    asked = true;
    // Bounded, so that a handler whose gate is never opened does not block the server for good.
    gate.wait_for(std::chrono::seconds(10));
    r.body = ChannelPeers::file("directory/genre_primary.xml");
    // Set last, once the body is in place, as the sign that the handler needs the test's variables
    // no longer.
    answered = true;
  });
  manager->createShoutCastData_withMode(XMLDataDownloader::primaryGenreAddress(), "shoutcastGenre");
  ASSERT_TRUE(runUntil([&] { return asked.load(); }, 10));
  manager.reset();
  released.set_value();
  ASSERT_TRUE(runUntil([&] { return answered.load(); }, 10));
  // The flag is raised before the reply has left the handler, so some more time is needed for it
  // to arrive.
  settle(0.5);
  EXPECT_TRUE(replies->directory.empty());
  // Giving up the request by releasing the manager must not be reported as a lost connection
  // either.
  EXPECT_FALSE(AlertView::topAlert());
}

TEST_F(RadioDataManagerTest, TheBackupExportHoldsEachDistinctRowOnce) {
  addRow("Radio_a", "1", "http://127.0.0.1:1/a.mp3");
  addRow("Radio_b", "2", "http://127.0.0.1:1/b.mp3");
  // The same row once more, equal in each field. The store takes it as a third row, and the export
  // below comes down to two.
  addRow("Radio_b", "2", "http://127.0.0.1:1/b.mp3");
  Value rowsOut = RadioDataManager::compressDataBaseForiCloudWithDBName("Radio");
  ASSERT_EQ(rowsOut.count(), 2u);
  EXPECT_EQ(rowsOut.at(1).get("url"), Value("http://127.0.0.1:1/b.mp3"));
  // An unknown entity gives nil, which keeps it apart from a known one without rows.
  EXPECT_TRUE(RadioDataManager::compressDataBaseForiCloudWithDBName("NoSuchEntity").isNil());
}

} // namespace
