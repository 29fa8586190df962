// The more menu's choice screens: alarm delivery, the notification-mode sound, the generic
// choice screens, and the screen-lock and iCloud screens with their switch.
#include "MoreTestKit.h"
#include "UiTestKit.h"

#include "Classes/alarm/DetailSet.h"
#include "Classes/alarm/RowDataGenerator.h"
#include "Classes/alarm/ScreenControlTower.h"
#include "Classes/more/MoreScreenLockViewController.h"
#include "Classes/more/MoreSelectViewController.h"
#include "Classes/more/MoreiCloudViewController.h"
#include "Classes/more/SelectCell.h"
#include "Classes/more/SelectViewController.h"
#include "Platform/base/Localization.h"
#include "Platform/base/Log.h"
#include "Platform/ui/ActivityOverlay.h"
#include "Platform/ui/NavigationController.h"

#include <gtest/gtest.h>

namespace {

// Shows one choice screen at a time in the test's window and reads it as a user would: by tapping
// rows and looking at which check marks are visible. The tests compare those marks with what the
// taps left in the settings.
class MoreChoiceTest : public MoreFixture {
protected:
  void TearDown() override {
    // The navigation controller and the screen in it are let go before the base fixture takes down
    // what they stand on.
    nav.reset();
    MoreFixture::TearDown();
  }
  // The screen as the root of a navigation controller in the window.
  template <class T> Ref<T> show(const Ref<T> &screen) {
    nav = make<NavigationController>();
    nav->initWithRootViewController(screen);
    window->setRootViewController(nav);
    window->layoutTree();
    // Work the screen put off while it was being shown is done here, so the caller finds it
    // settled.
    RunLoop::main().runPending();
    return screen;
  }
  Ref<TableViewCell> cell(const Ref<TableView> &table, long row, long section = 0) {
    // Laid out first, because a tap may have changed the rows or sections and the cell has to be
    // the one shown now.
    window->layoutTree();
    return table->cellForRowAtIndexPath(IndexPath::indexPathForRow_inSection(row, section));
  }
  void tapRow(const Ref<TableView> &table, long row, long section = 0) {
    ui_test::tap(cell(table, row, section));
    RunLoop::main().runPending();
  }
  // Which rows of a section show their check mark.
  std::vector<bool> marks(const Ref<TableView> &table, long section = 0) {
    std::vector<bool> out;
    for (long r = 0; r < table->numberOfRowsInSection(section); ++r) {
      auto c = cell(table, r, section);
      auto select = cast<SelectCell>(c);
      auto more = cast<MoreSelectCell>(c);
      // The screens use two kinds of cell, each with its own check mark. A cell of neither kind
      // counts as unmarked.
      out.push_back(select ? !select->checkImgView()->isHidden() : more && !more->checkImgView()->isHidden());
    }
    return out;
  }
  static std::string stored(const char *key) { return Settings::standard().get(key).stringValue(); }
  Ref<NavigationController> nav;
};

TEST_F(MoreChoiceTest, EveryTapOnADeliveryChoiceExplainsAndStoresIt) {
  // One tap, the value it must store and the key of the message it must show.
  struct Tap {
    long row;
    const char *stored, *message;
  };
  struct Case {
    char mode;
    const char *key;
    std::vector<bool> marksBefore; // nothing stored: the default is marked
    std::vector<Tap> taps;
  };
  const Case cases[] = {
      {'a',
       "howToPlayAlarm",
       {false, true},
       {{0, "howToAlarm_0", "SETTING_ALARM_EARPHONE_MODE_MESSAGE"},
        {0, "howToAlarm_0", "SETTING_ALARM_EARPHONE_MODE_MESSAGE"}, // the marked row again
        {1, "howToAlarm_1", "SETTING_ALARM_SPEAKER_MODE_MESSAGE"}}},
      {'b',
       "backgroundAlarm",
       {true, false},
       {{1, "background_1", "SETTING_BACKGROUND_NOTIFI_MODE_MESSAGE"},
        {1, "background_1", "SETTING_BACKGROUND_NOTIFI_MODE_MESSAGE"},
        {0, "background_0", "SETTING_BACKGROUND_MULTI_MODE_MESSAGE"}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.mode);
    auto screen = make<MoreSelectViewController>();
    // The same class serves both choices; the initialiser decides which setting it edits, and the
    // mode letter picks the initialiser.
    c.mode == 'a' ? screen->initAlarmSoundWithTitle("Title") : screen->initBackgroundWithTitle("Title");
    show(screen);
    auto table = screen->dataTableView();
    ASSERT_EQ(table->numberOfRowsInSection(0), 2);
    EXPECT_EQ(marks(table), c.marksBefore);
    for (const Tap &t : c.taps) {
      tapRow(table, t.row);
      EXPECT_EQ(stored(c.key), t.stored);
      EXPECT_EQ(alertMessage(), LS(t.message));
      // Just the tapped row is marked: row 1 gives {false, true}. This also holds when the marked
      // row is tapped again, which must not unmark it.
      EXPECT_EQ(marks(table), (std::vector<bool>{t.row == 0, t.row == 1}));
      // Closed after each tap, so that the message read next belongs to the next tap. Otherwise
      // the repeated tap on a marked row could pass on the old alert.
      AlertView::dismissAllForTesting();
    }
  }
  // Rests on the last tap of the last case, which stored background_0; another order of cases or
  // taps would change the answer.
  EXPECT_TRUE(DetailSet::isMultitaskingMode());
}

TEST_F(MoreChoiceTest, AStoredValueOfNoRowMarksNothingUntilARowIsChosen) {
  // A value with the right prefix but no row of its own: the screen has rows 0 and 1 only.
  Settings::standard().set("backgroundAlarm", "background_7");
  auto screen = make<MoreSelectViewController>();
  screen->initBackgroundWithTitle("Title");
  show(screen);
  auto table = screen->dataTableView();
  EXPECT_EQ(marks(table), (std::vector<bool>{false, false}));
  EXPECT_FALSE(DetailSet::isMultitaskingMode()) << "anything but background_0 is notification mode";
  tapRow(table, 0);
  EXPECT_EQ(stored("backgroundAlarm"), "background_0");
  EXPECT_EQ(marks(table), (std::vector<bool>{true, false}));
}

TEST_F(MoreChoiceTest, TheNotificationSoundIsChosenWithoutExplanation) {
  // With nothing stored the menu's row already names the default sound, the same one the screen
  // marks below.
  EXPECT_EQ(RowDataGenerator::getMoreBackgroundAlarmSound(), Value(LS("ALARMCONFIG_BACKGROUND_CELL_INDEX2")));
  auto screen = show(make<MoreDetailSelectViewController>());
  auto table = screen->dataTableView();
  ASSERT_EQ(table->numberOfSections(), 1);
  EXPECT_EQ(marks(table), (std::vector<bool>{true, false})) << "A_08 when nothing is stored";
  EXPECT_EQ(cast<SelectCell>(cell(table, 1))->baseTextLabel()->text(),
            LS("SOUND_BASIC_ALARM_LOUD_13_DESCRIPTION"));
  tapRow(table, 1);
  EXPECT_EQ(stored("backgroundAlarmSound"), "A_13");
  EXPECT_EQ(marks(table), (std::vector<bool>{false, true}));
  EXPECT_FALSE(AlertView::topAlert());
  // The menu's row reads the setting again, so it follows the choice without being told of it.
  EXPECT_EQ(RowDataGenerator::getMoreBackgroundAlarmSound(),
            Value(LS("SOUND_BASIC_ALARM_LOUD_13_DESCRIPTION")));
}

TEST_F(MoreChoiceTest, ARowKeepsOrLosesItsKeyAsItIsGiven) {
  auto select = make<SelectCell>();
  select->initWithStyle_reuseIdentifier(TableViewCellStyle::Default, "cell");
  struct Step {
    Value key;
    const char *expected;
    bool has;
  };
  // The steps run on one cell and build on each other. An empty key leaves the one before it in
  // place, so the second step still expects background_1, while nil takes the key away.
  for (const Step &s : {Step{Value("background_1"), "background_1", true},
                        Step{Value(""), "background_1", true}, Step{Value(), "", false}}) {
    select->makeUpTextLabel_withKey("Title", s.key);
    EXPECT_EQ(select->strKey(), s.expected);
    EXPECT_EQ(select->hasKey(), s.has);
  }
}

TEST_F(MoreChoiceTest, TheGenericChoiceScreensShowTheRowsTheyAreGiven) {
  auto generic = make<SelectViewController>();
  generic->init();
  generic->setDataArray(Value::array({"First", "Second"}));
  generic->setStrKeyPreFix("choice");
  // A row's key is the prefix, an underscore and the row's number, so choice_1 marks the second
  // row, and a tap on row 0 makes it choice_0.
  generic->setStrSelectedKey("choice_1");
  show(generic);
  auto table = generic->dataTableView();
  EXPECT_EQ(marks(table), (std::vector<bool>{false, true}));
  tapRow(table, 0);
  EXPECT_EQ(generic->strSelectedKey(), "choice_0");
  EXPECT_EQ(marks(table), (std::vector<bool>{true, false}));

  struct Case {
    int style;
    const char *title;
  };
  // Styles 0 and 1 bring their own titles, while 2 has none and leaves the title empty. Each
  // screen starts at index 2, so the third of its rows is marked until row 0 is tapped.
  for (Case c : {Case{0, "MORE_COMMON_SELECT_BATTERY_TITLE"}, Case{1, "MORE_COMMON_SELECT_CHARGING_TITLE"},
                 Case{2, ""}}) {
    auto common = make<MoreCommonSelectViewController>();
    common->initWithMoreCommonSelect_currentIndex(c.style, 2);
    EXPECT_EQ(common->strNavTitle(), *c.title ? LS(c.title) : "");
    common->setValueArray(Value::array({"x", "y", "z"}));
    show(common);
    EXPECT_EQ(marks(common->dataTableView()), (std::vector<bool>{false, false, true}));
    tapRow(common->dataTableView(), 0);
    EXPECT_EQ(common->currentSelectedIndex(), 0u);
    EXPECT_EQ(marks(common->dataTableView()), (std::vector<bool>{true, false, false}));
  }
}

TEST_F(MoreChoiceTest, TheScreenLockSwitchOpensItsChoicesAndAppliesTheRule) {
  // Starts off the charger, so that "always on" and "only while charging" give different results
  // below.
  Device::current().setBatteryState(BatteryState::Unplugged);
  ScreenControlTower::defaultScreenControlTower();
  auto screen = make<MoreScreenLockViewController>();
  screen->init();
  show(screen);
  auto table = screen->dataTableView();
  ASSERT_EQ(table->numberOfSections(), 1);
  EXPECT_FALSE(Application::shared().isIdleTimerDisabled());

  auto switchRow = cast<OnOffBaseCell>(cell(table, 0));
  ui_test::tap(switchRow->onOffButton());
  EXPECT_EQ(Settings::standard().get("screenLock"), Value(true));
  ASSERT_EQ(table->numberOfSections(), 2);
  // Switching on adds the section of choices, with the first one marked although nobody has picked
  // it.
  EXPECT_EQ(marks(table, 1), (std::vector<bool>{true, false}));
  EXPECT_TRUE(Application::shared().isIdleTimerDisabled()) << "always on";

  // Only while charging: on battery the screen may lock, on the charger it stays on.
  tapRow(table, 1, 1);
  EXPECT_EQ(Settings::standard().get("screenLockAlwaysUse"), Value(true));
  EXPECT_EQ(marks(table, 1), (std::vector<bool>{false, true}));
  EXPECT_FALSE(Application::shared().isIdleTimerDisabled());
  Device::current().setBatteryState(BatteryState::Charging);
  // The new battery state takes effect through the run loop, so the idle timer is looked at after
  // it has run.
  RunLoop::main().runPending();
  EXPECT_TRUE(Application::shared().isIdleTimerDisabled());

  // The cell is fetched again, since the table was rebuilt with another section after the first
  // tap. The battery is still charging here, so the idle timer comes back because of the switch
  // alone.
  ui_test::tap(cast<OnOffBaseCell>(cell(table, 0))->onOffButton());
  EXPECT_EQ(table->numberOfSections(), 1);
  EXPECT_FALSE(Application::shared().isIdleTimerDisabled());
}

TEST_F(MoreChoiceTest, TheiCloudScreenHandsItsChangesToTheBackupUnderAnOverlay) {
  // All three settings are made before the screen, so it opens with its switch on and both lists
  // marked.
  Settings::standard().set("iCloudState", true);
  Settings::standard().set("iCloudFavoriteState", true);
  Settings::standard().set("iCloudManualChannelState", true);
  auto screen = make<MoreiCloudViewController>();
  screen->init();
  show(screen);
  auto table = screen->dataTableView();
  ASSERT_EQ(table->numberOfSections(), 2);
  EXPECT_EQ(marks(table, 1), (std::vector<bool>{true, true}));
  // The overlay is looked for on the view that holds the navigation bar, not on the screen's own
  // view.
  Ref<View> host = nav->navigationBar()->superview();
  // Counts over the whole test, so later numbers include earlier taps: the refresh at the end is
  // expected as 2, one from marking the favourites again and one from the switch.
  auto count = [this](const char *what) {
    return logLines(std::string("iCloudControlTower ") + what).size();
  };

  // Unmarking the favourites restores them at once; marking them again asks for a refresh.
  tapRow(table, 0, 1);
  EXPECT_EQ(Settings::standard().get("iCloudFavoriteState"), Value(false));
  EXPECT_EQ(count("accessRestoreLocalFavoriteList"), 1u);
  EXPECT_EQ(marks(table, 1), (std::vector<bool>{false, true}));
  EXPECT_TRUE(ActivityOverlay::isShown(host)) << "over the screen for 2 s";
  RunLoop::main().advance(2.5);
  EXPECT_FALSE(ActivityOverlay::isShown(host));
  tapRow(table, 0, 1);
  EXPECT_EQ(count("refreshFromiCloudData"), 1u);
  RunLoop::main().advance(2.5);

  // Off: the marked lists come back from their local copies, after 0.3 s.
  Settings::standard().set("iCloudFavoriteState", false);
  ui_test::tap(cast<OnOffBaseCell>(cell(table, 0))->onOffButton());
  EXPECT_EQ(Settings::standard().get("iCloudState"), Value(false));
  // Nothing is restored in the tap itself; the work starts only after the delay.
  EXPECT_EQ(count("accessRestoreLocalManualList"), 0u);
  RunLoop::main().advance(0.3);
  EXPECT_EQ(count("accessRestoreLocalManualList"), 1u);
  EXPECT_EQ(count("accessRestoreLocalFavoriteList"), 1u) << "the unmarked list stays";
  RunLoop::main().advance(0.2);
  // Time since the tap: 0.3 + 0.2 = 0.5 s, and the choices are gone. After 1.4 s more it is 1.9 s,
  // just inside the overlay's 2 s, and after another 0.5 s it is 2.4 s and the overlay has left.
  EXPECT_EQ(table->numberOfSections(), 1);
  // The overlay stays its 2 s even though the work ended long before.
  RunLoop::main().advance(1.4);
  EXPECT_TRUE(ActivityOverlay::isShown(host));
  RunLoop::main().advance(0.5);
  EXPECT_FALSE(ActivityOverlay::isShown(host));

  // On again: a refresh.
  RunLoop::main().advance(0.5);
  ui_test::tap(cast<OnOffBaseCell>(cell(table, 0))->onOffButton());
  RunLoop::main().advance(0.5);
  // The switch's work is delayed here too, so the log and the sections are read after half a
  // second has passed.
  EXPECT_EQ(count("refreshFromiCloudData"), 2u);
  EXPECT_EQ(table->numberOfSections(), 2);
}

} // namespace
