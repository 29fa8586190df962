// The play log's requests and the move of old-style favourite ids to the catalogue's ids.
#include "ChannelTestKit.h"

#include "Classes/radio/ChannelLogManager.h"
#include "Classes/radio/ChannelUpdateManager.h"
#include "Classes/radio/Radio.h"
#include "Platform/base/RunLoop.h"
#include "Platform/base/Settings.h"

#include <atomic>

namespace {

// Checks two things against the test kit's peers, settings and database: which log requests a
// played channel causes, and when a favourite's stored id is rewritten. The log tests put a play
// id in the settings, send both messages and compare the request lines that arrive. The update
// tests store one favourite, write a catalogue, run the update on a second thread and read the row
// back. The shared channel manager decides the path there: with a list loaded the match comes from
// it, otherwise from the catalogue file.
class ChannelLogManagerTest : public ChannelFixture {
protected:
  // The log lines sent for one played channel: its success, then its failure.
  std::vector<std::string> logsFor(const std::string &playID) {
    // Neither send call takes an argument, so the play id reaches the log manager through this
    // setting.
    Settings::standard().set("currentRadioPlayID", Value(playID));
    // The recorded lines pile up over a whole test, so the count taken here lets each case return
    // just its own.
    size_t before = peers.requestLines("/channel/log").size();
    auto log = ChannelLogManager::defaultChannelLogManager();
    log->sendToSuccessMessage();
    log->sendToFailedMessage();
    EXPECT_TRUE(runUntil([&] { return !log->isRequestRunning(); }));
    auto lines = peers.requestLines("/channel/log");
    return std::vector<std::string>(lines.begin() + long(before), lines.end());
  }
  const std::string old = "0123456789abcdef0123456789abcdef";
};

// The part after "Country_" is percent-encoded into the path, and the last segment tells success
// (0) from failure (1). A 32-character id therefore yields one line ending in /1, while 1234
// yields both.
TEST_F(ChannelLogManagerTest, CatalogueChannelsAreLoggedAndOldIdsOnlyOnFailure) {
  struct Case {
    std::string playID;
    std::vector<std::string> lines;
  } cases[] = {
      {"Country_1234", {"GET /channel/log/1234/0", "GET /channel/log/1234/1"}},
      {"Country_" + old, {"GET /channel/log/" + old + "/1"}},
      {"Country_12345678901", {"GET /channel/log/12345678901/1"}}, // more than 10 characters: no success
      {"Country_a/b?c", {"GET /channel/log/a%2Fb%3Fc/0", "GET /channel/log/a%2Fb%3Fc/1"}},
      {"1002", {}},       // a directory station
      {"Manual_abc", {}}, // a channel entered by hand
      {"", {}},
  };
  for (const Case &c : cases) {
    std::vector<std::string> lines = logsFor(c.playID);
    std::sort(lines.begin(), lines.end()); // two logs in flight may arrive in either order
    EXPECT_EQ(lines, c.lines) << c.playID;
  }
  EXPECT_FALSE(AlertView::topAlert());
}

TEST_F(ChannelLogManagerTest, WithoutNetworkNothingIsSentAndTheAlertShows) {
  Reachability::setOverride(NotReachable);
  // The sends must also leave no request running, since logsFor waits for that before it collects
  // the lines.
  EXPECT_TRUE(logsFor("Country_1234").empty());
  ASSERT_TRUE(AlertView::topAlert());
  EXPECT_EQ(AlertView::topAlert()->title(), "");
}

class ChannelUpdateManagerTest : public ChannelFixture {
protected:
  void SetUp() override {
    ChannelFixture::SetUp();
    // The row starts with a 32-character id; its address is what can tie it to a catalogue
    // channel.
    ASSERT_TRUE(Radio::createDatabase_radioID_url_type_name_genre("Radio_fav", "Country_" + old, favURL,
                                                                  "none", "Fav", "RadioCountry"));
  }
  // The update as the favourites list starts it: a copy of the row, handed to another thread.
  void runUpdate() {
    Value copy = rows("Radio").front()->dictionaryWithValues();
    std::atomic<bool> done{false};
    detachNewThread([copy, &done] {
      ChannelUpdateManager::updateFavoriteChannelIDWithRadioDB(copy);
      done = true;
    });
    ASSERT_TRUE(runUntil([&] { return done.load(); }));
    // The flag shows only that the call returned. Without further turns of the main loop the row
    // could be read before it is rewritten.
    settle(0.05); // the rewrite, handed to the main thread
  }
  void loadCatalogue(const Value &list) {
    writeCatalogue(list);
    auto manager = ChannelDataManager::defaultChannelDataManager();
    manager->doLoadChannelList();
    ASSERT_TRUE(runUntil([&] { return !manager->isLoadingChannelList(); }));
  }
  // The two channels under test sit at indexes 1 and 2, which is where the tests change their ids.
  Value catalogueWith(const std::string &url57, const std::string &url58) {
    Value a = channel(57, "Fifty-seven"), b = channel(58, "Fifty-eight");
    a.set("url", url57);
    b.set("url", url58);
    return Value::array({channel(1, "One"), a, b});
  }
  std::string radioID() { return rows("Radio").front()->valueForKey("radioID").stringValue(); }
  std::string url() { return rows("Radio").front()->valueForKey("url").stringValue(); }

  const std::string old = "0123456789abcdef0123456789abcdef";
  const std::string favURL = "http://127.0.0.1:8000/fav.mp3";
};

TEST_F(ChannelUpdateManagerTest, AnOldIdMovesToTheOneChannelWithItsAddress) {
  Value catalogue = catalogueWith(favURL, "http://127.0.0.1:8000/other.mp3");
  catalogue.at(1).set("id", Value(2)); // the channel's position and id
  loadCatalogue(catalogue);
  runUpdate();
  EXPECT_EQ(radioID(), "Country_2");
  EXPECT_EQ(url(), favURL);
  auto row = rows("Radio").front();
  // The name stays the favourite's own, although the matching channel was made as "Fifty-seven":
  // the move replaces the id alone.
  EXPECT_EQ(row->valueForKey("name").stringValue(), "Fav");
  EXPECT_EQ(row->valueForKey("uid").stringValue(), "Radio_fav");
}

TEST_F(ChannelUpdateManagerTest, TwoMatchesOrAShortIdChangeNothing) {
  // Both channels carry the favourite's address, so ids 2 and 3 fit equally well and neither may
  // be chosen.
  Value catalogue = catalogueWith(favURL, favURL);
  catalogue.at(1).set("id", Value(2));
  catalogue.at(2).set("id", Value(3));
  loadCatalogue(catalogue);
  runUpdate();
  EXPECT_EQ(radioID(), "Country_" + old);

  // The second half gives the same row a short id, 57, which the next catalogue does not contain;
  // it must stay even so.
  Radio::updateDatabaseWithUID_withRadioID_withUrl_withType_withName_withGenre(
      "Radio_fav", "Country_57", favURL, "none", "Fav", "RadioCountry");
  ChannelDataManager::defaultChannelDataManager()->resetForTesting();
  loadCatalogue(Value::array({channel(1, "One"), channel(2, "Two")}));
  runUpdate();
  EXPECT_EQ(radioID(), "Country_57");
}

TEST_F(ChannelUpdateManagerTest, WithoutALoadedCatalogueTheFileIsSearched) {
  // The file has a null marker where an id was never received.
  Value a = channel(3, "Three");
  a.set("url", favURL);
  // Written but not loaded, so the manager has no list to match against. The null at index 1 comes
  // before the match at index 2, and the search must get past it to reach id 3.
  writeCatalogue(Value::array({channel(1, "One"), Value(), a}));
  runUpdate();
  EXPECT_EQ(radioID(), "Country_3");
}

} // namespace
