// The radio screen's favourites: their order, what a tap plays or chooses, the play mark,
// reordering into the order file, removal by the star with its two-second window, the Edit
// button, the channel sources, and the update of an old-style catalogue id.
#include "ChannelScreenKit.h"

#include "Classes/radio/RadioPlayer.h"
#include "Classes/radio/iCloudControlTower.h"
#include "Classes/settings/ChannelCommonViewController.h"
#include "Classes/settings/RadioAddChannelViewController.h"
#include "Classes/settings/RadioCell.h"
#include "Classes/settings/RadioChannelListViewController.h"
#include "Classes/settings/RadioTableViewDataObject.h"
#include "Classes/settings/RadioViewController.h"
#include "Platform/base/Log.h"
#include "Platform/base/StringUtil.h"
#include "Platform/ui/BarButtonItem.h"
#include "Platform/ui/NavigationItem.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace {

// Runs the radio screen in a navigation controller, with favourites and source rows in one table.
// A test first adds favourites, then calls open(), which builds the screen and waits for its two
// sections; from there it taps, stars or drags real cells and compares what the list shows with
// the settings, the Radio records and the order file. The three uids in aac, han and mp3 name the
// favourites independently of their current row.
class FavouritesListTest : public ChannelScreenFixture {
protected:
  void SetUp() override {
    ChannelScreenFixture::SetUp();
    // Keeps first-use favourites out, so that a list holds just what its test adds. The test that
    // wants them sets radioFavoriteInitState to false itself.
    noSeeding();
  }
  void TearDown() override {
    // The player is shared by the whole process. A station left from one test would break another,
    // such as the alarm test, which expects an empty start address.
    RadioPlayer::sharedRadioPlayer()->resetForTesting();
    screen.reset();
    ChannelScreenFixture::TearDown();
  }
  // Three favourites: a directory AAC+ station, a catalogue channel and a directory MP3 station.
  void threeFavourites() {
    // The order of adding gives rows 0, 1 and 2. The two directory stations differ in their MIME
    // type, from which the player's audio type follows, and their play address is built from the
    // station id; the catalogue channel plays the address given here.
    aac = addFavourite("1002", "Harpsichord Hours", XMLDataDownloader::tuneInAddress(), "Baroque",
                       "audio/aacp");
    han = addFavourite("Country_1", "Han River Wave", "http://127.0.0.1:8000/han-river.mp3");
    mp3 =
        addFavourite("1001", "Baroque Mornings", XMLDataDownloader::tuneInAddress(), "Baroque", "audio/mpeg");
  }
  void open() {
    screen = make<RadioViewController>();
    screen->init();
    showInNavigation(screen);
    // The list is filled after the screen appears, hence the wait. Two sections are expected even
    // without favourites, because the empty favourites section stays. A failed ASSERT leaves just
    // this helper; the test itself goes on.
    ASSERT_TRUE(waitFor([&] { return list()->dataArray().count() == 2; }));
    window->layoutTree();
  }
  Ref<RadioTableViewDataObject> list() const { return screen->radioTableViewObject(); }
  Ref<TableView> table() const { return screen->dataTableView(); }
  Ref<RadioCell> favouriteCell(long row) {
    // Laying out first makes the cell match the current data. Section 0 holds the favourites,
    // section 1 the sources.
    window->layoutTree();
    return cast<RadioCell>(table()->cellForRowAtIndexPath(IndexPath{0, row}));
  }
  void tap(long section, long row) {
    window->layoutTree();
    auto cell = table()->cellForRowAtIndexPath(IndexPath{section, row});
    ASSERT_TRUE(cell) << section << "/" << row;
    ui_test::tap(cell);
    settleAnimations(0.5);
  }
  // Does not settle afterwards, so that the test of the two-second window decides itself how much
  // time passes between two stars.
  void star(long row) {
    auto cell = favouriteCell(row);
    ASSERT_TRUE(cell);
    ui_test::tap(cell->favoriteButton());
  }
  std::vector<std::string> favouriteNames() {
    std::vector<std::string> out;
    // Reads the list's own favourites, while orderUids() reads the saved order. Comparing the two
    // shows whether a change has been written yet.
    for (const auto &f : list()->favorites())
      out.push_back(f->valueForKey("name").stringValue());
    return out;
  }
  Ref<BarButtonItem> rightButton() const { return screen->navigationItem()->rightBarButtonItem(); }
  // The expected address comes from the same builder as the app's, so a comparison with it checks
  // the station and not the form of the address.
  std::string tuneIn(const std::string &id) { return XMLDataDownloader::tuneInPlayAddressWithStationID(id); }

  Ref<RadioViewController> screen;
  std::string aac, han, mp3;
};

TEST_F(FavouritesListTest, FavouritesComeInTheirOrderAboveTheSourcesWithTheEditButton) {
  threeFavourites();
  open();
  EXPECT_EQ(rowTexts(table()), (std::vector<std::string>{
                                   "Harpsichord Hours", "Han River Wave", "Baroque Mornings",
                                   LS("RADIOSTATION_TABLEVIEW_CELL_COUNTRY_SEARCH_KO_TITLE"),
                                   LS("SHOUTCAST_CELL_TEXT"), LS("RADIOCHANNELADD_CELL_MANUAL_STATIONS")}));
  ASSERT_TRUE(rightButton());
  EXPECT_EQ(rightButton()->title(), LS("ADDALARMSOUND_NAVIBAR_RIGHTBUTTON_EDIT"));
  // The state is set once the list shows favourites; the test without favourites expects it to
  // stay false.
  EXPECT_TRUE(setting("radioGuideMsgState").boolValue());
}

TEST_F(FavouritesListTest, AScreenPushedOverTheListKeepsItsButtonAndTheListKeepsFollowingTheBackup) {
  // The first use's favourites come from the directory a moment later, while the user has
  // already opened the genres.
  Settings::standard().set("radioFavoriteInitState", false);
  // The directory answers once the genres are up (at most 30 s later).
  auto pushed = std::make_shared<std::atomic<bool>>(false);
  // The handler shares ownership of the flag, so the flag stays valid even if the handler outlasts
  // the test body. It is atomic because the server may answer on another thread than the one that
  // sets it. The bounded loop keeps a failed test from hanging.
  peers.http.on("GET", "/legacy/stationsearch", [pushed](const HttpRequestInfo &, HttpReply &r) {
    for (int i = 0; i < 3000 && !*pushed; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The second station has no mt attribute and must still become a favourite: the test waits for
    // two.
    r.body =
        R"(<stationlist><station name="One" id="1" mt="audio/mpeg"/><station name="Two" id="2"/></stationlist>)";
  });
  // open() would not do here: it waits for the list's data, while this answer is held back until
  // the genres are up.
  screen = make<RadioViewController>();
  screen->init();
  showInNavigation(screen);
  auto genres = make<RadioChannelListViewController>();
  genres->initShoutGenreWithTitle("Genres");
  push(genres);
  // Taken before the directory may answer, so that the comparison below shows whether filling the
  // list replaced the button of the screen on top.
  auto home = genres->navigationItem()->rightBarButtonItem();
  *pushed = true;
  ASSERT_TRUE(home);
  ASSERT_TRUE(waitFor([&] { return list()->favorites().size() == 2; }));
  EXPECT_EQ(genres->navigationItem()->rightBarButtonItem(), home);
  // The list did get its Edit button, but on its own navigation item.
  ASSERT_TRUE(rightButton());
  EXPECT_EQ(rightButton()->title(), LS("ADDALARMSOUND_NAVIBAR_RIGHTBUTTON_EDIT"));
  // Back on the list, the backup's changes reach it again.
  auto tower = iCloudControlTower::defaultiCloudControlTower();
  ASSERT_TRUE(tower);
  nav->popViewControllerAnimated(false);
  settleAnimations();
  // Pushing another screen may hand the backup's notifications elsewhere, so the list has to be
  // the delegate again after the pop. The cast gives both pointers the same interface type for the
  // comparison.
  EXPECT_EQ(tower->iCloudDelegate(), std::static_pointer_cast<iCloudControlTowerDelegate>(screen));
}

TEST_F(FavouritesListTest, WithoutFavouritesOnlyTheSourcesShowAndNoEditButton) {
  screen = make<RadioViewController>();
  screen->init();
  showInNavigation(screen);
  // Another list left an Edit button on the bar.
  auto stale = make<BarButtonItem>();
  // Has neither target nor action: only its presence on the bar counts.
  stale->initWithTitle_style_target_action("Edit", BarButtonItemStyle::Bordered, nullptr, "", nullptr);
  screen->navigationItem()->setRightBarButtonItem(stale);
  // Builds the list's data again with the stale button in place, so the missing button below means
  // it was removed, not merely never added.
  screen->createDataManager();
  ASSERT_TRUE(waitFor([&] { return list()->dataArray().count() == 2; }));
  // The three source rows alone. The favourites section still exists, so its header must have
  // height 0 or it would leave a gap.
  EXPECT_EQ(rowTexts(table()).size(), 3u);
  EXPECT_EQ(list()->tableView_heightForHeaderInSection(table(), 0), 0);
  EXPECT_FALSE(rightButton());
  EXPECT_FALSE(setting("radioGuideMsgState").boolValue());
}

TEST_F(FavouritesListTest, ATapPlaysTheFavouritesAddressWithTheKeyOnlyInTheRequestAndMovesTheMark) {
  threeFavourites();
  open();
  auto radio = RadioPlayer::sharedRadioPlayer();
  // Nothing serves these stations: each fails once its request is answered, and on a busy
  // machine its alert may already cover the list when the next row is tapped. That alert is put
  // away first; what a failure shows is the player's own test.
  auto play = [&](long row) {
    AlertView::dismissAllForTesting();
    tap(0, row);
  };
  play(0);
  // "audio/aacp" gives type 1; the MP3 station tapped next, "audio/mpeg", gives 0.
  EXPECT_EQ(radio->shoutCastAudioType(), 1);
  EXPECT_EQ(radio->startRadioURL(), tuneIn("1002"));
  EXPECT_EQ(setting("currentRadioURL"), Value(tuneIn("1002")));
  EXPECT_EQ(setting("currentRadioPlayID"), Value("1002"));
  EXPECT_EQ(setting("currentRadioTYPE"), Value("audio/aacp"));
  // The settings keep the address without the developer key, which belongs in the request alone.
  EXPECT_FALSE(strContains(setting("currentRadioURL").stringValue(), ChannelPeers::kDeveloperKey));
  EXPECT_TRUE(favouriteCell(0)->isPlayMarkOn());

  play(2);
  EXPECT_EQ(radio->shoutCastAudioType(), 0);
  EXPECT_TRUE(favouriteCell(2)->isPlayMarkOn());
  // Only one row may carry the mark, so the row played before has to lose it.
  EXPECT_FALSE(favouriteCell(0)->isPlayMarkOn());

  play(1);
  EXPECT_EQ(radio->startRadioURL(), "http://127.0.0.1:8000/han-river.mp3");
  // The marked row again: it plays again and keeps the mark.
  radio->stopRadioPlayStreamer();
  play(1);
  EXPECT_EQ(radio->startRadioURL(), "http://127.0.0.1:8000/han-river.mp3");
  EXPECT_EQ(list()->playedIndexPath(), (IndexPath{0, 1}));

  // Over the cellular network with "Wi-Fi only": the notice, and nothing is stored.
  Settings::standard().set("wifiOnly", true);
  // Both conditions are needed for the refusal: the setting above and a reachability that reports
  // the cellular network.
  Reachability::setOverride(ReachableViaWWAN);
  radio->stopRadioPlayStreamer();
  settle(0.2);
  // Puts away alerts left by the failed stations, so that the titles collected below are those of
  // this tap.
  AlertView::dismissAllForTesting();
  tap(0, 0);
  std::vector<std::string> titles;
  for (const auto &a : AlertView::visibleAlerts())
    titles.push_back(a->title());
  EXPECT_EQ(titles, std::vector<std::string>{LS("RADIOCONNECTION_ALERTVIEW_CANNOT_CONNECT_VIA_WIFI_TITLE")});
  // Row 0 was tapped, yet the stored address is still that of row 1: the refusal came before
  // anything was stored.
  EXPECT_EQ(setting("currentRadioURL"), Value("http://127.0.0.1:8000/han-river.mp3"));
}

TEST_F(FavouritesListTest, ForAnAlarmATapChoosesTheStationWhichIsMarkedWhenTheListComesAgain) {
  threeFavourites();
  // The list writes the choice into this dictionary, and the test reads it back through its own
  // handle. The object must therefore work on the same dictionary and not on a copy.
  Value alarm = Value::dictionary({{"alarmSoundName", "A_13"}, {"alarmSoundMode", "basicMode"}});
  // This local table hides the fixture's table(), which needs a screen; here no screen is opened
  // and the data object is driven directly.
  auto table = make<TableView>();
  table->initWithFrame_style(rectMake(0, 0, 320, 416), TableViewStyle::Grouped);
  window->addSubview(table);
  // Puts the records into the order of the order file. A uid without a record is skipped, and so
  // is a record whose uid is not in the file.
  auto favourites = [&] {
    auto found = CoreDataManager::sharedCoreDataManager()->retrieveWithDatabase_sortedKeyName("Radio", "uid");
    std::vector<Ref<ManagedObject>> ordered;
    for (const auto &uid : orderUids())
      for (const auto &r : *found)
        if (r->valueForKey("uid").stringValue() == uid)
          ordered.push_back(r);
    return ordered;
  };
  auto object = make<RadioTableViewDataObject>();
  object->initFromSoundWithTableView_alarmDataDic(table, alarm);
  object->makeUpCurrentPlayingID();
  // The three strings merely fill the sources section; the test taps a favourite.
  object->makeUpData_channelData(favourites(), Value::array({"a", "b", "c"}));
  window->layoutTree();
  ui_test::tap(table->cellForRowAtIndexPath(IndexPath{0, 2}));
  // The tap on row 2 turns "A_13" into the play address of station 1001, and basicMode into
  // radioMode.
  EXPECT_EQ(alarm.get("alarmSoundName"), Value(tuneIn("1001")));
  EXPECT_EQ(alarm.get("alarmSoundMode"), Value("radioMode"));
  EXPECT_EQ(RadioPlayer::sharedRadioPlayer()->startRadioURL(), "") << "nothing plays for an alarm";

  // A new object knows nothing of the tap; the alarm's dictionary alone carries the choice over,
  // and the mark has to be found from the stored address.
  auto again = make<RadioTableViewDataObject>();
  again->initFromSoundWithTableView_alarmDataDic(table, alarm);
  again->makeUpCurrentPlayingID();
  again->makeUpData_channelData(favourites(), Value::array({"a", "b", "c"}));
  window->layoutTree();
  EXPECT_EQ(again->playedIndexPath(), (IndexPath{0, 2}));
  EXPECT_TRUE(cast<RadioCell>(table->cellForRowAtIndexPath(IndexPath{0, 2}))->isPlayMarkOn());
}

TEST_F(FavouritesListTest, ReorderingMovesTheFavouritesAndDoneWritesTheOrderFile) {
  threeFavourites();
  open();
  // The same handler enters and leaves edit mode; the second call further down is the Done press.
  list()->editBarButtonPressed(nullptr);
  EXPECT_TRUE(table()->isEditing());
  // The sources section goes away while editing, so a favourite cannot be dropped among its rows.
  EXPECT_EQ(table()->numberOfSections(), 1);
  EXPECT_EQ(rightButton()->title(), LS("ALARMSET_TABLEVIEW_EDIT_DONE"));
  auto first = favouriteCell(0);
  ASSERT_TRUE(first->reorderControl());
  EXPECT_TRUE(first->favoriteButton()->isHidden());
  // The first favourite is dragged below the last one.
  ui_test::drag(first->reorderControl(), 0, 44 * 2 + 10, 20);
  // The drag covers two rows of 44 points and 10 more, 98 in all, which carries row 0 past the
  // middle of row 2. So {aac, han, mp3} becomes {han, mp3, aac}.
  settleAnimations(0.5);
  EXPECT_EQ(favouriteNames(),
            (std::vector<std::string>{"Han River Wave", "Baroque Mornings", "Harpsichord Hours"}));
  EXPECT_EQ(orderUids(), (std::vector<std::string>{aac, han, mp3})) << "saved only when done";

  list()->editBarButtonPressed(nullptr);
  EXPECT_FALSE(table()->isEditing());
  EXPECT_EQ(orderUids(), (std::vector<std::string>{han, mp3, aac}));
  EXPECT_EQ(table()->numberOfSections(), 2);
  EXPECT_EQ(rightButton()->title(), LS("ADDALARMSOUND_NAVIBAR_RIGHTBUTTON_EDIT"));
  // The next opening keeps the order.
  nav->popToRootViewControllerAnimated(false);
  // Builds a new screen, so the order can only come from what Done saved.
  open();
  EXPECT_EQ(favouriteNames(),
            (std::vector<std::string>{"Han River Wave", "Baroque Mornings", "Harpsichord Hours"}));
}

TEST_F(FavouritesListTest, OneConfirmationRemovesSeveralStarsWithinTwoSecondsAndTheLastTakesTheEditButton) {
  threeFavourites();
  open();
  star(0);
  ASSERT_TRUE(AlertView::topAlert());
  pressAlert(0);
  EXPECT_EQ(favouriteNames(), (std::vector<std::string>{"Han River Wave", "Baroque Mornings"}));
  // Two favourites and the three sources.
  EXPECT_EQ(rowTexts(table()).size(), 5u);
  RunLoop::main().advance(1.5);
  // The rows have moved up, so row 0 is now Han River Wave. 1.5 seconds since the first removal is
  // still inside the window.
  star(0); // within the window: no question
  EXPECT_TRUE(AlertView::visibleAlerts().empty());
  EXPECT_EQ(favouriteNames(), std::vector<std::string>{"Baroque Mornings"});
  // Each removal opens the window anew; once it closes the question comes back.
  RunLoop::main().advance(2.1);
  // 2.1 seconds after the second removal the window has closed, although the first confirmation
  // was never withdrawn.
  star(0);
  ASSERT_TRUE(AlertView::topAlert());
  pressAlert(0);
  EXPECT_TRUE(list()->favorites().empty());
  // A removal has to reach the records and the order file as well as the list, or the favourite's
  // uid would stay behind in one of them.
  EXPECT_TRUE(rows("Radio").empty());
  EXPECT_TRUE(orderUids().empty());
  EXPECT_FALSE(rightButton()) << "the last removal takes the Edit button at once";
}

TEST_F(FavouritesListTest, TheSourceRowsOpenTheCatalogueTheDirectoryAndTheManualChannels) {
  // No favourites are added, yet the sources are section 1, since the empty section 0 keeps its
  // place.
  open();
  struct Case {
    long row;
    // A check for each case, because the type alone does not always tell: the directory's screen
    // must also be in its genre mode.
    std::function<bool(const Ref<ViewController> &)> opened;
    const char *event;
  } cases[] = {
      {0, [](const Ref<ViewController> &vc) { return cast<ChannelRootViewController>(vc) != nullptr; },
       "radio-countries"},
      {1,
       [](const Ref<ViewController> &vc) {
         auto genres = cast<RadioChannelListViewController>(vc);
         return genres && genres->currentViewMode() == "shoutcastGenre";
       },
       "radio-shoutcast"},
      {2, [](const Ref<ViewController> &vc) { return cast<RadioAddChannelViewController>(vc) != nullptr; },
       ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.row);
    // Cleared for each case, so that an event found below was logged by this tap.
    Log::clear();
    tap(1, c.row);
    settleAnimations();
    EXPECT_TRUE(c.opened(nav->topViewController()));
    // An empty event means that none is checked for that row.
    if (*c.event) {
      EXPECT_GE(Log::find(std::string("UsageAnalytics event ") + c.event, 0), 0);
    }
    nav->popToRootViewControllerAnimated(false);
    settleAnimations();
  }
}

TEST_F(FavouritesListTest, AnOldCatalogueIdIsUpdatedAfterATapInTheBackground) {
  writeCatalogue(Value::array({channel(1, "Han River Wave")}));
  // An old-style id has 32 characters after the prefix, where the catalogue now has the channel's
  // number, here 1.
  std::string old = "Country_" + std::string(32, 'a');
  std::string uid = addFavourite(old, "Han River Wave", "http://127.0.0.1:8000/1.mp3");
  open();
  tap(0, 0);
  // The update runs in the background after the tap, so the record is looked up anew on each try
  // until its id has changed.
  ASSERT_TRUE(waitFor([&] { return favourite(uid)->valueForKey("radioID") == Value("Country_1"); }));
  EXPECT_EQ(favourite(uid)->valueForKey("name"), Value("Han River Wave"));
  // The background work has to end before the fixture tears down the store it uses.
  ASSERT_TRUE(waitForDetachedThreads(5));
}

} // namespace
