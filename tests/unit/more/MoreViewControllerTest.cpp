// The more tab: its rows by device and system, the screens its rows open and where, the switch
// rows and their settings, the contact mail, the sharing sheet and closing the tabs.
#include "MailProgramStandIn.h"
#include "MoreMenuTestKit.h"

#include "Classes/alarm/RowDataGenerator.h"
#include "Classes/alarm/TimerManager.h"
#include "Classes/core/BaseCommon.h"
#include "Classes/more/AirPlayCell.h"
#include "Classes/more/MoreDetailViewController.h"
#include "Classes/more/MoreScreenLockViewController.h"
#include "Classes/more/MoreSelectViewController.h"
#include "Classes/more/MoreiCloudViewController.h"
#include "Classes/more/SettingOnOffCell.h"
#include "Classes/more/SettingTextCell.h"
#include "Classes/more/themes/ThemeViewController.h"
#include "Classes/radio/iCloudControlTower.h"
#include "Platform/base/BuildSettings.h"
#include "Platform/base/Localization.h"
#include "Platform/base/NotificationCenter.h"
#include "Platform/device/Application.h"
#include "Platform/device/Device.h"
#include "Platform/ui/ActivityOverlay.h"
#include "XRProjectSetting/Components/XRProjectSetting.h"

#include <gtest/gtest.h>

namespace {

// Replaces the current device's profile. Any model other than "iPad" is treated as a phone, so a
// misspelt "iPad" would quietly test the phone rows. The profile is set first and then applied.
void useDevice(const std::string &model, const std::string &systemVersion) {
  DeviceProfile p;
  p.model = model;
  p.machine = model == "iPad" ? "iPad2,1" : "iPhone3,1";
  p.idiom = model == "iPad" ? DeviceIdiom::Pad : DeviceIdiom::Phone;
  p.systemVersion = systemVersion;
  p.namesMachine = true;
  Device::current().setProfile(p);
  Device::current().apply();
}

// Reduces a list of sections to the number of rows in each, so that a menu's shape can be compared
// in one line: {{a, b, c}, {d}} becomes {3, 1}.
std::vector<size_t> rowCounts(const Value &sections) {
  std::vector<size_t> counts;
  for (size_t i = 0; i < sections.count(); ++i)
    counts.push_back(sections.at(i).count());
  return counts;
}

class MoreViewControllerTest : public MoreMenuFixture {
protected:
  // The more tab over the main screen on that device.
  Ref<MoreViewController> openOn(const std::string &model, const std::string &systemVersion) {
    // The order matters: the main screen is launched first, then the device is switched, and the
    // tab is opened last so that it builds its rows for the new device.
    launchToMainScreen();
    useDevice(model, systemVersion);
    return openMore();
  }
  // The row's cell, brought into view; null when there is no such row.
  template <class Cell> Ref<Cell> cellOf(const Ref<MoreViewController> &screen, const std::string &title) {
    // The row is looked up by its title in the data, not among the cells, because a table has
    // cells just for the rows near the visible area. The first row with that title wins.
    const Value &sections = screen->dataArray();
    for (size_t s = 0; s < sections.count(); ++s)
      for (size_t r = 0; r < sections.at(s).count(); ++r)
        if (sections.at(s).at(r).stringValue() == title) {
          auto ip = IndexPath::indexPathForRow_inSection(long(r), long(s));
          // The row is scrolled in without animation and the window is laid out at once; otherwise
          // cellForRowAtIndexPath could still find no cell for it. The cast gives null when the
          // cell is of another class than the one asked for.
          screen->dataTableView()->scrollToRowAtIndexPath_atScrollPosition_animated(
              ip, TableViewScrollPosition::Middle, false);
          keyWindow()->layoutTree();
          return cast<Cell>(screen->dataTableView()->cellForRowAtIndexPath(ip));
        }
    return nullptr;
  }
  // Brings the row into view and taps it.
  void tapRow(const Ref<MoreViewController> &screen, const std::string &title) {
    // ASSERT leaves this helper alone, not the calling test, so a caller goes on to its own checks
    // after a row was not found.
    auto cell = cellOf<TableViewCell>(screen, title);
    ASSERT_TRUE(cell) << "no row " << title;
    ui_test::tap(cell);
    // Runs what the tap has queued. Callers that wait for a transition advance the clock
    // themselves.
    RunLoop::main().runPending();
  }
  // Taps the switch of a switch row.
  void flip(const Ref<MoreViewController> &screen, const std::string &title) {
    auto cell = cellOf<SettingOnOffCell>(screen, title);
    ASSERT_TRUE(cell) << title;
    // The tap goes to the button inside the cell, not to the cell as in tapRow, because the switch
    // is what changes the setting.
    ui_test::tap(cell->onOffButton());
    RunLoop::main().runPending();
  }
  static bool setting(const char *key) { return Settings::standard().get(key).boolValue(); }
};

TEST_F(MoreViewControllerTest, TheRowsFollowTheDeviceAndItsSystem) {
  launchToMainScreen();
  // The rows below count on iCloud being available; if it were not, the cases for system 5.1 would
  // fail for a reason unrelated to the row rule.
  ASSERT_TRUE(iCloudControlTower::defaultiCloudControlTower()->isAvailableiCloud());
  struct Case {
    const char *model, *version;
    std::vector<size_t> rows;
  };
  // Compare the counts with the first case. System 4.3 lacks the fourth section, the single iCloud
  // row, leaving seven. The iPad has 3 instead of 4 rows in its sixth section. System 3.1.3 also
  // lacks iCloud, and its third section shrinks from 2 rows to 1.
  for (const Case &c : {Case{"iPhone", "5.1", {3, 1, 2, 1, 3, 4, 2, 1}}, // iCloud: eight sections
                        Case{"iPhone", "4.3", {3, 1, 2, 3, 4, 2, 1}},
                        Case{"iPad", "5.1", {3, 1, 2, 1, 3, 3, 2, 1}}, // no proximity row
                        Case{"iPhone", "3.1.3", {3, 1, 1, 3, 4, 2, 1}}}) {
    SCOPED_TRACE(std::string(c.model) + " " + c.version);
    useDevice(c.model, c.version);
    EXPECT_EQ(rowCounts(RowDataGenerator::createMoreDataList(true)), c.rows);
  }
  useDevice("iPhone", "5.1");
  // The argument decides on the AirPlay row: with false the fifth section, at index 4, shrinks
  // from three rows to two, and the remaining two keep their order.
  Value withoutAirPlay = RowDataGenerator::createMoreDataList(false);
  EXPECT_EQ(withoutAirPlay.at(4), Value::array({LS("SETTING_REMOTE_CONTROL"), LS("SETTING_HOW_TO_USE")}));

  // The cells follow the same rule: the remote-control section is the fifth with iCloud.
  auto screen = openMore();
  ASSERT_TRUE(screen);
  // Each line checks two things at once, that the row exists and that its cell has the expected
  // class, as cellOf gives null in either case.
  EXPECT_TRUE(cellOf<SettingOnOffCell>(screen, LS("SETTING_REMOTE_CONTROL")));
  EXPECT_TRUE(cellOf<AirPlayCell>(screen, LS("SETTING_AIR_PLAY")));
  EXPECT_TRUE(cellOf<SettingTextCell>(screen, LS("SETTING_ICLOUD_SYNC")));
  EXPECT_TRUE(cellOf<SettingTextCell>(screen, LS("SETTING_HOW_TO_USE")));
  EXPECT_TRUE(cellOf<SettingOnOffCell>(screen, LS("SETTING_PROXIMITY_SENSOR_TITLE")));
}

TEST_F(MoreViewControllerTest, EachRowOpensItsScreenWherePeopleExpectIt) {
  auto screen = openOn("iPhone", "5.1");
  ASSERT_TRUE(screen);
  struct Case {
    const char *title;
    std::function<bool(const Ref<ViewController> &)> is;
    bool onTheTab; // pushed on the tab's own navigation controller (the tab bar stays)
  };
  // Builds a check for a detail page in the given mode that was pushed and not opened in the modal
  // form. The mode is captured by value because the inner function is called long after this one
  // has returned.
  auto detail = [](char mode) {
    return [mode](const Ref<ViewController> &vc) {
      auto page = cast<MoreDetailViewController>(vc);
      return page && page->currentViewMode() == mode && !page->isModalViewOn();
    };
  };
  auto choice = [](char mode) {
    return [mode](const Ref<ViewController> &vc) {
      auto c = cast<MoreSelectViewController>(vc);
      return c && c->currentViewMode() == mode;
    };
  };
  // The argument is a typed null pointer that is never read; it carries the class to test for,
  // since this lambda has no other way to take a type.
  auto is = [](auto *sample) {
    return [](const Ref<ViewController> &vc) {
      return cast<std::remove_pointer_t<decltype(sample)>>(vc) != nullptr;
    };
  };
  const Case cases[] = {
      {"ALARMCONFIG_TABLEVIEW_CELL_RECOMMENDED_APPS", detail('a'), false},
      {"ALARMCONFIG_TABLEVIEW_CELL_NOTICE", detail('c'), false},
      {"MORE_THEME", is((ThemeViewController *)nullptr), false},
      {"ALARMCONFIG_HOW_TO_PLAY_ALARM", choice('a'), true},
      {"ALARMCONFIG_BACKGROUND_SETTING_ALARM", choice('b'), true},
      {"SETTING_ICLOUD_SYNC", is((MoreiCloudViewController *)nullptr), false},
      {"SETTING_HOW_TO_USE", detail('e'), false},
      {"ALARMCONFIG_TABLEVIEW_CELL_SCREEN_AUTOLOCK", is((MoreScreenLockViewController *)nullptr), false},
      {"ALARMCONFIG_TABLEVIEW_CELL_ABOUT", detail('b'), false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.title);
    tapRow(screen, LS(c.title));
    // The transition gets a second to finish, and then any loading overlay must go, before the
    // navigation stack is examined.
    advance(1);
    waitFor([] { return !ActivityOverlay::isShown(keyWindow()); }); // the theme list's "Loading..."
    // The two choice screens are pushed inside the tab and the others over it, so a screen opened
    // on the wrong controller fails the size check on the next line.
    auto nav = c.onTheTab ? tabNav() : outerNav();
    ASSERT_GE(nav->viewControllers().size(), 2u);
    EXPECT_TRUE(c.is(nav->topViewController())) << nav->topViewController()->description();
    EXPECT_FALSE(nav->isNavigationBarHidden()) << "the pushed screen shows its bar";
    // Some screens may have raised an alert on opening. It is cleared before the pop so that the
    // next row's tap meets the menu itself.
    AlertView::dismissAllForTesting();
    nav->popViewControllerAnimated(false);
    advance(1);
    // Checked after every row, including those pushed inside the tab: whichever controller was
    // used, coming back must leave the outer bar hidden.
    EXPECT_TRUE(outerNav()->isNavigationBarHidden()) << "the tab hides the outer bar again";
  }

  // No store takes reviews here: an alert says so; nothing is pushed or opened.
  tapRow(screen, LS("ALARMCONFIG_TABLEVIEW_CELL_LEAVE_REVIEW"));
  ASSERT_TRUE(AlertView::topAlert());
  EXPECT_EQ(AlertView::topAlert()->message(), LS("SERVICE_NOT_AVAILABLE_MSG"));
  EXPECT_EQ(AlertView::topAlert()->title(), LS("ALARMCONFIG_TABLEVIEW_CELL_LEAVE_REVIEW"));
  EXPECT_TRUE(Application::shared().openedURLs().empty());
  // A size of 1 means the tab is still alone on the outer controller, so tapping the review row
  // pushed nothing there.
  EXPECT_EQ(outerNav()->viewControllers().size(), 1u);
  AlertView::dismissAllForTesting();
}

TEST_F(MoreViewControllerTest, SwitchRowsChangeTheirOwnSettingOnEveryDevice) {
  auto phone = openOn("iPhone", "5.1");
  ASSERT_TRUE(phone);
  // The proximity sensor explains itself when it is turned on, not when it is turned off.
  flip(phone, LS("SETTING_PROXIMITY_SENSOR_TITLE"));
  EXPECT_TRUE(setting("GLOBALProximityMonitoringEnabled"));
  EXPECT_TRUE(Device::current().isProximityMonitoringEnabled());
  EXPECT_EQ(alertMessage(), LS("SETTING_PROXIMITY_SENSOR_GUIDE_MSG_OVER_iPhone4"));
  AlertView::dismissAllForTesting();
  flip(phone, LS("SETTING_PROXIMITY_SENSOR_TITLE"));
  EXPECT_FALSE(setting("GLOBALProximityMonitoringEnabled"));
  EXPECT_FALSE(Device::current().isProximityMonitoringEnabled());
  EXPECT_FALSE(AlertView::topAlert());

  // On an iPad the rows move up by one and still change their own settings.
  tapText(LS("ALARMSET_NAVIBARBUTTON_CONFIRM"));
  advance(1);
  useDevice("iPad", "5.1");
  auto pad = openMore();
  ASSERT_TRUE(pad);
  for (const char *title :
       {"ALARMCONFIG_TABLEVIEW_CELL_TAB_SOUND", "ALARMCONFIG_TABLEVIEW_CELL_ONLY_USE_WIFI"}) {
    // Both settings are remembered before the tap, because a row mapped one place off would still
    // change something. Tapping the sound row must invert clickSoundLock and leave wifiOnly as it
    // was, and the other way round.
    bool clickBefore = setting("clickSoundLock"), wifiBefore = setting("wifiOnly");
    flip(pad, LS(title));
    bool touchRow = std::string(title) == "ALARMCONFIG_TABLEVIEW_CELL_TAB_SOUND";
    EXPECT_EQ(setting("clickSoundLock"), touchRow ? !clickBefore : clickBefore) << title;
    EXPECT_EQ(setting("wifiOnly"), touchRow ? wifiBefore : !wifiBefore) << title;
    // The cell is fetched again after the tap, so the switch is compared with the stored value as
    // the table shows it now.
    EXPECT_EQ(cellOf<SettingOnOffCell>(pad, LS(title))->onOffButton()->isSelected(),
              setting(touchRow ? "clickSoundLock" : "wifiOnly"));
  }
  EXPECT_FALSE(AlertView::topAlert()) << "nothing plays, so Wi-Fi only just changes";
}

TEST_F(MoreViewControllerTest, RemoteControlModeIsConfirmedBeforeItGoesOnAndAnnounced) {
  auto screen = openOn("iPhone", "5.1");
  ASSERT_TRUE(screen);
  // The announcements are kept in order rather than counted, so both a repeated one and one with
  // the wrong value would show.
  std::vector<bool> announced;
  auto observer = make<Object>();
  // The handler writes to a local variable by reference, so the observer has to be removed before
  // this test returns, as happens at the end.
  NotificationCenter::defaultCenter().addObserver(
      observer.get(), "RemoteControlStateNotification",
      [&](const Notification &n) { announced.push_back(n.userInfo.boolValue()); });
  std::string title = LS("SETTING_REMOTE_CONTROL");
  flip(screen, title);
  ASSERT_TRUE(AlertView::topAlert());
  EXPECT_EQ(AlertView::topAlert()->title(), title);
  // Button 0 cancels and button 1 confirms. After a cancel the setting, the switch and the list of
  // announcements must all be as they were before the tap.
  AlertView::topAlert()->pressButtonAtIndex(0); // cancel
  EXPECT_FALSE(setting("remoteMode"));
  EXPECT_FALSE(cellOf<SettingOnOffCell>(screen, title)->onOffButton()->isSelected());
  EXPECT_TRUE(announced.empty());

  // Confirmed while the sleep timer runs: the timer stops first.
  TimerManager::sharedTimerManager()->startTimerManager();
  // Makes sure the timer really runs; otherwise finding it stopped after the confirmation would
  // prove nothing.
  ASSERT_TRUE(TimerManager::sharedTimerManager()->isTimerManagerState());
  flip(screen, title);
  AlertView::topAlert()->pressButtonAtIndex(1);
  EXPECT_FALSE(TimerManager::sharedTimerManager()->isTimerManagerState());
  EXPECT_TRUE(setting("remoteMode"));
  EXPECT_TRUE(cellOf<SettingOnOffCell>(screen, title)->onOffButton()->isSelected());
  // Exactly one entry: the cancelled attempt has announced nothing, and the confirmed one has
  // announced itself once.
  EXPECT_EQ(announced, std::vector<bool>{true});

  // Off at once, without asking.
  flip(screen, title);
  EXPECT_FALSE(AlertView::topAlert());
  EXPECT_FALSE(setting("remoteMode"));
  EXPECT_EQ(announced, (std::vector<bool>{true, false}));
  NotificationCenter::defaultCenter().removeObserver(observer.get());
  advance(2);
}

TEST_F(MoreViewControllerTest, ContactUsMailsTheSupportWithTheDiagnostics) {
  auto screen = openOn("iPhone", "5.1");
  ASSERT_TRUE(screen);
  // The address comes from the build settings, so the same value is expected in the composer and
  // in the "mailto:" address at the end.
  std::string support = BuildSettings::value("SupportMailAddress").stringValue();
  tapRow(screen, LS("ALARMCONFIG_TABLEVIEW_CELL_CONTACT_US"));
  ASSERT_EQ(alertMessage(), LS("SETTING_BEFORE_ASKING_CONTACT_ALT_MESSAGE"));
  // Button 0 turns away from the question, and the outbox must stay empty. The row is then tapped
  // afresh, and button 1 goes on to the composer.
  AlertView::topAlert()->pressButtonAtIndex(0);
  advance(1);
  EXPECT_TRUE(MailComposeViewController::outbox().empty());

  tapRow(screen, LS("ALARMCONFIG_TABLEVIEW_CELL_CONTACT_US"));
  AlertView::topAlert()->pressButtonAtIndex(1);
  advance(1);
  auto composer = cast<MailComposeViewController>(BaseCommon::searchVisibleViewController());
  ASSERT_TRUE(composer);
  EXPECT_EQ(composer->mail().to, std::vector<std::string>{support});
  EXPECT_EQ(composer->mail().subject, LS("ALARMCONFIG_MAIL_TITLE"));
  // The body leaves room to write above a ruled line, then names the app with its version, the
  // machine with its system, the country and the network. The 5.1 is the system version given to
  // openOn above. There is no newline after the network line.
  std::string expected = "\n\n\n\n\n_______________________________\n" +
                         XRProjectSetting::xrCommonCurrentDisplayAppName() + " " +
                         XRProjectSetting::xrCommonCurrentAppVersion() + "\n" +
                         XRProjectSetting::xrCommonDeviceGetMachineName() + " 5.1\n" +
                         XRProjectSetting::xrCommonCountryNameFromCountryCode() + "\nNetwork : WiFi";
  EXPECT_EQ(composer->mail().body, expected);
  // Ends the composer as if the user had sent the mail, which leads to the thank-you alert checked
  // next.
  composer->finish_(MailComposeResult::Sent);
  EXPECT_EQ(alertMessage(), LS("ALARMCONFIG_ALERTVIEW_CONTACT_US_MAIL_SEND"));
  AlertView::dismissAllForTesting();
  advance(1);
  for (auto [status, line] :
       {std::pair{ReachableViaWWAN, "Network : 3G network"}, {NotReachable, "Network : none"}}) {
    Reachability::setOverride(status);
    std::string body = MoreViewController::contactMailBody();
    // The network line is the last one, so everything after the final newline is compared:
    // "...\nNetwork : none" gives "Network : none".
    EXPECT_EQ(body.substr(body.rfind('\n') + 1), line);
  }

  // Without a mail account the mail application gets a "mailto:" address.
  MailComposeViewController::setCanSendMail(false);
  tapRow(screen, LS("ALARMCONFIG_TABLEVIEW_CELL_CONTACT_US"));
  AlertView::topAlert()->pressButtonAtIndex(1);
  EXPECT_EQ(Application::shared().openedURLs(), std::vector<std::string>{"mailto:" + support});
}

TEST_F(MoreViewControllerTest, TheSharingSheetHoldsAnOverlayUntilTheWayHasEnded) {
  auto screen = openOn("iPhone", "5.1");
  ASSERT_TRUE(screen);
  // The overlay lies on the tab bar's superview, not on the tab's own view, so that is the view to
  // ask about it.
  Ref<View> host = screen->tabBarSuperview();
  tapRow(screen, LS("ALARMCONFIG_TABLEVIEW_CELL_RECOMMEND"));
  ASSERT_TRUE(ActionSheet::topSheet());
  EXPECT_EQ(ActionSheet::topSheet()->tag(), MoreViewController::kRecommendSheetTag);
  ActionSheet::topSheet()->pressButtonAtIndex(0); // mail
  // The overlay must be up as soon as the choice is made, before the run loop has brought the
  // composer on screen.
  EXPECT_TRUE(ActivityOverlay::isShown(host));
  advance(1);
  auto composer = cast<MailComposeViewController>(BaseCommon::searchVisibleViewController());
  ASSERT_TRUE(composer);
  EXPECT_EQ(composer->mail().body, LS("CONTROL_MAIL_SUBJECT_BODY"));
  composer->finish_(MailComposeResult::Sent);
  advance(1);
  // Sending ends the way: the overlay goes, and the thanks appear in its place.
  EXPECT_FALSE(ActivityOverlay::isShown(host));
  EXPECT_EQ(alertMessage(), LS("AFTER_RECOMMEND_MESSAGE"));
  AlertView::dismissAllForTesting();

  // With KakaoTalk the closing button is the fifth; it takes the overlay along.
  Application::shared().setOpenableSchemes({"http", "https", "mailto", "kakaolink"});
  tapRow(screen, LS("ALARMCONFIG_TABLEVIEW_CELL_RECOMMEND"));
  auto sheet = ActionSheet::topSheet();
  // Buttons count from zero, so the fifth has index 4. The index is asserted before the press,
  // because with another number of buttons the press would choose something else.
  ASSERT_EQ(sheet->destructiveButtonIndex(), 4);
  sheet->pressButtonAtIndex(4);
  advance(1);
  EXPECT_FALSE(ActivityOverlay::isShown(host));
  // Closing the sheet recommends nothing, so no thanks may appear.
  EXPECT_FALSE(AlertView::topAlert());
}

// Through the desktop's mail program (a stand-in xdg-email on the PATH): the contact mail and the
// recommendation by mail count as sent only when the program took the mail; when it fails the
// failure alert shows and no one is thanked.
TEST_F(MoreViewControllerTest, MailsCountAsSentOnlyWhenTheDesktopsMailProgramTookThem) {
  auto screen = openOn("iPhone", "5.1");
  ASSERT_TRUE(screen);
  // The mail program is shared by all composers, so the recording one is put back at the end of
  // the test.
  MailComposeViewController::setMailProgram(make<DesktopMailProgram>());
  std::string support = BuildSettings::value("SupportMailAddress").stringValue();
  for (int status : {0, 4}) {
    SCOPED_TRACE(status);
    XdgEmailStandIn xdgEmail(home + "/status" + std::to_string(status), status);
    // Waits for the composer and presses its real send button on the right of the bar. The window
    // takes taps in its own coordinates, hence the conversion of the button's centre. It reports
    // success as a bool, because a fatal assertion cannot be used in a function that returns a
    // value.
    auto composed = [&] {
      advance(1);
      auto composer = cast<MailComposeViewController>(BaseCommon::searchVisibleViewController());
      if (composer) {
        auto send = composer->navigationBar()->rightView();
        send->window()->tap(send->convertRect_toView(send->bounds(), nullptr).center());
      }
      return composer != nullptr;
    };
    tapRow(screen, LS("ALARMCONFIG_TABLEVIEW_CELL_CONTACT_US"));
    AlertView::topAlert()->pressButtonAtIndex(1);
    ASSERT_TRUE(composed());
    // The mail program is a separate process, so its result arrives in its own time and has to be
    // waited for.
    ASSERT_TRUE(waitFor([] { return AlertView::topAlert() != nullptr; }));
    EXPECT_EQ(alertMessage(), LS(status == 0 ? "ALARMCONFIG_ALERTVIEW_CONTACT_US_MAIL_SEND"
                                             : "ALARMCONFIG_ALERTVIEW_CONTACT_US_MAIL_FAIL"));
    auto args = xdgEmail.recorded();
    // back() on an empty list is undefined, so an unrecorded call has to end the test here.
    ASSERT_FALSE(args.empty());
    EXPECT_EQ(args.back(), DesktopMailProgram::mailtoAddress({support}));
    AlertView::dismissAllForTesting();
    advance(1);

    tapRow(screen, LS("ALARMCONFIG_TABLEVIEW_CELL_RECOMMEND"));
    ActionSheet::topSheet()->pressButtonAtIndex(0); // mail
    ASSERT_TRUE(composed());
    ASSERT_TRUE(waitFor([] { return AlertView::topAlert() != nullptr; }));
    // The failure text is the same as for the contact mail; what differs by row is the text after
    // a success.
    EXPECT_EQ(alertMessage(),
              LS(status == 0 ? "AFTER_RECOMMEND_MESSAGE" : "ALARMCONFIG_ALERTVIEW_CONTACT_US_MAIL_FAIL"));
    AlertView::dismissAllForTesting();
    advance(1);
  }
  MailComposeViewController::setMailProgram(make<RecordingMailProgram>());
}

} // namespace
