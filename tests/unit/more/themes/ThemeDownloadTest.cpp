// The theme list with its preview pictures and the theme packs, fetched from the cloud object
// store: an S3 server holding the bundle's theme objects (made by the resource generator).
#include "HttpFixture.h"
#include "MoreMenuTestKit.h"
#include "MoreTestKit.h"
#include "S3rverFixture.h"

#include "Classes/more/themes/ThemeDataManager.h"
#include "Classes/more/themes/ThemeDownloader.h"
#include "Classes/more/themes/ThemeMethods.h"
#include "Platform/base/FileManager.h"
#include "Platform/base/Localization.h"
#include "Platform/net/CloudObjectStore.h"
#include "Platform/net/Reachability.h"
#include "Platform/ui/Image.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

// Counts its calls as well as keeping the rows, because nil rows are a valid answer: a test can
// then tell a nil answer from no answer at all.
struct RowsRecorder : Object, ThemeDataManagerDelegate {
  int calls = 0;
  Value rows;
  void completedCreateThemeDataWithArray(const Value &r) override {
    ++calls;
    rows = r;
  }
};

// Progress pairs are kept in order of arrival as (total, current), so the last one can be compared
// with the size of the pack, and results shows whether the end was told exactly once.
struct DownloadRecorder : Object, ThemeDownloaderDelegate {
  std::vector<std::pair<float, float>> progress;
  int results = 0;
  bool state = false;
  void completedDownThemeDataWithState(bool s) override {
    ++results;
    state = s;
  }
  void currentDataDownloadWithTotalSize_currentSize(float total, float current) override {
    progress.emplace_back(total, current);
  }
};

TEST(ThemeListLineTest, OnlyPlainThemeIdsCountAndABadVersionIsOne) {
  struct Case {
    const char *line;
    const char *id; // "" = skipped
    long long version;
  };
  // The version is the last tab-separated field and must be a whole number above zero that fits a
  // long long: "2x", "-4" and a twenty-digit number all become 1. A line with a bad id gives an
  // empty id instead.
  const Case cases[] = {
      {"theme_02\t3", "theme_02", 3},
      {"theme_02\tTwo\tcolours\t12", "theme_02", 12}, // fields between are not read
      {"theme_02", "theme_02", 1},                    // the id is the last field too
      {"theme_02\t0", "theme_02", 1},
      {"theme_02\t-4", "theme_02", 1},
      {"theme_02\tnew", "theme_02", 1},
      {"theme_02\t2x", "theme_02", 1},
      {"theme_02\t99999999999999999999", "theme_02", 1},
      {"", "", 0},
      {"\t1", "", 0},
      {"../theme_02\t1", "", 0},
      {"theme_02/../../x\t1", "", 0},
      {"useCurrentThemeID\t1", "", 0}, // a settings key of the program
      {"globelAlarmState\t1", "", 0},
      {"theme_\t1", "", 0},
      {"theme 02\t1", "", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    auto parsed = ThemeDataManager::parseThemeLine(c.line);
    EXPECT_EQ(parsed.themeID, c.id);
    // The version is compared for accepted lines alone; beside an empty id it carries no meaning.
    if (*c.id) {
      EXPECT_EQ(parsed.version, c.version);
    }
  }
}

// One server serves the whole suite, so an object put by one test is still there in the next. Each
// test that opens the list therefore puts its own themeList.txt first.
class ThemeStoreS3Test : public MoreFixture {
protected:
  // The outcome is kept in ok, which SetUp asserts before each test; the early return leaves it
  // false.
  static void SetUpTestSuite() {
    server = new S3rverFixture();
    if (!server->start({"larkwave"}))
      return;
    // From here on one failed put turns ok false, and the short circuit skips the puts after it.
    ok = true;
    for (const char *key :
         {"theme/images/theme_01.png", "theme/images/theme_01@2x.png", "theme/images/theme_02.png",
          "theme/images/theme_02@2x.png", "theme/theme_02.zip"})
      ok = ok && server->putObject("larkwave", key, bundleObject(key));
    // The right name with the wrong contents: this pack downloads whole but cannot be unpacked.
    // theme_08 is put nowhere, which makes it the missing pack.
    ok = ok && server->putObject("larkwave", "theme/theme_09.zip", "<html>not a zip archive</html>");
  }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }
  void SetUp() override {
    MoreFixture::SetUp();
    ASSERT_TRUE(server->isRunning()) << server->error();
    ASSERT_TRUE(ok) << "objects could not be stored";
    useEndpoint(server->endpoint());
    // Fixes the connection state, so that a test does not depend on the network of the machine it
    // runs on.
    Reachability::setOverride(ReachableViaWiFi);
    themeRoot = ThemeMethods::themeRootDirectory();
    fs::create_directories(themeRoot);
  }
  void TearDown() override {
    // The override and the store configuration are set through static calls and would outlast the
    // test, so both are undone here.
    Reachability::setOverride(std::nullopt);
    CloudObjectStore::reset();
    MoreFixture::TearDown();
  }
  // Kept apart from SetUp so that a test can change stores midway, to an address that fails or to
  // an HttpFixture.
  static void useEndpoint(const std::string &endpoint) {
    CloudObjectStore::configure(
        Value::dictionary({{"ObjectStoreEndpoint", endpoint},
                           {"ObjectStoreAccessKeyId", S3rverFixture::kAccessKeyId},
                           {"ObjectStoreSecretAccessKey", S3rverFixture::kSecretAccessKey}}));
  }
  static void putList(const std::string &text) {
    // A failed ASSERT leaves just this helper: the failure is recorded, but the calling test runs
    // on.
    ASSERT_TRUE(server->putObject("larkwave", "theme/themeList.txt", text));
  }
  // Opens the list as the screen does and waits for the answer.
  Ref<RowsRecorder> fetchRows() {
    auto recorder = make<RowsRecorder>();
    auto manager = make<ThemeDataManager>();
    // The request starts inside this call, so the recorder has to exist before it. The local keeps
    // the manager alive until the answer is in.
    manager->initWithThemeDataDelegate(recorder);
    EXPECT_TRUE(waitFor([&] { return recorder->calls > 0; }, 20));
    RunLoop::main().run(0.2); // nothing more arrives
    EXPECT_EQ(recorder->calls, 1);
    return recorder;
  }
  std::string picture(const std::string &name) const { return themeRoot + "/images/" + name; }
  // A theme's fetched version lies in the settings under the theme's own id. That is why an id
  // from the list must not be able to name some other setting.
  static long long stored(const std::string &key) { return Settings::standard().get(key).intValue(); }
  Ref<DownloadRecorder> download(const std::string &themeID) {
    auto recorder = make<DownloadRecorder>();
    // Held in the fixture and not in a local, so the downloader is still alive after this function
    // has returned.
    downloader = make<ThemeDownloader>();
    downloader->initWithDownDelegate_withThemeID(recorder, themeID);
    EXPECT_TRUE(waitFor([&] { return recorder->results > 0; }, 20));
    return recorder;
  }

  static S3rverFixture *server;
  static bool ok;
  std::string themeRoot;
  Ref<ThemeDownloader> downloader;
};
S3rverFixture *ThemeStoreS3Test::server = nullptr;
bool ThemeStoreS3Test::ok = false;

TEST_F(ThemeStoreS3Test, PicturesAreFetchedOnceAndAgainOnlyWhenAVersionRises) {
  // A line after an empty one keeps its position as its number.
  putList("theme_01\t1\n\ntheme_02\t1\n");
  auto first = fetchRows();
  ASSERT_EQ(first->rows.count(), 2u);
  const Value &row = first->rows.at(1);
  EXPECT_EQ(row.get("themeCellUID"), Value("theme_02"));
  EXPECT_EQ(row.get("themeCellImage"), Value(picture("theme_02.png")));
  EXPECT_EQ(row.get("themeCellTitle"), Value(LS("THEME_TITLE_3")));
  EXPECT_EQ(row.get("themeCellSubTitle"), Value(LS("THEME_SUBTITLE_3")));
  EXPECT_EQ(first->rows.at(0).get("themeCellTitle"), Value(LS("THEME_TITLE_1")));
  for (const char *name : {"theme_01.png", "theme_01@2x.png", "theme_02.png", "theme_02@2x.png"})
    EXPECT_TRUE(Image::imageWithContentsOfFile(picture(name))) << name;
  EXPECT_EQ(stored("theme_01"), 1);
  EXPECT_EQ(stored("theme_02"), 1);
  EXPECT_TRUE(fs::is_regular_file(themeRoot + "/themeList.txt"));

  // The same list again: the rows come without a picture request.
  fs::remove(picture("theme_01.png"));
  // The removed picture is the probe. The stored versions equal the listed ones, so nothing is
  // fetched and the file stays gone.
  EXPECT_EQ(fetchRows()->rows.count(), 2u);
  EXPECT_FALSE(fs::exists(picture("theme_01.png")));

  // One line's version rises: every line's pictures are fetched again.
  putList("theme_01\t1\n\ntheme_02\t2\n");
  EXPECT_EQ(fetchRows()->rows.count(), 2u);
  // theme_01 is still listed at 1, so its picture can have come back only through the rise of
  // theme_02 from 1 to 2.
  EXPECT_TRUE(fs::exists(picture("theme_01.png")));
  EXPECT_EQ(stored("theme_02"), 2);
}

TEST_F(ThemeStoreS3Test, LinesFromOutsideCannotReachPathsOrSettingsAndABadVersionCountsAsOne) {
  // Set beforehand, so that the 9 listed under this key would show in the check below if it were
  // stored.
  Settings::standard().set("globelAlarmState", true);
  putList("../../Documents/evil\t1\nglobelAlarmState\t9\ntheme_02\tnew\ntheme_01\t0");
  auto rows = fetchRows()->rows;
  ASSERT_EQ(rows.count(), 2u);
  EXPECT_EQ(rows.at(0).get("themeCellUID"), Value("theme_02"));
  // Refused lines count towards the number too: theme_02 is the first row but the third line, so
  // its title is number 3.
  EXPECT_EQ(rows.at(0).get("themeCellTitle"), Value(LS("THEME_TITLE_3")));
  EXPECT_EQ(Settings::standard().get("globelAlarmState"), Value(true));
  EXPECT_FALSE(Settings::standard().has("../../Documents/evil"));
  EXPECT_FALSE(fs::exists(home + "/Documents/evil.png"));
  EXPECT_EQ(stored("theme_02"), 1);
  EXPECT_EQ(stored("theme_01"), 1);
  // Stored as 1, such lines do not fetch their pictures at every opening.
  fs::remove(picture("theme_02.png"));
  EXPECT_EQ(fetchRows()->rows.count(), 2u);
  EXPECT_FALSE(fs::exists(picture("theme_02.png")));
}

TEST_F(ThemeStoreS3Test, AThemeListedTwiceKeepsItsHighestVersion) {
  // Storing the later, lower version would leave the first line stale, and the pictures would be
  // fetched round and round without a row ever shown.
  putList("theme_02\t3\ntheme_02\t1");
  // Each line gives a row of its own, and of the versions 3 and 1 the higher is stored although it
  // comes first.
  EXPECT_EQ(fetchRows()->rows.count(), 2u);
  EXPECT_EQ(stored("theme_02"), 3);
}

TEST_F(ThemeStoreS3Test, WithoutAListThereAreNoRows) {
  putList("");
  EXPECT_TRUE(fetchRows()->rows.isNil()) << "an empty list";

  // Offline with a stored list: its rows, and the no-connection alert.
  putList("theme_02\t1");
  ASSERT_EQ(fetchRows()->rows.count(), 1u);
  Reachability::setOverride(NotReachable);
  // The store now lists two themes. The single row below shows that the offline opening read the
  // stored copy and did not ask the store.
  putList("theme_01\t1\ntheme_02\t1");
  EXPECT_EQ(fetchRows()->rows.count(), 1u) << "the stored list";
  EXPECT_EQ(alertMessage(), LS("RADIOCONNECTION_ALERTVIEW_ERROR_MESSAGE"));
  AlertView::dismissAllForTesting();

  // A failed list request gives nothing, and the stored list stays as it was.
  Reachability::setOverride(ReachableViaWiFi);
  // The connection counts as present again, so it is the list request itself that fails here and
  // not the offline branch that answers.
  useEndpoint("http://127.0.0.1:1");
  EXPECT_TRUE(fetchRows()->rows.isNil());
  // Still the text of the last successful fetch: neither the two-line list put while offline nor
  // the failed request has replaced it.
  EXPECT_EQ(readFile(themeRoot + "/themeList.txt"), "theme_02\t1");

  // Offline without a stored list: nil within the call.
  fs::remove(themeRoot + "/themeList.txt");
  Reachability::setOverride(NotReachable);
  auto recorder = make<RowsRecorder>();
  auto manager = make<ThemeDataManager>();
  manager->initWithThemeDataDelegate(recorder);
  // The run loop has not turned since the call above, so the delegate was called inside it. A
  // caller must be ready for the answer before it starts the manager.
  EXPECT_EQ(recorder->calls, 1);
  EXPECT_TRUE(recorder->rows.isNil());
}

TEST_F(ThemeStoreS3Test, APackIsReceivedWithItsProgressWrittenAndUnpacked) {
  size_t bytes = bundleObject("theme/theme_02.zip").size();
  ASSERT_GT(bytes, 0u);
  auto result = download("theme_02");
  EXPECT_TRUE(result->state);
  EXPECT_EQ(result->results, 1);
  ASSERT_FALSE(result->progress.empty());
  // Progress is told in units of 1024 * 1024 bytes: a pack of 524288 bytes would be reported as
  // 0.5.
  float megabytes = float(bytes) / 1024 / 1024;
  for (auto [total, current] : result->progress) {
    EXPECT_FLOAT_EQ(total, megabytes);
    EXPECT_LE(current, total);
  }
  EXPECT_FLOAT_EQ(result->progress.back().second, megabytes);
  EXPECT_TRUE(fs::is_regular_file(themeRoot + "/theme_02/portrait/datalist.txt"));
  EXPECT_TRUE(fs::is_regular_file(themeRoot + "/theme_02/landscape/datalist.txt"));
  EXPECT_EQ(fs::file_size(themeRoot + "/theme_02.zip"), bytes) << "the archive stays";
}

TEST_F(ThemeStoreS3Test, APackThatCannotBeUsedEndsWithNo) {
  struct Case {
    const char *themeID;
    bool archiveLeft;
  };
  // Not a zip: the archive is written and stays; missing: nothing is written; an id that names
  // another place: nothing is asked for.
  for (Case c :
       {Case{"theme_09", true}, Case{"theme_08", false}, Case{"theme_02/../../../Documents", false}}) {
    SCOPED_TRACE(c.themeID);
    auto result = download(c.themeID);
    EXPECT_FALSE(result->state);
    // The refused id gets its one answer like the others, so whoever waits for the result is not
    // left waiting.
    EXPECT_EQ(result->results, 1);
    EXPECT_EQ(fs::exists(themeRoot + "/" + c.themeID + ".zip"), c.archiveLeft);
  }
  EXPECT_FALSE(fs::exists(home + "/Documents.zip"));
}

TEST_F(ThemeStoreS3Test, AReplyWithoutASizeReportsAnUnknownTotal) {
  std::string pack = bundleObject("theme/theme_02.zip");
  HttpFixture store;
  // A reply sent in chunks carries no length, so the total is unknown and reported as 0 while the
  // received amount still counts up.
  store.on("GET", "/larkwave/theme/theme_02.zip", [&](const HttpRequestInfo &, HttpReply &reply) {
    reply.contentType = "application/zip";
    size_t half = pack.size() / 2;
    // The second piece runs to the end of the pack, so an odd byte lost in the halving is still
    // sent.
    reply.chunks = {pack.substr(0, half), pack.substr(half)};
  });
  ASSERT_TRUE(store.start());
  useEndpoint(store.url(""));
  auto result = download("theme_02");
  EXPECT_TRUE(result->state);
  ASSERT_FALSE(result->progress.empty());
  for (auto [total, current] : result->progress)
    EXPECT_EQ(total, 0.0f);
  EXPECT_FLOAT_EQ(result->progress.back().second, float(pack.size()) / 1024 / 1024);
}

TEST_F(ThemeStoreS3Test, ACancelledDownloadTellsNothing) {
  auto recorder = make<DownloadRecorder>();
  auto pack = make<ThemeDownloader>();
  pack->initWithDownDelegate_withThemeID(recorder, "theme_02");
  pack->cancel();
  // The cancel came before the run loop had turned. This gives a late report or a late write the
  // time to show up.
  RunLoop::main().run(1.0);
  EXPECT_EQ(recorder->results, 0);
  EXPECT_TRUE(recorder->progress.empty());
  EXPECT_FALSE(fs::exists(themeRoot + "/theme_02.zip"));
}

} // namespace
