// The worldwide catalogue screens over a loaded catalogue and the fixture channel server: the
// countries, a country's states or channels, a state's channels, the top 100 of each, the live
// search over the catalogue, playing and starring a channel, and what the screens do when the
// network or the catalogue is missing.
#include "ChannelScreenKit.h"

#include "Classes/radio/RadioPlayer.h"
#include "Classes/settings/ChannelCommonViewController.h"
#include "Classes/settings/RadioCell.h"
#include "Classes/settings/RadioViewController.h"
#include "Platform/ui/Button.h"
#include "Platform/ui/Keyboard.h"

#include <atomic>

namespace {

// The root that counts its right-tab presses (the top-100 requests, retries included).
class CountingRoot : public ChannelRootViewController {
public:
  int rightPresses = 0;
  void rightTabBtnPressed(const Ref<Object> &sender) override {
    ++rightPresses;
    ChannelRootViewController::rightTabBtnPressed(sender);
  }
};

class WorldwideScreensTest : public ChannelScreenFixture {
protected:
  void SetUp() override {
    ChannelScreenFixture::SetUp();
    noSeeding();
    Settings::standard().set("oneTimeUpdateState", true);
    Settings::standard().set("ChannelUpdateDate", "2024-01-01 00:00:00");
    // The server has nothing new.
    peers.http.on("GET", "/channel/list/.*", [](const HttpRequestInfo &, HttpReply &r) {
      r.body = R"({"error": {"code": 0, "message": "ok"}, "key_names": ["id", "title", "url", "status",
                  "countryName", "regionName"], "updated": "2024-01-01 00:00:00", "channels": []})";
    });
  }
  void TearDown() override {
    RadioPlayer::sharedRadioPlayer()->resetForTesting();
    ChannelScreenFixture::TearDown();
  }
  void loadCatalogue(const Value &channels) {
    writeCatalogue(channels);
    auto done = std::make_shared<std::atomic<bool>>(false);
    detachNewThread([done] {
      ChannelDataManager::defaultChannelDataManager()->doCreateChannelList();
      *done = true;
    });
    ASSERT_TRUE(runUntil(
        [&] { return *done && !ChannelDataManager::defaultChannelDataManager()->isLoadingChannelList(); },
        120));
  }
  void loadSixChannels() {
    // Countries of the bundled country list; Austria's channels carry no region here.
    loadCatalogue(Value::array(
        {channel(1, "Han River Wave", "Austria"), channel(2, "Seoul Sunrise", "Austria"),
         channel(3, "Busan Harbour", "Austria", "", 1),
         channel(4, "Golden Gate Radio", "United States", "California"),
         channel(5, "Desert Loop FM", "United States", "Nevada"),
         channel(6, "Bay Area Mix", "United States", "California"), channel(7, "Café Été", "France")}));
  }
  Ref<ChannelRootViewController> showRoot() {
    auto favourites = make<RadioViewController>();
    favourites->init();
    showInNavigation(favourites);
    auto root = make<ChannelRootViewController>();
    root->initWithNavTitle("Stations by Country");
    push(root);
    untilTouchable(root);
    return root;
  }
  // The catalogue's update runs under the manager's overlay; the screen takes touches after.
  void untilTouchable(const Ref<ChannelCommonViewController> &screen) {
    auto manager = ChannelDataManager::defaultChannelDataManager();
    EXPECT_TRUE(
        waitFor([&] { return !manager->dataDownLoader() && screen->view()->isUserInteractionEnabled(); }));
  }
  Ref<TableViewCell> cellAt(const Ref<TableView> &table, long row) {
    window->layoutTree();
    return table->cellForRowAtIndexPath(IndexPath::indexPathForRow_inSection(row, 0));
  }
  void tapRow(const Ref<TableView> &table, long row) {
    // The manager's loads keep the root from touches until a moment after they end.
    ASSERT_TRUE(waitFor([&] {
      for (auto v = table->superview(); v; v = v->superview())
        if (!v->isUserInteractionEnabled())
          return false;
      return true;
    }));
    table->scrollToRowAtIndexPath_atScrollPosition_animated(IndexPath::indexPathForRow_inSection(row, 0),
                                                            TableViewScrollPosition::Middle, false);
    auto cell = cellAt(table, row);
    ASSERT_TRUE(cell) << "row " << row << " is not in view";
    ui_test::tap(cell);
    settleAnimations();
  }
  // Taps the name row of the screen showing the text.
  void tapRowNamed(const Ref<ChannelCommonViewController> &screen, const std::string &text) {
    auto names = ChannelFixture::strings(screen->channelData(), "");
    auto at = std::find(names.begin(), names.end(), text);
    ASSERT_NE(at, names.end()) << text << " is not listed";
    tapRow(screen->dataTableView(), long(at - names.begin()));
  }
  // The user pulls the list down to its header search bar and taps it.
  void tapHeaderSearchBar(const Ref<ChannelCommonViewController> &screen) {
    screen->dataTableView()->setContentOffset(Point{0, 0});
    ui_test::tap(screen->viewSearchBar()->textField());
    settleAnimations();
  }
  // Waits until the screen's top 100 is shown, the highest rate first.
  bool topHundredShown(const Ref<ChannelCommonViewController> &screen, const std::string &first) {
    return waitFor([&] {
      return screen->rightTabBtn()->isSelected() && screen->channelData().count() > 0 &&
             screen->channelData().at(0).get("name") == Value(first);
    });
  }
};

TEST_F(WorldwideScreensTest, TheRootListsCountriesAndItsSearchFollowsEachKeyOverTheWholeCatalogue) {
  loadSixChannels();
  auto root = showRoot();
  auto table = root->dataTableView();
  EXPECT_TRUE(root->leftTabBtn()->isSelected());
  auto countries = rowTexts(table);
  ASSERT_FALSE(countries.empty());
  EXPECT_EQ(countries.front(), "Australia");
  EXPECT_EQ(table->contentOffset().y, root->viewSearchBar()->frame().height())
      << "the header bar out of sight";

  tapHeaderSearchBar(root);
  auto overlay = root->searchResultView();
  ASSERT_FALSE(overlay->isHidden());
  ASSERT_TRUE(overlay->searchBar()->isFirstResponder_());
  Keyboard::insertText("E");
  Keyboard::insertText("t");
  Keyboard::insertText("e");
  // Case and accents aside, and no hidden channel.
  EXPECT_EQ(ChannelFixture::strings(overlay->resultData(), "name"), std::vector<std::string>{"Café Été"});
  Keyboard::deleteBackward();
  Keyboard::deleteBackward();
  EXPECT_EQ(ChannelFixture::strings(overlay->resultData(), "name"),
            (std::vector<std::string>{"Han River Wave", "Seoul Sunrise", "Golden Gate Radio",
                                      "Desert Loop FM", "Bay Area Mix", "Café Été"}));
  Keyboard::insertText("zq");
  EXPECT_EQ(rowTexts(overlay->resultTableView()), std::vector<std::string>{LS("RADIO_COUNTRY_SRE_MSG")});
  Keyboard::clear();
  EXPECT_FALSE(overlay->resultData().isArray());
  // A tap on the dimmed list with nothing typed closes the overlay.
  ui_test::tap(overlay->resultBgButton());
  settleAnimations();
  EXPECT_TRUE(overlay->isHidden());
}

TEST_F(WorldwideScreensTest, ACountryWithStatesListsThemAndAStateItsChannelsAndItsCountrysTop100) {
  loadSixChannels();
  auto root = showRoot();
  tapRowNamed(root, "United States");
  auto country = cast<ChannelCountryViewController>(nav->topViewController());
  ASSERT_TRUE(country);
  EXPECT_TRUE(country->isStateListOn());
  EXPECT_EQ(rowTexts(country->dataTableView()), (std::vector<std::string>{"California", "Nevada"}));
  // The search of a country covers its channels, not the state names on screen.
  EXPECT_EQ(country->getTargetSearchingData().count(), 3u);

  tapRowNamed(country, "California");
  auto state = cast<ChannelStateViewController>(nav->topViewController());
  ASSERT_TRUE(state);
  EXPECT_EQ(rowTexts(state->dataTableView()),
            (std::vector<std::string>{"Bay Area Mix", "Golden Gate Radio"}));

  ui_test::tap(state->rightTabBtn());
  ASSERT_TRUE(topHundredShown(state, "Desert Loop FM"));
  EXPECT_EQ(ChannelFixture::strings(state->channelData(), "name"),
            (std::vector<std::string>{"Desert Loop FM", "Golden Gate Radio", "Bay Area Mix"}));
  // Back on the left tab, the state's channels again.
  ui_test::tap(state->leftTabBtn());
  EXPECT_EQ(rowTexts(state->dataTableView()),
            (std::vector<std::string>{"Bay Area Mix", "Golden Gate Radio"}));

  // A country whose first channel has no state lists its channels by name.
  nav->popToViewController_animated(root, false);
  settleAnimations();
  tapRowNamed(root, "Austria");
  auto austria = cast<ChannelCountryViewController>(nav->topViewController());
  ASSERT_TRUE(austria);
  EXPECT_FALSE(austria->isStateListOn());
  EXPECT_EQ(rowTexts(austria->dataTableView()),
            (std::vector<std::string>{"Han River Wave", "Seoul Sunrise"}));
}

TEST_F(WorldwideScreensTest, AChannelPlaysByItsUrlTakesTheMarkAndItsStarMakesACatalogueFavourite) {
  loadSixChannels();
  auto root = showRoot();
  ui_test::tap(root->rightTabBtn());
  ASSERT_TRUE(topHundredShown(root, "Desert Loop FM"));
  auto table = root->dataTableView();
  EXPECT_EQ(rowTexts(table).front(), "Desert Loop FM");
  tapRow(table, 1); // Seoul Sunrise
  EXPECT_EQ(setting("currentRadioPlayID"), Value("Country_2"));
  EXPECT_EQ(setting("currentRadioURL"), Value("http://127.0.0.1:8000/2.mp3"));
  EXPECT_EQ(RadioPlayer::sharedRadioPlayer()->startRadioURL(), "http://127.0.0.1:8000/2.mp3");
  // No station answers at these addresses: the attempt is ended here, so that its failure notice
  // cannot come over the list between the taps, whenever the stream's thread gets to it.
  RadioPlayer::sharedRadioPlayer()->stopRadioPlayStreamer();
  tapRow(table, 0);
  EXPECT_TRUE(cast<RadioCell>(cellAt(table, 0))->isPlayMarkOn());
  EXPECT_FALSE(cast<RadioCell>(cellAt(table, 1))->isPlayMarkOn());
  RadioPlayer::sharedRadioPlayer()->stopRadioPlayStreamer();

  auto cell = cast<RadioCell>(cellAt(table, 2));
  ui_test::tap(cell->favoriteButton());
  auto favourites = rows("Radio");
  ASSERT_EQ(favourites.size(), 1u);
  EXPECT_EQ(favourites[0]->valueForKey("radioID"), Value("Country_4"));
  EXPECT_EQ(favourites[0]->valueForKey("genre"), Value("RadioCountry"));
  // The root's first tab again: a click and the country names.
  ui_test::tap(root->leftTabBtn());
  EXPECT_TRUE(root->leftTabBtn()->isSelected());
  EXPECT_EQ(rowTexts(table).front(), "Australia");
}

TEST_F(WorldwideScreensTest, CountryRowsLeftOnTheTop100TabWhileItWaitsAreNoChannels) {
  auto root = showRoot(); // an empty catalogue: the top 100 is asked again and again
  ui_test::tap(root->rightTabBtn());
  ASSERT_TRUE(root->rightTabBtn()->isSelected());
  auto table = root->dataTableView();
  ASSERT_GT(table->numberOfRowsInSection(0), 0);
  EXPECT_EQ(rowTexts(table).front(), "Australia");
  tapRow(table, 0);
  EXPECT_TRUE(setting("currentRadioURL").isNil());
  EXPECT_TRUE(RadioPlayer::sharedRadioPlayer()->startRadioURL().empty());
  EXPECT_EQ(nav->topViewController(), root);
}

TEST_F(WorldwideScreensTest, AnEmptyCatalogueIsAskedAgainWhileTheScreenStaysAndNoLongerOnceItHasGone) {
  auto favourites = make<RadioViewController>();
  favourites->init();
  showInNavigation(favourites);
  Weak<CountingRoot> gone;
  {
    auto root = make<CountingRoot>();
    root->initWithNavTitle("Stations by Country");
    push(root);
    untilTouchable(root);
    ui_test::tap(root->rightTabBtn());
    ASSERT_TRUE(waitFor([&] { return root->rightPresses >= 3; }));
    nav->popViewControllerAnimated(false);
    settleAnimations();
    gone = root;
  }
  RunLoop::main().advance(5);
  settle(0.3);
  EXPECT_TRUE(gone.expired()) << "the popped screen is kept asking the catalogue";
}

TEST_F(WorldwideScreensTest, AStateWithoutChannelsClosesItselfAndItsNoticeClosesNothingMore) {
  loadSixChannels();
  auto root = showRoot();
  tapRowNamed(root, "United States");
  auto country = nav->topViewController();
  auto empty = make<ChannelStateViewController>();
  empty->initWithCountryName_stateName("United States", "Texas");
  push(empty);
  EXPECT_EQ(nav->topViewController(), country);
  EXPECT_EQ(alertMessage(), LS("ALERTVIEW_NO_INTERNET_CONNECTION_AVAILABLE_TITLE"));
  ASSERT_TRUE(pressAlert(0));
  settleAnimations();
  EXPECT_EQ(nav->topViewController(), country);
}

TEST_F(WorldwideScreensTest, WithoutANetworkTheTop100TabGivesTheNoticeWhoseDismissalClosesTheScreen) {
  loadSixChannels();
  auto root = showRoot();
  tapRowNamed(root, "Austria");
  auto austria = nav->topViewController();
  Reachability::setOverride(NotReachable);
  ui_test::tap(cast<ChannelCountryViewController>(austria)->rightTabBtn());
  EXPECT_EQ(alertMessage(), LS("ALERTVIEW_NO_INTERNET_CONNECTION_AVAILABLE_TITLE"));
  ASSERT_TRUE(pressAlert(0));
  settleAnimations();
  EXPECT_EQ(nav->topViewController(), root);
}

} // namespace
