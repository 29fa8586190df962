/*
 * Runs the notice and promotion page views against a local server that hands out version numbers
 * and zip packs, and checks what ends up on screen, on disk and in the settings. Creating a view
 * shows the pages at hand and asks the server for the latest version; a newer one leads to a
 * download, and the pages are replaced before the version is stored. Most tests therefore set the
 * version and the pack first, then create a view, and turn the run loop until the text appears or
 * the request has been counted. The server's maps and call list sit behind one lock because
 * requests are handled apart from the test's own code.
 */
#include "MoreTestKit.h"
#include "ZipMaker.h"

#include "Classes/more/NoticePageView.h"
#include "Classes/more/PromotionPageManager.h"
#include "Classes/more/PromotionPageView.h"
#include "Platform/base/StringUtil.h"
#include "Platform/ui/ActivityIndicatorView.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// Serves "<centre>/latest_version" and "<centre>/download/<version>/<theme>.zip" of both centres.
class PagesServer {
public:
  // Both routes note the path before answering, so a test can wait for a request or count it
  // whatever the reply was.
  PagesServer() {
    http.on("GET", "/(notice|promotion)/latest_version", [this](const HttpRequestInfo &req, HttpReply &rep) {
      std::lock_guard<std::mutex> lock(m);
      calls.push_back(req.path);
      // The first matched group is the centre, "notice" or "promotion". A centre without a version
      // set gets an empty reply, because the map creates an empty text for it.
      rep.body = latest[req.matches.at(0)];
    });
    http.on("GET", "/(notice|promotion)/download/([0-9]+)/(.*)\\.zip",
            [this](const HttpRequestInfo &req, HttpReply &rep) {
              std::lock_guard<std::mutex> lock(m);
              calls.push_back(req.path);
              // Packs are stored under the full request path, for example
              // "/notice/download/3/default.zip". A path without a pack answers 404 but has been
              // counted already.
              auto it = packs.find(req.path);
              if (it == packs.end())
                return void(rep.status = 404);
              rep.contentType = "application/zip";
              rep.body = it->second;
            });
  }
  void setLatest(const std::string &centre, const std::string &text) {
    std::lock_guard<std::mutex> lock(m);
    latest[centre] = text;
  }
  void setPack(const std::string &path, const std::string &bytes) {
    std::lock_guard<std::mutex> lock(m);
    packs[path] = bytes;
  }
  size_t count(const std::string &path) {
    std::lock_guard<std::mutex> lock(m);
    return size_t(std::count(calls.begin(), calls.end(), path));
  }
  HttpFixture http;

private:
  std::mutex m;
  std::map<std::string, std::string> latest, packs;
  std::vector<std::string> calls;
};

// Counts the two outcomes a promotion page reports, so that tests can tell a failed version check
// from a finished load.
struct DelegateLog : public Object, public PromotionPageViewDelegate {
  int loaded = 0, failed = 0;
  void promotionPageViewDidFinishLoad(const Ref<PromotionPageView> &) override { ++loaded; }
  void promotionPageViewFailed(const Ref<PromotionPageView> &) override { ++failed; }
};

class PageViewsTest : public MoreFixture {
protected:
  void SetUp() override {
    MoreFixture::SetUp();
    // The server has to be running before its address is put into the settings on the next line.
    ASSERT_TRUE(server.http.start());
    setBuildSetting("AppsServerURL", server.http.url());
    setBuildSetting("StoreWebHost", "itunes.larkwave.example");
    setBuildSetting("StoreWebHostAlternate", "phobos.larkwave.example");
    Settings::standard().set("AppleLanguages", Value::array({"en"}));
    // Names the packs and the theme the views start from before any download. They are globals, so
    // they are set afresh for every test.
    extern_PromotionPage_ZipFile = "promotion_default.zip";
    extern_NOTICE_DEFAULT_CONTENTS_FILE = "notice_default.zip";
    extern_NOTICE_DEFAULT_CONTENTS_THEMEID = "default";
    scratch = makeTempDir("lw-pages");
  }
  void TearDown() override {
    // With an error code remove_all reports a failure instead of throwing, so the base fixture is
    // still taken down.
    std::error_code ec;
    fs::remove_all(scratch, ec);
    MoreFixture::TearDown();
  }
  // Builds an archive and returns its bytes, ready for setPack. The running number gives each
  // archive a path of its own within the test.
  std::string zip(const std::vector<ZipEntry> &entries) {
    std::string path = scratch + "/pack" + std::to_string(++packs) + ".zip";
    EXPECT_TRUE(makeZip(path, entries));
    return readFile(path);
  }
  template <class V> Ref<V> makeView(const Ref<DelegateLog> &log = nullptr) {
    auto v = make<V>();
    // The delegate is set before the initializer, which already starts the work it reports on. For
    // other view classes this branch is not compiled and the log goes unused.
    if constexpr (std::is_same_v<V, PromotionPageView>)
      v->setDelegate(log);
    v->initWithFrame_withThemeID(rectMake(0, 0, 320, 416), "default");
    root->view()->addSubview(v);
    return v;
  }
  // Turns the loop until the page shows the text (the web view has finished and faded in).
  static bool shows(const Ref<PageContentsView> &v, const std::string &text) {
    // Each try moves the clock on by 0.6 seconds so that the fade can finish. The text alone is
    // not enough: the load must have ended and the view must be fully opaque.
    return waitFor([&] {
      RunLoop::main().advance(0.6);
      return !v->webView()->isLoading() && strContains(v->webView()->html(), text) &&
             v->webView()->alpha() == 1;
    });
  }
  std::string caches() const { return Sandbox::cachesDirectory(); }

  PagesServer server;
  std::string scratch;
  int packs = 0;
};

TEST_F(PageViewsTest, RecommendedAppsStartFromTheFirstPackAndStepToTheLatestVersion) {
  server.setLatest("promotion", "2");
  server.setPack(
      "/promotion/download/2/default.zip",
      zip({{"_promotion/", ""}, {"_promotion/images/", ""}, {"_promotion/index.html", "<p>Apps v2</p>"}}));
  auto log = make<DelegateLog>();
  auto view = makeView<PromotionPageView>(log);
  std::string folder = Sandbox::libraryDirectory() + "/promotionPageManager/en";
  EXPECT_TRUE(fs::exists(folder + "/promotion_default.zip")) << "the first pack is copied";
  EXPECT_TRUE(strContains(view->getContents(), "Recommended Apps")) << "and unpacked at once";
  // Read before the run loop has turned, so this is the version of the first pack, not one from
  // the server.
  EXPECT_EQ(PromotionPageManager::sharedManager()->getCurrentVersion(), 1);
  ASSERT_TRUE(shows(view, "Apps v2"));
  EXPECT_EQ(PromotionPageManager::sharedManager()->getCurrentVersion(), 2);
  // The version is stored per language: the key ends in the language, and the value repeats it
  // beside the number.
  Value stored = Settings::standard().get("__promotion_current_version__/en");
  EXPECT_EQ(stored.get("__dictionary_language__").stringValue(), "en");
  EXPECT_EQ(stored.get("__dictionary_version__").intValue(), 2);
  EXPECT_GE(log->loaded, 1);
  EXPECT_EQ(log->failed, 0);
  EXPECT_FALSE(view->loadingView()->superview()) << "pictures present: not a blank page";

  // The next visit finds version 2 current and downloads nothing.
  auto again = makeView<PromotionPageView>();
  ASSERT_TRUE(shows(again, "Apps v2"));
  // Still 1 after the second view: it has shown the version 2 pages from disk without fetching the
  // pack again.
  EXPECT_EQ(server.count("/promotion/download/2/default.zip"), 1u);

  // Another language has a folder and a version of its own, from the first pack again. The
  // pages seen in English close first: their version checks are then answered for no one.
  for (auto *seen : {&view, &again}) {
    (*seen)->removeFromSuperview();
    seen->reset();
  }
  Settings::standard().set("AppleLanguages", Value::array({"ko"}));
  server.setLatest("promotion", "1");
  auto korean = makeView<PromotionPageView>();
  ASSERT_TRUE(shows(korean, "Recommended Apps"));
  // The first pack shows at once; the version follows the language's reply from the server.
  EXPECT_TRUE(waitFor([] { return PromotionPageManager::sharedManager()->getCurrentVersion() == 1; }));
  EXPECT_TRUE(fs::exists(Sandbox::libraryDirectory() + "/promotionPageManager/ko/_promotion/index.html"));
}

TEST_F(PageViewsTest, NoticesStoreTheirVersionOnlyOnceTheNewPagesAreInPlace) {
  // A reply without a number must not count as a newer version, so the pages at hand stay and
  // nothing is stored.
  server.setLatest("notice", "not a number");
  auto first = makeView<NoticePageView>();
  ASSERT_TRUE(shows(first, "Welcome to Larkwave"));
  ASSERT_TRUE(waitFor([&] { return server.count("/notice/latest_version") == 1; }));
  // The request is counted while the server is answering it, so the view needs a little longer to
  // deal with the reply. That nothing gets stored can be checked only after such a pause.
  RunLoop::main().run(0.2);
  EXPECT_FALSE(Settings::standard().has("__notice_current_version__"))
      << "a reply that is no number reads as 0";
  EXPECT_TRUE(fs::exists(caches() + "/notice_default.zip"));

  // A download that is no archive: the pages stay and the version is not taken.
  server.setLatest("notice", "3");
  // The server still calls this a zip, so it is the content that must give it away.
  server.setPack("/notice/download/3/default.zip", "<html>maintenance</html>");
  auto broken = makeView<NoticePageView>();
  waitFor([&] { return server.count("/notice/download/3/default.zip") == 1; });
  RunLoop::main().run(0.3);
  EXPECT_FALSE(Settings::standard().has("__notice_current_version__"));
  EXPECT_TRUE(strContains(broken->getContents(), "Welcome to Larkwave"));

  // The same version 3, now with a real archive. It is fetched again because the failed attempt
  // did not store its number; had it been stored, version 3 would pass as current.
  server.setPack("/notice/download/3/default.zip", zip({{"_notice/index.html", "<p>Notice three</p>"}}));
  auto fixed = makeView<NoticePageView>();
  ASSERT_TRUE(shows(fixed, "Notice three"));
  EXPECT_EQ(Settings::standard().get("__notice_current_version__").intValue(), 3);
  EXPECT_FALSE(fixed->loadingView()->superview());
}

TEST_F(PageViewsTest, APackThatReachesOutsideItsPagesFolderIsRefusedWhole) {
  auto view = makeView<NoticePageView>();
  ASSERT_TRUE(shows(view, "Welcome to Larkwave"));
  // The first view's version check must be over before a new version is offered; otherwise that
  // view could fetch the pack as well and upset the count of 1 below.
  ASSERT_TRUE(waitFor([&] { return server.count("/notice/latest_version") == 1; }));
  RunLoop::main().run(0.2);
  fs::create_directories(caches() + "/radioOrder");
  // This file lies in the caches folder beside the pages, where a pack must not reach. Its content
  // shows afterwards whether anything was written over it.
  writeFile(caches() + "/radioOrder/radioFavOrder", "favourites");
  int version = 4;
  // Three ways out of the folder: an entry for a neighbouring folder, a path that climbs with
  // "..", and an entry whose mode 0120777 marks it as a symbolic link. Each pack starts with an
  // ordinary page, which must not be taken over either.
  for (std::vector<ZipEntry> hostile : {
           std::vector<ZipEntry>{{"_notice/index.html", "<p>evil</p>"}, {"radioOrder/radioFavOrder", "gone"}},
           std::vector<ZipEntry>{{"_notice/index.html", "<p>evil</p>"},
                                 {"../radioOrder/radioFavOrder", "gone"}},
           std::vector<ZipEntry>{{"_notice/index.html", "<p>evil</p>"},
                                 {"_notice/x", "/etc/passwd", 0120777}},
       }) {
    server.setLatest("notice", std::to_string(version));
    server.setPack("/notice/download/" + std::to_string(version) + "/default.zip", zip(hostile));
    auto v = makeView<NoticePageView>();
    EXPECT_TRUE(waitFor([&] {
      return server.count("/notice/download/" + std::to_string(version) + "/default.zip") == 1;
    })) << version;
    RunLoop::main().run(0.3);
    EXPECT_EQ(readFile(caches() + "/radioOrder/radioFavOrder"), "favourites") << version;
    EXPECT_FALSE(strContains(v->getContents(), "evil")) << version;
    EXPECT_FALSE(Settings::standard().has("__notice_current_version__")) << version;
    // A new number for each pack gives it a download path of its own, so waiting for a count of 1
    // always means the pack of this round.
    ++version;
  }
}

// A link in the pages' folder, where a new pack's file goes: the new file replaces the link, and
// the file it named is left as it was.
TEST_F(PageViewsTest, ANewPackReplacesALinkInThePagesFolderAndNeverWritesThroughIt) {
  auto first = makeView<NoticePageView>();
  ASSERT_TRUE(shows(first, "Welcome to Larkwave"));
  ASSERT_TRUE(waitFor([&] { return server.count("/notice/latest_version") == 1; }));
  RunLoop::main().run(0.2);
  std::string page = caches() + "/_notice/index.html";
  writeFile(scratch + "/theirs.html", "theirs");
  // The page is removed first because create_symlink throws when the path already exists.
  fs::remove(page);
  fs::create_symlink(scratch + "/theirs.html", page);
  server.setLatest("notice", "5");
  server.setPack("/notice/download/5/default.zip", zip({{"_notice/index.html", "<p>Notice five</p>"}}));
  auto next = makeView<NoticePageView>();
  ASSERT_TRUE(shows(next, "Notice five"));
  // symlink_status looks at the entry itself. The plain status would follow a link and report a
  // regular file even if the link were still there.
  EXPECT_EQ(fs::symlink_status(page).type(), fs::file_type::regular);
  EXPECT_EQ(readFile(scratch + "/theirs.html"), "theirs");
}

TEST_F(PageViewsTest, LinksLeaveOnlyForTheStoreAndPagesStayInTheirFolder) {
  // Stopped before the view is made, so its version check has no one to answer it. The pages of
  // the first pack must show all the same, and the delegate hears of one failure.
  server.http.stop(); // the version check fails
  auto log = make<DelegateLog>();
  auto view = makeView<PromotionPageView>(log);
  ASSERT_TRUE(waitFor([&] { return view->versionCheckFailed(); }));
  ASSERT_TRUE(shows(view, "Recommended Apps"));
  EXPECT_EQ(log->failed, 1);
  std::string folder = Sandbox::libraryDirectory() + "/promotionPageManager/en";
  // For each address: whether the web view may load it, whether it is handed to the system
  // instead, and whether an alert comes up. Store links are handed over and not loaded. The path
  // with "/../../" begins with the pages' folder but resolves to the library's Preferences folder,
  // so comparing the beginning of the text would not be enough.
  struct Case {
    std::string url;
    bool loads, opened, alert;
  } cases[] = {
      {"https://itunes.larkwave.example/app/id123", false, true, false},
      {"itms-apps://phobos.larkwave.example/app/id123", false, true, false},
      {server.http.url("/promotion/more.html"), true, false, true},
      {"https://www.example.org/page.html", true, false, false},
      {"file://" + folder + "/_promotion/index.html", true, false, false},
      {"file://" + folder + "/../../Preferences/settings.plist", false, false, false},
      {"file:///etc/passwd", false, false, false},
      {"tel:+15550100", false, false, false},
      {"javascript:alert(1)", false, false, false},
  };
  for (const Case &c : cases) {
    // Opened addresses and alerts are cleared before each case, so what is found afterwards
    // belongs to this address alone.
    Application::shared().resetForTesting();
    AlertView::dismissAllForTesting();
    EXPECT_EQ(view->webView_shouldStartLoadWithRequest_navigationType(view->webView(), c.url,
                                                                      WebViewNavigationType::LinkClicked),
              c.loads)
        << c.url;
    EXPECT_EQ(!Application::shared().openedURLs().empty(), c.opened) << c.url;
    EXPECT_EQ(alertCount(), c.alert ? 1u : 0u) << c.url;
  }
  // Tapping a store link in the page leaves the page as it is.
  std::string before = view->webView()->currentURL();
  // The same rule, now through the web view's own handling of a link: the store address is left to
  // the system and the current address stays.
  view->webView()->followLink_("https://itunes.larkwave.example/app/id123");
  RunLoop::main().advance(1);
  EXPECT_EQ(view->webView()->currentURL(), before);
}

TEST_F(PageViewsTest, TheCountdownButtonHandsOverAfterThreeSeconds) {
  int calls = 0;
  auto owner = make<Object>();
  auto button = make<PromotionCloseBarButtonItem>();
  // The empty title is replaced by the countdown, which starts at "3" as soon as the button is set
  // up.
  button->initWithTitle_style_target_action("", BarButtonItemStyle::Bordered, owner, "createLeftBackButton",
                                            [&] { ++calls; });
  EXPECT_EQ(button->title(), "3");
  button->sendAction();
  EXPECT_EQ(calls, 0) << "tapping does nothing";
  std::vector<std::string> titles;
  for (int i = 0; i < 3; ++i) {
    RunLoop::main().advance(1.0);
    titles.push_back(button->title());
  }
  // After one second the title is "2", after two it is "1". The third second makes the call and
  // leaves the title at "1", so no "0" is shown.
  EXPECT_EQ(titles, (std::vector<std::string>{"2", "1", "1"}));
  EXPECT_EQ(calls, 1);
  // Five more seconds bring no second call: the countdown ends with its first one.
  RunLoop::main().advance(5);
  EXPECT_EQ(calls, 1);
}

} // namespace
