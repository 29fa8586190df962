// The main screen's alarm, radio, sleep and power buttons pressed through the window, their
// alerts and follow-ups, two buttons held at once, the brightness sliders of both themes and the
// switch-off that ends the process.
#include "MainScreenUseKit.h"
#include "SandboxFixture.h"
#include "UiTestKit.h"

#include "Classes/alarm/AlarmLocalNotification.h"
#include "Classes/alarm/AlarmManager.h"
#include "Classes/alarm/DataManager.h"
#include "Classes/alarm/RemoteControlTower.h"
#include "Classes/alarm/TimerDataManager.h"
#include "Classes/core/CoreDataManager.h"
#include "Classes/core/LarkwaveAppDelegate.h"
#include "Classes/more/themes/ThemeImageManager.h"
#include "Classes/more/themes/ThemeMethods.h"
#include "Platform/base/FileManager.h"
#include "Platform/base/KeyedArchive.h"
#include "Platform/base/Localization.h"
#include "Platform/base/NotificationCenter.h"
#include "Platform/base/RunLoop.h"
#include "Platform/base/Settings.h"
#include "Platform/base/Log.h"
#include "Platform/ui/ImageView.h"
#include "Platform/ui/NavigationController.h"
#include "Platform/ui/Screen.h"
#include "Platform/ui/Slider.h"
#include "Platform/ui/TabBarController.h"

#include <functional>

namespace {

// Supplies the weekly alarm that the alarm and power tests share, a press that goes through the
// window like a real touch, and the localized texts that alert titles are compared with.
class MainButtonsTest : public MainScreenUseTest {
protected:
  // An alarm at 07:30 on Monday and Wednesday with its notifications, all alarms on or off.
  std::string weeklyAlarm(bool on) {
    // The repeat list "2,4" stands for Monday and Wednesday, so the alarm has two notifications
    // while it is on.
    std::string uid = addAlarm(7, 30, {{"alarmRepeat", Value("2,4")}});
    AlarmManager::doRenewalLocalNotificationWithIndex(1);
    // Switching off takes the global flag, then each stored alarm, then a renewal of the
    // notifications, so that all three agree before the screen reads them.
    if (!on) {
      AlarmManager::saveToGlobalAlarmState(false);
      DataManager::updateAllAlarmState(false);
      AlarmManager::doRenewalLocalNotificationWithIndex(2);
    }
    // The alarm was changed behind the screen's back, so the screen has to read the state again
    // before its button is pressed.
    mc->reloadViewWillAppearMethods();
    return uid;
  }
  void press(const Ref<Button> &b) {
    // A failed assertion leaves press() only, so the calling test goes on to its own checks.
    ASSERT_TRUE(b);
    ui_test::tap(b);
  }
  static std::string text(const char *key) { return Localization::localizedString(key); }
};

TEST_F(MainButtonsTest, EachButtonByItsStateGivesItsAlertOrItsServiceCalls) {
  startScreen();
  // Declared before the table because its lambdas capture it by reference: a row's set-up writes
  // the alarm's id and the same row's checks read it.
  std::string uid;
  struct Case {
    const char *name;
    std::function<void()> given;
    std::function<Ref<Button>()> button;
    long tag; // -1: no alert; 0: an alert without follow-up
    std::string title;
    const char *event; // the usage event, or none
    std::function<void()> then;
  };
  // The buttons are looked up when a row runs, so a row never presses a button that the screen has
  // since replaced.
  auto alarmBtn = [&] { return mc->alarmBtn(); };
  auto radioBtn = [&] { return mc->radioBtn(); };
  auto sleepBtn = [&] { return mc->sleepBtn(); };
  auto timer = TimerManager::sharedTimerManager();
  auto radio = RadioPlayer::sharedRadioPlayer();
  const Case cases[] = {
      {"alarm, no alarm at all", [] {}, alarmBtn, 0, text("HOME_ALERTVIEW_NO_ALARM_TITLE"), "main-alarm",
       [&] {
         EXPECT_FALSE(mc->alarmBtn()->isSelected());
         EXPECT_FALSE(AlarmManager::checkGlobalAlarmState());
       }},
      {"alarm, alarms off", [&] { uid = weeklyAlarm(false); }, alarmBtn, -1, "", "main-alarm",
       [&] {
         EXPECT_TRUE(mc->alarmBtn()->isSelected());
         // The button's selected state and the small sign next to it are separate views, and both
         // must follow the alarm state.
         EXPECT_FALSE(mc->alarmOnImgView()->isHidden());
         EXPECT_TRUE(alarmOn(uid));
         EXPECT_EQ(notificationsOf(uid), 2u);
         EXPECT_TRUE(AlarmManager::sharedAlarmManager()->isChecking());
       }},
      {"alarm, alarms on", [&] { uid = weeklyAlarm(true); }, alarmBtn, -1, "", "main-alarm",
       [&] {
         EXPECT_FALSE(mc->alarmBtn()->isSelected());
         EXPECT_TRUE(mc->alarmOnImgView()->isHidden());
         EXPECT_FALSE(alarmOn(uid));
         EXPECT_EQ(notificationsOf(uid), 0u);
       }},
      {"alarm, alarms off in remote-control mode",
       [&] {
         // The mode is switched on after the alarm has been stored as off, so the press meets both
         // conditions and must ask before it changes anything.
         uid = weeklyAlarm(false);
         RemoteControlTower::doChangeRemoteControlModeWithState(true);
       },
       alarmBtn, MainViewController::kRemoteControlAlertTag, text("SETTING_REMOTE_CONTROL"), "main-alarm",
       [&] {
         // Until the alert is answered the press changes nothing: the alarm stays off and the
         // remote-control mode stays on.
         EXPECT_FALSE(mc->alarmBtn()->isSelected());
         EXPECT_FALSE(alarmOn(uid));
         EXPECT_TRUE(RemoteControlTower::isRemoteControlOn());
       }},
      {"alarm, alarms on in remote-control mode",
       [&] {
         uid = weeklyAlarm(true);
         RemoteControlTower::doChangeRemoteControlModeWithState(true);
       },
       alarmBtn, -1, "", "main-alarm",
       [&] {
         // Switching alarms off does not conflict with remote control, so this direction needs no
         // question.
         EXPECT_FALSE(mc->alarmBtn()->isSelected());
         EXPECT_EQ(notificationsOf(uid), 0u);
       }},
      {"radio, no network", [] { Reachability::setOverride(NotReachable); }, radioBtn, 0,
       text("ALERTVIEW_NO_INTERNET_CONNECTION_AVAILABLE_TITLE"), "main-radio",
       [&] { EXPECT_EQ(stationRequests(), 0u); }},
      {"radio, first use, before the Wi-Fi-only test",
       [] {
         // Both conditions hold here, first use and a cellular network under Wi-Fi only. The
         // first-use notice has to win, and showing it marks it as seen.
         Settings::standard().set("radioGuideMsgState", false);
         Settings::standard().set("wifiOnly", true);
         Reachability::setOverride(ReachableViaWWAN);
       },
       radioBtn, MainViewController::kRadioGuideAlertTag, text("ALERTVIEW_APP_FIRST_EXECUTION_RADIO_TITLE"),
       "main-radio", [] { EXPECT_TRUE(Settings::standard().get("radioGuideMsgState").boolValue()); }},
      {"radio, Wi-Fi only over the cellular network",
       [] {
         Settings::standard().set("wifiOnly", true);
         Reachability::setOverride(ReachableViaWWAN);
       },
       radioBtn, MainViewController::kWifiOnlyAlertTag,
       text("RADIOCONNECTION_ALERTVIEW_CANNOT_CONNECT_VIA_WIFI_TITLE"), "main-radio",
       [&] { EXPECT_EQ(stationRequests(), 0u); }},
      {"radio, off while the sleep timer runs",
       [&] {
         chooseStation();
         // The timer is started with a station already chosen, so one press has to stop the timer
         // and start the radio.
         timer->startTimerManager();
       },
       radioBtn, -1, "", "main-radio",
       [&] {
         EXPECT_FALSE(timer->isTimerManagerState());
         ASSERT_TRUE(radioPlays());
         EXPECT_EQ(radio->strRadioURL(), stationURL());
         EXPECT_TRUE(mc->radioBtn()->isSelected());
         EXPECT_FALSE(mc->radioOnImgView()->isHidden());
       }},
      {"radio, on", [&] { playStation(); }, radioBtn, -1, "", "main-radio",
       [&] {
         EXPECT_FALSE(radio->checkRadioPlayingState());
         EXPECT_FALSE(mc->radioBtn()->isSelected());
       }},
      {"sleep, off", [] {}, sleepBtn, -1, "", "main-sleeptimer",
       [&] {
         // The press only schedules the start. Checking before and after runPending() shows that
         // the timer does not start inside the button's action.
         EXPECT_FALSE(timer->isTimerManagerState()) << "the start waits for the run loop";
         RunLoop::main().runPending();
         EXPECT_TRUE(timer->isTimerManagerState());
         EXPECT_TRUE(mc->sleepBtn()->isSelected());
         EXPECT_EQ(timer->timerManagerDelegate(), mc);
       }},
      {"sleep, on",
       [&] {
         // Starting the timer directly must already select the button, or the press below would
         // switch it on instead of off.
         timer->startTimerManager();
         ASSERT_TRUE(mc->sleepBtn()->isSelected());
       },
       sleepBtn, -1, "", "main-sleeptimer",
       [&] {
         RunLoop::main().runPending();
         EXPECT_FALSE(timer->isTimerManagerState());
         EXPECT_FALSE(mc->sleepBtn()->isSelected());
         // Stopping also clears the delegate, so the timer keeps no pointer to a screen it no
         // longer reports to.
         EXPECT_EQ(timer->timerManagerDelegate(), nullptr);
       }},
      {"power", [] {}, [&] { return mc->powerBtn(); }, MainViewController::kPowerAlertTag,
       text("ALERTVIEW_APP_TERMINATE_TITLE_OVER_OS4"), nullptr,
       [&] { EXPECT_TRUE(mc->powerBtn()->isHighlighted()); }},
  };
  // Each row runs in a fixed order: set up, forget what the set-up caused, press, compare the
  // alert and the usage event, then run the row's own checks.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    c.given();
    // The set-up may have produced clicks and log lines of its own, and without clearing them the
    // counts below would include them.
    forgetClicks();
    Log::clear();
    press(c.button());
    EXPECT_TRUE(clicked());
    EXPECT_EQ(alertTag(), c.tag);
    // A title is compared only if an alert is expected; rows with tag -1 leave it empty.
    if (c.tag >= 0) {
      EXPECT_EQ(alertTitle(), c.title);
    }
    if (c.event) {
      // Exactly one event is required, so an action that ran twice for one press would fail here.
      EXPECT_EQ(events(c.event), 1u);
    } else {
      EXPECT_TRUE(logLines("UsageAnalytics event").empty());
    }
    c.then();

    // Back to a screen at rest with no alarm.
    AlertView::dismissAllForTesting();
    radio->stopRadioPlayStreamer();
    // The timer is stopped only if it runs, since several rows leave it off.
    if (timer->isTimerManagerState())
      timer->stopTimerManager();
    CoreDataManager::sharedCoreDataManager()->deleteItemWithDatabase_withUid("Alarm", "");
    AlarmLocalNotification::removeAllLocalNotification();
    AlarmManager::saveToGlobalAlarmState(false);
    // Remote control, the network override and the Wi-Fi setting are shared by all the rows, so
    // what one row leaves behind would change which branch the next press takes.
    RemoteControlTower::doChangeRemoteControlModeWithState(false);
    Settings::standard().set("wifiOnly", false);
    Reachability::setOverride(ReachableViaWiFi);
    mc->powerBtn()->setHighlighted(false);
    // The screen is refreshed last, once the alarms, flags and network are back in their resting
    // state.
    mc->reloadViewWillAppearMethods();
  }
}

// A home where no station was ever chosen: the first press's notice and every later press say
// the same, and nothing plays or fails after them.
TEST_F(MainButtonsTest, WithNoStationChosenTheRadioButtonSaysNoStationYetEveryTime) {
  startScreen();
  // The first press is a first use. It sets the flag, so the second and third presses take the
  // other path and must still show the same title.
  Settings::standard().set("radioGuideMsgState", false);
  auto radio = RadioPlayer::sharedRadioPlayer();
  for (int press_ = 0; press_ < 3; ++press_) {
    SCOPED_TRACE(press_);
    press(mc->radioBtn());
    RunLoop::main().runPending();
    auto alert = AlertView::topAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), text("ALERTVIEW_APP_FIRST_EXECUTION_RADIO_TITLE"));
    // Dismissing the first-use notice can press the radio button again. The second of waiting
    // after it lets such a follow-up, or a late connection failure, appear before the checks.
    alert->dismissWithClickedButtonIndex_animated(0, false);
    advance(1);
    EXPECT_EQ(alertTitle(), "(no alert)");
    EXPECT_FALSE(radio->checkRadioPlayingState());
    EXPECT_FALSE(radio->isRadioConnecting());
    EXPECT_FALSE(mc->radioBtn()->isSelected());
  }
}

TEST_F(MainButtonsTest, EachAlertIsFollowedUpByTheButtonPressed) {
  startScreen();
  chooseStation();
  // Brings up the alert for a tag by the route a user would take; the first-use notices are the
  // exception and are requested directly.
  auto raise = [&](long tag) {
    AlertView::dismissAllForTesting();
    switch (tag) {
    case MainViewController::kRemoteControlAlertTag:
      press(mc->alarmBtn());
      break;
    case MainViewController::kWifiOnlyAlertTag:
      Settings::standard().set("wifiOnly", true);
      Reachability::setOverride(ReachableViaWWAN);
      press(mc->radioBtn());
      // The network is set back while the alert is still open, so the follow-up is judged without
      // the condition that raised it.
      Settings::standard().set("wifiOnly", false);
      Reachability::setOverride(ReachableViaWiFi);
      break;
    case MainViewController::kPowerAlertTag:
      press(mc->powerBtn());
      break;
    default: // the first-use notices
      mc->doInitRadioGuideMessage(static_cast<unsigned long>(tag));
      break;
    }
    // Confirms the right alert is open before a button on it is pressed. As in press(), a failure
    // returns from this lambda only.
    ASSERT_EQ(alertTag(), tag);
  };
  struct Case {
    long tag, index;
    std::function<void()> given, then;
  };
  std::string uid;
  // Starts with alarms on and then enters remote-control mode. Posting the notification makes the
  // change known to its observers, and the assertion confirms that the alarm button now shows off,
  // which the next press needs to raise the question.
  auto remoteModeWithAlarmsOff = [&] {
    uid = weeklyAlarm(true);
    RemoteControlTower::doChangeRemoteControlModeWithState(true);
    NotificationCenter::defaultCenter().post("RemoteControlStateNotification", nullptr, Value(true));
    mc->reloadViewWillAppearMethods();
    ASSERT_FALSE(mc->alarmBtn()->isSelected());
  };
  const Case cases[] = {
      {MainViewController::kRemoteControlAlertTag, 1, remoteModeWithAlarmsOff,
       [&] {
         // Agreeing leaves remote control and switches the alarms on with a single press. The
         // mode, the event receiving, the button, the stored alarm and its notifications all have
         // to change together.
         EXPECT_FALSE(RemoteControlTower::isRemoteControlOn());
         EXPECT_FALSE(Application::shared().isReceivingRemoteControlEvents());
         EXPECT_TRUE(mc->alarmBtn()->isSelected());
         EXPECT_TRUE(alarmOn(uid));
         EXPECT_EQ(notificationsOf(uid), 2u) << "one set, not two";
         // The mark that alarms were switched off because of remote control must be cleared, since
         // the alarms are on again.
         EXPECT_FALSE(Settings::standard().get("alarmOffAsRemoteControl").boolValue());
       }},
      {MainViewController::kRemoteControlAlertTag, 0, remoteModeWithAlarmsOff,
       [&] {
         // Button 0 declines, so everything stays as it was before the alarm button was pressed.
         EXPECT_TRUE(RemoteControlTower::isRemoteControlOn());
         EXPECT_FALSE(mc->alarmBtn()->isSelected());
         EXPECT_EQ(notificationsOf(uid), 0u);
       }},
      {MainViewController::kWifiOnlyAlertTag, 1, [] {},
       [&] {
         // The settings tabs open on the Wi-Fi-only switch's tab.
         auto outer = std::dynamic_pointer_cast<NavigationController>(mc->modalViewController());
         ASSERT_TRUE(outer);
         auto tabs = std::dynamic_pointer_cast<TabBarController>(outer->viewControllers().front());
         ASSERT_TRUE(tabs);
         EXPECT_EQ(tabs->selectedIndex(), 2);
         EXPECT_FALSE(mc->isWifiOnlyOn());
         // The settings are closed and given a second to leave, so that the next row finds the
         // main screen on top.
         mc->dismissModalViewPressed(false);
         advance(1);
       }},
      {MainViewController::kWifiOnlyAlertTag, 0, [] {},
       [&] { EXPECT_TRUE(logLines("settingBtnPressed").empty() && !mc->isWifiOnlyOn()); }},
      {MainViewController::kPowerAlertTag, 0, [] {},
       [&] {
         // Two seconds is longer than the one second a confirmed switch-off takes, so a process
         // end that was wrongly started would have been recorded by now.
         advance(2);
         EXPECT_TRUE(processEnd.ends.empty());
         EXPECT_NE(mc->view()->subviews().back(), mc->captureImgView());
       }},
      {MainViewController::kPowerAlertTag, 1, [] {},
       [&] {
         // The screenshot view is on top as soon as the button is pressed, before any time passes,
         // and the recorded end follows within a second.
         EXPECT_EQ(mc->view()->subviews().back(), mc->captureImgView());
         advance(1);
         EXPECT_EQ(processEnd.ends.size(), 1u);
       }},
      {MainViewController::kRadioGuideAlertTag, 0, [] {},
       [&] {
         // The notice's dismissal presses the radio button again, which now plays.
         EXPECT_EQ(events("main-radio"), 1u);
         EXPECT_EQ(RadioPlayer::sharedRadioPlayer()->startRadioURL(), stationURL());
       }},
      {MainViewController::kChannelGuideAlertTag, 0, [] {},
       [&] {
         // The notice's dismissal presses the channel button again, which opens the favourites.
         auto nav = app->rootNavController();
         EXPECT_EQ(nav->topViewController()->className(), "RadioViewController");
       }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE("alert " + std::to_string(c.tag) + " button " + std::to_string(c.index));
    // The given part has to run before raise(), because the remote-control alert appears only if
    // that mode is already on when the alarm button is pressed.
    c.given();
    raise(c.tag);
    Log::clear();
    // Pressing through the alert runs the screen's own follow-up, chosen by the alert's tag and
    // the button's index.
    ASSERT_TRUE(AlertView::topAlert()->pressButtonAtIndex(c.index));
    c.then();

    AlertView::dismissAllForTesting();
    RadioPlayer::sharedRadioPlayer()->stopRadioPlayStreamer();
    CoreDataManager::sharedCoreDataManager()->deleteItemWithDatabase_withUid("Alarm", "");
    AlarmLocalNotification::removeAllLocalNotification();
    RemoteControlTower::doChangeRemoteControlModeWithState(false);
    // This flag is kept in the controller itself, so resetting the stored settings would not clear
    // it.
    mc->setIsWifiOnlyOn(false);
  }
}

TEST_F(MainButtonsTest, AButtonHeldDownMakesThePressOfItsNeighbourNoPressAtAll) {
  startScreen();
  auto window = Window::keyWindow();
  auto timer = TimerManager::sharedTimerManager();
  // Both directions are tried, since either button can be the one held and each has an action of
  // its own.
  for (bool holdSleep : {true, false}) {
    SCOPED_TRACE(holdSleep ? "sleep held, radio pressed" : "radio held, sleep pressed");
    auto held = holdSleep ? mc->sleepBtn() : mc->radioBtn();
    auto pressed = holdSleep ? mc->radioBtn() : mc->sleepBtn();
    Log::clear();
    // Only the start of touch 1 is sent, so the first button stays held while another touch goes
    // through a full tap.
    window->sendTouch(ui_test::centerOf(held), TouchPhase::Began, 1);
    // Clears clicks after the hold has begun, so that a click seen later can only belong to the
    // second button.
    forgetClicks();
    ASSERT_TRUE(held->isHighlighted());
    ui_test::tap(pressed);
    // The sleep button acts through the run loop, so the loop must run before the timer can be
    // said not to have started.
    RunLoop::main().runPending();
    EXPECT_FALSE(clicked()) << "not even the click";
    EXPECT_TRUE(logLines("UsageAnalytics event").empty());
    EXPECT_FALSE(timer->isTimerManagerState());
    EXPECT_EQ(RadioPlayer::sharedRadioPlayer()->startRadioURL(), "");
    // A second finger on the held button itself is ignored too; lifting the first one outside
    // the button presses nothing.
    window->sendTouch(ui_test::centerOf(held), TouchPhase::Began, 2);
    window->sendTouch(ui_test::centerOf(held), TouchPhase::Ended, 2);
    // Lifting finger 2 must not release the button, which still belongs to finger 1.
    EXPECT_TRUE(held->isHighlighted());
    // The finger moves to a point outside the button before it lifts, so the touch ends without
    // counting as a press.
    window->sendTouch({160, 10}, TouchPhase::Moved, 1);
    window->sendTouch({160, 10}, TouchPhase::Ended, 1);
    EXPECT_FALSE(held->isHighlighted());
    EXPECT_TRUE(logLines("UsageAnalytics event").empty());
  }
  // With nothing held the press works.
  ui_test::tap(mc->sleepBtn());
  // This last press is the control: it shows that the checks above failed to start the timer
  // because of the held button, and not because the button was dead.
  RunLoop::main().runPending();
  EXPECT_TRUE(timer->isTimerManagerState());
}

TEST_F(MainButtonsTest, TheRadioStopsBeforeTheSleepTimerStarts) {
  startScreen();
  playStation();
  ASSERT_TRUE(mc->radioBtn()->isSelected());
  auto radio = RadioPlayer::sharedRadioPlayer();
  // Both observers write into one list, so the order of the notifications is checked as well as
  // their arrival.
  std::vector<std::string> order;
  Object observer;
  auto &nc = NotificationCenter::defaultCenter();
  nc.addObserver(&observer, "radioPlaystate", [&](const Notification &n) {
    order.push_back(n.userInfo.boolValue() ? "radio on" : "radio off");
  });
  nc.addObserver(&observer, "timerPlayStateNotification", [&](const Notification &n) {
    // The text records whether the radio still played when the timer reported, so an overlap would
    // show up as a different entry.
    order.push_back(std::string(n.userInfo.boolValue() ? "timer on" : "timer off") +
                    (radio->checkRadioPlayingState() ? " over the radio" : ""));
  });
  ui_test::tap(mc->sleepBtn());
  // The tap itself stops the radio; the timer's start still waits in the run loop and appears only
  // after runPending().
  EXPECT_EQ(order, (std::vector<std::string>{"radio off"}));
  EXPECT_FALSE(mc->radioBtn()->isSelected());
  EXPECT_TRUE(mc->radioOnImgView()->isHidden());
  RunLoop::main().runPending();
  // The observer and the captured list are local to this test, so the registrations must be gone
  // before they go out of scope.
  nc.removeObserver(&observer);
  EXPECT_EQ(order, (std::vector<std::string>{"radio off", "timer on"}));
  EXPECT_TRUE(mc->sleepBtn()->isSelected());
}

TEST_F(MainButtonsTest, BrightnessSlidersMapToTheStoredDimmingInBothThemes) {
  startScreen();
  mainscreen_test::installTheme("theme_02");
  mainscreen_test::useTheme("theme_01");
  // The changed-theme flag has to be set before viewWillAppear, which is where the screen picks up
  // the new theme and its slider.
  auto applyTheme = [&](const std::string &id) {
    mainscreen_test::useTheme(id);
    Settings::standard().set("stateChangedThemeID", true);
    mc->viewWillAppear(false);
  };
  struct Start {
    float stored;
    double one, two; // the slider of theme one and of theme two
    double alpha;    // the overlay's
  };
  // Theme two's slider is 0.8 minus the stored value: 0.3 gives 0.5 and -0.2 gives 1.0. Theme one
  // agrees except at 0, where it rests at 1.0 instead of 0.8. The overlay's alpha is the stored
  // value, but not below 0, so -0.2 leaves it clear.
  const Start starts[] = {
      {0.0f, 1.0, 0.8, 0.0}, {0.3f, 0.5, 0.5, 0.3}, {0.8f, 0.0, 0.0, 0.8}, {-0.2f, 1.0, 1.0, 0.0}};
  for (const auto &s : starts) {
    SCOPED_TRACE("stored " + std::to_string(s.stored));
    Settings::standard().set("mainBrightValue", s.stored);
    // Theme two goes first because theme one is active when a pass starts, so each call is a real
    // change of theme.
    applyTheme("theme_02");
    EXPECT_NEAR(mc->th02_BrightControl()->value(), s.two, 1e-6);
    EXPECT_NEAR(mc->brightView()->backgroundColor().a, s.alpha, 1e-6);
    applyTheme("theme_01");
    EXPECT_NEAR(mc->th01_BrightControl()->value(), s.one, 1e-6);
    EXPECT_NEAR(mc->brightView()->backgroundColor().a, s.alpha, 1e-6);
  }
  struct Move {
    double slider;
    float stored;
    double alpha;
  };
  // Moving the slider stores 0.8 minus its value, in both themes. At 1.0 the stored number is
  // -0.2, which remembers the far end of the slider while the overlay stays at 0.
  const Move moves[] = {{0.0, 0.8f, 0.8}, {0.5, 0.3f, 0.3}, {0.8, 0.0f, 0.0}, {1.0, -0.2f, 0.0}};
  for (const auto &theme : {"theme_01", "theme_02"}) {
    applyTheme(theme);
    auto slider = std::string(theme) == "theme_01" ? mc->th01_BrightControl() : mc->th02_BrightControl();
    for (const auto &m : moves) {
      SCOPED_TRACE(std::string(theme) + " slider " + std::to_string(m.slider));
      slider->setValue(m.slider);
      // The action is sent by hand, since the test sets the value in code and no finger drags the
      // slider.
      slider->sendActionsForControlEvents(ControlEventValueChanged);
      EXPECT_NEAR(Settings::standard().get("mainBrightValue").floatValue(), m.stored, 1e-6);
      EXPECT_NEAR(mc->brightView()->backgroundColor().a, m.alpha, 1e-6);
    }
  }
  // The vertical slider control stores no dimming below 0.
  mc->sliderControlWithUpdateValue_withSeperator(1.0f, "bright");
  // The same formula gives 0.8 - 1.0 = -0.2, but on this path the result is raised to 0 before it
  // is stored.
  EXPECT_EQ(Settings::standard().get("mainBrightValue").floatValue(), 0.0f);
}

TEST_F(MainButtonsTest, SwitchingOffShrinksTheScreenThenSavesAndOnlyThenEnds) {
  startScreen();
  std::string uid = weeklyAlarm(true);
  ui_test::tap(mc->powerBtn());
  // Taken before the confirmation, so that the recorded end can be measured from the press.
  double t0 = Clock::now();
  ASSERT_TRUE(AlertView::topAlert()->pressButtonAtIndex(1));

  auto capture = mc->captureImgView();
  Size screen = Screen::mainScreen()->bounds().size;
  ASSERT_TRUE(capture->image());
  EXPECT_EQ(capture->image()->size(), screen);
  EXPECT_EQ(mc->view()->subviews().back(), capture);
  // The black view lies directly under the screenshot, second from the top, so that the shrinking
  // picture uncovers black and not the live screen.
  auto black = mc->view()->subviews()[mc->view()->subviews().size() - 2];
  EXPECT_EQ(black->frame(), (Rect{{0, 0}, screen}));
  EXPECT_EQ(black->backgroundColor(), Color::black());

  advance(0.5);
  // Halfway through, the picture has shrunk to a line one point high across the middle, 480 / 2 =
  // 240. The presentation layer is read because it holds the animated frame.
  EXPECT_EQ(capture->layer()->presentationLayer()->frame(), (Rect{{0, 240}, {320, 1}}));
  // Neither the archive nor the end of the process may come while the screen is still shrinking.
  EXPECT_FALSE(FileManager::fileExists(RecordedProcessEnd::archivePath()));
  EXPECT_TRUE(processEnd.ends.empty());
  advance(0.5);
  // In the second half the line shrinks to a single point at the centre, (160, 240).
  EXPECT_EQ(capture->frame(), (Rect{{160, 240}, {1, 1}}));
  ASSERT_EQ(processEnd.ends.size(), 1u) << "the process ends 1.0 s after the confirmation";
  EXPECT_NEAR(processEnd.ends[0].at - t0, 1.0, 1e-6);
  EXPECT_EQ(processEnd.ends[0].status, 0);
  // The recorder notes whether the archive was there when the end was called, which proves the
  // order and not only that both took place.
  EXPECT_TRUE(processEnd.ends[0].notificationsSaved) << "the save comes first";
  auto data = FileManager::readData(RecordedProcessEnd::archivePath());
  ASSERT_TRUE(data);
  // Reading the file back shows that the archive can be decoded and was not merely created.
  auto saved = keyedUnarchive(*data);
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->count(), 2u); // the alarm's two weekdays
  advance(1);
  // After another second there is still one recorded end, so no later stage asks for it again.
  EXPECT_EQ(processEnd.ends.size(), 1u);
  EXPECT_NE(uid, "");
}

} // namespace
