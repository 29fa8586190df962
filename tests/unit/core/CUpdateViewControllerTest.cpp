// The first-run download through the whole application: the update screen, its overlay, the
// downloaders, the object store (the bundle's object folder, s3rver, hand-written servers) and
// the hand-over to the main screen.
#include "SandboxFixture.h"

#include "Classes/core/LarkwaveAppDelegate.h"

#include "RawSocketServer.h"
#include "S3rverFixture.h"

#include "Classes/core/Base_FileManager.h"
#include "Classes/core/CUpdate241Object.h"
#include "Classes/core/CUpdateAlertView.h"
#include "Classes/core/CUpdateViewController.h"
#include "Classes/core/VUpdateLoadingView.h"
#include "Classes/mainscreen/MainViewController.h"
#include "Platform/base/Bundle.h"
#include "Platform/base/FileManager.h"
#include "Platform/base/KeyedArchive.h"
#include "Platform/base/Localization.h"
#include "Platform/base/RunLoop.h"
#include "Platform/base/Sandbox.h"
#include "Platform/base/Settings.h"
#include "Platform/base/StringUtil.h"
#include "Platform/device/Application.h"
#include "Platform/base/BuildSettings.h"
#include "Platform/host/Host.h"
#include "Platform/ui/ActivityIndicatorView.h"
#include "Platform/ui/AlertView.h"
#include "Platform/ui/ImageView.h"
#include "Platform/ui/Label.h"
#include "Platform/ui/NavigationController.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <thread>

namespace {

// Settings flag for the sound pack. In these tests it turns true only after the pack has been
// fetched and unpacked; a missing object or a body that is no zip leaves it false.
const char *kSound = "CompletedSoundDownloadState";
// Settings flag for the channel list. When it is missing while kSound is set, the launch fetches
// the list alone instead of the whole pack.
const char *kList = "UpdateSpecial241";

// Reads an object straight from the bundle's object folder. The tests serve these bytes from their
// own servers and compare the installed files with them.
std::string bundleObject(const std::string &key) {
  return readFile(std::string(LARKWAVE_BUNDLE_DIR) + "/objects/larkwave/" + key);
}

// Stands between a downloader and its overlay: passes every call on and notes, after each
// progress call, what the overlay shows.
struct ProgressProbe : Object, CUpdateAlertViewDelegate {
  // One progress call as seen from outside: the fraction reported, the bytes the downloader held,
  // and where the overlay then put the fill and the head.
  struct Sample {
    float fraction;
    size_t received;
    double clipWidth, headX;
  };
  // Both ends are held weakly, so the probe does not keep the overlay or the downloader alive past
  // the hand-over to the main screen. Once either is gone, progress calls are dropped.
  Weak<VUpdateLoadingView> overlay;
  Weak<CUpdateAlertView> downloader;
  std::vector<Sample> samples;
  int completions = 0;
  // When set, the bytes received as of the last sample, for a server that sends on once shown.
  std::atomic<size_t> *shownBytes = nullptr;

  void cUpdateCurrentProgressByPercentage_byValue(float percent, float fraction) override {
    auto o = overlay.lock();
    auto d = downloader.lock();
    if (!o || !d)
      return;
    // The two arguments carry the same progress on different scales, such as 25 and 0.25.
    EXPECT_NEAR(percent, fraction * 100, 1e-3);
    // The overlay must handle the call before the sample is taken; otherwise the widths would
    // belong to the previous fraction.
    o->cUpdateCurrentProgressByPercentage_byValue(percent, fraction);
    samples.push_back({fraction, d->receivedData().size(), o->loadClipView()->frame().size.width,
                       o->barImageView()->frame().origin.x});
    // Stored last, after the overlay has moved. A paced server waits for this number before it
    // sends its next piece.
    if (shownBytes)
      *shownBytes = d->receivedData().size();
  }
  // Completion is counted even if the overlay is gone. It has to be passed on, because the
  // overlay's handling of it leads to the main screen.
  void cUpdateAlert_completedUpdate(const Ref<CUpdateAlertView> &d, bool ok) override {
    ++completions;
    if (auto o = overlay.lock())
      o->cUpdateAlert_completedUpdate(d, ok);
  }
  // Names the progress method by its selector string, for a sender that asks before it calls.
  // Other selectors get the answer of Object.
  bool respondsToSelector(const std::string &s) const override {
    return s == "cUpdateCurrentProgressByPercentage:byValue:" || Object::respondsToSelector(s);
  }
};

// Fixture for launches that may need a download. Settings and build settings must be prepared
// before launch(), because the launch reads them; overlay(), probe() and the waits are for
// afterwards.
class FirstRunTest : public AppFixture {
protected:
  // Alerts are reached through static functions of AlertView, so one left open by a failing
  // download would be seen by the next test. They are closed before the base fixture takes the
  // application down.
  void TearDown() override {
    AlertView::dismissAllForTesting();
    AppFixture::TearDown();
  }
  // Settings as an earlier run left them, written before the next launch reads them.
  void presetSettings(const Value &values) {
    // The home comes first because the store path below is derived from it. The reset drops values
    // still in memory from an earlier launch before the store of this home is loaded.
    Sandbox::setHome(home);
    Settings::standard().reset();
    Settings::standard().setStorePath(Sandbox::preferencesDirectory() + "/settings.plist");
    Settings::standard().load();
    for (const auto &[k, v] : values.dictRef())
      Settings::standard().set(k, v);
  }
  // Starts from the bundle's own build settings and lays the given keys over them, so a test names
  // only what it changes.
  void useBuildSettings(const Value &extra) {
    Value s = BuildSettings::load(LARKWAVE_BUNDLE_DIR, "", {}, nullptr);
    for (const auto &[k, v] : extra.dictRef())
      s.set(k, v);
    BuildSettings::set(s);
  }
  // Null when there is no application, no update controller or no overlay. A launch that needs no
  // download is recognised by this null.
  Ref<VUpdateLoadingView> overlay() const {
    auto update = app ? app->updateController() : nullptr;
    return update ? update->loadingView() : nullptr;
  }
  // Waits for the main screen; an error alert ends the wait early.
  bool waitForMainScreen(double seconds = 30) {
    // The wait also ends on an alert, so a failed download fails the test at once and not after
    // the full 30 seconds.
    RunLoop::main().runUntilCondition(
        [this] { return app->mainController() != nullptr || AlertView::topAlert() != nullptr; }, seconds);
    // Only the main screen counts as success; a wait that ended on an alert gives false.
    return app->mainController() != nullptr;
  }
  bool waitForAlert(double seconds = 30) {
    return RunLoop::main().runUntilCondition([] { return AlertView::topAlert() != nullptr; }, seconds);
  }
  // Puts a probe between the overlay and its downloader by taking over the delegate. It sees only
  // the calls made afterwards, so a test that needs every sample must hold the server back until
  // this has run.
  Ref<ProgressProbe> probe(const Ref<VUpdateLoadingView> &o) {
    auto p = make<ProgressProbe>();
    p->overlay = o;
    // An overlay has one downloader or the other: cUpdater for the whole pack, c241Updater for the
    // list alone.
    Ref<CUpdateAlertView> d = o->cUpdater();
    if (!d)
      d = o->c241Updater();
    p->downloader = d;
    d->setDUpdateAlertDelegate(p);
    return p;
  }
  static bool flag(const char *key) { return Settings::standard().get(key).boolValue(); }
  std::string caches() const { return Sandbox::cachesDirectory(); }

  // Checks the result of a complete pack: the sounds unpacked, the zip kept, and the channel list
  // moved to its own folder with the bundle's contents.
  void expectPackInPlace() {
    auto sounds = FileManager::contentsOfDirectory(caches() + "/data/alarmbasic");
    // The result is dereferenced below. A fatal failure leaves only this helper, and the calling
    // test goes on.
    ASSERT_TRUE(sounds);
    std::vector<std::string> expected;
    for (int i = 1; i <= 13; ++i)
      expected.push_back(strFormat("A_%02d.m4a", i));
    for (int i = 1; i <= 10; ++i)
      expected.push_back(strFormat("B_%02d.m4a", i));
    // Equality of the whole listing also rules out extra files: exactly 23 names, A_01 to A_13 and
    // then B_01 to B_10.
    EXPECT_EQ(*sounds, expected);
    EXPECT_TRUE(FileManager::fileExists(caches() + "/data/alarmbasic_channel.zip"));
    // The list was moved out of the unpack folder into its own.
    EXPECT_FALSE(FileManager::fileExists(caches() + "/data/channelListData"));
    EXPECT_EQ(readFile(caches() + "/channelData/channelListData"),
              bundleObject("channelData/channelListData"));
  }
};

TEST_F(FirstRunTest, TheFirstRunOverTheDataOfAnOlderVersionSaysItMovesThem) {
  // The home has to be set by hand, since the old data must lie in its Caches before the launch
  // looks for them.
  Sandbox::setHome(home);
  // With the empty folder name the file lands directly in Caches, where it stands for the data of
  // an older version and changes the guide text checked below.
  ASSERT_TRUE(Base_FileManager::writeNSDictionaryFileInLibCacheFolder_withFileName_withData(
      "", "RadioHomeData.txt", Value::dictionary({{"alarmSoundState", true}})));
  launch();
  auto o = overlay();
  ASSERT_TRUE(o);
  EXPECT_EQ(o->textLabel()->text(), LS("UPDATE_MOVE_SOUNDFILES_GUIDE_MSG"));
  ASSERT_TRUE(waitForMainScreen());
}

TEST_F(FirstRunTest, FirstLaunchFetchesThePackFromTheBundleThenLaterLaunchesGoStraightOn) {
  launch();
  auto o = overlay();
  ASSERT_TRUE(o);
  // 0 is the download of the whole pack, 1 that of the channel list alone, and 2 the theme kind
  // without a download.
  EXPECT_EQ(o->sortOfUpdate(), 0);
  EXPECT_FALSE(app->mainController());
  EXPECT_TRUE(o->superview() == app->updateController()->view());
  EXPECT_EQ(o->textLabel()->text(), LS("UPDATE_FIRST_RUN_GUIDE_MSG")) << "nothing to move on a new install";
  EXPECT_GT(o->textLabel()->frame().size.height, 0);
  EXPECT_TRUE(o->activeIndicator()->isAnimating());
  EXPECT_GT(o->totalLoadingBarWidth(), 100);
  // Starting the pack marks the channel list as present: the pack carries it.
  EXPECT_TRUE(flag(kList));
  // Unlike the list flag, this one has to wait for the unpacked sounds. Set at the start, it would
  // make a launch after a broken download skip the pack.
  EXPECT_FALSE(flag(kSound));

  ASSERT_TRUE(waitForMainScreen());
  EXPECT_TRUE(flag(kSound));
  EXPECT_TRUE(flag(kList));
  expectPackInPlace();
  // The whole pack came: the fill is full and the head rides on its end.
  EXPECT_DOUBLE_EQ(o->loadClipView()->frame().size.width, o->totalLoadingBarWidth());
  // The middle of the head sits on the end of the fill. With the fill starting at 40, a full width
  // of 200 and a head 15 wide, its x is 40 + 200 - 7 = 233.
  EXPECT_DOUBLE_EQ(o->barImageView()->frame().origin.x,
                   o->loadClipView()->frame().origin.x + o->totalLoadingBarWidth() -
                       std::floor(o->barImageView()->frame().size.width / 2));
  // The overlay has left the screen; the reference held by the test keeps it alive, so its frames
  // could still be measured above.
  EXPECT_FALSE(o->superview());
  EXPECT_FALSE(Application::shared().isNetworkActivityIndicatorVisible());
  // The main screen is the only controller on the stack, so there is no way back to the update
  // screen.
  EXPECT_EQ(app->rootNavController()->viewControllers().size(), 1u);
  EXPECT_EQ(app->rootNavController()->topViewController(), app->mainController());

  // Ends the first run and launches again over the same home, so the second launch finds the flags
  // the first one stored.
  Application::shared().terminate();
  launch();
  EXPECT_FALSE(overlay());
  advance(0.1);
  EXPECT_TRUE(app->mainController());
  // The log covers both launches, so a single line means that only the first received anything.
  EXPECT_TRUE(logLines("CUpdateAlertView received").size() == 1) << "the second launch fetches nothing";
}

TEST_F(FirstRunTest, OnlyAMissingChannelListFetchesTheListAndReplacesAnOldOne) {
  // The sounds count as present and the list flag is absent, which selects the download of the
  // list alone.
  presetSettings(Value::dictionary({{kSound, true}}));
  FileManager::createDirectory(caches() + "/channelData", true);
  FileManager::writeDataAtomically(caches() + "/channelData/channelListData", std::string("an older list"));
  launch();
  auto o = overlay();
  ASSERT_TRUE(o);
  EXPECT_EQ(o->sortOfUpdate(), 1);
  EXPECT_TRUE(o->c241Updater());
  EXPECT_FALSE(o->cUpdater());
  EXPECT_EQ(o->textLabel()->text(), LS("UPDATE_CHANNEL_DATA_GUIDE_MSG"));
  ASSERT_TRUE(waitForMainScreen());
  EXPECT_TRUE(flag(kList));
  // The older list was already at the target path, so this also proves that the new file took its
  // place instead of failing on the existing one.
  EXPECT_EQ(readFile(caches() + "/channelData/channelListData"), bundleObject("channelData/channelListData"));
  EXPECT_FALSE(FileManager::fileExists(caches() + "/data")) << "the sounds are not fetched again";
}

TEST_F(FirstRunTest, APackArrivingOverAnExistingChannelListReplacesIt) {
  // An earlier unpack failed and the catalogue wrote a list of its own meanwhile.
  presetSettings(Value::dictionary());
  // The presetSettings call above is needed even with no values: it sets the home from which this
  // path is built.
  FileManager::createDirectory(Sandbox::cachesDirectory() + "/channelData", true);
  FileManager::writeDataAtomically(Sandbox::cachesDirectory() + "/channelData/channelListData",
                                   std::string("made by the catalogue"));
  launch();
  ASSERT_TRUE(waitForMainScreen());
  EXPECT_FALSE(AlertView::topAlert());
  EXPECT_TRUE(flag(kSound));
  // Compares the installed list with the bundle's, so the text written above must be gone.
  expectPackInPlace();
}

TEST_F(FirstRunTest, OverlayShowsTheFractionAndTheHeadFromTwoPercent) {
  // The theme kind: no download, its owner drives the bar.
  auto o = make<VUpdateLoadingView>();
  o->initThemeWithFrame_withDelegate(Rect{0, 0, 320, 480}, nullptr);
  EXPECT_EQ(o->sortOfUpdate(), 2);
  EXPECT_FALSE(o->cUpdater());
  EXPECT_FALSE(o->c241Updater());
  EXPECT_DOUBLE_EQ(o->alpha(), 1);
  // The dimming lies in the background colour. An alpha below 1 on the view itself would fade the
  // panel and the bar along with it.
  EXPECT_DOUBLE_EQ(o->backgroundColor().a, 0.8);
  // The panel is centred; the fill starts empty 17 and 34 points into it, the head at its start.
  Rect panel = o->bgImageView()->frame();
  ASSERT_GT(panel.size.width, 0);
  // Half of the 320 point width less half the panel, both rounded down to whole points: a panel
  // 281 wide starts at 160 - 140 = 20.
  EXPECT_DOUBLE_EQ(panel.origin.x, std::floor(160 - std::floor(panel.size.width / 2)));
  Rect clip = o->loadClipView()->frame();
  EXPECT_DOUBLE_EQ(clip.origin.x, panel.origin.x + 17);
  EXPECT_DOUBLE_EQ(clip.origin.y, panel.origin.y + 34);
  EXPECT_DOUBLE_EQ(clip.size.width, 0);
  // The bar is drawn by widening this view over its contents; without clipping, the fill would be
  // visible even at width 0.
  EXPECT_TRUE(o->loadClipView()->clipsToBounds());
  double total = o->totalLoadingBarWidth();
  ASSERT_GT(total, 0);
  double head0 = o->barImageView()->frame().origin.x;
  EXPECT_DOUBLE_EQ(head0, clip.origin.x);
  // Half the head's width in whole points, the distance by which its left edge stays behind the
  // end of the fill.
  double half = std::floor(o->barImageView()->frame().size.width / 2);

  struct Step {
    float fraction;
    double width, headX;
  } steps[] = {
      {0.01f, total * 0.01f, head0}, // below 2 %: the head waits
      {0.03f, total * 0.03f, clip.origin.x + total * 0.03f - half},
      {0.5f, total * 0.5f, clip.origin.x + total * 0.5f - half},
      {1.0f, total, clip.origin.x + total - half},
      {1.7f, total, clip.origin.x + total - half},      // more than all: full
      {std::nanf(""), 0, clip.origin.x + total - half}, // no number: an empty bar, the head stays
  };
  // The steps run in order on one overlay, and the last depends on that: after no number, the head
  // must still be where the step before it left it, at the full end. For 0.5 with a bar of 200
  // that starts at 40 and a half head of 7, the fill is 100 wide and the head is at 133.
  for (const Step &st : steps) {
    SCOPED_TRACE(st.fraction);
    o->updateProgressWithPercent_value(st.fraction * 100, st.fraction);
    EXPECT_NEAR(o->loadClipView()->frame().size.width, st.width, 1e-4);
    EXPECT_NEAR(o->barImageView()->frame().origin.x, st.headX, 1e-4);
  }

  o->setTextLabelWithText("one\ntwo\nthree");
  // Three lines need more height, while the width stays fixed; the label grows downwards only.
  EXPECT_GT(o->textLabel()->frame().size.height, 40);
  EXPECT_DOUBLE_EQ(o->textLabel()->frame().size.width, 280);
}

// A hand-written object server: the reply's head is given, the body follows in pieces once the
// test says go. Paced, each piece follows once the overlay has shown all bytes before it (so each
// piece is a step of its own on any machine); else with short pauses.
class ObjectServerTest : public FirstRunTest {
protected:
  // Starts the server and points the object store at it, so it must be called before launch(). The
  // head is sent as given and has to end with its own blank line.
  void serve(std::string head, std::vector<std::string> pieces, bool paced = false) {
    server.start([this, head, pieces, paced](RawSocketServer::Connection &c) {
      // An empty head means that the connection brought no request, so there is nothing to answer.
      if (c.readHead().empty())
        return;
      // Holds the reply until the test has attached its probe. The check for stopping lets the
      // thread end if the test fails before it sets go.
      while (!go && !c.stopping())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      c.write(head);
      size_t sent = 0;
      for (const std::string &p : pieces) {
        c.write(p);
        // Counts body bytes only, to match the size of receivedData() that the probe reports.
        sent += p.size();
        if (!paced) {
          std::this_thread::sleep_for(std::chrono::milliseconds(80));
          continue;
        }
        // An upper limit for each piece, so that a download that stalls ends in a failed test and
        // not in an endless wait.
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // With pieces of 100 bytes, the third is held back until the overlay has been shown 200.
        while (shownBytes < sent && !c.stopping() && std::chrono::steady_clock::now() < end)
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    });
    useBuildSettings(Value::dictionary({{"ObjectStoreEndpoint", server.url("")}}));
  }
  // Cuts the body into at most the given number of pieces. The added 1 covers the remainder and
  // keeps the step above zero for a short body: 10 bytes in 4 parts give a step of 3 and pieces of
  // 3, 3, 3 and 1.
  std::vector<std::string> split(const std::string &body, size_t parts) {
    std::vector<std::string> out;
    size_t step = body.size() / parts + 1;
    for (size_t at = 0; at < body.size(); at += step)
      out.push_back(body.substr(at, step));
    return out;
  }
  std::atomic<size_t> shownBytes{0}; // before the server, whose threads read it until it stops
  RawSocketServer server;
  std::atomic<bool> go{false};
  std::string pack = bundleObject("data/alarmbasic_channel.zip");
};

TEST_F(ObjectServerTest, TheFillFollowsTheReceivedBytes) {
  // The length announced is that of the whole pack, which makes the received bytes divided by it
  // the expected fraction.
  serve("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(pack.size()) + "\r\nConnection: close\r\n\r\n",
        split(pack, 6), true);
  launch();
  auto o = overlay();
  ASSERT_TRUE(o);
  double clipX = o->loadClipView()->frame().origin.x;
  double headStartX = o->barImageView()->frame().origin.x;
  double headHalf = std::floor(o->barImageView()->frame().size.width / 2);
  EXPECT_DOUBLE_EQ(o->loadClipView()->frame().size.width, 0);
  EXPECT_TRUE(Application::shared().isNetworkActivityIndicatorVisible());
  auto p = probe(o);
  // Must be set before go; otherwise the paced server would never learn that its first piece was
  // shown and would wait out its time limit.
  p->shownBytes = &shownBytes;
  go = true;
  ASSERT_TRUE(waitForMainScreen());
  // Each of the six pieces brings at least one progress call. A piece may arrive in several reads,
  // so there can be more samples than pieces.
  ASSERT_GE(p->samples.size(), 6u);
  EXPECT_EQ(p->completions, 1);
  double lastWidth = 0;
  for (const auto &s : p->samples) {
    // Derived from the bytes the downloader held at that moment, independently of the fraction it
    // reported.
    double expected = double(s.received) / double(pack.size());
    EXPECT_NEAR(s.fraction, expected, 1e-5);
    EXPECT_NEAR(s.clipWidth, o->totalLoadingBarWidth() * s.fraction, 1e-3);
    // The fill may stand still between two samples but must not shrink.
    EXPECT_GE(s.clipWidth, lastWidth);
    lastWidth = s.clipWidth;
    // The head waits at the start until 2 %, then rides on the fill's end.
    if (s.fraction < 0.02) {
      EXPECT_DOUBLE_EQ(s.headX, headStartX);
    } else {
      EXPECT_DOUBLE_EQ(s.headX, clipX + s.clipWidth - headHalf);
    }
  }
  // The last report has to reach the whole; a bar that stopped just short would pass the checks in
  // the loop.
  EXPECT_FLOAT_EQ(p->samples.back().fraction, 1.0f);
  EXPECT_FALSE(Application::shared().isNetworkActivityIndicatorVisible());
  EXPECT_TRUE(flag(kSound));
  expectPackInPlace();
}

TEST_F(ObjectServerTest, WithoutAContentLengthTheProgressIsUnknownAndTheDownloadCompletes) {
  // The body ends when the server closes the connection.
  serve("HTTP/1.0 200 OK\r\nContent-Type: application/zip\r\n\r\n", split(pack, 4));
  launch();
  auto o = overlay();
  ASSERT_TRUE(o);
  auto p = probe(o);
  go = true;
  ASSERT_TRUE(waitForMainScreen());
  // Without a total there is no fraction to report, so the downloader makes no progress call at
  // all, though the completion still comes once.
  EXPECT_TRUE(p->samples.empty());
  EXPECT_EQ(p->completions, 1);
  // A total of 0 stands for an unknown size.
  EXPECT_EQ(o->cUpdater()->totalFileSize(), 0.0f);
  EXPECT_DOUBLE_EQ(o->loadClipView()->frame().size.width, 0);
  // With the bar empty throughout, the spinner is the only sign of work on the overlay.
  EXPECT_TRUE(o->activeIndicator()->isAnimating());
  EXPECT_TRUE(flag(kSound));
  expectPackInPlace();
}

// Needs no sandbox or launch, since the parser is a static function of the headers alone.
TEST(FirstRunContentLength, OnlyAWholePositiveNumberIsAUsableSize) {
  // A result of 0 means that no usable size was found, which covers a real length of zero as well
  // as a missing or malformed one.
  struct Case {
    Value headers;
    uint64_t bytes;
  } cases[] = {
      {Value::dictionary({{"Content-Length", "1048576"}}), 1048576},
      {Value::dictionary({{"content-length", " 42 "}}), 42},
      {Value::dictionary({{"Content-Length", "0"}}), 0},
      {Value::dictionary({{"Content-Length", "-5"}}), 0},
      {Value::dictionary({{"Content-Length", "12abc"}}), 0},
      {Value::dictionary({{"Content-Length", ""}}), 0},
      {Value::dictionary({{"Content-Length", "99999999999999999999999"}}), 0},
      {Value::dictionary({{"Content-Type", "application/zip"}}), 0},
      {Value(), 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.headers.description());
    // The name is matched without regard to case and blanks around the number are accepted, so "
    // 42 " gives 42. Trailing letters spoil the whole value: "12abc" gives 0, not 12. The long row
    // of nines exceeds 64 bits and gives 0 instead of a wrapped number.
    EXPECT_EQ(CUpdateAlertView::usableContentLength(c.headers), c.bytes);
  }
}

// The object store as an S3 server on loopback.
class S3FirstRunTest : public FirstRunTest {
protected:
  // One server serves the whole suite, as the tests only read from it. A failed start just returns
  // here, leaving ok false; SetUp then reports it for each test.
  static void SetUpTestSuite() {
    server = new S3rverFixture();
    // The third bucket gets no objects, so that a request for the pack finds nothing there.
    if (!server->start({"larkwave", "larkwave-broken", "larkwave-empty"}))
      return;
    // The chain stops at the first object that cannot be stored, and ok is true only if all three
    // were.
    ok =
        server->putObject("larkwave", "data/alarmbasic_channel.zip",
                          bundleObject("data/alarmbasic_channel.zip")) &&
        server->putObject("larkwave", "channelData/channelListData",
                          bundleObject("channelData/channelListData")) &&
        server->putObject("larkwave-broken", "data/alarmbasic_channel.zip", "<html>not a zip archive</html>");
  }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }
  void SetUp() override {
    FirstRunTest::SetUp();
    // A fatal failure in SetUp keeps the test body from running, so a server that is not up shows
    // its own error and not a failed download.
    ASSERT_TRUE(server->isRunning()) << server->error();
    ASSERT_TRUE(ok) << "objects could not be stored";
  }
  // Chooses the scenario by bucket: complete, broken or empty. Like the other build settings, it
  // must be in place before launch().
  void useBucket(const std::string &bucket) {
    useBuildSettings(Value::dictionary({{"ObjectStoreEndpoint", server->endpoint()},
                                        {"ObjectStoreBucket", bucket},
                                        {"ObjectStoreAccessKeyId", S3rverFixture::kAccessKeyId},
                                        {"ObjectStoreSecretAccessKey", S3rverFixture::kSecretAccessKey}}));
  }
  static S3rverFixture *server;
  static bool ok;
};
S3rverFixture *S3FirstRunTest::server = nullptr;
bool S3FirstRunTest::ok = false;

TEST_F(S3FirstRunTest, DownloadsThePackOverHttp) {
  useBucket("larkwave");
  launch();
  auto o = overlay();
  ASSERT_TRUE(o);
  ASSERT_TRUE(waitForMainScreen());
  EXPECT_FALSE(AlertView::topAlert());
  EXPECT_TRUE(flag(kSound));
  EXPECT_TRUE(flag(kList));
  expectPackInPlace();
  // A full bar also shows that the reply gave a usable length; without one the fill stays at 0.
  EXPECT_DOUBLE_EQ(o->loadClipView()->frame().size.width, o->totalLoadingBarWidth());
}

TEST_F(S3FirstRunTest, AMissingObjectAsksToRetryEndsTheProgramAndStartsAgainNextTime) {
  useBucket("larkwave-empty");
  launch();
  ASSERT_TRUE(waitForAlert());
  auto alert = AlertView::topAlert();
  EXPECT_EQ(alert->title(), "");
  EXPECT_EQ(alert->message(), "Error! Retry Download");
  EXPECT_EQ(alert->buttonTitles(), std::vector<std::string>{"OK"});
  EXPECT_FALSE(app->mainController());
  EXPECT_FALSE(flag(kSound));
  // The reply to a missing object must not be saved under the name of the pack.
  EXPECT_FALSE(FileManager::fileExists(caches() + "/data/alarmbasic_channel.zip"));
  EXPECT_FALSE(Application::shared().isNetworkActivityIndicatorVisible());
  // "OK" ends the program with status 0.
  EXPECT_EXIT(alert->pressButtonAtIndex(0), ::testing::ExitedWithCode(0), "");

  // The next launch starts the same download again.
  AlertView::dismissAllForTesting();
  // The exit above took place in the child process of the death test, so this process still had
  // the alert open. It had to be closed first, or the wait below would end at once on the old one.
  launch();
  auto o = overlay();
  ASSERT_TRUE(o);
  EXPECT_EQ(o->sortOfUpdate(), 0);
  ASSERT_TRUE(waitForAlert());
  EXPECT_EQ(AlertView::topAlert()->message(), "Error! Retry Download");
  // The log holds one line for each of the two launches, proof that the second really tried again.
  EXPECT_EQ(logLines("CUpdateAlertView could not fetch data/alarmbasic_channel.zip").size(), 2u);
}

TEST_F(S3FirstRunTest, ABodyThatIsNoZipOpensTheMainScreenWithoutTheSounds) {
  useBucket("larkwave-broken");
  launch();
  ASSERT_TRUE(waitForMainScreen());
  EXPECT_FALSE(AlertView::topAlert());
  // The transfer itself succeeded, so no alert appears and the main screen opens, but the flag
  // stays false because nothing was unpacked.
  EXPECT_FALSE(flag(kSound));
  // Set when the pack download began, so it is true even though this pack brought no list.
  EXPECT_TRUE(flag(kList));
  EXPECT_FALSE(FileManager::fileExists(caches() + "/data/alarmbasic"));
  EXPECT_EQ(logLines("Failure To Open Archive: " + caches() + "/data/alarmbasic_channel.zip").size(), 1u);
}

} // namespace
