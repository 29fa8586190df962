// The alarm list and the alarm editing screen over the main screen of a launched application:
// what they store, schedule and arm, driven by taps as a person uses them.
#include "AccelerometerKit.h"
#include "SettingsTestKit.h"

#include "Classes/alarm/AlarmLocalNotification.h"
#include "Classes/alarm/AlarmManager.h"
#include "Classes/alarm/DataManager.h"
#include "Classes/alarm/RemoteControlTower.h"
#include "Classes/alarm/iPodLibrarySync.h"
#include "Classes/core/Base_FileManager.h"
#include "Classes/core/CoreDataManager.h"
#include "Classes/core/LarkwaveAppDelegate.h"
#include "Classes/mainscreen/MainViewController.h"
#include "Classes/settings/AlarmSettingViewController.h"
#include "Classes/settings/AlarmViewController.h"
#include "Platform/audio/SystemSound.h"
#include "Platform/base/FileManager.h"

#include <algorithm>
#include <set>

namespace {

// Drives the settings over a running application by taps and compares what the alarm screens leave
// behind in separate places: the stored rows, the scheduled notification keys and the text and
// switches of the table. These may rightly disagree, as an alarm stored on shows off while alarms
// are globally off. Tests that need existing alarms store them, and usually renew the
// notifications, before the settings open, so the list starts from that state. Helpers then reach
// the list at the bottom of the settings' navigation stack and the editing screen on its top. New
// alarms get their uid at run time, so it is read from the editing screen before that screen
// closes.
class AlarmScreensTest : public SettingsAppFixture {
protected:
  // Walks from the first controller of the outer stack to the first tab and that tab's first
  // screen. Taking the front rather than the top finds the list even while the editing screen
  // covers it. The settings must be open, with the alarm list in the first tab.
  Ref<AlarmViewController> list() {
    auto tabs = std::dynamic_pointer_cast<TabBarController>(outer->viewControllers().front());
    auto nav = std::dynamic_pointer_cast<NavigationController>(tabs->viewControllers().front());
    return std::dynamic_pointer_cast<AlarmViewController>(nav->viewControllers().front());
  }
  Ref<AlarmSettingViewController> editing() { return topAs<AlarmSettingViewController>(); }
  // Asks the table for a cell per row and joins its title with the switch's selected state, so it
  // reports what is shown, not what is stored. A row whose cell is not an alarm cell becomes
  // "add": one alarm gives "07:00 Alarm 1 on", then "add".
  std::vector<std::string> rowTexts() {
    std::vector<std::string> out;
    auto table = list()->dataTableView();
    for (long r = 0; r < table->numberOfRowsInSection(0); ++r) {
      auto cell = table->cellForRowAtIndexPath(IndexPath::indexPathForRow_inSection(r, 0));
      if (auto alarm = std::dynamic_pointer_cast<AlarmOnOffCell>(cell))
        out.push_back(alarm->titleLabel()->text() + (alarm->onOffButton()->isSelected() ? " on" : " off"));
      else
        out.push_back("add");
    }
    return out;
  }
  // Null for a row that is not an alarm, such as the add row. The cell is looked up at each call,
  // so after a deletion the same number gives the alarm that moved up.
  Ref<AlarmOnOffCell> alarmRow(long row) {
    return std::dynamic_pointer_cast<AlarmOnOffCell>(
        list()->dataTableView()->cellForRowAtIndexPath(IndexPath::indexPathForRow_inSection(row, 0)));
  }
  // Sorting makes the comparison independent of scheduling order, while duplicates stay: an alarm
  // armed twice still fails against a list that names it once.
  std::vector<std::string> sortedKeys() {
    auto k = keys();
    std::sort(k.begin(), k.end());
    return k;
  }
};

TEST_F(AlarmScreensTest, NewAlarmIsSavedOnAndShowsInTheListWithItsNotification) {
  openSettings(0);
  EXPECT_EQ(rowTexts(), (std::vector<std::string>{"add"}));
  EXPECT_FALSE(list()->navigationItem()->leftBarButtonItem()) << "an Edit button without alarms";

  tapText("Add Alarm");
  ASSERT_TRUE(editing());
  EXPECT_FALSE(outer->isNavigationBarHidden()) << "the editing screen covers the tabs without a bar";
  // Read before Save, which takes this screen away; the uid then finds the stored row and its
  // notification.
  std::string uid = editing()->alarmDic().get("alarmUID").stringValue();
  tapText("Save");
  EXPECT_EQ(alertMessage(), LS("ADDALARM_ALERTVIEW_TEXTVIEW_MESSAGE_VERSION_4"));
  pressAlert(0);

  EXPECT_EQ(top(), outer->viewControllers().front()) << "the editing screen stayed";
  EXPECT_TRUE(outer->isNavigationBarHidden());
  EXPECT_TRUE(isOn(uid));
  // A key is the alarm's uid, a colon and a repeat day. An alarm without repeat has the single day
  // 0.
  EXPECT_EQ(keys(), (std::vector<std::string>{uid + ":0"}));
  EXPECT_EQ(rowTexts(), (std::vector<std::string>{"07:00 Alarm 1 on", "add"}));
  EXPECT_TRUE(list()->navigationItem()->leftBarButtonItem());
  EXPECT_TRUE(watcher()->armedMoment()) << "the list did not restart the watcher";
}

TEST_F(AlarmScreensTest, SavingAStoredAlarmSwitchesItOnAndLeavesOneSetOfNotificationsEach) {
  start();
  std::string weekly = addAlarm(8, 0, "2,4", "Work");
  std::string off = addAlarm(9, 0, "0", "Late", false);
  // Gives the weekly alarm its notifications before the save, so a save that added new ones
  // without removing these would show up as duplicates.
  AlarmManager::doRenewalLocalNotificationWithIndex(3);
  openSettings(0);
  // Alarms open for editing in edit mode; outside it a tap on the row does nothing.
  tapText("Edit");
  tapText("09:00 Late");
  ASSERT_TRUE(editing());
  EXPECT_EQ(editing()->strAlarmUid(), off);
  EXPECT_FALSE(list()->dataTableView()->isEditing()) << "the list stayed in edit mode";
  tapText("Save");
  EXPECT_FALSE(AlertView::topAlert()) << "a stored alarm showed the new-alarm notice";
  EXPECT_TRUE(isOn(off));
  // The repeat "2,4" makes two keys, days 2 and 4, and the repeat "0" makes one, so three keys are
  // expected in all. The uids are not known beforehand, hence the sort on both sides.
  std::vector<std::string> expected{off + ":0", weekly + ":2", weekly + ":4"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(sortedKeys(), expected);
}

TEST_F(AlarmScreensTest, SavingInRemoteControlModeStoresTheAlarmOnButKeepsAlarmsOff) {
  start();
  std::string other = addAlarm(8, 0, "2", "Work");
  AlarmManager::doRenewalLocalNotificationWithIndex(3);
  RemoteControlTower::doChangeRemoteControlModeWithState(true);
  openSettings(0);
  tapText("Add Alarm");
  std::string uid = editing()->alarmDic().get("alarmUID").stringValue();
  tapText("Save");
  pressAlert(0);
  // An alarm's own stored switch is separate from the global state: both alarms are stored on
  // here, yet the global state is off and nothing is scheduled.
  EXPECT_TRUE(isOn(uid));
  EXPECT_TRUE(isOn(other));
  EXPECT_FALSE(AlarmManager::checkGlobalAlarmState());
  EXPECT_TRUE(keys().empty()) << "remote-control mode left notifications scheduled";
}

TEST_F(AlarmScreensTest, LeaveAlertSavesWithItsFirstButtonAndDiscardsWithItsSecond) {
  openSettings(0);
  // Discard: nothing is stored, and the music list picked for the new alarm goes.
  tapText("Add Alarm");
  std::string uid = editing()->alarmDic().get("alarmUID").stringValue();
  std::string listName = "ipodlistData_" + uid;
  // Stands in for a picked music list. Its file name is built from the new alarm's uid, which is
  // how discarding can find the file although no alarm row was ever stored.
  Base_FileManager::writeNSKeyedFileInLibCacheFolder_withFileName_withData("ipodList", listName,
                                                                           Value::array());
  iPodLibrarySync::createMP3UpdateList(listName);
  tapText("Back");
  ASSERT_EQ(AlertView::topAlert()->tag(), AlarmSettingViewController::kLeaveAlertTag);
  pressAlert(1);
  EXPECT_FALSE(row("Alarm", uid));
  EXPECT_FALSE(FileManager::fileExists(Sandbox::cachesDirectory() + "/ipodList/" + listName));
  EXPECT_EQ(top(), outer->viewControllers().front());

  // Save: as the Save button.
  tapText("Add Alarm");
  // The second new alarm has a dictionary of its own, so the uid is read again.
  uid = editing()->alarmDic().get("alarmUID").stringValue();
  tapText("Back");
  // Two alerts follow one another: this press chooses saving in the leave alert, and the next one
  // answers the notice that a new alarm's save shows.
  pressAlert(0);
  EXPECT_EQ(alertMessage(), LS("ADDALARM_ALERTVIEW_TEXTVIEW_MESSAGE_VERSION_4"));
  pressAlert(0);
  EXPECT_TRUE(isOn(uid));
}

TEST_F(AlarmScreensTest, SwitchRowsVibrateOnceAndNoticeTheFixedVolume) {
  openSettings(0);
  tapText("Add Alarm");
  auto screen = editing();
  auto table = screen->dataTableView();
  // Scrolls the row into the middle first, so the tap meets a cell that is on screen. Gives null
  // for a row without a switch cell.
  auto switchOf = [&](long row) {
    table->scrollToRowAtIndexPath_atScrollPosition_animated(IndexPath::indexPathForRow_inSection(row, 0),
                                                            TableViewScrollPosition::Middle, false);
    auto cell = std::dynamic_pointer_cast<OnOffBaseCell>(
        table->cellForRowAtIndexPath(IndexPath::indexPathForRow_inSection(row, 0)));
    return cell ? cell->onOffButton() : nullptr;
  };
  // The count belongs to the process, not to this screen, so it starts from zero here.
  SystemSound::resetVibrationCount();
  ui_test::tap(switchOf(AlarmSettingViewController::kVibrationRow));
  EXPECT_EQ(SystemSound::vibrationCount(), 1);
  EXPECT_TRUE(screen->alarmDic().get("alarmVibrate").boolValue());
  ui_test::tap(switchOf(AlarmSettingViewController::kVibrationRow));
  EXPECT_EQ(SystemSound::vibrationCount(), 1) << "switching vibration off vibrated";
  EXPECT_FALSE(screen->alarmDic().get("alarmVibrate").boolValue());

  ui_test::tap(switchOf(AlarmSettingViewController::kVolumeFixRow));
  ASSERT_TRUE(AlertView::topAlert());
  EXPECT_EQ(AlertView::topAlert()->title(), LS("ADDALARM_ALERTVIEW_VOLUME_FIX_ON_TITLE"));
  pressAlert(0);
  // The second tap switches the fixed volume off again, and the notice belongs to switching on
  // alone.
  ui_test::tap(switchOf(AlarmSettingViewController::kVolumeFixRow));
  EXPECT_FALSE(AlertView::topAlert());
  EXPECT_FALSE(screen->alarmDic().get("alarmVolumeMode").boolValue());
  // Switches change the screen's dictionary; the store sees the alarm at Save, which this test
  // never taps.
  EXPECT_FALSE(row("Alarm", screen->alarmDic().get("alarmUID").stringValue())) << "a switch stored the alarm";
}

TEST_F(AlarmScreensTest, RowsShowTheDictionarysValues) {
  openSettings(0);
  tapText("Add Alarm");
  auto screen = editing();
  // The cases write through this value and the screen shows the result, so it must share its
  // contents with the screen's dictionary.
  Value d = screen->alarmDic();
  struct Case {
    const char *key;
    Value value;
    long row;
    const char *shown;
  };
  // Repeat days count from Sunday as 1 and appear in the order given: "2,4,1" reads Mon, Wed, Sun,
  // and "0" reads Never. Snooze is in seconds: 600.0 is shown as 10 minutes, whereas 450, seven
  // and a half minutes, gives an empty text. An unknown sound mode gives an empty text too.
  for (Case c :
       {Case{"alarmRepeat", Value("2,4,1"), AlarmSettingViewController::kRepeatRow, "Mon, Wed, Sun"},
        Case{"alarmRepeat", Value("0"), AlarmSettingViewController::kRepeatRow, "Never"},
        Case{"alarmSnooze", Value(450), AlarmSettingViewController::kSnoozeRow, ""},
        Case{"alarmSnooze", Value(600.0), AlarmSettingViewController::kSnoozeRow, "10 minutes"},
        Case{"alarmSoundMode", Value("recordMode"), AlarmSettingViewController::kSoundRow, "Recording"},
        Case{"alarmSoundMode", Value("otherMode"), AlarmSettingViewController::kSoundRow, ""}}) {
    d.set(c.key, c.value);
    EXPECT_EQ(screen->valueTextOfRow(c.row), c.shown) << c.key << " " << c.value.description();
  }
}

// The shake row says what makes a shake here: the mouse, or the machine where it has an
// accelerometer of its own.
TEST_F(AlarmScreensTest, TheShakeRowSaysWhatToShakeOnThisMachine) {
  std::string root = home + "/iio";
  openSettings(0);
  for (bool sensor : {false, true}) {
    // Lives for one turn of the loop, so the fake sensor is gone before anything after that turn
    // runs.
    std::optional<FakeAccelerometer> fake;
    if (sensor)
      fake.emplace(root);
    else
      Accelerometer::sharedAccelerometer().setSensorFolder(root + "-none");
    // A new editing screen is opened in each turn, after the sensor has been set up, so the row's
    // text is made for that turn's machine.
    tapText("Add Alarm");
    auto screen = editing();
    ASSERT_TRUE(screen);
    // Asks the screen for the cell directly, so the row need not be scrolled into view.
    auto cell = screen->tableView_cellForRowAtIndexPath(
        screen->dataTableView(),
        IndexPath::indexPathForRow_inSection(AlarmSettingViewController::kShakeRow, 0));
    std::string shown = sensor ? "Shake to Stop" : "Shake the Mouse to Stop";
    EXPECT_TRUE(findView<View>(cell, [&](const View &v) { return v.consoleText() == shown; })) << shown;
    // Popped directly, since the Back button would raise the leave alert for an unsaved alarm.
    screen->navigationController()->popViewControllerAnimated(false);
    advance(1);
  }
  // The accelerometer is shared by the whole process and would carry this test's folder into later
  // tests.
  Accelerometer::sharedAccelerometer().resetForTesting();
}

TEST_F(AlarmScreensTest, EditModeOpensAnAlarmAndDeletingTheLastOneRemovesEverythingOfIt) {
  start();
  std::string uid = addAlarm(7, 30, "2,4", "Wake");
  // It rang and was snoozed, twice: both snoozes are pending, with their notifications.
  std::string snooze = addSnooze(uid, Clock::now(), 300);
  // Hangs on the first snooze, not on the alarm, so the deletion has to follow the chain from
  // alarm to snooze to snooze.
  std::string snoozeOfSnooze = addSnooze(snooze, Clock::now(), 600);
  // Belongs to an alarm whose uid merely ends with this one's. Matching by part of the uid would
  // remove it as well.
  std::string otherSnooze = addSnooze("X" + uid, Clock::now(), 300);
  AlarmLocalNotification::makeUpSnoozeLocalNotificationWithName_withUID_time_alarmTime(
      "Wake", snooze, Clock::now() + 300, Clock::now() + 300);
  AlarmManager::doRenewalLocalNotificationWithIndex(3);
  std::string listName = "ipodlistData_" + uid;
  Base_FileManager::writeNSKeyedFileInLibCacheFolder_withFileName_withData("ipodList", listName,
                                                                           Value::array());
  iPodLibrarySync::createMP3UpdateList(listName);
  openSettings(0);

  // Outside edit mode a tap on an alarm does nothing.
  tapText("07:30 Wake");
  EXPECT_EQ(top(), outer->viewControllers().front());

  tapText("Edit");
  EXPECT_EQ(rowTexts(), (std::vector<std::string>{"07:30 Wake on"})) << "the add row stays in edit mode";
  auto table = list()->dataTableView();
  auto cell = alarmRow(0);
  ASSERT_TRUE(cell->deleteControl());
  EXPECT_TRUE(cell->onOffButton()->isHidden());
  EXPECT_FALSE(cell->accImgView()->isHidden());
  // Deleting takes two taps: the badge brings up the confirmation button, and that button deletes.
  ui_test::tap(cell->deleteControl());
  ui_test::tap(cell->deleteConfirmationButton());
  advance(1);

  EXPECT_FALSE(row("Alarm", uid));
  EXPECT_FALSE(row("Snooze", snooze)) << "a deleted alarm's snooze does not ring";
  EXPECT_FALSE(row("Snooze", snoozeOfSnooze));
  EXPECT_TRUE(row("Snooze", otherSnooze)) << "only its own";
  // The other alarm's snooze is still stored, but no notification was made for it here, so an
  // empty list is right.
  EXPECT_TRUE(keys().empty());
  // Passes both the 300 and the 600 second snoozes, so one that had survived the deletion would
  // ring and appear beside the other alarm's.
  advance(900);
  EXPECT_EQ(rungUids(), std::vector<std::string>{otherSnooze});
  EXPECT_FALSE(FileManager::fileExists(Sandbox::cachesDirectory() + "/ipodList/" + listName));
  EXPECT_FALSE(table->isEditing());
  EXPECT_EQ(rowTexts(), (std::vector<std::string>{"add"}));
  EXPECT_FALSE(list()->navigationItem()->leftBarButtonItem());
  EXPECT_TRUE(list()->navigationItem()->rightBarButtonItem()) << "the settings' Done is back";
}

// A delete of a row amid others: the list is the store's, the rows below move up with their own
// alarms (a switch then acts on the alarm its row shows), and the watcher arms the next one left.
TEST_F(AlarmScreensTest, DeletingARowAmidOthersLeavesEachRowWithItsOwnAlarm) {
  start();
  std::string first = addAlarm(6, 0, "0", "First");
  std::string middle = addAlarm(7, 0, "0", "Middle");
  std::string last = addAlarm(8, 0, "0", "Last");
  AlarmManager::doRenewalLocalNotificationWithIndex(3);
  openSettings(0);
  tapText("Edit");
  ui_test::tap(alarmRow(1)->deleteControl());
  ui_test::tap(alarmRow(1)->deleteConfirmationButton());
  advance(1);
  EXPECT_FALSE(row("Alarm", middle));
  // Two alarms are left, so edit mode has to be ended by hand, unlike after deleting the last one.
  tapText("Done");
  EXPECT_EQ(rowTexts(), (std::vector<std::string>{"06:00 First on", "08:00 Last on", "add"}));
  auto k = keys();
  EXPECT_EQ(std::set<std::string>(k.begin(), k.end()), (std::set<std::string>{first + ":0", last + ":0"}));

  // The second row now shows the last alarm: its switch turns that one off.
  ui_test::tap(alarmRow(1)->onOffButton());
  EXPECT_FALSE(isOn(last));
  EXPECT_TRUE(isOn(first));
  EXPECT_EQ(keys(), (std::vector<std::string>{first + ":0"}));
  EXPECT_EQ(rowTexts(), (std::vector<std::string>{"06:00 First on", "08:00 Last off", "add"}));
}

TEST_F(AlarmScreensTest, EditModeHasOneDoneButtonWhichEndsItAndTheBadgesLeaveTheTextClear) {
  start();
  addAlarm(7, 30, "2,4", "Wake");
  openSettings(0);
  // Kept to tell the list's Done, which ends editing, from the settings' Done, which would close
  // this screen.
  auto settings = top();
  tapText("Edit");
  auto item = list()->navigationItem();
  ASSERT_TRUE(item->leftBarButtonItem());
  EXPECT_EQ(item->leftBarButtonItem()->title(), LS("ALARMSET_TABLEVIEW_EDIT_DONE"));
  EXPECT_FALSE(item->rightBarButtonItem()) << "the settings' own Done waits until editing ends";
  // Frames have to be laid out for edit mode before they are measured.
  window()->layoutTree();
  auto cell = alarmRow(0);
  ASSERT_TRUE(cell->deleteControl());
  // The badge and the labels may sit in different parent views, so their frames are brought into
  // one common coordinate space before the edges are compared.
  Rect badge = cell->deleteControl()->convertRect_toView(cell->deleteControl()->bounds(), nullptr);
  for (const Ref<Label> &label : {cell->titleLabel(), cell->subTitleLabel()}) {
    Rect text = label->convertRect_toView(label->bounds(), nullptr);
    EXPECT_GE(text.x(), badge.maxX()) << label->text();
  }
  tapText(LS("ALARMSET_TABLEVIEW_EDIT_DONE"));
  EXPECT_FALSE(list()->dataTableView()->isEditing());
  EXPECT_EQ(top(), settings) << "the settings stay open";
  ASSERT_TRUE(item->rightBarButtonItem());
  EXPECT_EQ(item->rightBarButtonItem()->title(), LS("ALARMSET_NAVIBARBUTTON_CONFIRM"));
}

TEST_F(AlarmScreensTest, AlarmsAreListedByTimeOfDayAndShowOffWhileAlarmsAreGloballyOff) {
  start();
  std::string late = addAlarm(21, 5, "0", "Late");
  std::string early = addAlarm(6, 45, "2", "Early");
  std::string mid = addAlarm(12, 0, "3", "Noon", false);
  // Leaves the alarms' own switches alone: Early and Late remain stored on, although the list
  // shows them off.
  AlarmManager::saveToGlobalAlarmState(false);
  openSettings(0);
  EXPECT_EQ(rowTexts(),
            (std::vector<std::string>{"06:45 Early off", "12:00 Noon off", "21:05 Late off", "add"}));

  // Switching one on turns alarms globally on and arms every enabled alarm, that one once.
  ui_test::tap(alarmRow(1)->onOffButton());
  advance(1);
  EXPECT_TRUE(AlarmManager::checkGlobalAlarmState());
  EXPECT_TRUE(isOn(mid));
  // One key per alarm from its repeat: day 2 for Early, 0 for Late and 3 for Noon.
  std::vector<std::string> armed{early + ":2", late + ":0", mid + ":3"};
  std::sort(armed.begin(), armed.end());
  EXPECT_EQ(sortedKeys(), armed);
  EXPECT_EQ(rowTexts(),
            (std::vector<std::string>{"06:45 Early on", "12:00 Noon on", "21:05 Late on", "add"}));
}

TEST_F(AlarmScreensTest, RemoteControlModeAsksBeforeAnAlarmComesOnAndArmsNothingWhenOneGoesOff) {
  start();
  std::string first = addAlarm(7, 0, "2", "First");
  std::string second = addAlarm(8, 0, "3", "Second");
  // The mode switched every alarm off globally and removed their notifications.
  RemoteControlTower::doChangeRemoteControlModeWithState(true);
  AlarmManager::saveToGlobalAlarmState(false);
  AlarmManager::doRenewalLocalNotificationWithIndex(2);
  // Writes the store without going through a screen, so the second alarm is off itself and not
  // merely shown off; the tap further down can then ask to switch it on.
  CoreDataManager::sharedCoreDataManager()->updateBoolStateWithDB_withUid_withAttribute_withState(
      "Alarm", Value(second), "uid", false);
  openSettings(0);

  // Every switch shows off while the mode keeps alarms off. Switching an alarm off there (the
  // switch's report for the first row) changes that alarm alone and arms nothing.
  EXPECT_FALSE(alarmRow(0)->onOffButton()->isSelected());
  // Called directly because the switch already shows off, and a tap on it would ask for on
  // instead. The first alarm is still stored on, so the change can be seen.
  list()->onOffBaseCellButtonClickWithIndexPath_withState(IndexPath::indexPathForRow_inSection(0, 0), false);
  advance(1);
  EXPECT_FALSE(isOn(first));
  EXPECT_FALSE(AlarmManager::checkGlobalAlarmState()) << "remote-control mode's alarms came on";
  EXPECT_TRUE(keys().empty()) << "other alarms were armed in remote-control mode";

  // Switching the second one on asks; the cancel button leaves everything as it was.
  ui_test::tap(alarmRow(1)->onOffButton());
  ASSERT_TRUE(AlertView::topAlert());
  EXPECT_EQ(AlertView::topAlert()->tag(), AlarmOnOffCell::kRemoteControlAlertTag);
  // Button 0 cancels in this alert, while in the editing screen's leave alert button 0 saves.
  pressAlert(0);
  EXPECT_FALSE(isOn(second));
  EXPECT_FALSE(alarmRow(1)->onOffButton()->isSelected());
  EXPECT_TRUE(keys().empty());
}

} // namespace

namespace {

TEST_F(AlarmScreensTest, AnAlarmDueWhileTheSettingsAreOpenClosesThemForItsRingingScreen) {
  start();
  std::string uid = addAlarm(7, 0);
  openSettings(0);
  // Puts the editing screen on top as well, so the ringing alarm has to close the settings with an
  // unsaved alarm open in them.
  tapText("Add Alarm");
  // One second past the alarm's time, so it is due for certain.
  advanceTo(wall(2026, 12, 15, 7, 0, 1));
  EXPECT_EQ(rungUids(), (std::vector<std::string>{uid}));
  advance(1);
  EXPECT_FALSE(app->mainController()->modalViewController()) << "the ringing screen stays under the settings";
  // The controller being dismissed is not enough: the settings' view must have left the window
  // too, or it would still cover the ringing screen.
  EXPECT_FALSE(outer->view()->window());
}

} // namespace
