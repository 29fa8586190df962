/*
 * Launches the program in a sandbox and checks the main screen as it is built, rebuilt for another
 * theme, dimmed, lit by notifications and launched a second time. The expected frames and pictures
 * are not written out: they are asked from the theme image manager, so the theme in use must be
 * the one on screen when they are compared. A theme change goes through a saved id and a flag,
 * which the next appearance of the screen acts on. Times are passed with advance(), and the alarm
 * watcher's start is read from the log.
 */
#include "SandboxFixture.h"

#include "Classes/core/LarkwaveAppDelegate.h"
#include "Classes/more/themes/ThemeImageManager.h"
#include "Classes/more/themes/ThemeMethods.h"
#include "Platform/base/NotificationCenter.h"
#include "Platform/base/RunLoop.h"
#include "Platform/base/Settings.h"

#include "Classes/alarm/AlarmManager.h"
#include "Classes/alarm/DataManager.h"
#include "Classes/alarm/NSDateModule.h"
#include "Classes/mainscreen/AnalogClockView.h"
#include "Classes/mainscreen/CMarqueeTextView.h"
#include "Classes/mainscreen/FlipClockView.h"
#include "Classes/mainscreen/FlipClock_Th02.h"
#include "Classes/mainscreen/MainViewController.h"
#include "Platform/device/Application.h"
#include "Platform/device/LocalNotification.h"
#include "Platform/base/Log.h"
#include "Platform/ui/Button.h"
#include "Platform/ui/Screen.h"
#include "Platform/ui/Slider.h"
#include "Platform/ui/Window.h"

#include <filesystem>

namespace {

class MainScreenTest : public ScreenFixture {
protected:
  Ref<MainViewController> start(const LaunchOptions &options = {}) {
    // The main controller may come late, so the start is a launch, a wait of up to 30 s that ends
    // as soon as the controller exists, and a last 0.1 s for what the screen does just after it
    // appears.
    launch(options);
    advance(0.1);
    // The first launch fetches its first-run data on a thread before the main screen comes.
    RunLoop::main().runUntilCondition([this] { return app->mainController() != nullptr; }, 30);
    advance(0.1);
    auto mc = app->mainController();
    EXPECT_TRUE(mc);
    return mc;
  }
  // A theme of index 0: theme two's layout under an id ending in "_ipad".
  static void makeIndexZeroTheme() {
    namespace fs = std::filesystem;
    // Theme two must be installed before this, and the copy made once per sandbox: fs::copy throws
    // when the source is missing or when a file is already there.
    std::string root = ThemeMethods::themeRootDirectory();
    fs::copy(root + "/theme_02", root + "/theme_02_ipad", fs::copy_options::recursive);
  }
  // The id and the flag are stored before the screen goes and comes back, because the rebuild
  // takes place during the appearance. Setting the id alone changes nothing on screen, as the end
  // of the theme-change test shows.
  static void applyTheme(const Ref<MainViewController> &mc, const std::string &id) {
    useTheme(id);
    Settings::standard().set("stateChangedThemeID", true);
    mc->viewWillDisappear(false);
    mc->viewWillAppear(false);
    mc->viewDidAppear(false);
  }
  // The file a view's picture was read from, in the theme's own terms ("theme_01/portrait/x.png").
  static std::string themePath(const Ref<Image> &image) {
    // A view without a picture gives a readable word, so a comparison fails with a message and no
    // null image is touched.
    if (!image)
      return "(none)";
    std::string p = image->path();
    auto at = p.find("/theme/");
    if (at != std::string::npos)
      p = p.substr(at + 7);
    auto retina = p.find("@2x");
    if (retina != std::string::npos)
      p.erase(retina, 3);
    return p;
  }
  // The same cut as in themePath, but "@2x" is not taken out: the two agree as long as the list
  // names its pictures without that suffix.
  static std::string listed(const std::string &uid) {
    std::string p = ThemeImageManager::defaultThemeImageManager()->getPortraitImagePathWithUID(uid);
    auto at = p.find("/theme/");
    return at == std::string::npos ? p : p.substr(at + 7);
  }
  static Rect frameOf(const std::string &uid) {
    return ThemeImageManager::defaultThemeImageManager()->getPortraitCGRectWithUID(uid);
  }
  // Checks the views that themes one and two both have. Everything expected is looked up for the
  // current theme, so call it after the change of theme has been applied, not between useTheme and
  // the appearance.
  static void expectCommonViews(const Ref<MainViewController> &mc) {
    EXPECT_EQ(mc->backImgView()->frame(), frameOf("background"));
    EXPECT_EQ(themePath(mc->backImgView()->image()), listed("background"));
    struct Button_ {
      Ref<Button> button;
      const char *frame, *normal, *other;
      unsigned otherState;
    } buttons[] = {
        {mc->settingBtn(), "btn_setting", "btn_setting", nullptr, 0},
        {mc->channelBtn(), "btn_channel", "btn_channel", nullptr, 0},
        {mc->alarmBtn(), "btn_alarm", "btn_alarm", "btn_alarm_on", ControlStateSelected},
        {mc->radioBtn(), "btn_radio", "btn_alarm", "btn_alarm_on", ControlStateSelected},
        {mc->sleepBtn(), "btn_sleep", "btn_alarm", "btn_alarm_on", ControlStateSelected},
        {mc->powerBtn(), "btn_power", "btn_power_on", "btn_power", ControlStateHighlighted},
    };
    // The radio and sleep buttons share the alarm button's pictures and differ in their frames.
    // The power button is the other way round from its names: "btn_power_on" is its normal picture
    // and "btn_power" the highlighted one. A null second picture skips the last check.
    for (auto &b : buttons) {
      SCOPED_TRACE(b.frame);
      EXPECT_EQ(b.button->frame(), frameOf(b.frame));
      EXPECT_EQ(themePath(b.button->imageForState(ControlStateNormal)), listed(b.normal));
      if (b.other) {
        EXPECT_EQ(themePath(b.button->imageForState(b.otherState)), listed(b.other));
      }
    }
    // The three lights have a frame each but one picture, the alarm's.
    for (auto [light, uid] : {std::pair{mc->alarmOnImgView(), "img_alarm_on"}, {mc->radioOnImgView(), "img_radio_on"},
                              {mc->sleepOnImgView(), "img_sleep_on"}}) {
      EXPECT_EQ(light->frame(), frameOf(uid)) << uid;
      EXPECT_EQ(themePath(light->image()), listed("img_alarm_on")) << uid;
    }
    EXPECT_EQ(mc->marqueeTextView()->frame(), frameOf("text_background"));
  }
};

TEST_F(MainScreenTest, ThemeOneScreenIsBuiltFromItsLayoutList) {
  auto mc = start();
  auto root = mc->view();
  std::vector<Ref<View>> order = {mc->backImgView(),      mc->alarmBtn(),           mc->alarmOnImgView(),
                                  mc->radioBtn(),         mc->radioOnImgView(),     mc->sleepBtn(),
                                  mc->sleepOnImgView(),   mc->powerBtn(),           mc->marqueeTextView(),
                                  mc->channelBtn(),       mc->settingBtn(),         mc->th01_VolumeControl(),
                                  mc->th01_BrightControl(), mc->th01_AnlogClock(),  mc->th01_YearFlip(),
                                  mc->brightView()};
  // Compares the whole list, so an extra view or a changed order fails too. brightView has to be
  // the last, above all the views it dims.
  EXPECT_EQ(root->subviews(), order);
  expectCommonViews(mc);
  EXPECT_EQ(mc->th01_AnlogClock()->frame(), frameOf("analog_clock"));
  EXPECT_EQ(mc->th01_AnlogClock()->amPmLocY(), 26);
  EXPECT_EQ(mc->th01_YearFlip()->frame(), frameOf("flip_clock"));
  // The sliders stand upright at their elements' origins, 133 points tall.
  for (auto [slider, uid] : {std::pair{mc->th01_VolumeControl(), "slide_volume"}, {mc->th01_BrightControl(), "slide_bright"}}) {
    Rect f = slider->frame();
    EXPECT_NEAR(f.origin.x, frameOf(uid).origin.x, 1e-9) << uid;
    EXPECT_NEAR(f.origin.y, frameOf(uid).origin.y, 1e-9) << uid;
    EXPECT_NEAR(f.size.height, 133, 1e-9);
    EXPECT_NEAR(f.size.width, frameOf("slide_volume").size.width, 1e-9);
    // The frame is 133 high while the bounds are 133 wide: the slider is a horizontal one turned
    // by a quarter, and its frame is measured after the turn.
    EXPECT_NEAR(slider->bounds().size.width, 133, 1e-9);
  }
  // Brightness 0 at first run: the theme-one slider at its top, no dimming.
  EXPECT_EQ(mc->th01_BrightControl()->value(), 1.0);
  EXPECT_EQ(mc->brightView()->backgroundColor(), Color::black().withAlpha(0));
  EXPECT_EQ(mc->brightView()->frame(), Screen::mainScreen()->bounds());
  // The dimming view covers the whole screen above the buttons; if it took touches, none of them
  // could be pressed.
  EXPECT_FALSE(mc->brightView()->isUserInteractionEnabled());
  EXPECT_TRUE(Application::shared().isStatusBarHidden());
  EXPECT_TRUE(mc->th01_AnlogClock()->clockTimer());
  EXPECT_TRUE(mc->th01_YearFlip()->flipTimer());
  advance(0.1); // the migration check, 0.1 s after the screen came on screen
  EXPECT_TRUE(Settings::standard().get("updateState").boolValue());
}

TEST_F(MainScreenTest, TheStationBarTakesTheNewThemesPicturesAtTheNextAppearance) {
  auto mc = start();
  installTheme("theme_02");
  useTheme("theme_01");
  auto bar = mc->marqueeTextView()->marqueeTextView();
  // The window is laid out before the pictures are read, so that they are those of a finished
  // layout.
  auto pictures = [&] {
    mc->view()->window()->layoutTree();
    return std::vector<std::string>{themePath(bar->bgGradiantView()->image()),
                                    themePath(bar->bgView()->image())};
  };
  // Theme two comes first because the screen stands on theme one: each round is then a real
  // change, the second one back again.
  for (const char *theme : {"theme_02", "theme_01"}) {
    SCOPED_TRACE(theme);
    applyTheme(mc, theme);
    // The part before the first slash is the theme's id. A missing picture reads "(none)", has no
    // slash, is compared whole and fails.
    for (const std::string &picture : pictures())
      EXPECT_EQ(picture.substr(0, picture.find('/')), theme) << picture;
  }
}

TEST_F(MainScreenTest, ThemeChangesRebuildTheFacesOnTheNextAppearance) {
  auto mc = start();
  installTheme("theme_02");
  // Copies theme two's directory, so it has to follow the installation above.
  makeIndexZeroTheme();
  useTheme("theme_01");

  // A weak reference, since a strong one would keep the clock alive by itself and the check for
  // its release could not succeed.
  Weak<AnalogClockView> oldClock = mc->th01_AnlogClock();
  applyTheme(mc, "theme_02");
  // The rebuild clears the flag; left set, it would have the faces built anew at every later
  // appearance.
  EXPECT_FALSE(Settings::standard().get("stateChangedThemeID").boolValue());
  EXPECT_FALSE(mc->th01_AnlogClock() || mc->th01_YearFlip() || mc->th01_VolumeControl() || mc->th01_BrightControl());
  EXPECT_TRUE(oldClock.expired()); // paused and let go
  ASSERT_TRUE(mc->th02_FilpClock() && mc->th02_BrightControl());
  expectCommonViews(mc);
  EXPECT_EQ(mc->th02_FilpClock()->frame(), frameOf("flip_clock"));
  EXPECT_EQ(mc->th02_BrightControl()->frame(), frameOf("slide_bright"));
  EXPECT_EQ(themePath(mc->th02_BrightControl()->thumbImageForState(ControlStateNormal)), listed("slide_bright"));
  EXPECT_EQ(themePath(mc->th02_BrightControl()->minimumTrackImageForState(ControlStateNormal)), listed("slide_brightbar"));
  // No brightness slider has been moved in this test, so this is the starting position: 0.8 in
  // theme two, where theme one's slider starts at 1.0.
  EXPECT_FLOAT_EQ(float(mc->th02_BrightControl()->value()), 0.8f);
  auto &views = mc->view()->subviews();
  EXPECT_EQ(views.back(), mc->brightView());
  // Third from the end: one view stands between the clock and the dimming view, which must stay on
  // top.
  EXPECT_EQ(views[views.size() - 3], mc->th02_FilpClock());
  EXPECT_TRUE(mc->th02_FilpClock()->flipTimer());

  // A theme without a face of its own keeps none of the old one.
  Weak<FlipClock_Th02> oldFlip = mc->th02_FilpClock();
  applyTheme(mc, "theme_02_ipad");
  EXPECT_FALSE(mc->th02_FilpClock() || mc->th02_BrightControl() || mc->th01_AnlogClock() || mc->th01_YearFlip());
  EXPECT_TRUE(oldFlip.expired());
  // The dimming view still exists but is taken off the screen along with the face, which leaves
  // the settings button as the last of the common views. The return to theme one below puts it
  // back on top.
  EXPECT_FALSE(mc->brightView()->superview());
  EXPECT_EQ(mc->view()->subviews().back(), mc->settingBtn());

  applyTheme(mc, "theme_01");
  ASSERT_TRUE(mc->th01_AnlogClock() && mc->th01_YearFlip());
  EXPECT_EQ(mc->view()->subviews().back(), mc->brightView());
  expectCommonViews(mc);

  // Without the flag nothing is rebuilt.
  Ref<AnalogClockView> clock = mc->th01_AnlogClock();
  // The id now names theme two while the flag is still clear, so the appearance must leave the
  // very same clock object in place.
  useTheme("theme_02");
  mc->viewWillAppear(false);
  EXPECT_EQ(mc->th01_AnlogClock(), clock);
}

TEST_F(MainScreenTest, BrightnessSliderDimsTheScreenAndIsKept) {
  auto mc = start();
  auto slider = mc->th01_BrightControl();
  slider->setValue(0.3);
  // The value is set in code, so the event that a finger's drag would cause is sent by hand; the
  // handler that stores and dims hangs on it.
  slider->sendActionsForControlEvents(ControlEventValueChanged);
  // The slider runs against the dimming: 0.8 - 0.3 = 0.5 is stored and used as the opacity. At the
  // top, 0.8 - 1.0 gives the -0.2 below, which is stored as it is, while the opacity stops at 0.
  EXPECT_FLOAT_EQ(Settings::standard().get("mainBrightValue").floatValue(), 0.5f);
  EXPECT_NEAR(mc->brightView()->backgroundColor().a, 0.5, 1e-6);
  slider->setValue(1.0);
  slider->sendActionsForControlEvents(ControlEventValueChanged);
  EXPECT_FLOAT_EQ(Settings::standard().get("mainBrightValue").floatValue(), -0.2f);
  EXPECT_EQ(mc->brightView()->backgroundColor().a, 0); // no dimming below 0
}

TEST_F(MainScreenTest, OnLightsFollowTheirButtons) {
  auto mc = start();
  auto &nc = NotificationCenter::defaultCenter();
  // The results are checked right after each post without a turn of the run loop, so the screen
  // has to handle these notices inside post().
  nc.post("radioPlaystate", nullptr, Value(true));
  EXPECT_TRUE(mc->radioBtn()->isSelected());
  EXPECT_FALSE(mc->radioOnImgView()->isHidden());
  // A notice without a value counts as "not playing".
  nc.post("radioPlaystate");
  EXPECT_FALSE(mc->radioBtn()->isSelected());
  EXPECT_TRUE(mc->radioOnImgView()->isHidden());
  nc.post("timerPlayStateNotification", nullptr, Value(true));
  EXPECT_TRUE(mc->sleepBtn()->isSelected());
  EXPECT_FALSE(mc->sleepOnImgView()->isHidden());
  // While the sleep timer runs the radio's notices are ignored.
  nc.post("radioPlaystate", nullptr, Value(true));
  EXPECT_FALSE(mc->radioBtn()->isSelected());
}

TEST_F(MainScreenTest, WatcherRestartsAtOnceOrAfterANotificationLaunchHandsOver) {
  start();
  Value alarm = DataManager::getTempAlarmData();
  // An hour ahead, so that the alarm is due but cannot ring while the test runs. The hour, minute
  // and AM/PM fields below are taken from the same instant and so agree with "alarmTime".
  double inAnHour = Clock::now() + 3600;
  DateComponents c = NSDateModule::currentDateComponentWithDate(inAnHour);
  alarm.set("alarmTime", Value::date(inAnHour));
  alarm.set("alarmTimeHour", c.hour);
  alarm.set("alarmTimeMin", c.minute);
  alarm.set("alarmTimeAMPM", NSDateModule::getAMPMState(c.hour));
  ASSERT_TRUE(DataManager::createAlarmData(alarm));
  AlarmManager::saveToGlobalAlarmState(true);
  // The inner call runs first: it switches the alarms on as the main button would, and its result
  // is the index that the renewal works with.
  AlarmManager::doRenewalLocalNotificationWithIndex(AlarmManager::doChangeAlarmStateWithMainButton(true));
  // Ends the first run; the alarm and the global switch stay stored, and the second start() has to
  // find them.
  Application::shared().terminate();

  // Emptied before the launch, so that a watcher line found afterwards belongs to the second run.
  Log::clear();
  auto mc = start();
  EXPECT_FALSE(logLines("AlarmManager watching").empty());
  EXPECT_TRUE(mc->alarmBtn()->isSelected());
  EXPECT_FALSE(mc->alarmOnImgView()->isHidden());

  // While a notification launch hands its ring over, the watcher starts 0.8 s later.
  auto alarms = AlarmManager::sharedAlarmManager();
  // The launch has already started the watcher. It is stopped and the log emptied again, or the
  // checks for "not yet watching" would see the earlier start.
  alarms->stopAlarmManager();
  app->setIsHavingLaunchOptions(true);
  Log::clear();
  mc->reloadViewWillAppearMethods();
  // The two steps enclose the 0.8 s delay closely: nothing at 0.79 s, the watcher running at 0.79
  // + 0.02 = 0.81 s.
  advance(0.79);
  EXPECT_TRUE(logLines("AlarmManager watching").empty());
  EXPECT_FALSE(alarms->isChecking());
  advance(0.02);
  EXPECT_FALSE(logLines("AlarmManager watching").empty());
  EXPECT_TRUE(alarms->isChecking());
}

} // namespace
