// The channel row: what its star stores for each kind of channel, the removal question of a
// favourite and the window without it, and the row's play mark and editing look.
#include "ChannelScreenKit.h"

#include "Classes/radio/ManualRadio.h"
#include "Classes/settings/RadioCell.h"
#include "Platform/base/Localization.h"
#include "Platform/base/Sandbox.h"
#include "Platform/base/StringUtil.h"

#include <sqlite3.h>

#include <iterator>

namespace {

// A list that answers the removal window as the favourites list does.
struct WindowList : Object, RadioCellDelegate {
  // Starts closed and is set when the list is asked to open the window. Nothing here closes it
  // again, so once a removal has opened it, the rest of the test runs within the window.
  bool windowOpen = false;
  // The log is compared as a whole, so the tests check the order of the two kinds of call and not
  // just that they came.
  std::vector<std::string> calls;
  void radioCellFavoriteButtonEvent(const IndexPath &ip) override {
    calls.push_back("event " + std::to_string(ip.row));
  }
  void doAskAboutRemoveFavoriteList() override {
    calls.push_back("window");
    windowOpen = true;
  }
  bool canAskAboutRemoveFavoriteList() override { return windowOpen; }
  // Names the two window methods as answered, so a caller that asks before sending finds them
  // here. Any other name gets the answer Object gives.
  bool respondsToSelector(const std::string &sel) const override {
    return sel == "doAskAboutRemoveFavoriteList" || sel == "canAskAboutRemoveFavoriteList" ||
           Object::respondsToSelector(sel);
  }
};

class RadioCellTest : public ChannelScreenFixture {
protected:
  // Builds a row the way a list would: style, index path, then a frame 44 points high at 44 times
  // the row number. Row 1 therefore starts at y = 44 and does not cover row 0, which matters
  // because the star is tapped on the laid-out window.
  Ref<RadioCell> cell(long row = 0) {
    auto c = make<RadioCell>();
    c->initWithStyle_reuseIdentifier(TableViewCellStyle::Default, "radioCellIdentifier");
    c->setSelectedIndexPath(IndexPath::indexPathForRow_inSection(row, 0));
    c->setFrame(rectMake(0, 44 * double(row), 320, 44));
    window->addSubview(c);
    window->layoutTree();
    return c;
  }
  void star(const Ref<RadioCell> &c) { ui_test::tap(c->favoriteButton()); }
  // Creates the channel through ManualRadio and then looks it up by uid, giving null when no row
  // has it. The check is an EXPECT because an ASSERT needs a function that returns void.
  Ref<ManagedObject> manualRow(const std::string &uid, const std::string &url) {
    EXPECT_TRUE(
        ManualRadio::createDatabase_url_type_name_genre(uid, url, "none", "Kitchen FM", "RadioCountry"));
    for (const auto &r : rows("ManualRadio"))
      if (r->valueForKey("uid").stringValue() == uid)
        return r;
    return nullptr;
  }
};

// Runs one add and remove round for each kind of channel. The store has to be empty again at the
// end of a round, since the next one expects exactly one favourite after its own tap.
TEST_F(RadioCellTest, EachKindOfChannelBecomesTheFavouriteItsListPlaysAndGoesAgain) {
  std::string tuneIn = XMLDataDownloader::tuneInAddress();
  Value catalogue = channel(42, "Han River Wave", "Korea", "", 0, 0);
  catalogue.set("genre", "Pop");
  struct Case {
    const char *what;
    std::function<void(const Ref<RadioCell> &)> setUp;
    // The order here must match the key list the loop below reads from the stored row, as the two
    // vectors are compared item by item.
    std::vector<std::string> stored; // radioID, url, type, name, genre
  };
  // Made once before the table, because the lambda of the manual case holds it by reference and
  // needs it alive while the loop runs.
  Ref<ManagedObject> manual = manualRow("Manual_0123", "http://127.0.0.1:8000/kitchen.m3u");
  Case cases[] = {
      {"directory station",
       [&](const Ref<RadioCell> &c) {
         c->makeUpRadioDicCell_withText(station("1002", "Harpsichord Hours", "audio/aacp"), "x");
       },
       {"1002", tuneIn, "audio/aacp", "Harpsichord Hours", "Baroque"}},
      {"manual channel",
       [&](const Ref<RadioCell> &c) { c->makeUpManualRadioCell_withText(manual, "Kitchen FM"); },
       {"Manual_0123", "http://127.0.0.1:8000/kitchen.m3u", "m3u", "Kitchen FM", "RadioCountry"}},
      {"catalogue channel (its genre is never kept)",
       [&](const Ref<RadioCell> &c) {
         // The catalogue entry has number 42 and genre "Pop", but the favourite is expected as
         // "Country_42" with the genre "RadioCountry". A "Pop" in the store would mean that the
         // entry's genre had been copied.
         c->makeUpRadioCountryCellWithDic_withText(catalogue, "Han River Wave");
       },
       {"Country_42", "http://127.0.0.1:8000/42.mp3", "none", "Han River Wave", "RadioCountry"}},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    auto c = cell();
    k.setUp(c);
    EXPECT_FALSE(c->isFavoriteOn());
    star(c);
    auto all = rows("Radio");
    // Stops the test on any other count, because the next line takes the first element.
    ASSERT_EQ(all.size(), 1u);
    auto r = all[0];
    std::vector<std::string> stored;
    for (const char *key : {"radioID", "url", "type", "name", "genre"})
      stored.push_back(r->valueForKey(key).stringValue());
    EXPECT_EQ(stored, k.stored);
    // The favourite's own uid has to be the single entry of the saved order. A row without its
    // order entry, or an entry left from an earlier round, fails here.
    EXPECT_EQ(orderUids(), std::vector<std::string>{r->valueForKey("uid").stringValue()});
    EXPECT_TRUE(c->isFavoriteOn());
    // The developer key stays out of the store.
    EXPECT_FALSE(strContains(r->valueForKey("url").stringValue(), ChannelPeers::kDeveloperKey));

    // The second tap on the same star takes the other path: row and order entry both go, and
    // without a question.
    star(c);
    EXPECT_TRUE(rows("Radio").empty());
    EXPECT_TRUE(orderUids().empty());
    EXPECT_FALSE(c->isFavoriteOn());
    // The next round puts its cell at the same row 0 frame, so the old one has to leave the window
    // or the two would lie on top of each other.
    c->removeFromSuperview();
  }
  EXPECT_TRUE(AlertView::visibleAlerts().empty()) << "only a favourite's own row asks before removing";
}

// Makes the database itself refuse the insert, so the failure comes from a real save and all three
// ways of adding a favourite go through it.
TEST_F(RadioCellTest, AStarTheStoreRefusesStaysOffAndSaysWhy) {
  Ref<ManagedObject> manual = manualRow("Manual_0123", "http://127.0.0.1:8000/kitchen.m3u");
  // The store refuses new favourites, as a full disk does.
  sqlite3 *db = nullptr;
  // A second connection to the store's file. The statement below fails if the Radio table does not
  // exist yet, and the ASSERT then ends the test instead of letting it run without the refusal.
  ASSERT_EQ(sqlite3_open((Sandbox::documentsDirectory() + "/Larkwave.sqlite").c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(
                db,
                "CREATE TRIGGER refuse BEFORE INSERT ON Radio BEGIN SELECT RAISE(ABORT, 'disk full'); END;",
                nullptr, nullptr, nullptr),
            SQLITE_OK);
  // The trigger is part of the database schema, so it stays in force for the app's own connection
  // after this one is closed.
  sqlite3_close(db);
  std::function<void(const Ref<RadioCell> &)> kinds[] = {
      [&](const Ref<RadioCell> &c) {
        c->makeUpRadioDicCell_withText(station("1002", "Harpsichord Hours", "audio/aacp"), "x");
      },
      [&](const Ref<RadioCell> &c) { c->makeUpManualRadioCell_withText(manual, "Kitchen FM"); },
      [&](const Ref<RadioCell> &c) {
        c->makeUpRadioCountryCellWithDic_withText(channel(42, "Han River Wave", "Korea", "", 0, 0),
                                                  "Han River Wave");
      },
  };
  for (size_t k = 0; k < std::size(kinds); ++k) {
    SCOPED_TRACE(k);
    auto c = cell();
    kinds[k](c);
    star(c);
    EXPECT_FALSE(c->isFavoriteOn());
    EXPECT_TRUE(rows("Radio").empty()) << "no row is left behind that the store does not hold";
    EXPECT_TRUE(orderUids().empty());
    ASSERT_TRUE(AlertView::topAlert());
    EXPECT_EQ(AlertView::topAlert()->title(), "The favourite could not be saved");
    // Closes this round's alert, so that the alert found in the next round is the one its own
    // failure raised.
    AlertView::topAlert()->dismissWithClickedButtonIndex_animated(0, false);
    c->removeFromSuperview();
  }
}

TEST_F(RadioCellTest, AStationsStarKnowsThePlayingStationAndACatalogueIdFindsItsFavouriteByUrl) {
  // Adding the station that plays makes its favourite the current channel.
  auto playing = cell(0);
  playing->makeUpRadioDicCell_withText(station("1001", "Baroque Mornings"), "Baroque Mornings");
  // The play mark has to be on before the star is tapped: it tells the row that its station is the
  // one playing, and the new favourite's uid then becomes the current play ID.
  playing->onPlayImageView();
  star(playing);
  ASSERT_EQ(orderUids().size(), 1u);
  EXPECT_EQ(setting("currentRadioPlayID"), Value(orderUids()[0]));

  // A row whose id is a catalogue id removes the favourite with its url, whatever its id.
  std::string uid = addFavourite("Country_7", "Seoul Sunrise", "http://127.0.0.1:8000/seoul-sunrise.pls");
  auto row = cell(1);
  // The favourite is stored under "Country_7" while this row says "Country_99", so the id finds
  // nothing and the shared url is the one thing left to match.
  Value odd = station("Country_99", "Seoul Sunrise");
  odd.set("url", "http://127.0.0.1:8000/seoul-sunrise.pls");
  row->makeUpRadioDicCell_withText(odd, "Seoul Sunrise");
  // Puts the star on by hand, so that the tap below is a removal and not a second add.
  row->onFavoriteButton();
  star(row);
  EXPECT_FALSE(favourite(uid));
  // Two favourites existed before the tap, the playing station's and "Seoul Sunrise". One entry
  // left shows that the other favourite was not touched.
  EXPECT_EQ(orderUids().size(), 1u);
}

TEST_F(RadioCellTest, AManualChannelWithAFavouriteAlreadyGetsNoSecondOne) {
  auto manual = manualRow("Manual_77", "http://127.0.0.1:8000/kitchen.mp3");
  addFavourite("Manual_77", "Kitchen FM", "http://127.0.0.1:8000/kitchen.mp3");
  auto c = cell();
  c->makeUpManualRadioCell_withText(manual, "Kitchen FM");
  star(c); // the star was off although a favourite exists
  // The tap finds the favourite with the same id, so the count stays at 1 and the star just
  // catches up with the store. The next tap is then an ordinary removal.
  EXPECT_EQ(rows("Radio").size(), 1u);
  EXPECT_TRUE(c->isFavoriteOn());
  star(c);
  EXPECT_TRUE(rows("Radio").empty());
}

TEST_F(RadioCellTest, AFavouriteAsksBeforeItGoesAndTheWindowAfterARemovalAsksNoMore) {
  auto list = make<WindowList>();
  std::string a = addFavourite("Country_1", "Han River Wave", "http://127.0.0.1:8000/han-river.mp3");
  std::string b = addFavourite("Country_2", "Seoul Sunrise", "http://127.0.0.1:8000/seoul-sunrise.pls");
  auto first = cell(0), second = cell(1);
  first->makeUpRadioDatabaseCell_withText(favourite(a), "Han River Wave");
  second->makeUpRadioDatabaseCell_withText(favourite(b), "Seoul Sunrise");
  // Both rows report to one list, so the log tells them apart by row number: "event 0" for the
  // first and "event 1" for the second.
  for (const auto &c : {first, second})
    c->setDataDelegate(list);
  EXPECT_TRUE(first->isFavoriteOn());

  star(first);
  EXPECT_EQ(alertMessage(), LS("RADIO_CHECK_REMOVE_FAVORITE_LIST_MSG"));
  ASSERT_EQ(AlertView::topAlert()->buttonTitles(),
            (std::vector<std::string>{LS("ALERTVIEW_BUTTON_OK"), LS("Cancel")}));
  // The number is the place in the button titles checked above: 0 is OK, 1 is Cancel. Cancel must
  // leave the store, the star and the list's log as they were.
  ASSERT_TRUE(pressAlert(1)); // Cancel keeps it
  EXPECT_TRUE(favourite(a));
  EXPECT_TRUE(first->isFavoriteOn());
  EXPECT_TRUE(list->calls.empty());

  star(first);
  ASSERT_TRUE(pressAlert(0));
  EXPECT_FALSE(favourite(a));
  EXPECT_EQ(orderUids(), std::vector<std::string>{b});
  EXPECT_FALSE(first->isFavoriteOn());
  // After a confirmed question the window is opened first and the row's event follows. The removal
  // without a question, further down, reports in the opposite order.
  EXPECT_EQ(list->calls, (std::vector<std::string>{"window", "event 0"}));

  // Within the window the next star removes at once.
  list->calls.clear();
  star(second);
  EXPECT_TRUE(AlertView::visibleAlerts().empty());
  EXPECT_FALSE(favourite(b));
  EXPECT_EQ(list->calls, (std::vector<std::string>{"event 1", "window"}));
}

TEST_F(RadioCellTest, TheQuestionRemovesTheFavouriteItAskedAboutAfterTheRowWasReused) {
  auto list = make<WindowList>();
  std::string asked = addFavourite("Country_1", "Han River Wave", "http://127.0.0.1:8000/han-river.mp3");
  std::string other = addFavourite("Country_2", "Seoul Sunrise", "http://127.0.0.1:8000/seoul-sunrise.pls");
  auto c = cell(0);
  c->setDataDelegate(list);
  c->makeUpRadioDatabaseCell_withText(favourite(asked), "Han River Wave");
  star(c);
  ASSERT_TRUE(AlertView::topAlert());
  // The list reloads while the question is open: the cell now shows another favourite.
  c->makeUpRadioDatabaseCell_withText(favourite(other), "Seoul Sunrise");
  // The row number changes along with the favourite. The answer must still act on what was asked
  // about, so the log below expects "event 0" although the cell is now row 1.
  c->setSelectedIndexPath(IndexPath::indexPathForRow_inSection(1, 0));
  ASSERT_TRUE(pressAlert(0));
  EXPECT_FALSE(favourite(asked));
  EXPECT_TRUE(favourite(other));
  EXPECT_EQ(orderUids(), std::vector<std::string>{other});
  EXPECT_TRUE(c->isFavoriteOn()) << "the favourite the row shows now lost its star";
  EXPECT_EQ(list->calls, (std::vector<std::string>{"window", "event 0"}));
}

TEST_F(RadioCellTest, PlayMarkNarrowsTheNameAndEditingSwapsTheStarForTheArrow) {
  auto c = cell();
  c->makeUpRadioCountryCellWithDic_withText(channel(1, "Han River Wave"), "Han River Wave");
  EXPECT_EQ(c->baseTextLabel()->frame(), rectMake(10, 0, 240, 44));
  c->onPlayImageView();
  EXPECT_TRUE(c->isPlayMarkOn());
  // The name gives up exactly the width of the play mark, and its full 240 points return once the
  // mark is off.
  EXPECT_EQ(c->baseTextLabel()->frame().width(), 240 - c->playImageView()->frame().width());
  c->offPlayImageView();
  EXPECT_FALSE(c->isPlayMarkOn());
  EXPECT_EQ(c->baseTextLabel()->frame(), rectMake(10, 0, 240, 44));

  // With the reorder control off, editing hides the star and shows the arrow image in its place.
  // Leaving edit mode has to undo both halves of the swap.
  c->setShowsReorderControl(false);
  c->setEditing_animated(true, false);
  EXPECT_TRUE(c->favoriteButton()->isHidden());
  EXPECT_FALSE(c->accImgView()->isHidden());
  c->setEditing_animated(false, false);
  EXPECT_FALSE(c->favoriteButton()->isHidden());
  EXPECT_TRUE(c->accImgView()->isHidden());
}

} // namespace
