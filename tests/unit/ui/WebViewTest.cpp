// Web views over HTTP: pages through the URL layer, redirects, error pages and failures, the
// link policy, history, and what the page shows.
#include "Platform/ui/WebView.h"
#include "HttpFixture.h"
#include "Platform/base/RunLoop.h"
#include "Platform/ui/Button.h"
#include "Platform/ui/Label.h"
#include "UiTestKit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Turns the web view's delegate calls into lines of text in the order they arrive, so a test can
// compare a whole load with a list such as should, start, finish. The error text is dropped: a
// failure is just "fail".
class WebLog : public Object, public WebViewDelegate {
public:
  std::vector<std::string> log;
  std::string refuseHost;
  bool webView_shouldStartLoadWithRequest_navigationType(const Ref<WebView> &, const std::string &url,
                                                         WebViewNavigationType t) override {
    // Indexed by the enum's integer value, so the order here must match the order of the
    // enumerators, and a new enumerator needs an entry.
    const char *kinds[] = {"link", "form", "back-forward", "reload", "resubmit", "other"};
    log.push_back(std::string("should ") + kinds[int(t)] + " " + url.substr(url.find('/', 8)));
    // The empty test has to come first: find of an empty string returns 0, which would refuse
    // every URL. The match is on any part of the URL, not just the host.
    return refuseHost.empty() || url.find(refuseHost) == std::string::npos;
  }
  void webViewDidStartLoad(const Ref<WebView> &) override { log.push_back("start"); }
  void webViewDidFinishLoad(const Ref<WebView> &w) override { log.push_back("finish " + w->pageTitle()); }
  void webView_didFailLoadWithError(const Ref<WebView> &, const std::string &) override {
    log.push_back("fail");
  }
};

// Runs a local HTTP server beside a web view placed in the fixture's window. Tests start a load,
// call settle() to drive the run loop, then compare the log and the page.
class WebViewTest : public ui_test::WindowFixture {
protected:
  void SetUp() override {
    WindowFixture::SetUp();
    auto page = [](std::string body) {
      // The body is captured by value because the handler runs long after this lambda's argument
      // is gone.
      return [body](const HttpRequestInfo &, HttpReply &r) {
        r.contentType = "text/html; charset=utf-8";
        r.body = body;
      };
    };
    // Covers named and numeric entities, a style and a script whose contents must not show up as
    // text, an anchor inside a script string that must not count as a link, and one relative, one
    // root-relative and one absolute link.
    server.on("GET", "/index.html",
              page("<html><head><title>Notice &amp; News</title><style>p{}</style></head><body>"
                   "<p>Hello <b>there</b> &#8212; caf&eacute;</p><script>var x = '<a href=no>';</script>"
                   "<a href=\"next.html\">Next page</a> <a href='/abs?q=1'>Top</a> "
                   "<a href=\"http://elsewhere.invalid/x\">Out</a></body></html>"));
    server.on("GET", "/next.html", page("<title>Next</title>Second page"));
    server.on("GET", "/abs", page("<title>Top</title>"));
    server.on("GET", "/old", [](const HttpRequestInfo &, HttpReply &r) {
      r.status = 302;
      r.headers = {{"Location", "/dir/sub/page.html"}};
    });
    server.on("GET", "/dir/sub/page.html", page("<title>Moved</title><a href=\"../../next.html\">up</a>"));
    server.on("GET", "/missing", [](const HttpRequestInfo &, HttpReply &r) {
      r.status = 404;
      r.contentType = "text/html";
      r.body = "<title>Not Found</title>gone";
    });
    ASSERT_TRUE(server.start());
    web = make<WebView>();
    web->initWithFrame(rectMake(0, 0, 320, 416));
    web->setDelegate(log);
    window->addSubview(web);
  }
  void TearDown() override {
    // The server stops before the base fixture takes down the window.
    server.stop();
    WindowFixture::TearDown();
  }
  // Turns the run loop until the load ends (or 10 s pass).
  bool settle() {
    // Waits on the condition, then runs whatever is still queued. The result is read afresh from
    // isLoading(), so a timeout gives false, and so does a new load begun by the queued work.
    RunLoop::main().runUntilCondition([&] { return !web->isLoading(); }, 10);
    RunLoop::main().runPending();
    return !web->isLoading();
  }
  // Walks the view tree depth first with an explicit stack, starting at the web view itself.
  // Subviews are pushed in order and popped from the end, so of two buttons with the same title
  // the later sibling is found first. Returns null when none matches.
  Ref<Button> linkButton(const std::string &title) {
    std::vector<Ref<View>> stack{web};
    while (!stack.empty()) {
      auto v = stack.back();
      stack.pop_back();
      if (auto b = std::dynamic_pointer_cast<Button>(v); b && b->currentTitle() == title)
        return b;
      for (const auto &s : v->subviews())
        stack.push_back(s);
    }
    return nullptr;
  }
  HttpFixture server;
  Ref<WebLog> log = make<WebLog>();
  Ref<WebView> web;
};

TEST_F(WebViewTest, APageLoadsThroughTheURLLayerAndShowsItsTitleTextAndLinks) {
  web->loadRequest(URLRequest(server.url("/index.html"), 10));
  // The load is still open right after the call; its outcome arrives only as settle() turns the
  // run loop.
  EXPECT_TRUE(web->isLoading());
  ASSERT_TRUE(settle());
  EXPECT_EQ(log->log,
            (std::vector<std::string>{"should other /index.html", "start", "finish Notice & News"}));
  // The escapes are the UTF-8 bytes of U+2014 and U+00E9, from &#8212; and &eacute;. The space
  // after each matters in C++, as a following hex digit would be read into the escape.
  EXPECT_EQ(web->pageText(), "Hello there \xE2\x80\x94 caf\xC3\xA9 Next page Top Out");
  EXPECT_EQ(web->links(), (std::vector<std::string>{server.url("/next.html"), server.url("/abs?q=1"),
                                                    "http://elsewhere.invalid/x"}));
  EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("document.title"), "Notice & News");
  // The links are buttons: the link policy is asked, a refused link loads nothing.
  log->log.clear();
  log->refuseHost = "elsewhere.invalid";
  ASSERT_NE(linkButton("Out"), nullptr);
  ui_test::tap(linkButton("Out"));
  EXPECT_FALSE(web->isLoading());
  // A refusal leaves the question alone in the log, with neither "start" nor "fail" after it.
  EXPECT_EQ(log->log, (std::vector<std::string>{"should link /x"}));
  ui_test::tap(linkButton("Next page"));
  ASSERT_TRUE(settle());
  EXPECT_EQ(log->log.back(), "finish Next");
  EXPECT_EQ(linkButton("Out"), nullptr); // the old page's links are gone
  // History: back and forward reload the pages, told as back-forward navigation.
  ASSERT_TRUE(web->canGoBack());
  EXPECT_FALSE(web->canGoForward());
  web->goBack();
  ASSERT_TRUE(settle());
  EXPECT_EQ(web->pageTitle(), "Notice & News");
  EXPECT_EQ(web->currentURL(), server.url("/index.html"));
  web->goForward();
  ASSERT_TRUE(settle());
  EXPECT_EQ(web->pageTitle(), "Next");
  // A completed load adds three lines, should, start and finish, so its question is third from the
  // end.
  EXPECT_EQ(log->log[log->log.size() - 3], "should back-forward /next.html");
  // A new page after going back drops the pages ahead.
  web->goBack();
  ASSERT_TRUE(settle());
  web->loadRequest(server.url("/abs"));
  ASSERT_TRUE(settle());
  // The history was index, next with index current; loading /abs replaces next, which leaves
  // nothing ahead.
  EXPECT_FALSE(web->canGoForward());
}

// A page from the network cannot open the user's files, whatever its links say; a file page can.
TEST_F(WebViewTest, ANetworkPageLinksOnlyToNetworkPages) {
  // The process id in the name keeps test runs going on at the same time from sharing the file.
  std::string secret =
      (std::filesystem::temp_directory_path() / ("lw-web-" + std::to_string(::getpid()))).string();
  // The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
  // before any page tries to read it.
  std::ofstream(secret) << "<title>Private</title>the user's file";
  server.on("GET", "/links.html", [secret](const HttpRequestInfo &, HttpReply &r) {
    r.contentType = "text/html";
    // The same path is linked twice, with the scheme in lower and upper case, because URL schemes
    // are case-insensitive and a plain comparison with "file" would let the second through.
    r.body = "<title>Remote</title><a href=\"file://" + secret + "\">File</a> <a href=\"FILE://" + secret +
             "\">Upper</a> <a href=\"/next.html\">Next page</a>";
  });
  web->loadRequest(server.url("/links.html"));
  ASSERT_TRUE(settle());
  for (const char *link : {"File", "Upper"}) {
    ASSERT_NE(linkButton(link), nullptr) << link;
    ui_test::tap(linkButton(link));
    // The result is not asserted: what counts is that the old page is still shown and the file's
    // text is not in the html.
    settle();
    EXPECT_EQ(web->pageTitle(), "Remote") << link;
    EXPECT_EQ(web->html().find("the user's file"), std::string::npos) << link;
  }
  ui_test::tap(linkButton("Next page"));
  ASSERT_TRUE(settle());
  EXPECT_EQ(web->pageTitle(), "Next");

  // A page of the program's own files may link to another.
  web->loadHTMLString_baseURL("<a href=\"file://" + secret + "\">Own</a>", "file:///");
  ASSERT_TRUE(settle());
  web->followLink_("file://" + secret);
  ASSERT_TRUE(settle());
  EXPECT_EQ(web->pageTitle(), "Private");
  std::filesystem::remove(secret);
}

TEST_F(WebViewTest, RedirectsErrorPagesFailuresAndStopping) {
  // After a redirect the page's links resolve against where it came from.
  web->loadRequest(server.url("/old"));
  ASSERT_TRUE(settle());
  EXPECT_EQ(web->pageTitle(), "Moved");
  // From /dir/sub/page.html, "../../next.html" climbs out of sub and dir and arrives at
  // /next.html.
  EXPECT_EQ(web->links(), (std::vector<std::string>{server.url("/next.html")}));
  // An error status is a page like another.
  log->log.clear();
  web->loadRequest(server.url("/missing"));
  ASSERT_TRUE(settle());
  EXPECT_EQ(log->log.back(), "finish Not Found");
  // A server that does not answer, and a scheme pages cannot use, fail.
  std::string dead = server.url("/index.html");
  server.stop();
  for (const std::string &url : {dead, std::string("ftp://127.0.0.1/file")}) {
    log->log.clear();
    web->loadRequest(url);
    // A failed load must also end the loading state, otherwise this would wait out the full 10
    // seconds and fail here.
    ASSERT_TRUE(settle());
    EXPECT_EQ(log->log.back(), "fail") << url;
  }
  // A stopped load tells nothing more.
  ASSERT_TRUE(server.start());
  log->log.clear();
  web->loadRequest(server.url("/next.html"));
  RunLoop::main().runPending(); // started
  web->stopLoading();
  // Gives a late reply time to arrive; if the stopped load were still delivered, "finish Next"
  // would be added to the log.
  RunLoop::main().run(0.3);
  EXPECT_EQ(log->log, (std::vector<std::string>{"should other /next.html", "start"}));
}

// Like WebLog, but it refuses by kind of navigation instead of by host, so the first request still
// passes while refuseLinks is set.
class WebLoadLog : public Object, public WebViewDelegate {
public:
  std::vector<std::string> log;
  bool refuseLinks = false;
  bool webView_shouldStartLoadWithRequest_navigationType(const Ref<WebView> &, const std::string &url,
                                                         WebViewNavigationType t) override {
    // Keeps only the last path component, so the expected lines do not depend on the temporary
    // directory. Without a slash, npos + 1 wraps to 0 and the whole URL is logged.
    log.push_back("should " + url.substr(url.rfind('/') + 1));
    return !(refuseLinks && t == WebViewNavigationType::LinkClicked);
  }
  void webViewDidStartLoad(const Ref<WebView> &) override { log.push_back("start"); }
  void webViewDidFinishLoad(const Ref<WebView> &w) override { log.push_back("finish " + w->pageTitle()); }
  void webView_didFailLoadWithError(const Ref<WebView> &, const std::string &) override {
    log.push_back("fail");
  }
};

TEST_F(WebViewTest, WebViewLoadsFilePagesAndAsksAboutLinks) {
  fs::path dir = fs::temp_directory_path() / ("ui-web-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "index.html")
      << "<html><head><title>Notice</title></head><body>Hello <a href=\"next.html\">"
         "more</a></body></html>";
  // This local view hides the fixture's member of the same name. settle() and linkButton() work on
  // the member, so this test turns the run loop itself and calls followLink_ directly.
  auto web = make<WebView>();
  web->initWithFrame(rectMake(0, 0, 320, 416));
  auto d = make<WebLoadLog>();
  web->setDelegate(d);
  web->loadRequest("file://" + (dir / "index.html").string());
  EXPECT_TRUE(web->isLoading());
  // One turn without waiting is enough for a file page to go from the question to the finish.
  RunLoop::main().advance(0);
  EXPECT_EQ(d->log, (std::vector<std::string>{"should index.html", "start", "finish Notice"}));
  ASSERT_EQ(web->links().size(), 1u);
  EXPECT_EQ(web->links()[0], "file://" + (dir / "next.html").string());
  d->log.clear();
  d->refuseLinks = true;
  web->followLink_(web->links()[0]);
  RunLoop::main().advance(0);
  EXPECT_EQ(d->log, (std::vector<std::string>{"should next.html"}));
  d->refuseLinks = false;
  web->followLink_(web->links()[0]);
  RunLoop::main().advance(0);
  EXPECT_EQ(d->log.back(), "fail"); // no such file
  // The failed page still counts as a step in the history, since index.html is the only page that
  // loaded before it.
  EXPECT_TRUE(web->canGoBack());
  fs::remove_all(dir);
}

} // namespace
