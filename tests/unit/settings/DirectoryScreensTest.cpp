// The directory screens against the fixture directory: the genre lists, the station lists with
// their play mark, star and AAC+ choice, the search overlay in its three modes, the full-screen
// search, the home rule, and the current-channel test and loading row they share.
#include "ChannelScreenKit.h"

#include "Classes/alarm/TimerManager.h"
#include "Classes/radio/RadioPlayer.h"
#include "Classes/settings/ActiveLoadingCell.h"
#include "Classes/settings/RadioCell.h"
#include "Classes/settings/RadioChannelCommonMethod.h"
#include "Classes/settings/RadioChannelListViewController.h"
#include "Classes/settings/RadioChannelSelectViewController.h"
#include "Classes/settings/RadioShoutcastSearchResultView.h"
#include "Classes/settings/RadioViewController.h"
#include "Platform/base/StringUtil.h"
#include "Platform/ui/ActivityIndicatorView.h"
#include "Platform/ui/ActivityOverlay.h"
#include "Platform/ui/Keyboard.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// Shows the genre lists, station lists and searches against a local HTTP server that answers with
// fixture files and logs each request line. A typical test opens a screen, waits for its rows,
// taps or types, and then compares rows, requests, saved settings and the state of the radio
// player. Replies are made on another thread in real time, so tests poll for them with waitFor(),
// while animations are moved on with settleAnimations(). The player and the sleep timer are shared
// objects, so both are reset after each test.
class DirectoryScreensTest : public ChannelScreenFixture {
protected:
  void SetUp() override {
    ChannelScreenFixture::SetUp();
    noSeeding();
  }
  void TearDown() override {
    // Both singletons outlive the test; a station or a running timer left in them would change how
    // the next test starts.
    RadioPlayer::sharedRadioPlayer()->resetForTesting();
    TimerManager::sharedTimerManager()->resetForTesting();
    ChannelScreenFixture::TearDown();
  }
  Ref<RadioChannelListViewController> primaryGenres() {
    auto list = make<RadioChannelListViewController>();
    list->initShoutGenreWithTitle("Genres");
    return list;
  }
  // Waits until the list shows more than its loading row.
  bool loaded(const Ref<TableView> &table, long rows = 2) {
    // The loading row and the message row each count as one row, so the default of 2 is the
    // smallest number that proves real results. Tests that know the number of results pass it.
    return waitFor([&] { return table->numberOfRowsInSection(0) >= rows; });
  }
  Ref<TableViewCell> cellAt(const Ref<TableView> &table, long row) {
    // Cells exist once the table has been laid out, so the layout pass has to come before the
    // lookup. A row out of view gives null, which tapRow() reports.
    window->layoutTree();
    return table->cellForRowAtIndexPath(IndexPath::indexPathForRow_inSection(row, 0));
  }
  void tapRow(const Ref<TableView> &table, long row) {
    auto cell = cellAt(table, row);
    // A failed ASSERT leaves just this helper; the calling test goes on, so later failures there
    // may stem from this one.
    ASSERT_TRUE(cell) << "row " << row << " is not in view";
    ui_test::tap(cell);
  }
  std::string tuneIn(const std::string &id) { return XMLDataDownloader::tuneInPlayAddressWithStationID(id); }
};

// Three settings describe the station last started. When the caller passes an id, the id alone
// decides: Country_1 matches even with another address, and Country_2 fails although name and
// address are equal. Without an id, both name and address must match, since either may be shared
// by different stations.
TEST_F(DirectoryScreensTest, TheCurrentChannelIsTheLastStartedByIdOrElseByAddressWithTheName) {
  Settings::standard().set("currentRadioPlayName", "Han River Wave");
  Settings::standard().set("currentRadioURL", "http://127.0.0.1:8000/han.mp3");
  Settings::standard().set("currentRadioPlayID", "Country_1");
  struct Case {
    const char *name, *url, *id;
    bool current;
  } cases[] = {
      {"Han River Wave", "http://127.0.0.1:8000/han.mp3", "", true},
      {"Han River Wave", "http://127.0.0.1:8000/other.mp3", "", false},
      {"Another Name", "http://127.0.0.1:8000/han.mp3", "", false},
      {"Han River Wave", "http://127.0.0.1:8000/other.mp3", "Country_1", true}, // the id decides
      {"Han River Wave", "http://127.0.0.1:8000/han.mp3", "Country_2", false},
  };
  for (const auto &c : cases)
    EXPECT_EQ(RadioChannelCommonMethod::checkWhetherOrNotCurrentPlayingChannelWithName_withURL_withRadioID(
                  c.name, c.url, c.id),
              c.current)
        << c.name << " " << c.url << " " << c.id;
}

// Rows of channel cells, none marked, as a list shows them after new results or a tab change.
class UnmarkedRows : public TableViewDataSource {
public:
  long tableView_numberOfRowsInSection(const Ref<TableView> &, long) override { return 3; }
  Ref<TableViewCell> tableView_cellForRowAtIndexPath(const Ref<TableView> &table,
                                                     const IndexPath &) override {
    auto cell = RadioChannelCommonMethod::channelCell(table);
    // A reused cell may still carry the mark of the row it showed before, so the mark is switched
    // off each time.
    cell->offPlayImageView();
    return cell;
  }
};

TEST_F(DirectoryScreensTest, TheTappedRowTakesThePlayMarkWhateverRowWasRemembered) {
  auto table = make<TableView>();
  table->initWithFrame_style(Rect{0, 0, 320, 416}, TableViewStyle::Grouped);
  auto rows = std::make_shared<UnmarkedRows>();
  table->setDataSource(rows);
  window->addSubview(table);
  auto marked = [&](long row) {
    window->layoutTree();
    return cast<RadioCell>(table->cellForRowAtIndexPath(IndexPath::indexPathForRow_inSection(row, 0)))
        ->isPlayMarkOn();
  };
  // The remembered row is the tapped one (stale), another one, or none.
  for (long remembered : {0L, 2L, -1L}) {
    SCOPED_TRACE(remembered);
    // Reloading gives unmarked cells again, so a mark found afterwards was set by movePlayMark()
    // in this pass.
    table->reloadData();
    IndexPath played =
        remembered < 0 ? IndexPath::none() : IndexPath::indexPathForRow_inSection(remembered, 0);
    IndexPath tapped = IndexPath::indexPathForRow_inSection(0, 0);
    // Just the case of another row starts with a visible mark. In the case of row 0 the remembered
    // row is the tapped one but carries no mark, so skipping the work because both paths are equal
    // would leave it bare.
    if (remembered == 2) {
      cast<RadioCell>(table->cellForRowAtIndexPath(played))->onPlayImageView();
    }
    // played is changed by the call: it comes back as the tapped path, ready to be the remembered
    // row of the next tap.
    RadioChannelCommonMethod::movePlayMark(table, played, tapped);
    EXPECT_TRUE(marked(0));
    EXPECT_FALSE(marked(2));
    EXPECT_EQ(played, tapped);
  }
  // The table leaves the window while rows, its data source, still exists.
  table->removeFromSuperview();
}

TEST_F(DirectoryScreensTest, APrimaryListShowsTopStationsFirstAndOpensSecondaryGenresAndStations) {
  // The reply waits until the loading row has been seen.
  auto seen = std::make_shared<std::atomic<bool>>(false);
  // The handler runs on the server's side while the test looks at the screen, so the flag is
  // atomic, and it is held by a shared pointer copied into the handler. The wait ends after 500 *
  // 10 ms = 5 s at the latest, so the server cannot hang if the flag is never set.
  peers.http.on("GET", "/genre/primary", [seen](const HttpRequestInfo &, HttpReply &r) {
    for (int i = 0; i < 500 && !*seen; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    r.contentType = "text/xml";
    r.body = ChannelPeers::file("directory/genre_primary.xml");
  });
  auto list = primaryGenres();
  showInNavigation(list);
  auto table = list->dataTableView();
  // The loading row until the reply.
  auto loading = cast<ActiveLoadingCell>(cellAt(table, 0));
  *seen = true;
  // Checked after the flag was set, so a failure here does not leave the handler waiting for its
  // full time.
  ASSERT_TRUE(loading);
  EXPECT_TRUE(loading->active()->isAnimating());
  ASSERT_TRUE(loaded(table));
  // "Top Stations" is the app's own row and does not come from the reply, which moves each genre
  // down by one: "Classical" is row 3.
  EXPECT_EQ(rowTexts(table),
            (std::vector<std::string>{"Top Stations", "Alternative", "Blues", "Classical", "Decades"}));
  // The whole list of requests is compared, so a second request for the same genres would fail
  // here too.
  EXPECT_EQ(peers.requestLines("/genre/primary"),
            std::vector<std::string>{std::string("GET /genre/primary?k=") + ChannelPeers::kDeveloperKey +
                                     "&f=xml"});

  // "Classical" opens its secondary genres, and one of them its stations.
  tapRow(table, 3);
  settleAnimations();
  auto secondary = cast<RadioChannelListViewController>(nav->topViewController());
  ASSERT_TRUE(secondary);
  EXPECT_EQ(secondary->currentViewMode(), "shoutcastDetail");
  // The tapped genre's id travels to the next screen, which asks for the children of that parent.
  EXPECT_EQ(secondary->secGenreParentID(), "32");
  ASSERT_TRUE(loaded(secondary->dataTableView()));
  EXPECT_EQ(rowTexts(secondary->dataTableView()), (std::vector<std::string>{"Baroque", "Opera", "Symphony"}));
  tapRow(secondary->dataTableView(), 0);
  settleAnimations();
  auto stations = cast<RadioChannelSelectViewController>(nav->topViewController());
  ASSERT_TRUE(stations);
  ASSERT_TRUE(loaded(stations->dataTableView(), 3));
  EXPECT_EQ(rowTexts(stations->dataTableView()),
            (std::vector<std::string>{"Baroque Mornings", "Harpsichord Hours", "Continuo Radio"}));
  // Calling back() on an empty vector is undefined, so this has to stop the test first.
  ASSERT_FALSE(peers.requestLines("/legacy/genresearch").empty());
  // Stations are asked for by the genre's name and not by its id.
  EXPECT_EQ(peers.requestLines("/legacy/genresearch").back(),
            std::string("GET /legacy/genresearch?genre=Baroque&k=") + ChannelPeers::kDeveloperKey + "&f=xml");
}

TEST_F(DirectoryScreensTest, AReplyOfOneGenreIsListedAndAFailedOneKeepsTheLoadingRowAndAsksNoMore) {
  struct Case {
    int status;
    std::string body;
    std::vector<std::string> rows; // empty: the loading row
  } cases[] = {{200,
                R"(<response><data><genrelist><genre name="Solo" id="9"/></genrelist></data></response>)",
                {"Top Stations", "Solo"}},
               {500, "", {}}};
  // A reply with a single genre must still become a list of one, below the app's own first row.
  // After a failed reply the loading row stays and keeps spinning.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.status);
    // The case is captured by value because the handler stays registered after this pass of the
    // loop has ended.
    peers.http.on("GET", "/genre/primary", [c](const HttpRequestInfo &, HttpReply &r) {
      r.status = c.status;
      r.body = c.body;
    });
    // The request log grows over both passes, so the count is taken before the list is made and
    // compared with one more.
    size_t asked = peers.requestLines("/genre/primary").size();
    auto list = primaryGenres();
    showInNavigation(list);
    ASSERT_TRUE(waitFor([&] { return peers.requestLines("/genre/primary").size() == asked + 1; }));
    // Time for a wrongly repeated request to arrive; the count at the end of the pass then shows
    // that none did.
    settle(0.5);
    settleAnimations(2);
    if (c.rows.empty()) {
      EXPECT_EQ(list->dataTableView()->numberOfRowsInSection(0), 1);
      EXPECT_TRUE(cast<ActiveLoadingCell>(cellAt(list->dataTableView(), 0))->active()->isAnimating());
    } else {
      EXPECT_EQ(rowTexts(list->dataTableView()), c.rows);
    }
    EXPECT_EQ(peers.requestLines("/genre/primary").size(), asked + 1);
    // Takes this list off the window before the next pass shows its own.
    nav->view()->removeFromSuperview();
  }
}

TEST_F(DirectoryScreensTest, WithoutAServerInTheBuildAListSaysAtOnceItIsNotAvailable) {
  setBuildSetting("DirectoryServerURL", "");
  setBuildSetting("AppDataServerURL", "");
  // Both kinds of list have to end in the same state: one row with the message, no spinner and no
  // data manager.
  for (bool countries : {false, true}) {
    auto list = make<RadioChannelListViewController>();
    if (countries)
      list->initCountryWithTitle("Countries");
    else
      list->initShoutGenreWithTitle("Genres");
    showInNavigation(list);
    auto table = list->dataTableView();
    auto row = cast<ActiveLoadingCell>(cellAt(table, 0));
    ASSERT_TRUE(row);
    // The message uses the same cell class as the loading row, so the stopped spinner is what
    // tells the two states apart.
    EXPECT_FALSE(row->active()->isAnimating());
    EXPECT_EQ(row->baseTextLabel()->text(), LS("SERVICE_NOT_AVAILABLE_MSG"));
    settle(1);
    EXPECT_FALSE(list->dataManager()) << "nothing asked";
    EXPECT_EQ(table->numberOfRowsInSection(0), 1);
    // The message row is not a genre, so a tap on it must not open another screen.
    ui_test::tap(row);
    EXPECT_EQ(nav->topViewController(), list);
    if (!countries) {
      // Its search has nothing to ask either.
      auto overlay = list->searchResultView();
      list->showSearchBar();
      settleAnimations();
      // The typed text goes to whichever field has the focus, so the overlay's bar takes it first.
      overlay->searchBar()->becomeFirstResponder();
      Keyboard::insertText("jazz");
      Keyboard::returnKey();
      EXPECT_FALSE(ActivityOverlay::isShown(list->view())) << "no Loading... for good";
      auto result = cast<ActiveLoadingCell>(cellAt(overlay->resultTableView(), 0));
      ASSERT_TRUE(result);
      EXPECT_EQ(result->baseTextLabel()->text(), LS("SERVICE_NOT_AVAILABLE_MSG"));
    }
    nav->view()->removeFromSuperview();
  }
  // Covers both passes and the search: the server was not contacted at all.
  EXPECT_TRUE(peers.requestLines().empty());
}

TEST_F(DirectoryScreensTest, AStationPlaysItsTuneInAddressWithItsAACChoiceAndTakesTheMark) {
  auto list = make<RadioChannelSelectViewController>();
  list->initShoutcastWithTitle_withID("Baroque", "33");
  showInNavigation(list);
  auto table = list->dataTableView();
  ASSERT_TRUE(loaded(table, 3));
  auto radio = RadioPlayer::sharedRadioPlayer();

  tapRow(table, 1); // "Harpsichord Hours", audio/aacp
  // The flag is 1 for an AAC+ station and 0 for an MP3 one. It lives in the shared player, so each
  // choice has to set it in both directions; otherwise the MP3 station chosen next would inherit
  // the 1.
  EXPECT_EQ(radio->shoutCastAudioType(), 1);
  // What is saved is the tune-in address built from the station's id. The developer key is needed
  // for directory requests and must not end up in the saved address, as checked below.
  EXPECT_EQ(setting("currentRadioURL"), Value(tuneIn("1002")));
  EXPECT_EQ(setting("currentRadioPlayID"), Value("1002"));
  EXPECT_EQ(setting("currentRadioPlayName"), Value("Harpsichord Hours"));
  EXPECT_FALSE(strContains(setting("currentRadioURL").stringValue(), ChannelPeers::kDeveloperKey));
  EXPECT_EQ(radio->startRadioURL(), tuneIn("1002"));
  EXPECT_TRUE(cast<RadioCell>(cellAt(table, 1))->isPlayMarkOn());

  tapRow(table, 0); // an MP3 station puts the flag back
  EXPECT_EQ(radio->shoutCastAudioType(), 0);
  EXPECT_TRUE(cast<RadioCell>(cellAt(table, 0))->isPlayMarkOn());
  // The old row has to lose its mark when the new one gets it, so that one station is shown as
  // playing.
  EXPECT_FALSE(cast<RadioCell>(cellAt(table, 1))->isPlayMarkOn());

  // A later list of the same stations marks the one last started and shows its favourite.
  addFavourite("1003", "Continuo Radio", XMLDataDownloader::tuneInAddress(), "Baroque", "audio/mpeg");
  // A new screen knows nothing of the taps made on the first one, so its marks and stars must come
  // from the saved settings and favourites.
  auto again = make<RadioChannelSelectViewController>();
  again->initShoutcastWithTitle_withID("Baroque", "33");
  push(again);
  ASSERT_TRUE(loaded(again->dataTableView(), 3));
  std::vector<bool> marks, stars;
  for (long r = 0; r < 3; ++r) {
    auto cell = cast<RadioCell>(cellAt(again->dataTableView(), r));
    marks.push_back(cell->isPlayMarkOn());
    stars.push_back(cell->isFavoriteOn());
  }
  // The first station was started last and carries the mark. Station 1003 is the third row and
  // carries the star. The two signs are independent of each other.
  EXPECT_EQ(marks, (std::vector<bool>{true, false, false}));
  EXPECT_EQ(stars, (std::vector<bool>{false, false, true}));
}

TEST_F(DirectoryScreensTest, AStationChosenWhileTheSleepTimerRunsStopsTheTimerFirst) {
  auto timer = TimerManager::sharedTimerManager();
  timer->startTimerManager();
  ASSERT_TRUE(timer->isTimerManagerState());
  auto list = make<RadioChannelSelectViewController>();
  list->initShoutcastTopStationWithTitle("Top Stations");
  showInNavigation(list);
  ASSERT_TRUE(loaded(list->dataTableView(), 2));
  tapRow(list->dataTableView(), 0);
  // The timer is already off when the tap returns, with no waiting in between.
  EXPECT_FALSE(timer->isTimerManagerState());
  // Stopping the timer must not swallow the tap: the chosen station still starts.
  EXPECT_EQ(RadioPlayer::sharedRadioPlayer()->startRadioURL(), tuneIn("2001"));
}

TEST_F(DirectoryScreensTest, HomeReturnsToTheFavouritesPastEveryDirectoryList) {
  auto favourites = make<RadioViewController>();
  favourites->init();
  showInNavigation(favourites);
  push(primaryGenres());
  auto stations = make<RadioChannelSelectViewController>();
  stations->initShoutcastTopStationWithTitle("Top Stations");
  push(stations);
  ASSERT_EQ(nav->viewControllers().size(), 3u);
  // Called on the topmost of three screens, so a plain step back would end at the genre list. Home
  // has to pass over it to reach the favourites.
  stations->homeBarButtonPressed(nullptr);
  settleAnimations();
  EXPECT_EQ(nav->topViewController(), favourites);
  // Without a favourites or sound screen below, home stays.
  auto lone = primaryGenres();
  showInNavigation(lone);
  lone->homeBarButtonPressed(nullptr);
  settleAnimations();
  EXPECT_EQ(nav->topViewController(), lone);
}

TEST_F(DirectoryScreensTest, TheOverlaySearchesOnTheSearchKeyWithThreeLettersInTheListsMode) {
  // Mode 0 (primary genres): a station search of the directory.
  auto list = primaryGenres();
  showInNavigation(list);
  ASSERT_TRUE(loaded(list->dataTableView()));
  auto overlay = list->searchResultView();
  // The overlay is there from the start and merely hidden, so opening a search shows it instead of
  // building it.
  ASSERT_TRUE(overlay && overlay->isHidden());
  ui_test::tap(list->searchBar()->textField());
  settleAnimations();
  EXPECT_FALSE(overlay->isHidden());
  // The tap was on the list's own bar, but the focus must move to the overlay's, since that is
  // where the following text has to arrive.
  EXPECT_TRUE(overlay->searchBar()->isFirstResponder_());

  Keyboard::insertText("cl");
  EXPECT_TRUE(peers.requestLines("/legacy/stationsearch").empty()) << "typing alone searches nothing";
  Keyboard::returnKey();
  // Two letters are refused with an alert before anything is sent.
  EXPECT_EQ(alertMessage(), LS("ALERTVIEW_SEARCH_MORE_THAN_3_CHARACTER_MESSAGE"));
  pressAlert(0);
  EXPECT_TRUE(peers.requestLines("/legacy/stationsearch").empty());

  overlay->searchBar()->becomeFirstResponder();
  // The refused "cl" is still in the bar, so one more letter makes "cla", which is long enough and
  // is the word found in the request below.
  Keyboard::insertText("a");
  Keyboard::returnKey();
  ASSERT_TRUE(waitFor([&] { return overlay->resultData().count() == 7; }));
  EXPECT_EQ(peers.requestLines("/legacy/stationsearch").back(),
            std::string("GET /legacy/stationsearch?k=") + ChannelPeers::kDeveloperKey + "&search=cla");
  // The loading overlay has to go once the results are in, or it would cover them.
  EXPECT_FALSE(ActivityOverlay::isShown(list->view()));

  // Mode 1 (a secondary list): the primary genre's stations whose names hold the word.
  auto secondary = make<RadioChannelListViewController>();
  secondary->initShoutSecGenreWithTitle_withID("Baroque", "33");
  push(secondary);
  ASSERT_TRUE(loaded(secondary->dataTableView()));
  auto detail = secondary->searchResultView();
  EXPECT_EQ(detail->searchMode(), 1);
  secondary->showSearchBar();
  settleAnimations();
  // Capitals on purpose of the case: "HARP" must find "Harpsichord Hours", so letter case is
  // ignored.
  Keyboard::insertText("HARP");
  Keyboard::returnKey();
  // Waits for the end of loading and not for a number of results, because the reply is filtered by
  // the word before it is shown.
  ASSERT_TRUE(waitFor([&] { return detail->isCompletedLoading(); }));
  EXPECT_EQ(ChannelFixture::strings(detail->resultData(), "name"),
            std::vector<std::string>{"Harpsichord Hours"});
  // The word itself is not sent. The server returns the genre's stations and the app picks the
  // matching ones.
  EXPECT_EQ(peers.requestLines("/legacy/genresearch").back(),
            std::string("GET /legacy/genresearch?k=") + ChannelPeers::kDeveloperKey + "&genre=Baroque");

  // Mode 2 (a station list): the listed stations, with no request.
  auto top = make<RadioChannelSelectViewController>();
  top->initShoutcastTopStationWithTitle("Top Stations");
  push(top);
  ASSERT_TRUE(loaded(top->dataTableView(), 2));
  // Counted once the station list is loaded, so that any further request would belong to the
  // search.
  size_t requests = peers.http.requests().size();
  top->showSearchBar();
  settleAnimations();
  Keyboard::insertText("two");
  Keyboard::returnKey();
  // No wait is needed: the match is made within the listed stations during the Return key's own
  // handling.
  EXPECT_EQ(ChannelFixture::strings(top->searchResultView()->resultData(), "name"),
            std::vector<std::string>{"Top Two Radio"});
  EXPECT_EQ(peers.http.requests().size(), requests);
  // A result plays with its AAC+ choice.
  window->layoutTree();
  auto result = top->searchResultView()->resultTableView()->cellForRowAtIndexPath(IndexPath{0, 0});
  ASSERT_TRUE(result);
  ui_test::tap(result);
  // The second top station needs the AAC+ flag, so a result found in the overlay must go through
  // the same choice as a row of the list.
  EXPECT_EQ(RadioPlayer::sharedRadioPlayer()->shoutCastAudioType(), 1);
  EXPECT_EQ(setting("currentRadioURL"), Value(tuneIn("2002")));

  // A word nothing holds: the message row.
  top->searchResultView()->searchBar()->becomeFirstResponder();
  Keyboard::clear(); // the text empties: no results, the list dimmed again
  EXPECT_FALSE(top->searchResultView()->resultData().isArray());
  Keyboard::insertText("zzz");
  Keyboard::returnKey();
  EXPECT_EQ(rowTexts(top->searchResultView()->resultTableView()),
            std::vector<std::string>{LS("SHOUTCASTSEARCH_NO_CHANNEL_INFO")});
}

TEST_F(DirectoryScreensTest, TheFullScreenSearchAsksTheDirectoryAndPlaysAResultUnderItsName) {
  auto search = make<RadioChannelSearchViewController>();
  search->init();
  showInNavigation(search);
  auto bar = search->channelSearchBar();
  EXPECT_TRUE(bar->isFirstResponder_());
  // The delegate method is called directly, so the dimming button can be checked without relying
  // on the focus given at opening.
  search->searchBarTextDidBeginEditing(bar);
  EXPECT_FALSE(search->dimmingButton()->isHidden());
  Keyboard::insertText("ab");
  Keyboard::returnKey();
  ASSERT_TRUE(AlertView::topAlert());
  EXPECT_EQ(AlertView::topAlert()->tag(), RadioChannelSearchViewController::kShortWordAlertTag);
  pressAlert(0);
  // Closing the alert gives the focus back to the bar, which the next insertText depends on.
  EXPECT_TRUE(bar->isFirstResponder_()) << "the alert's dismissal starts searching again";
  // "ab" was kept, so this completes "abc", the three letters a search needs.
  Keyboard::insertText("c");
  Keyboard::returnKey();
  EXPECT_TRUE(search->dimmingButton()->isHidden());
  ASSERT_TRUE(loaded(search->dataTableView(), 7));
  tapRow(search->dataTableView(), 0);
  auto radio = RadioPlayer::sharedRadioPlayer();
  // The name is read from the loaded data, so the check follows the order of the fixture's results
  // instead of a fixed title.
  std::string first = search->dataArray().at(0).get("name").stringValue();
  EXPECT_EQ(radio->strPlaySubject(), first);
  EXPECT_EQ(setting("currentRadioPlayName"), Value(first));

  // An empty reply: the one message row.
  peers.http.on("GET", "/legacy/stationsearch",
                [](const HttpRequestInfo &, HttpReply &r) { r.body = "<stationlist></stationlist>"; });
  bar->becomeFirstResponder();
  Keyboard::insertText("xyz");
  Keyboard::returnKey();
  // Both conditions are needed: the first search had already completed, so the flag alone could be
  // true too early, while the array of its results goes away with the empty reply.
  ASSERT_TRUE(waitFor([&] { return search->isCompletedLoading() && !search->dataArray().isArray(); }));
  EXPECT_EQ(rowTexts(search->dataTableView()),
            std::vector<std::string>{LS("SHOUTCASTSEARCH_NO_CHANNEL_INFO")});
}

} // namespace
