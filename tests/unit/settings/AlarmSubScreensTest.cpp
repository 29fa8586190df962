// The alarm editing screen's simplest sub-screens (name, time, repeat days, option choice) on a
// shared alarm dictionary, driven through the window and the keyboard.
#include "SettingsTestKit.h"

#include "Classes/alarm/NSDateModule.h"
#include "Classes/settings/AlarmSetNameViewController.h"
#include "Classes/settings/AlarmSetSelectViewController.h"
#include "Classes/settings/AlarmSetTableViewController.h"
#include "Classes/settings/AlarmSetTimeViewController.h"
#include "Platform/base/DateFormatter.h"
#include "Platform/base/StringUtil.h"
#include "Platform/ui/DatePicker.h"
#include "Platform/ui/Keyboard.h"

namespace {

// Drives the screens that edit one alarm's name, time, repeat days and option choices. The helpers
// open a screen on the fixture's dictionary and push it; a test then taps, types or goes back, and
// reads the outcome from that same dictionary. The time and choice screens write as soon as the
// user changes something, while the repeat screen writes when it is left, so it matters whether a
// check stands before or after tapBack().
class AlarmSubScreensTest : public SettingsViewFixture {
protected:
  // The screens work on this very dictionary, not on a copy, which is why the tests can read their
  // edits back through dic.
  Value dic = Value::dictionary({{"alarmName", "Wake"}, {"alarmRepeat", "0"}, {"alarmSnooze", 300}});

  template <class T> Ref<T> open() {
    auto screen = make<T>();
    screen->initWithAlarmDictonary(dic);
    return pushed(screen);
  }
  // The mode selects both the rows and the key they edit: "n_snoozeMode" works on alarmSnooze,
  // "s_shakeMode" on alarmShakeCount.
  Ref<AlarmSetSelectViewController> openChoice(const std::string &mode) {
    auto screen = make<AlarmSetSelectViewController>();
    screen->initWithAlarmDictonary_withMode(dic, mode);
    return pushed(screen);
  }
  // Gives one flag per row of section 0. A row with no cell, or with a cell of another class,
  // counts as unmarked, so a wrong cell type shows up as a failed comparison and not as a crash.
  static std::vector<bool> checks(const Ref<TableView> &table) {
    std::vector<bool> out;
    for (long r = 0; r < table->numberOfRowsInSection(0); ++r) {
      auto cell = std::dynamic_pointer_cast<CheckMarkTextCell>(
          table->cellForRowAtIndexPath(IndexPath::indexPathForRow_inSection(r, 0)));
      out.push_back(cell && cell->isCheckMarkShown());
    }
    return out;
  }
};

TEST_F(AlarmSubScreensTest, NameIsTypedOrKeptWhenTheFieldIsLeftEmpty) {
  struct Case {
    const char *typed;
    bool clearButton;
    bool returnKey;
    const char *stored;
  };
  // In the third case "Gym" is typed and then cleared, so the field is empty on leaving and "Wake"
  // stays. Return and Back both store what was typed.
  for (Case c : {Case{"", false, false, "Wake"}, Case{"Gym", false, true, "Gym"},
                 Case{"Gym", true, false, "Wake"}, Case{"Work", false, false, "Work"}}) {
    // The dictionary outlives each pass; without this the second case's "Gym" would be the old
    // name in the third.
    dic.set("alarmName", "Wake");
    auto screen = open<AlarmSetNameViewController>();
    // insertText types into the focused field, so without focus the cases below would type
    // nowhere.
    ASSERT_EQ(Keyboard::focusedField(), screen->textField()) << "the keyboard is not up";
    EXPECT_EQ(screen->textField()->placeholder(), "Wake");
    if (*c.typed)
      Keyboard::insertText(c.typed);
    if (c.clearButton)
      ui_test::tap(screen->textField()->clearButton());
    if (c.returnKey) {
      Keyboard::returnKey();
      // Return leaves the screen by itself; the run loop has to advance for the pop to finish
      // before the stack is counted.
      RunLoop::main().advance(1);
    } else {
      tapBack();
    }
    EXPECT_EQ(dic.get("alarmName").stringValue(), c.stored) << c.typed;
    EXPECT_EQ(nav->viewControllers().size(), 1u) << "the name screen stayed";
  }
}

TEST_F(AlarmSubScreensTest, TimeWheelsStoreAllFiveKeysInTheDeviceClock) {
  // Forces the 12-hour clock, since the expected labels carry AM and PM.
  DateFormatter::setDevice24HourOverride(false);
  // Kolkata is 5 h 30 min ahead of GMT with no daylight saving, so the expected offset is 5 * 3600
  // + 30 * 60 = 19800 on whatever day the test runs.
  TimeZone::setDefaultTimeZone(*TimeZone::named("Asia/Kolkata"));
  Calendar cal;
  // Today at the given hour and minute with the seconds zeroed, so that dates built here can be
  // compared exactly with those of the picker and the dictionary.
  auto moment = [&](int h, int m) {
    DateComponents c = cal.components(Clock::now());
    c.hour = h;
    c.minute = m;
    c.second = 0;
    return *cal.dateFromComponents(c);
  };
  dic.set("alarmTime", Value::date(moment(7, 5)));
  auto screen = open<AlarmSetTimeViewController>();
  EXPECT_EQ(screen->timeLabel()->text(), "7:05 AM");
  EXPECT_DOUBLE_EQ(screen->datePicker()->date(), moment(7, 5));
  EXPECT_FALSE(dic.has("alarmTimeHour")) << "opening the screen wrote the time";

  struct Case {
    int hour, minute;
    const char *ampm, *label;
  };
  // The cases sit where 12-hour conversion is easy to get wrong: hour 12 stays 12 PM, hour 0 reads
  // 12 AM, and 23 reads 11 PM. The stored hour keeps its 24-hour value.
  for (Case c :
       {Case{12, 30, "PM", "12:30 PM"}, Case{0, 30, "AM", "12:30 AM"}, Case{23, 59, "PM", "11:59 PM"}}) {
    // The keys are read straight after the change, without leaving the screen: each change of the
    // picker must write all five.
    screen->datePicker()->setDateByUser_(moment(c.hour, c.minute));
    EXPECT_EQ(dic.get("alarmTimeHour").intValue(), c.hour);
    EXPECT_EQ(dic.get("alarmTimeMin").intValue(), c.minute);
    EXPECT_EQ(dic.get("alarmTimeAMPM").stringValue(), c.ampm);
    EXPECT_EQ(dic.get("alarmTimeSecondsFromGMT").intValue(), 19800);
    EXPECT_DOUBLE_EQ(dic.get("alarmTime").dateValue(), moment(c.hour, c.minute));
    EXPECT_EQ(screen->timeLabel()->text(), c.label);
  }
  // The default zone belongs to the whole process, so Kolkata must not stay set once this test is
  // over.
  TimeZone::setDefaultTimeZone(*TimeZone::named("Europe/Berlin"));
}

TEST_F(AlarmSubScreensTest, RepeatDaysAreReadAndWrittenInRowOrder) {
  struct Case {
    const char *stored;
    std::vector<long> taps;
    const char *written;
  };
  // Row r stands for day r + 2, except the last row, which is day 1. So "1,2" is rewritten as
  // "2,1", and taps on rows 0, 2 and 6 give "2,4,1". Numbers without a row, such as 0 or 9, are
  // dropped, an empty choice is written as "0", and two taps on one row cancel out.
  for (Case c : {Case{"0", {}, "0"}, Case{"", {}, "0"}, Case{"1,2", {}, "2,1"}, Case{"0,3", {}, "3"},
                 Case{"9,7", {}, "7"}, Case{"0", {0, 2, 6}, "2,4,1"},
                 Case{"0", {0, 1, 2, 3, 4, 5, 6}, "2,3,4,5,6,7,1"}, Case{"2,4", {1, 1}, "2,4"}}) {
    dic.set("alarmRepeat", c.stored);
    auto screen = open<AlarmSetTableViewController>();
    for (long row : c.taps)
      tapRow(screen->dataTableView(), row);
    EXPECT_EQ(dic.get("alarmRepeat").stringValue(), c.stored) << "written before the screen went";
    tapBack();
    EXPECT_EQ(dic.get("alarmRepeat").stringValue(), c.written) << "from " << c.stored;
  }
}

TEST_F(AlarmSubScreensTest, RepeatChecksShowTheStoredDays) {
  dic.set("alarmRepeat", "1,2");
  auto screen = open<AlarmSetTableViewController>();
  // Day 2 is the first row and day 1 the last, so the two marks stand at opposite ends.
  EXPECT_EQ(checks(screen->dataTableView()),
            (std::vector<bool>{true, false, false, false, false, false, true}));
}

TEST_F(AlarmSubScreensTest, ChoiceMarksTheStoredValueAndStoresTheTappedOneAsAnInteger) {
  struct Case {
    Value stored;
    long markedRow; // -1: none
  };
  // Snooze rows: 60, 180, 300, 600, 1200, 1800, 0.
  for (Case c : {Case{Value(300), 2}, Case{Value(300.0), 2}, Case{Value(450), -1}, Case{Value(0), 6}}) {
    dic.set("alarmSnooze", c.stored);
    auto screen = openChoice("n_snoozeMode");
    auto marks = checks(screen->dataTableView());
    for (long r = 0; r < long(marks.size()); ++r)
      EXPECT_EQ(marks[size_t(r)], r == c.markedRow) << c.stored.description() << " row " << r;
    // Row 3 is unmarked in each case, so this tap is a real change and has to store 600.
    tapRow(screen->dataTableView(), 3);
    EXPECT_TRUE(dic.get("alarmSnooze").isInteger());
    EXPECT_EQ(dic.get("alarmSnooze").intValue(), 600);
    auto after = checks(screen->dataTableView());
    EXPECT_EQ(std::count(after.begin(), after.end(), true), 1);
    EXPECT_TRUE(after[3]);
    tapBack();
  }
  // Tapping the marked row changes nothing.
  dic.set("alarmSnooze", 300.0);
  auto screen = openChoice("n_snoozeMode");
  tapRow(screen->dataTableView(), 2);
  // The type gives a rewrite away: a tapped choice is stored as an integer, so a value that is
  // still real was not written again.
  EXPECT_TRUE(dic.get("alarmSnooze").isReal()) << "a tap on the marked row stored it again";
}

TEST_F(AlarmSubScreensTest, ShakeWarningNamesTheCountEachTimeTheScreenIsLeft) {
  dic.set("alarmShakeCount", 0);
  auto screen = openChoice("s_shakeMode");
  tapBack();
  EXPECT_FALSE(AlertView::topAlert()) << "a count of none warned";
  for (int pass = 0; pass < 2; ++pass) {
    screen = openChoice("s_shakeMode");
    // The first pass chooses 5 and the second changes nothing, so the second warning must come
    // from the stored count and not from a change.
    if (pass == 0)
      tapRow(screen->dataTableView(), 2); // 5 shakes
    tapBack();
    auto alert = AlertView::topAlert();
    ASSERT_TRUE(alert) << "pass " << pass;
    EXPECT_EQ(alert->message(), "To stop this alarm you will have to shake the device 5 times.");
    // Closed before the next pass, so that the alert found there is a new one.
    alert->pressButtonAtIndex(0);
  }
}

TEST_F(AlarmSubScreensTest, UnknownModeListsNothing) {
  auto screen = openChoice("x_other");
  EXPECT_EQ(screen->dataTableView()->numberOfRowsInSection(0), 0);
  EXPECT_EQ(screen->getViewTitleWithCurrentMode(), "");
}

} // namespace
