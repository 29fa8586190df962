// The theme rows and the theme list screen: the button states, the row layout, choosing a theme,
// and the list opened from the more tab, where a theme is downloaded under its progress overlay,
// applied, and seen on the main screen; the preview pages.
#include "HttpFixture.h"
#include "MoreMenuTestKit.h"
#include "SettingsTestKit.h"

#include "Classes/core/VUpdateLoadingView.h"
#include "Classes/mainscreen/FlipClock_Th02.h"
#include "Classes/more/themes/ThemeCommonCell.h"
#include "Classes/more/themes/ThemeGuideViewController.h"
#include "Classes/more/themes/ThemeImageManager.h"
#include "Classes/more/themes/ThemeMethods.h"
#include "Classes/more/themes/ThemeViewController.h"
#include "Platform/base/FileManager.h"
#include "Platform/base/Localization.h"
#include "Platform/base/NotificationCenter.h"
#include "Platform/base/StringUtil.h"
#include "Platform/base/Log.h"
#include "Platform/net/CloudObjectStore.h"
#include "Platform/ui/ActivityOverlay.h"
#include "Platform/ui/PageControl.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// Takes the place of the list screen as the delegate of the cells: it counts the redraws they ask
// for and keeps each preview request with its title, without opening anything.
struct ListRecorder : Object, ThemeCommonCellDelegate {
  int refreshes = 0;
  std::vector<std::pair<std::string, std::string>> previews;
  void themeCellForRefreshTableView() override { ++refreshes; }
  void themeCellForPreviewThemeID_withTitle(const std::string &id, const std::string &title) override {
    previews.emplace_back(id, title);
  }
};

// ---- rows without the application ----

class ThemeRowTest : public SettingsViewFixture {
protected:
  // Builds a row in the order initialise, set the delegate, fill in. The rows of one test share
  // the fixture's recorder, so its counts add up over them.
  Ref<ThemeCell_Land> row(const std::string &themeID, int layout = 0, const std::string &picture = "") {
    auto cell = make<ThemeCell_Land>();
    cell->initWithLandStyle_reuseIdentifier_currentView(TableViewCellStyle::Default, "row", layout);
    cell->setCellDelegate(recorder);
    cell->makeUpThemeCellWithImgPath_title_subTitle_themeUID(picture, "Title", "Subtitle", themeID);
    return cell;
  }
  // A picture file of that size in points.
  std::string pictureFile(double w, double h) {
    // The file name is fixed, so a second call in the same test would replace the first picture.
    std::string path = home + "/preview.png";
    FileManager::writeDataAtomically(path, Image::imageWithColor(0.2, 0.3, 0.4, 1, Size{w, h})->pngData());
    return path;
  }
  // The rows in a table of 210-point rows, as the theme list shows them.
  Ref<TableView> listOf(std::vector<Ref<TableViewCell>> cells) {
    auto table = tableWith(std::move(cells));
    table->setRowHeight(ThemeViewController::kRowHeight);
    table->reloadData();
    // Lays the window out at once, so that a test can read frames and tap buttons right after this
    // call.
    window->layoutTree();
    return table;
  }
  // An empty folder is enough for a row to offer the theme for use; the button state does not
  // depend on what is inside.
  static void makeThemeFolder(const std::string &id) {
    fs::create_directories(ThemeMethods::themeRootDirectory() + "/" + id);
  }
  Ref<ListRecorder> recorder = make<ListRecorder>();
};

TEST_F(ThemeRowTest, TheButtonShowsWhetherTheThemeIsInUseDownloadedOrToBeDownloaded) {
  Settings::standard().set("useCurrentThemeID", "theme_02");
  makeThemeFolder("theme_02");
  makeThemeFolder("theme_01"); // unpacked, its archive gone
  fs::create_directories(ThemeMethods::themeRootDirectory());
  // An archive without its unpacked folder does not count as downloaded, so this row offers the
  // download again.
  std::ofstream(ThemeMethods::themeRootDirectory() + "/theme_03.zip") << "an archive, never unpacked";
  struct Case {
    const char *themeID, *title, *picture;
    long tag;
  };
  for (Case c : {Case{"theme_02", "THEME_USING", "images/theme/btn_use.png", 3333},
                 Case{"theme_01", "THEME_TO_USE", "images/theme/btn_purchase.png", 2222},
                 Case{"theme_03", "THEME_DOWNLOAD_OK", "images/theme/btn_purchase.png", 4444}}) {
    SCOPED_TRACE(c.themeID);
    auto button = row(c.themeID)->themeView()->useBtn();
    EXPECT_EQ(button->titleForState(ControlStateNormal), LS(c.title));
    // The tag is needed to tell the states apart: a theme ready for use and one still to be
    // downloaded share the same button picture.
    EXPECT_EQ(button->tag(), c.tag);
    EXPECT_EQ(button->backgroundImageForState(ControlStateNormal)->name(), c.picture);
  }
}

TEST_F(ThemeRowTest, TheRowPlacesPictureTitleSubtitleAndButtonSideBySide) {
  // The bundle's title plate is 150 x 40 and its button 100 x 35.
  std::string picture = pictureFile(130, 190);
  struct Case {
    int layout;
    Rect subtitle;
    bool iconShown;
  };
  // The layouts differ in two places: in layout 1 the subtitle is 5 points less high, 110 instead
  // of 115, and the icon on the picture is shown.
  for (Case c : {Case{0, Rect{156, 50, 147, 115}, false}, Case{1, Rect{156, 50, 147, 110}, true}}) {
    SCOPED_TRACE(c.layout);
    auto cell = row("theme_02", c.layout, picture);
    auto table = listOf({cell});
    auto view = cell->themeView();
    EXPECT_EQ(view->imageView()->frame(), (Rect{15, 10, 130, 190}));
    EXPECT_EQ(view->imageBtn()->frame(), (Rect{15, 10, 130, 190}));
    // The picture ends at 15 + 130 = 145 and the plate starts 6 points further, at 151. The
    // subtitle begins 5 points to the right of that, and directly under the plate at 10 + 40 = 50.
    EXPECT_EQ(view->titleBgImgView()->frame(), (Rect{151, 10, 150, 40}));
    EXPECT_EQ(view->subTitleLabel()->frame(), c.subtitle);
    // Here P.height is 190 and B.height is 35, so the top is 190 + 5 - 35 = 160.
    EXPECT_EQ(view->useBtn()->frame(), (Rect{151, 160, 100, 35})) << "its top at P.height + 5 - B.height";
    EXPECT_EQ(!view->imageBtnImg()->isHidden(), c.iconShown);
    // Takes the table of this round away, so that it does not lie in the window beside the next
    // one.
    table->removeFromSuperview();
  }
  // Without a picture the title starts at 21, and the button stays under it inside the row.
  auto cell = row("theme_09", 0, home + "/missing.png");
  listOf({cell});
  EXPECT_EQ(cell->themeView()->titleBgImgView()->frame().x(), 21);
  // With a picture height of 0 the usual sum would be 0 + 5 - 35 = -30, above the row, so the
  // button takes its place from the title plate instead. The left edge follows the same rule as
  // with a picture: 15 + 0 + 6 = 21.
  EXPECT_EQ(cell->themeView()->useBtn()->frame(), (Rect{21, 45, 100, 35}));
}

TEST_F(ThemeRowTest, UsingAThemeMakesItCurrentAndRedrawsTheList) {
  installTheme("theme_01");
  makeThemeFolder("theme_02");
  std::vector<std::string> announced;
  auto observer = make<Object>();
  NotificationCenter::defaultCenter().addObserver(
      observer.get(), "ipadVersionChangeThemeNotification",
      [&](const Notification &n) { announced.push_back(n.userInfo.stringValue()); });
  std::string picture = pictureFile(120, 180);
  auto themeTwo = row("theme_02", 0, picture);
  listOf({row("theme_01", 0, picture), themeTwo});
  ui_test::tap(themeTwo->themeView()->useBtn());
  // Removed before the checks, so the announcement counts only if it was sent during the tap. The
  // callback also holds a reference to the local vector and must not outlive it.
  NotificationCenter::defaultCenter().removeObserver(observer.get());
  EXPECT_EQ(Settings::standard().get("useCurrentThemeID"), Value("theme_02"));
  // The manager has been reloaded by the tap itself, without a call from the test, so look-ups
  // made after it already use the new theme.
  EXPECT_EQ(ThemeImageManager::defaultThemeImageManager()->themeID(), "theme_02");
  EXPECT_EQ(announced, std::vector<std::string>{"theme_02"});
  EXPECT_EQ(recorder->refreshes, 1);
  EXPECT_EQ(logLines("UsageAnalytics event settings-theme2").size(), 1u);

  // The row in use does nothing; choosing theme one counts no event.
  auto inUse = row("theme_02", 0, picture);
  listOf({inUse});
  ui_test::tap(inUse->themeView()->useBtn());
  // Still the one redraw from the first choice: tapping the theme in use asks for none.
  EXPECT_EQ(recorder->refreshes, 1);
  auto themeOne = row("theme_01", 0, picture);
  listOf({themeOne});
  ui_test::tap(themeOne->themeView()->useBtn());
  EXPECT_EQ(Settings::standard().get("useCurrentThemeID"), Value("theme_01"));
  // The count covers the whole test, so a single line means that neither the tap on the row in use
  // nor the choice of theme one has logged this event.
  EXPECT_EQ(logLines("UsageAnalytics event settings-theme2").size(), 1u);

  // The picture asks for the preview pages with the preview title.
  ui_test::tap(themeOne->themeView()->imageBtn());
  ASSERT_EQ(recorder->previews.size(), 1u);
  EXPECT_EQ(recorder->previews[0], (std::pair<std::string, std::string>{"theme_01", LS("THEME_PREVIEW")}));
}

TEST_F(ThemeRowTest, PreviewPagesAreCentredInTheirColumnsAndFollowTheScroll) {
  auto guide = make<ThemeGuideViewController>();
  // The third path names no picture, to show that a missing one keeps its column and does not move
  // the pages after it together.
  guide->initWithTitle_imgPathData(
      "Preview", {"images/theme/bg_theme_1.jpg", "images/theme/bg_theme_2.jpg", "images/theme/missing.jpg"});
  auto nav = make<NavigationController>();
  nav->initWithRootViewController(guide);
  window->setRootViewController(nav);
  window->layoutTree();
  auto scroll = guide->scrollView();
  std::vector<Rect> pages;
  // Takes the image views alone, so that other subviews of the scroll view cannot disturb the
  // count.
  for (const auto &sub : scroll->subviews())
    if (cast<ImageView>(sub))
      pages.push_back(sub->frame());
  ASSERT_EQ(pages.size(), 3u);
  // The bundle's pages are 280 x 380 in a 320 x 416 scroll view; a missing one is an empty page.
  EXPECT_EQ(pages[0], (Rect{20, 8, 280, 380}));
  // Page n is centred in column n: (320 - 280) / 2 = 20, and one column further 340. Vertically it
  // sits 10 points above the middle: (416 - 380) / 2 - 10 = 8. The empty page has no size, so its
  // origin is the centre itself: 640 + 160 = 800 across and 208 - 10 = 198 down.
  EXPECT_EQ(pages[1], (Rect{340, 8, 280, 380}));
  EXPECT_EQ(pages[2], (Rect{800, 198, 0, 0}));
  // Three columns of 320 make 960, and the height equals that of the view, so the pages scroll
  // sideways only.
  EXPECT_EQ(scroll->contentSize(), (Size{960, 416}));
  EXPECT_EQ(guide->pageControl()->numberOfPages(), 3);
  // The page is the offset divided by 320 and rounded down, not the nearest page: 319 is still
  // page 0 and 320 is page 1.
  for (auto [offset, page] : {std::pair{160.0, 0L}, {319.0, 0L}, {320.0, 1L}, {640.0, 2L}}) {
    scroll->setContentOffset(Point{offset, 0});
    guide->scrollViewDidScroll(scroll);
    EXPECT_EQ(guide->pageControl()->currentPage(), page) << offset;
  }
}

// ---- the list from the more tab ----

class ThemeListScreenTest : public MoreMenuFixture {
protected:
  // The object store on a fixture server: every object from the bundle, theme two's pack in
  // pieces half a second apart and without a size.
  bool serveThemeTwoInPieces(HttpFixture &store, const std::string &pack, size_t pieces) {
    store.on("GET", "/larkwave/(.*)", [](const HttpRequestInfo &req, HttpReply &reply) {
      reply.contentType = "application/octet-stream";
      // The captured part is the object's key behind the bucket name, and bundleObject takes the
      // same key, so one handler serves the list and the pictures.
      reply.body = bundleObject(req.matches.at(0));
    });
    // This path also matches the pattern above. The tests need this handler to answer it, as it is
    // the one that sends pieces. It captures by value because it runs after this function has
    // returned.
    store.on("GET", "/larkwave/theme/theme_02.zip",
             [pack, pieces](const HttpRequestInfo &, HttpReply &reply) {
               size_t piece = pack.size() / pieces;
               // The piece length is rounded down and the last piece takes the rest: 10 bytes in 3
               // pieces go out as 3, 3 and 4.
               for (size_t i = 0; i < pieces; ++i)
                 reply.chunks.push_back(pack.substr(i * piece, i + 1 == pieces ? std::string::npos : piece));
               reply.chunkDelay = 0.5;
             });
    if (!store.start())
      return false;
    // Replaces the store used until now, so a test may load the list from one store and the pack
    // from this one.
    CloudObjectStore::configure(Value::dictionary({{"ObjectStoreEndpoint", store.url("")}}));
    return true;
  }
  void TearDown() override {
    // Tests here point the store at a server or at a folder of objects. Both are static settings,
    // so both are undone.
    CloudObjectStore::reset();
    CloudObjectStore::setObjectsRoot("");
    MoreMenuFixture::TearDown();
  }
  // The theme list pushed from the more tab, with its rows shown.
  Ref<ThemeViewController> openThemes(const std::function<void()> &onMainScreen = {}) {
    launchToMainScreen();
    // Runs after the launch and before the list is asked for, which is the moment to change the
    // store that the list shall come from.
    if (onMainScreen)
      onMainScreen();
    openMore();
    tapText(LS("MORE_THEME"));
    auto themes = outerTop<ThemeViewController>();
    EXPECT_TRUE(themes);
    // A function that returns a value cannot use ASSERT, so it returns null and the callers assert
    // on the result.
    if (!themes)
      return nullptr;
    EXPECT_TRUE(ActivityOverlay::isShown(keyWindow())) << "Loading... while the list comes";
    EXPECT_TRUE(waitFor([&] { return themes->dataArray().count() > 0; }));
    // The rows are in at this point; the overlay gets a moment more to disappear.
    advance(1);
    EXPECT_FALSE(ActivityOverlay::isShown(keyWindow()));
    return themes;
  }
  // Asks the table each time it is called. After a redraw a row may be shown by another cell
  // object, so a cell fetched earlier can be out of date.
  Ref<ThemeCell_Land> rowOf(const Ref<ThemeViewController> &themes, long row) {
    return cast<ThemeCell_Land>(
        themes->themeTableView()->cellForRowAtIndexPath(IndexPath::indexPathForRow_inSection(row, 0)));
  }
  static std::string buttonTitle(const Ref<ThemeCell_Land> &cell) {
    return cell->themeView()->useBtn()->titleForState(ControlStateNormal);
  }
  // Gives null when there is no overlay or no view to hold one, so the same call serves to wait
  // for the overlay and to check that it has gone.
  Ref<VUpdateLoadingView> overlay() {
    auto host = main->accessLoadingSuperview();
    for (const auto &sub : host ? host->subviews() : std::vector<Ref<View>>{})
      if (auto o = cast<VUpdateLoadingView>(sub))
        return o;
    return nullptr;
  }
};

TEST_F(ThemeListScreenTest, ThemeTwoIsDownloadedUnderItsOverlayAppliedAndShownOnTheMainScreen) {
  auto themes = openThemes();
  ASSERT_TRUE(themes);
  ASSERT_EQ(themes->dataArray().count(), 2u);
  EXPECT_EQ(buttonTitle(rowOf(themes, 0)), LS("THEME_USING"));
  auto themeTwo = rowOf(themes, 1);
  ASSERT_EQ(buttonTitle(themeTwo), LS("THEME_DOWNLOAD_OK"));

  // The pack comes in two halves half a second apart, so that it is still arriving when the
  // overlay is looked for, however slowly this test's steps run.
  HttpFixture store;
  // The list and its rows are already loaded, so from this store just the pack is fetched.
  ASSERT_TRUE(serveThemeTwoInPieces(store, bundleObject("theme/theme_02.zip"), 2));

  ui_test::tap(themeTwo->themeView()->useBtn());
  advance(0.15);
  // While the pack is coming the button is off, so a second tap cannot start the same download
  // again.
  EXPECT_FALSE(themeTwo->themeView()->useBtn()->isEnabled());
  advance(0.1);
  ASSERT_TRUE(overlay()) << "the overlay covers the settings tabs";
  EXPECT_EQ(overlay()->sortOfUpdate(), VUpdateLoadingView::Theme);
  // The alert marks the end of the download. Waiting for it, rather than for a fixed time, allows
  // for slow unpacking.
  ASSERT_TRUE(waitFor([] { return AlertView::topAlert() != nullptr; }));
  EXPECT_FALSE(overlay());
  EXPECT_EQ(alertMessage(), LS("THEME_ALERT_COMPLETED_DOWNLOAD"));
  EXPECT_TRUE(themeTwo->themeView()->useBtn()->isEnabled());
  // Read from the cell that was tapped, which shows that the row changes its state in place,
  // before any theme is applied.
  EXPECT_EQ(buttonTitle(themeTwo), LS("THEME_TO_USE"));

  // The alert's first button applies the theme at once.
  AlertView::topAlert()->pressButtonAtIndex(0);
  EXPECT_EQ(Settings::standard().get("useCurrentThemeID"), Value("theme_02"));
  // Notes that the main screen no longer fits the chosen theme. It stays true until the main
  // screen has been rebuilt, and is checked to be false at the end.
  EXPECT_EQ(Settings::standard().get("stateChangedThemeID"), Value(true));
  EXPECT_EQ(buttonTitle(rowOf(themes, 1)), LS("THEME_USING"));
  EXPECT_EQ(buttonTitle(rowOf(themes, 0)), LS("THEME_TO_USE"));

  // Back to the main screen: rebuilt with the theme-two flip clock.
  EXPECT_FALSE(main->th02_FilpClock());
  tapText(LS("ADDALARM_NAVIBARBUTTON_BACK_WITHOUTSAVE"));
  advance(1);
  EXPECT_TRUE(outerNav()->isNavigationBarHidden()) << "the tab hides the outer bar again";
  // The back button led just to the more tab. This one closes the settings and brings the main
  // screen back.
  tapText(LS("ALARMSET_NAVIBARBUTTON_CONFIRM"));
  advance(1);
  EXPECT_FALSE(main->modalViewController());
  EXPECT_TRUE(main->th02_FilpClock());
  EXPECT_EQ(Settings::standard().get("stateChangedThemeID"), Value(false));
}

TEST_F(ThemeListScreenTest, AFailedDownloadLeavesTheRowReadyToTryAgain) {
  // A store with the list and the pictures but no pack.
  std::string objects = home + "/objects";
  for (const char *key : {"theme/themeList.txt", "theme/images/theme_01.png", "theme/images/theme_01@2x.png",
                          "theme/images/theme_02.png", "theme/images/theme_02@2x.png"}) {
    // In a folder used as the store, the bucket name is the first level under the root and the
    // object key is the path below it.
    fs::create_directories(fs::path(objects + "/larkwave/" + key).parent_path());
    std::ofstream(objects + "/larkwave/" + key, std::ios::binary) << bundleObject(key);
  }
  auto themes = openThemes([&] { CloudObjectStore::setObjectsRoot(objects); });
  ASSERT_TRUE(themes);
  auto themeTwo = rowOf(themes, 1);
  ui_test::tap(themeTwo->themeView()->useBtn());
  advance(0.15); // the download has started
  // The button is enabled before a download as well as after it, so without the short advance
  // above this wait could end before the download had begun.
  ASSERT_TRUE(waitFor([&] { return themeTwo->themeView()->useBtn()->isEnabled(); }));
  advance(1);
  EXPECT_FALSE(overlay());
  // A failure is told by the row alone: the overlay goes, no alert comes, and the button offers
  // the download as before.
  EXPECT_FALSE(AlertView::topAlert());
  EXPECT_EQ(themeTwo->themeView()->useBtn()->tag(), ThemeCommonCell::kTagDownload);
  EXPECT_EQ(Settings::standard().get("useCurrentThemeID"), Value("theme_01"));
}

TEST_F(ThemeListScreenTest, APackOfUnknownSizeShowsWhatHasArrived) {
  // A store that sends the pack in slow pieces without a size.
  std::string pack = bundleObject("theme/theme_02.zip");
  // The steps of openThemes are written out here, because the fixture server has to be in place
  // before the list is opened; in this test the list and the pictures come from it too.
  launchToMainScreen();
  HttpFixture store;
  ASSERT_TRUE(serveThemeTwoInPieces(store, pack, 3));
  openMore();
  tapText(LS("MORE_THEME"));
  auto themes = outerTop<ThemeViewController>();
  ASSERT_TRUE(themes);
  ASSERT_TRUE(waitFor([&] { return themes->dataArray().count() > 0; }));
  auto themeTwo = rowOf(themes, 1);
  ui_test::tap(themeTwo->themeView()->useBtn());
  // The overlay can be there before its first progress text, so both are waited for.
  ASSERT_TRUE(waitFor([&] { return overlay() && !overlay()->textLabel()->text().empty(); }));
  // What arrived so far, however the pieces were cut on the way: one of the texts from the first
  // byte to the whole pack.
  std::vector<std::string> received;
  // The amount is expected in steps of a tenth, and the loop goes one step past the whole tenths
  // to allow for rounding up: a pack of 0.26 has 2.6 tenths, so the texts run from 0.0 to 0.3.
  for (size_t tenths = 0; tenths <= size_t(double(pack.size()) / 1024 / 1024 * 10) + 1; ++tenths)
    received.push_back(strFormat(LS("THEME_DOWNLOAD_PROGRESS_UNKNOWN"), double(tenths) / 10));
  EXPECT_THAT(received, ::testing::Contains(overlay()->textLabel()->text()));
  EXPECT_EQ(overlay()->loadClipView()->frame().width(), 0) << "the bar does not fill without a total";
  ASSERT_TRUE(waitFor([] { return AlertView::topAlert() != nullptr; }));
  // A download without a known total ends with the same alert as one with a total.
  EXPECT_EQ(alertMessage(), LS("THEME_ALERT_COMPLETED_DOWNLOAD"));
}

TEST_F(ThemeListScreenTest, ThePreviewPagesOpenForThemeTwoOnly) {
  auto themes = openThemes();
  ASSERT_TRUE(themes);
  ui_test::tap(rowOf(themes, 0)->themeView()->imageBtn());
  // Gives a page that should not open the time to appear, so that its absence below means
  // something.
  advance(1);
  EXPECT_FALSE(themes->navigationController()->modalViewController());

  ui_test::tap(rowOf(themes, 1)->themeView()->imageBtn());
  advance(1);
  // The guide is presented inside a navigation controller of its own, so the modal controller is
  // that one and the guide is its top controller.
  auto presented = cast<NavigationController>(themes->navigationController()->modalViewController());
  ASSERT_TRUE(presented);
  EXPECT_EQ(presented->modalPresentationStyle(), ModalPresentationStyle::FormSheet);
  auto guide = cast<ThemeGuideViewController>(presented->topViewController());
  ASSERT_TRUE(guide);
  EXPECT_EQ(guide->imgPathData(),
            (std::vector<std::string>{"images/theme/bg_theme_1.jpg", "images/theme/bg_theme_2.jpg"}));
  EXPECT_EQ(guide->strTitle(), LS("THEME_PREVIEW"));
  tapText(LS("NAV_CLOSE_BTN"));
  advance(1);
  EXPECT_FALSE(themes->navigationController()->modalViewController());
}

TEST_F(ThemeListScreenTest, OfflineTheStoredRowsShowAndTheAlertClosesTheScreen) {
  auto themes = openThemes(); // stores the list
  ASSERT_TRUE(themes);
  tapText(LS("ADDALARM_NAVIBARBUTTON_BACK_WITHOUTSAVE"));
  advance(1);
  // Set after the first opening, which had to be online to leave the stored list behind.
  Reachability::setOverride(NotReachable);
  tapText(LS("MORE_THEME"));
  auto offline = outerTop<ThemeViewController>();
  // The first screen is still held by themes, so its address cannot be used again, and a different
  // pointer proves that a new screen was opened.
  ASSERT_TRUE(offline && offline != themes);
  advance(1);
  EXPECT_EQ(offline->dataArray().count(), 2u);
  ASSERT_EQ(alertMessage(), LS("RADIOCONNECTION_ALERTVIEW_ERROR_MESSAGE"));
  // The first button does more than close the alert: the theme screen is taken off the stack as
  // well, which the last check looks for.
  AlertView::topAlert()->pressButtonAtIndex(0);
  advance(1);
  EXPECT_FALSE(outerTop<ThemeViewController>());
}

} // namespace
