// The two buttons that lead away from the main screen: the channel button opens the favourites
// (after the Wi-Fi-only alert or the first-use notice when they apply), the settings button the
// three settings tabs, and closing the tabs while the device is held sideways gives way to the
// landscape clock.
#include "MainScreenUseKit.h"

#include "Classes/alarm/TimerViewController.h"
#include "Classes/mainscreen/MainLandscapeViewController.h"
#include "Classes/more/MoreViewController.h"
#include "Classes/settings/AlarmViewController.h"
#include "Classes/settings/RadioViewController.h"
#include "Platform/base/Localization.h"
#include "Platform/device/Device.h"
#include "Platform/ui/NavigationController.h"
#include "Platform/ui/TabBarController.h"

namespace {

class SettingsTabsTest : public MainScreenUseTest {
protected:
  // The orientation sits on the shared device object, not in the fixture, so it is put back to
  // portrait here; a test that ends sideways would otherwise hand that position to the next one.
  void TearDown() override {
    Device::current().setOrientation(DeviceOrientation::Portrait);
    MainScreenUseTest::TearDown();
  }
  Ref<NavigationController> nav() const { return app->rootNavController(); }
  // The tab-bar controller of the presented settings tabs (null when none).
  Ref<TabBarController> tabs() const {
    // The tabs are nested two deep: the modal controller is a navigation controller, and the tab
    // bar is its first controller. With nothing presented the cast gives null and so does the
    // method.
    auto outer = cast<NavigationController>(mc->modalViewController());
    return outer ? cast<TabBarController>(outer->viewControllers().front()) : nullptr;
  }
  // Each tab wraps its screen in a navigation controller of its own, so the screen is that
  // controller's first entry. The result is null when the screen is not a T, which makes a plain
  // EXPECT_TRUE a check of the type. tabs() is used unchecked: assert it before calling this.
  template <class T> Ref<T> tabRoot(long tab) const {
    auto tabNav = cast<NavigationController>(tabs()->viewControllers().at(size_t(tab)));
    return tabNav ? cast<T>(tabNav->viewControllers().front()) : nullptr;
  }
  static void pressAlert(long index) {
    auto alert = AlertView::topAlert();
    // A failed ASSERT leaves this helper and not the calling test, which goes on with its next
    // line.
    ASSERT_TRUE(alert);
    alert->pressButtonAtIndex(index);
  }
  void closeTabs() {
    mc->dismissModalViewPressed(false);
    advance(1);
  }
};

TEST_F(SettingsTabsTest, TheChannelButtonAsksForWifiFirstThenShowsTheNoticeOnceThenTheFavourites) {
  startScreen();
  // The notice is still due and the Wi-Fi rule is broken at the same time, so the first press
  // shows which of the two is asked first.
  Settings::standard().set("radioGuideMsgState", false);
  Settings::standard().set("wifiOnly", true);
  Reachability::setOverride(ReachableViaWWAN);
  press(mc->channelBtn());
  EXPECT_EQ(alertTag(), MainViewController::kWifiOnlyAlertTag) << "before the first-use notice";
  EXPECT_TRUE(clicked());
  EXPECT_EQ(events("main-channel"), 1u);
  AlertView::dismissAllForTesting();

  // "wifiOnly" stays set; the change of network alone lets the same press get past the Wi-Fi
  // question to the notice.
  Reachability::setOverride(ReachableViaWiFi);
  press(mc->channelBtn());
  ASSERT_EQ(alertTag(), MainViewController::kChannelGuideAlertTag);
  // One controller on the stack is the main screen itself: the favourites must not be pushed while
  // the notice is still open.
  EXPECT_EQ(nav()->viewControllers().size(), 1u);
  pressAlert(0);
  advance(1);
  auto favourites = cast<RadioViewController>(nav()->topViewController());
  ASSERT_TRUE(favourites) << "the notice's dismissal opens the favourites";
  EXPECT_FALSE(nav()->isNavigationBarHidden());

  // Back on the main screen, the next press opens them at once.
  nav()->popViewControllerAnimated(false);
  advance(1);
  AlertView::dismissAllForTesting();
  // The test does not touch "radioGuideMsgState" again, so a missing alert here means that the
  // first showing was remembered.
  press(mc->channelBtn());
  advance(1);
  EXPECT_TRUE(AlertView::visibleAlerts().empty());
  EXPECT_TRUE(cast<RadioViewController>(nav()->topViewController()));
}

TEST_F(SettingsTabsTest, TheChannelButtonWithoutANetworkShowsOnlyTheNoConnectionAlert) {
  startScreen();
  Reachability::setOverride(NotReachable);
  press(mc->channelBtn());
  EXPECT_EQ(alertTitle(), LS("ALERTVIEW_NO_INTERNET_CONNECTION_AVAILABLE_TITLE"));
  advance(1);
  // Checked after a second has passed, so that a push made with a delay would be caught too.
  EXPECT_EQ(nav()->viewControllers().size(), 1u);
}

TEST_F(SettingsTabsTest, TheSettingsButtonPresentsTheThreeTabsAndTheWifiRequestOpensTheThird) {
  startScreen();
  press(mc->settingBtn());
  advance(1);
  ASSERT_TRUE(tabs());
  EXPECT_EQ(events("main-settings"), 1u);
  EXPECT_FALSE(Application::shared().isStatusBarHidden());
  EXPECT_EQ(tabs()->selectedIndex(), 0);
  EXPECT_TRUE(tabRoot<AlarmViewController>(0));
  EXPECT_TRUE(tabRoot<TimerViewController>(1));
  EXPECT_TRUE(tabRoot<MoreViewController>(2));
  std::vector<std::string> titles;
  std::vector<long> tags;
  // Titles and tags are gathered in tab order and compared as whole lists, so a missing, extra or
  // swapped tab fails as well as a wrong title.
  for (const auto &vc : tabs()->viewControllers()) {
    titles.push_back(vc->tabBarItem()->title());
    tags.push_back(vc->tabBarItem()->tag());
    EXPECT_EQ(cast<NavigationController>(vc)->navigationBar()->barStyle(), BarStyle::Black);
  }
  EXPECT_EQ(titles, (std::vector<std::string>{LS("ALARMSET_TITLE"), LS("SLEEPTIMER_TITLE"),
                                              LS("ALARMCONFIG_TITLE")}));
  EXPECT_EQ(tags, (std::vector<long>{0, 1, 2}));
  EXPECT_EQ(mc->modalViewController()->modalTransitionStyle(), ModalTransitionStyle::FlipHorizontal);
  // A tab chosen by a touch clicks.
  forgetClicks();
  // The settings button's own click was forgotten just above; without that it could pass for the
  // tab's click.
  tabs()->userSelectedIndex_(1);
  EXPECT_TRUE(clicked());
  closeTabs();
  EXPECT_FALSE(mc->modalViewController());

  // Alert 1111's Connect: the third tab; the next opening starts on the first again.
  Settings::standard().set("wifiOnly", true);
  Reachability::setOverride(ReachableViaWWAN);
  press(mc->channelBtn());
  ASSERT_EQ(alertTag(), MainViewController::kWifiOnlyAlertTag);
  pressAlert(1);
  advance(1);
  ASSERT_TRUE(tabs());
  EXPECT_EQ(tabs()->selectedIndex(), 2);
  closeTabs();
  press(mc->settingBtn());
  advance(1);
  ASSERT_TRUE(tabs());
  EXPECT_EQ(tabs()->selectedIndex(), 0);
  closeTabs();

  // The sleep timer's Wi-Fi request does the same.
  mc->timerManagerClickConnectToWifi();
  // The last opening stood on tab 0, so index 2 below can come from this request alone and is not
  // left over from Connect.
  advance(1);
  ASSERT_TRUE(tabs());
  EXPECT_EQ(tabs()->selectedIndex(), 2);
}

TEST_F(SettingsTabsTest, ClosingTheTabsHeldSidewaysGivesWayToTheLandscapeClockAtItsBrightness) {
  startScreen();
  // This value comes back at the end as the opacity of the dimming view, once the black pause is
  // over.
  Settings::standard().set("mainBrightValue", 0.3f);
  press(mc->settingBtn());
  advance(1);
  Device::current().setOrientation(DeviceOrientation::LandscapeLeft);
  advance(0.5);
  ASSERT_TRUE(tabs()) << "the tabs stay while the device turns";
  mc->dismissModalViewPressed(true);
  // The checks stand on both sides of the pause: at 0.5 s the screen is black without a clock, and
  // at 0.5 + 0.4 = 0.9 s the clock is there. A change to the delay has to stay between these two.
  advance(0.5);
  EXPECT_EQ(mc->brightView()->backgroundColor(), Color::black());
  EXPECT_FALSE(nav()->modalViewController()) << "the landscape clock only after the black pause";
  advance(0.4);
  EXPECT_TRUE(cast<MainLandscapeViewController>(nav()->modalViewController()));
  // 0.3f is not exactly the double 0.3, hence a tolerance in place of an equality.
  EXPECT_NEAR(mc->brightView()->backgroundColor().a, 0.3, 1e-6);
}

} // namespace
