// The channel screens walked through from the console as a person uses them, against the
// fixture directory and channel server, with Icecast as the station: the channel button, a
// directory genre's station played, a directory search, a country's state and its channel
// played and starred, the favourites reordered into the order file, a channel added by hand
// and played, and the home button back to the favourites.
#include "ChannelPeers.h"
#include "IcecastFixture.h"
#include "MainScreenUseKit.h"

#include "App/LarkwaveConsole.h"
#include "Classes/radio/ChannelDataManager.h"
#include "Classes/settings/RadioCell.h"
#include "Classes/settings/RadioViewController.h"
#include "Platform/base/StringUtil.h"
#include "Platform/host/Console.h"
#include "Platform/ui/NavigationController.h"

namespace {

class ChannelWalkthroughTest : public MainScreenUseTest {
protected:
  void SetUp() override {
    MainScreenUseTest::SetUp();
    auto &ice = IcecastFixture::shared();
    ASSERT_TRUE(ice.start()) << ice.error();
    station = ice.url("/tone.mp3");
    ASSERT_TRUE(peers.start());
    // The directory's tune-in playlist names the Icecast station.
    peers.http.on("GET", "/sbin/tunein-station.pls", [this](const HttpRequestInfo &, HttpReply &r) {
      r.contentType = "audio/x-scpls";
      r.body = "[playlist]\nnumberofentries=1\nFile1=" + station +
               "\nTitle1=Baroque Mornings\nLength1=-1\nVersion=2\n";
    });
    // The channel server's update brings a Californian channel on the same station.
    peers.http.on("GET", "/channel/list/.*", [this](const HttpRequestInfo &, HttpReply &r) {
      r.contentType = "application/json";
      r.body = R"({"error": {"code": 0, "message": "ok"},
                   "key_names": ["id", "title", "url", "status", "countryName", "regionName"],
                   "updated": "2026-12-01 10:00:00",
                   "channels": [[900, "Icecast Valley FM", ")" +
               station + R"(", 0, "United States", "California"]]})";
    });
    LarkwaveConsole::install();
  }
  void TearDown() override {
    for (const char *c : {"alarm", "settings", "more", "favourites"})
      Console::unregisterCommand(c);
    ChannelDataManager::defaultChannelDataManager()->resetForTesting();
    MainScreenUseTest::TearDown();
  }

  // Runs a console line; a failure names the line and the answer.
  ConsoleReply run(const std::string &line) {
    auto reply = console.execute(line);
    EXPECT_FALSE(reply.failed()) << line << "\n" << reply.text();
    return reply;
  }
  void runAll(std::initializer_list<std::string> lines) {
    for (const auto &l : lines)
      if (run(l).failed())
        return;
  }
  // "@Class[N]" of the visible view of that class for which pred holds (the console's target).
  template <class T> std::string target(const char *className, const std::function<bool(const T &)> &pred) {
    auto window = Window::keyWindow();
    window->layoutTree();
    long index = 0;
    std::string found;
    std::function<void(const Ref<View> &)> walk = [&](const Ref<View> &v) {
      if (!found.empty() || !v || v->isHidden())
        return;
      if (auto t = std::dynamic_pointer_cast<T>(v);
          t && v->className() == className && v->isVisibleOnScreen()) {
        if (pred(*t))
          found = strFormat("@%@[%@]", className, index);
        ++index;
      }
      for (const auto &sub : v->subviews())
        walk(sub);
    };
    walk(window);
    return found;
  }
  // The star button of the row showing the channel.
  std::string starOf(const std::string &name) {
    std::string row =
        target<RadioCell>("RadioCell", [&](const RadioCell &c) { return c.baseTextLabel()->text() == name; });
    return row.empty() ? "(no row " + name + ")" : row + "/@Button";
  }
  std::string buttonWithImage(const std::string &image) {
    return target<Button>("Button",
                          [&](const Button &b) { return strHasSuffix(b.consoleImageName(), image); });
  }
  bool playsStation() {
    auto radio = RadioPlayer::sharedRadioPlayer();
    return radioPlays() && radio->strRadioURL() == station;
  }

  ChannelPeers peers;
  Console console;
  std::string station;
};

TEST_F(ChannelWalkthroughTest, FindPlayStarOrderAndAddStationsFromTheChannelButton) {
  startScreen();
  auto radio = RadioPlayer::sharedRadioPlayer();

  // The channel button opens the favourites; the directory's genres, then a genre's stations.
  runAll({"tap " + buttonWithImage("btn_channel.png"), "advance 1", "until \"Internet Radio Directory\" 120",
          "tap \"Internet Radio Directory\"", "advance 1", "until \"Top Stations\" 120", "tap \"Classical\"",
          "advance 1", "until \"Baroque\" 120", "tap \"Baroque\"", "advance 1",
          "until \"Baroque Mornings\" 120", "tap \"Baroque Mornings\""});
  ASSERT_TRUE(playsStation()) << "the directory station did not play from Icecast";
  EXPECT_EQ(run("audio").lines().front().rfind("playing", 0), 0u);
  auto tuneIns = peers.requestLines("/sbin/tunein-station.pls");
  ASSERT_FALSE(tuneIns.empty());
  EXPECT_EQ(tuneIns.back(),
            std::string("GET /sbin/tunein-station.pls?id=1001&k=") + ChannelPeers::kDeveloperKey);
  EXPECT_FALSE(strContains(run("setting currentRadioURL").lines().front(), ChannelPeers::kDeveloperKey));

  // Home returns to the favourites past every directory list.
  run("tap " + buttonWithImage("icon_home.png"));
  run("advance 1");
  EXPECT_EQ(app->rootNavController()->topViewController()->className(), "RadioViewController");

  // The directory search with three letters, from the genre list's search bar.
  runAll({"tap \"Internet Radio Directory\"", "advance 1", "until \"Top Stations\" 120",
          "drag @TableView 0 60", "advance 1", "tap @SearchBar[0]", "advance 1", "type \"bar\"", "return",
          "until \"Classic One\" 120"});
  auto searches = peers.requestLines("/legacy/stationsearch");
  ASSERT_FALSE(searches.empty());
  EXPECT_TRUE(strContains(searches.back(), "search=bar")) << searches.back();
  runAll({"tap " + buttonWithImage("icon_home.png"), "advance 1"});

  // A country, its state, and the state's channel played and starred.
  // (The catalogue's update holds the screen's touches for a moment.)
  runAll({"tap \"Stations by Country\"", "advance 1", "run 2", "advance 1", "drag @TableView 0 -300",
          "advance 1", "until \"United States\" 120", "tap \"United States\"", "advance 1",
          "until \"California\" 120", "tap \"California\"", "advance 1", "until \"Icecast Valley FM\" 120"});
  radio->stopRadioPlayStreamer();
  run("tap \"Icecast Valley FM\"");
  ASSERT_TRUE(playsStation()) << "the catalogue channel did not play";
  EXPECT_EQ(run("setting currentRadioPlayID").lines().front(), "\"Country_900\"");
  run("tap " + starOf("Icecast Valley FM"));
  runAll({"tap " + buttonWithImage("icon_home.png"), "advance 1", "until \"Icecast Valley FM\" 120"});
  auto favourites = cast<RadioViewController>(app->rootNavController()->topViewController());
  ASSERT_TRUE(favourites);

  // Reordered: the new favourite goes first, and the order file says so.
  auto before = run("favourites").lines();
  ASSERT_GE(before.size(), 2u);
  EXPECT_TRUE(strContains(before.back(), "Icecast Valley FM"));
  runAll({"tap \"Edit\"", "advance 1"});
  long rows = long(before.size());
  run(strFormat("drag @TableViewReorderControl[%@] 0 %@", rows - 1, -44 * (rows - 1) - 10));
  runAll({"advance 1", "tap \"Done\"", "advance 1"});
  auto after = run("favourites").lines();
  ASSERT_EQ(after.size(), before.size());
  EXPECT_TRUE(strContains(after.front(), "Icecast Valley FM")) << after.front();

  // A channel entered by hand, saved from the keyboard and played (the row of the manual
  // channels is below the five favourites).
  radio->stopRadioPlayStreamer();
  runAll({"drag @TableView 0 -300", "advance 1", "tap \"My Stations\"", "advance 1", "tap \"Add a Station\"",
          "advance 1", "until \"Name\" 120", "type \"Valley by Hand\"", "return", "type \"" + station + "\"",
          "return", "advance 1", "until \"Valley by Hand\" 120", "tap \"Valley by Hand\""});
  ASSERT_TRUE(playsStation()) << "the manual channel did not play";
  auto manual = run("rows ManualRadio").lines();
  ASSERT_EQ(manual.size(), 1u);
  EXPECT_TRUE(strContains(manual[0], "name=\"Valley by Hand\""));
  runAll({"tap \"Back\"", "advance 1"});
  EXPECT_EQ(app->rootNavController()->topViewController(), favourites);
}

} // namespace
