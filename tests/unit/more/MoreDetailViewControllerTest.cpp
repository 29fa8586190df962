// The more menu's detail pages: each mode's title and content, the how-to page by language and
// its loading, the about page's links, the notice page's feedback button and the modal form.
#include "HttpFixture.h"
#include "MoreTestKit.h"
#include "UiTestKit.h"

#include "Classes/core/BaseCommon.h"
#include "Classes/more/MoreDetailViewController.h"
#include "Classes/more/NoticePageView.h"
#include "Classes/more/PageContentsView.h"
#include "Classes/more/UserVoiceView.h"
#include "Platform/base/Bundle.h"
#include "Platform/base/Localization.h"
#include "Platform/net/Reachability.h"
#include "Platform/ui/ActivityIndicatorView.h"
#include "Platform/ui/Button.h"
#include "Platform/ui/Label.h"
#include "Platform/ui/NavigationController.h"
#include "Platform/ui/NavigationItem.h"

#include <gtest/gtest.h>

namespace {

class MoreDetailViewControllerTest : public MoreFixture {
protected:
  // Reachability is pinned to Wi-Fi for every test here, so a page's loading does not depend on
  // the network state of the machine running the tests. The base fixture is set up first because
  // this one builds on it.
  void SetUp() override {
    MoreFixture::SetUp();
    Reachability::setOverride(ReachableViaWiFi);
  }
  // Undoes SetUp in reverse: nullopt withdraws the reachability override, and the navigation
  // controller lets go of its pages before the base fixture is taken down beneath them.
  void TearDown() override {
    Reachability::setOverride(std::nullopt);
    nav.reset();
    MoreFixture::TearDown();
  }
  // The page pushed over a root screen, as the more menu pushes it.
  Ref<MoreDetailViewController> push(char mode) {
    // The root screen gives the page something to go back to. Without it the page itself would be
    // the root, and the check for a back button would test a different situation.
    auto below = make<ViewController>();
    below->init();
    // Each call replaces the fixture's navigation controller and the window's root, so a loop may
    // push one mode after another. The controller is kept in a member because the notice test asks
    // it later which screen is on top.
    nav = make<NavigationController>();
    nav->initWithRootViewController(below);
    window->setRootViewController(nav);
    auto page = make<MoreDetailViewController>();
    page->initWithMode(mode);
    nav->pushViewController_animated(page, false);
    // The push is not animated and the layout is forced here, so callers can look up subviews and
    // frames as soon as they have the page.
    window->layoutTree();
    return page;
  }
  // The title is read from the Label set as the title view, not from a title string. "(none)"
  // marks a page whose title view is no label, which keeps it apart from mode 'd', whose label
  // exists with an empty text.
  static std::string titleOf(const Ref<ViewController> &page) {
    auto label = cast<Label>(page->navigationItem()->titleView());
    return label ? label->text() : "(none)";
  }
  Ref<NavigationController> nav;
};

TEST_F(MoreDetailViewControllerTest, EachModeHasItsTitleAndContent) {
  struct Case {
    char mode;
    std::string title;
    long contentTag; // 0: none
  };
  // The version in mode 'b' is read from the bundle, so the test holds after a version change: a
  // bundle version of 1.2 would expect "Ver 1.2". Modes 'b' and 'd' carry tag 0, which skips the
  // content lookup below.
  for (const Case &c :
       {Case{'a', LS("ALARMCONFIG_TABLEVIEW_CELL_RECOMMENDED_APPS"),
             MoreDetailViewController::kRecommendViewTag},
        Case{'b', "Ver " + Bundle::infoValue("CFBundleVersion").stringValue(), 0},
        Case{'c', LS("ALARMCONFIG_TABLEVIEW_CELL_NOTICE"), MoreDetailViewController::kNoticeViewTag},
        Case{'d', "", 0}, Case{'e', LS("SETTING_HOW_TO_USE"), MoreDetailViewController::kHowToWebViewTag}}) {
    SCOPED_TRACE(c.mode);
    auto page = push(c.mode);
    EXPECT_EQ(titleOf(page), c.title);
    EXPECT_TRUE(page->navigationItem()->leftBarButtonItem()) << "the back button";
    // A pushed page is left through its back button; the right button belongs to the modal form,
    // which the last test covers.
    EXPECT_FALSE(page->navigationItem()->rightBarButtonItem());
    if (c.contentTag) {
      EXPECT_TRUE(page->view()->viewWithTag(c.contentTag));
    }
    if (c.mode == 'd') {
      EXPECT_TRUE(page->view()->subviews().empty()) << "an empty page";
    }
  }
}

TEST_F(MoreDetailViewControllerTest, TheNoticeFrameLiesOverThePageAndItsButtonOpensTheFeedbackPage) {
  auto page = push('c');
  const auto &subviews = page->view()->subviews();
  // Gives a view's position among its siblings, or -1 when no sibling has the tag. Later siblings
  // are drawn over earlier ones, so a greater index means lying on top.
  auto index = [&](long tag) {
    for (size_t i = 0; i < subviews.size(); ++i)
      if (subviews[i]->tag() == tag)
        return long(i);
    return -1L;
  };
  // Checked before the comparison, because an absent notice view would give -1 and any frame index
  // from 0 up would then pass as lying over it.
  ASSERT_GE(index(MoreDetailViewController::kNoticeViewTag), 0);
  EXPECT_GT(index(MoreDetailViewController::kNoticeFrameTag),
            index(MoreDetailViewController::kNoticeViewTag));
  // Opening the notice page has filled this global with the localized file name; the fixture's own
  // set-up in this file does not touch it.
  EXPECT_EQ(extern_NOTICE_DEFAULT_CONTENTS_FILE, LS("NOTICE_DEFAULT_CONTENTS_FILE"));
  auto button = cast<Button>(page->view()->viewWithTag(MoreDetailViewController::kNoticeButtonTag));
  ASSERT_TRUE(button);
  EXPECT_EQ(button->frame().origin, (Point{13, 44}));
  // The tap pushes the feedback page on the same controller, and the top screen is read straight
  // afterwards without turning the run loop.
  ui_test::tap(button);
  auto feedback = cast<MoreUserVoiceViewController>(nav->topViewController());
  ASSERT_TRUE(feedback);
  EXPECT_EQ(feedback->strNavTitle(), LS("SETTING_ASK_TO_APP_TITLE"));
}

TEST_F(MoreDetailViewControllerTest, TheHowToPageFollowsTheLanguageAndEndsItsIndicatorsWhenLoaded) {
  // Each language gets a different base address, so a wrong choice of language shows in the host
  // path as well as in the page number.
  setBuildSetting("BlogURLKorean", "https://blog.example/ko/");
  setBuildSetting("BlogURLJapanese", "https://blog.example/ja/");
  setBuildSetting("BlogURLEnglish", "https://blog.example/en/");
  // The page number differs by language too: 1443 for Korean, 299 for Japanese, 494 for English.
  // "fr" has no blog of its own and must give exactly the English address.
  for (auto [language, url] : {std::pair{"ko", "https://blog.example/ko/?p=1443"},
                               {"ja", "https://blog.example/ja/?p=299"},
                               {"en", "https://blog.example/en/?p=494"},
                               {"fr", "https://blog.example/en/?p=494"}})
    EXPECT_EQ(MoreDetailViewController::howToPageURL(language), url) << language;

  HttpFixture blog;
  blog.on("GET", "/en/", [](const HttpRequestInfo &, HttpReply &reply) {
    reply.contentType = "text/html";
    reply.body = "<html><body>How to use</body></html>";
  });
  ASSERT_TRUE(blog.start());
  // The English address now points at the local server and has to be set before the push, since
  // opening the page starts the load.
  setBuildSetting("BlogURLEnglish", blog.url("/en/"));
  auto page = push('e');
  // The reply is handled by the run loop, which has not turned since the push, so both the page's
  // own indicator and the application's network indicator must still be on.
  EXPECT_TRUE(page->active() && page->active()->isAnimating());
  EXPECT_TRUE(Application::shared().isNetworkActivityIndicatorVisible());
  // The page drops its indicator when loading ends, so active() turning null is the signal to wait
  // for. The network indicator must be off by then as well.
  ASSERT_TRUE(waitFor([&] { return !page->active(); }));
  EXPECT_FALSE(Application::shared().isNetworkActivityIndicatorVisible());
  // One request with p=494 shows that the page really loads what howToPageURL builds, and that the
  // load is not started twice.
  ASSERT_EQ(blog.requestCount(), 1u);
  EXPECT_EQ(blog.requests()[0].params.at("p"), "494");
}

// Every view under root, root included.
std::vector<Ref<View>> subtree(const Ref<View> &root) {
  // The vector is both the result and the queue of a breadth-first walk: views found are appended
  // and visited later. The loop goes by index because push_back may move the storage and would
  // invalidate iterators.
  std::vector<Ref<View>> out{root};
  for (size_t i = 0; i < out.size(); ++i)
    for (const auto &v : out[i]->subviews())
      out.push_back(v);
  return out;
}

TEST_F(MoreDetailViewControllerTest,
       APageWithoutAnAddressSaysSoAtOnceAndOneNotAnsweringSaysItCannotBeReached) {
  // The two cases fail differently: an empty address can be judged without any request, while port
  // 1 on the local host is a well-formed address where a connection is expected to be refused.
  struct Case {
    std::string address, text;
  } cases[] = {{"", LS("SERVICE_NOT_AVAILABLE_MSG")}, {"http://127.0.0.1:1/", LS("SERVICE_UNREACHABLE_MSG")}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.address);
    setBuildSetting("BlogURLEnglish", c.address);
    // The how-to page takes its address from the blog setting and the feedback page from this one,
    // so both are given the same address and checked alike.
    setBuildSetting("UserVoiceURL", c.address);
    auto howTo = push('e');
    auto feedback = make<MoreUserVoiceViewController>();
    feedback->initWithTitle(LS("SETTING_ASK_TO_APP_TITLE"));
    // The feedback page is not pushed on a controller; asking for its view is what makes it load.
    feedback->view();
    for (const Ref<View> &page : {howTo->view(), feedback->view()}) {
      // This check stands before the first turn of the run loop, so a message that arrives only
      // after a failed request would not satisfy it.
      if (c.address.empty()) {
        EXPECT_TRUE(page->viewWithTag(BaseCommon::kPageMessageTag)) << "at once";
      }
      ASSERT_TRUE(waitFor([&] { return bool(page->viewWithTag(BaseCommon::kPageMessageTag)); }));
      EXPECT_EQ(cast<Label>(page->viewWithTag(BaseCommon::kPageMessageTag))->text(), c.text);
      // The whole subtree is searched because a spinner may sit at any depth. Stopped or hidden is
      // enough; one that is both turning and visible fails.
      for (const auto &v : subtree(page)) {
        if (auto spinner = cast<ActivityIndicatorView>(v)) {
          EXPECT_FALSE(spinner->isAnimating() && !spinner->isHidden()) << "no spinner left turning";
        }
      }
    }
  }
}

TEST_F(MoreDetailViewControllerTest, TheNoticeAndRecommendedPagesDrawLightTextOnTheirDarkBackground) {
  for (char mode : {'a', 'c'}) {
    SCOPED_TRACE(mode);
    auto page = push(mode);
    long tag =
        mode == 'a' ? MoreDetailViewController::kRecommendViewTag : MoreDetailViewController::kNoticeViewTag;
    auto contents = cast<PageContentsView>(page->view()->viewWithTag(tag));
    ASSERT_TRUE(contents);
    // Both conditions are needed: isLoading() alone could be false before the load has begun, and
    // the html alone could be there before the page is laid out.
    ASSERT_TRUE(
        waitFor([&] { return !contents->webView()->isLoading() && !contents->webView()->html().empty(); }));
    int texts = 0;
    for (const auto &v : subtree(contents->webView()))
      if (auto label = cast<Label>(v); label && !label->text().empty()) {
        Color c = label->textColor();
        // This is the weighted brightness of the text colour, with green counting most. White
        // gives 1.0 and passes; a mid grey of 0.5 in each channel gives 0.5 and fails the limit of
        // 0.7.
        EXPECT_GT(0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b, 0.7) << label->text();
        ++texts;
      }
    // Without this count a page that drew no text would pass, since the colour check would never
    // run.
    EXPECT_GT(texts, 0);
  }
}

TEST_F(MoreDetailViewControllerTest, TheAboutPageFollowsTheLanguageAndItsButtonsOpenTheSites) {
  setBuildSetting("MakerWebSiteURL", "https://maker.example/");
  setBuildSetting("DirectoryWebSiteURL", "https://directory.example/");
  // The language is set before the push because the page picks its picture by language while it is
  // being built.
  Settings::standard().set("AppleLanguages", Value::array({"ko"}));
  auto page = push('b');
  // The picture is expected as the second subview. at() throws when there are fewer, which fails
  // the test instead of reading past the end.
  auto about = cast<ImageView>(page->view()->subviews().at(1));
  ASSERT_TRUE(about && about->image());
  EXPECT_NE(about->image()->path().find("about_kor"), std::string::npos);
  // Buttons are gathered in subview order, and the checks below rely on it: the first opens the
  // maker's site, the second the directory's.
  std::vector<Ref<Button>> buttons;
  for (const auto &v : page->view()->subviews())
    if (auto b = cast<Button>(v))
      buttons.push_back(b);
  ASSERT_EQ(buttons.size(), 2u);
  EXPECT_EQ(buttons[0]->frame().origin, (Point{45, 70}));
  // The second button hangs 3 points below the first, measured from the first one's real height: a
  // height of 40 would put it at 113.
  EXPECT_EQ(buttons[1]->frame().y(), 70 + buttons[0]->frame().height() + 3);
  ui_test::tap(buttons[0]);
  ui_test::tap(buttons[1]);
  // The whole list is compared, so a tap that opened nothing, opened twice or used the other
  // button's address would fail.
  EXPECT_EQ(Application::shared().openedURLs(),
            (std::vector<std::string>{"https://maker.example/", "https://directory.example/"}));
}

TEST_F(MoreDetailViewControllerTest, TheModalFormClosesWithItsConfirmButton) {
  auto page = make<MoreDetailViewController>();
  // The modal form has its own initializer and is shown as the root of a new navigation
  // controller, so there is nothing to go back to and the confirm button is the way out.
  page->initModalWithMode('b');
  auto modal = make<NavigationController>();
  modal->initWithRootViewController(page);
  root->presentModalViewController_animated(modal, false);
  window->layoutTree();
  EXPECT_FALSE(page->navigationItem()->leftBarButtonItem());
  auto confirm = page->navigationItem()->rightBarButtonItem();
  ASSERT_TRUE(confirm);
  EXPECT_EQ(confirm->title(), LS("ALARMSET_NAVIBARBUTTON_CONFIRM"));
  confirm->sendAction();
  // One second of run loop time lets the dismissal finish before the root is asked whether it
  // still presents anything.
  RunLoop::main().advance(1);
  EXPECT_FALSE(root->modalViewController());
}

} // namespace
