// The landscape clock: the main screen presents it when the device turns sideways (never while
// an alarm rings, and once however often it is asked), built from the landscape layout list
// under the main screen's dimming; turning back hands the bar's chosen text style over.
#include "MainScreenUseKit.h"
#include "SandboxFixture.h"
#include "UiTestKit.h"

#include "Classes/core/LarkwaveAppDelegate.h"
#include "Classes/mainscreen/AnalogClockView.h"
#include "Classes/mainscreen/CMarqueeTextView.h"
#include "Classes/mainscreen/FlipClockLand_Th02.h"
#include "Classes/mainscreen/MainLandscapeViewController.h"
#include "Classes/more/themes/ThemeImageManager.h"
#include "Platform/base/Settings.h"
#include "Platform/device/Device.h"
#include "Platform/ui/Image.h"
#include "Platform/ui/NavigationController.h"

namespace {

// Adds to the main screen's fixture a way to turn the device and to look up what the theme's
// landscape list prescribes, so that frames and image names are compared with the list and not
// with fixed numbers.
class LandscapeTest : public MainScreenUseTest {
protected:
  void TearDown() override {
    // The orientation lives in the shared Device, so a test that ends sideways would otherwise
    // pass that on to the next one.
    Device::current().setOrientation(DeviceOrientation::Portrait);
    MainScreenUseTest::TearDown();
  }
  static void turn(DeviceOrientation o) { Device::current().setOrientation(o); }
  // Empty while the root controller presents nothing, which the tests read as the main screen
  // being on show.
  Ref<MainLandscapeViewController> shown() {
    return cast<MainLandscapeViewController>(app->rootNavController()->modalViewController());
  }
  static Rect landscapeFrame(const std::string &uid) {
    return ThemeImageManager::defaultThemeImageManager()->getLandscapeCGRectWithUID(uid);
  }
  static std::string landscapeName(const std::string &uid) {
    std::string p = ThemeImageManager::defaultThemeImageManager()->getLandscapeImagePathWithUID(uid);
    // The file name alone is compared, since the folder depends on where the theme is installed.
    // Without a slash, rfind gives npos, and npos + 1 wraps to 0, so the whole string is kept.
    return p.substr(p.rfind('/') + 1);
  }
  static std::string nameOf(const Ref<Image> &i) {
    // A missing image gives a text that matches no file name, so the comparison fails with a
    // readable message instead of a null access.
    return i ? i->path().substr(i->path().rfind('/') + 1) : "(none)";
  }
};

TEST_F(LandscapeTest, TurningSidewaysShowsTheLandscapeClockOfTheThemeOnce) {
  startScreen();
  mainscreen_test::installTheme("theme_02");
  // This stored dimming is what the landscape screen's overlay must repeat as its alpha below.
  Settings::standard().set("mainBrightValue", 0.5f);
  auto window = Window::keyWindow();
  // The themes differ in their clock: the first has an analog one and the second a flip clock.
  // Each pass ends in portrait, so the next one starts from the main screen.
  for (const char *theme : {"theme_01", "theme_02"}) {
    SCOPED_TRACE(theme);
    mainscreen_test::useTheme(theme);
    turn(DeviceOrientation::LandscapeLeft);
    auto land = shown();
    ASSERT_TRUE(land);
    // Device and interface turn opposite ways: with the device in LandscapeLeft the interface is
    // in LandscapeRight, and the reverse holds further down.
    EXPECT_EQ(window->interfaceOrientation(), InterfaceOrientation::LandscapeRight);
    EXPECT_EQ(Application::shared().statusBarOrientation(), int(InterfaceOrientation::LandscapeRight));
    EXPECT_EQ(land->view()->bounds().size, (Size{480, 320}));
    EXPECT_EQ(land->bgImgView()->frame(), landscapeFrame("background"));
    EXPECT_EQ(nameOf(land->bgImgView()->image()), landscapeName("background"));
    for (auto [button, uid] :
         {std::pair{land->btnStation(), std::string("btn_station")}, {land->btnTitle(), "btn_title"}}) {
      EXPECT_EQ(button->frame(), landscapeFrame(uid));
      EXPECT_EQ(nameOf(button->imageForState(ControlStateNormal)), landscapeName(uid));
      EXPECT_EQ(nameOf(button->imageForState(ControlStateSelected)), landscapeName(uid + "_on"));
    }
    EXPECT_EQ(land->marqueeTextView()->frame(), landscapeFrame("text_background"));
    EXPECT_EQ(land->marqueeTextView()->interfaceOrientation(), 3);
    if (std::string(theme) == "theme_01") {
      ASSERT_TRUE(land->analogClock());
      EXPECT_FALSE(land->flipClock());
      EXPECT_EQ(land->analogClock()->frame(), landscapeFrame("analog_clock"));
      EXPECT_EQ(land->analogClock()->amPmLocY(), 30);
    } else {
      ASSERT_TRUE(land->flipClock());
      EXPECT_FALSE(land->analogClock());
      EXPECT_EQ(land->flipClock()->frame(), landscapeFrame("flip_clock"));
    }
    // Dimmed like the main screen, over everything and letting touches through.
    EXPECT_EQ(land->view()->subviews().back(), land->brightView());
    EXPECT_EQ(land->brightView()->frame(), (Rect{{0, 0}, {480, 320}}));
    EXPECT_NEAR(land->brightView()->backgroundColor().a, 0.5, 1e-6);
    EXPECT_FALSE(land->brightView()->isUserInteractionEnabled());

    // Asked again (the other side, or the main screen itself), nothing more is presented.
    mc->shouldAutorotateToInterfaceOrientation(InterfaceOrientation::LandscapeLeft);
    mc->shouldAutorotateToInterfaceOrientation(InterfaceOrientation::LandscapeRight);
    turn(DeviceOrientation::LandscapeRight);
    // The same controller must still be presented, and must present nothing itself. The turn to
    // the other side changes the window's orientation only.
    EXPECT_EQ(shown(), land);
    EXPECT_FALSE(land->modalViewController());
    EXPECT_EQ(window->interfaceOrientation(), InterfaceOrientation::LandscapeLeft);

    turn(DeviceOrientation::Portrait);
    EXPECT_FALSE(shown());
    EXPECT_EQ(window->interfaceOrientation(), InterfaceOrientation::Portrait);
    EXPECT_TRUE(mc->isAppeared_());
  }
}

TEST_F(LandscapeTest, TurningWhileAnAlarmRingsKeepsTheMainScreen) {
  startScreen();
  setRinging(true);
  turn(DeviceOrientation::LandscapeLeft);
  EXPECT_FALSE(shown());
  EXPECT_EQ(Window::keyWindow()->interfaceOrientation(), InterfaceOrientation::Portrait);
  // Ending the alarm does not by itself bring up the landscape clock here. The device goes back to
  // portrait first, so that the next turn sideways is a fresh change.
  setRinging(false);
  turn(DeviceOrientation::Portrait);
  turn(DeviceOrientation::LandscapeRight);
  EXPECT_TRUE(shown());
}

TEST_F(LandscapeTest, TheChosenBarStyleGoesToTheLandscapeScreenAndBack) {
  startScreen();
  auto bar = mc->marqueeTextView();
  bar->setStrSongTitle("Artist - Song");
  bar->accessControlChangeSongTitle();
  // Style 1 is the song title and 0 the station. The bar has to start on 1, or the hand-over could
  // not be told from the landscape bar's default.
  ASSERT_EQ(bar->textStyle(), 1);

  // The second pass relies on the first: its last step leaves the main bar on style 1 with the
  // song title, just as the set-up above did.
  for (bool proximity : {false, true}) {
    SCOPED_TRACE(proximity ? "proximity monitoring on" : "proximity monitoring off");
    Settings::standard().set("GLOBALProximityMonitoringEnabled", proximity);
    turn(DeviceOrientation::LandscapeLeft);
    auto land = shown();
    ASSERT_TRUE(land);
    // With proximity monitoring on, the status bar stays in portrait although the landscape screen
    // is presented.
    EXPECT_EQ(Application::shared().statusBarOrientation(),
              proximity ? int(InterfaceOrientation::Portrait) : int(InterfaceOrientation::LandscapeRight));
    // The handed-over style shows 0.1 s after loading: the title button, the song title.
    advance(0.1);
    EXPECT_TRUE(land->btnTitle()->isSelected());
    EXPECT_FALSE(land->btnStation()->isSelected());
    EXPECT_EQ(land->marqueeTextView()->textStyle(), 1);
    EXPECT_EQ(land->marqueeTextView()->strSongTitle(), "Artist - Song");
    // The player reports to one delegate, so the bar on show must take that place, and the main
    // bar must get it back when the landscape screen goes.
    EXPECT_EQ(RadioPlayer::sharedRadioPlayer()->radioPlayerDelegate(), land->marqueeTextView());

    // The station button there, then back to portrait: the main bar shows the station.
    ui_test::tap(land->btnStation());
    EXPECT_TRUE(land->btnStation()->isSelected());
    EXPECT_FALSE(land->btnTitle()->isSelected());
    turn(DeviceOrientation::Portrait);
    // With monitoring on, the dismissal is delayed, so the landscape screen is still presented
    // right after the turn. With it off, it must be gone without any wait.
    if (proximity) {
      EXPECT_EQ(shown(), land) << "dismissed 0.1 s later";
      advance(0.1);
    }
    EXPECT_FALSE(shown());
    EXPECT_EQ(Window::keyWindow()->interfaceOrientation(), InterfaceOrientation::Portrait);
    // The station was chosen on the landscape screen, so the main bar must change from 1 to 0 and
    // not return to the style it had before.
    EXPECT_EQ(bar->textStyle(), 0);
    EXPECT_EQ(RadioPlayer::sharedRadioPlayer()->radioPlayerDelegate(), bar);

    // The title button there brings the song title back to the main bar.
    turn(DeviceOrientation::LandscapeRight);
    land = shown();
    ASSERT_TRUE(land);
    advance(0.1);
    ui_test::tap(land->btnTitle());
    EXPECT_EQ(land->marqueeTextView()->strSongTitle(), "Artist - Song");
    // Asked about portrait more than once, the screen hands back once.
    land->shouldAutorotateToInterfaceOrientation(InterfaceOrientation::PortraitUpsideDown);
    turn(DeviceOrientation::Portrait);
    // The wait covers the 0.1 s delay of the dismissal under proximity monitoring, and leaves time
    // for a second hand-over to show itself if the two requests were both acted on.
    advance(0.2);
    EXPECT_FALSE(shown());
    EXPECT_EQ(bar->textStyle(), 1);
    EXPECT_EQ(bar->strSongTitle(), "Artist - Song");
  }
}

} // namespace
