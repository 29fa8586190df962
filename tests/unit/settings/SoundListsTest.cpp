// The sound-source lists of the sound screens (built-in sounds, recordings, music-library songs)
// and the screens' tab and leaving rules, on alarm and sleep-timer dictionaries.
#include "AudioTestKit.h"
#include "MusicLibraryKit.h"
#include "SettingsTestKit.h"

#include "Classes/alarm/DataManager.h"
#include "Classes/alarm/ShakeSoundPlayer.h"
#include "Classes/alarm/TimerDataManager.h"
#include "Classes/alarm/TimerSoundViewController.h"
#include "Classes/core/Base_FileManager.h"
#include "Classes/radio/RadioDataManager.h"
#include "Classes/settings/AlarmSetListCell.h"
#include "Classes/settings/AlarmSetPlayCell.h"
#include "Classes/settings/AlarmSetRecordViewController.h"
#include "Classes/settings/AlarmSetSoundViewController.h"
#include "Classes/settings/BasicTableViewDataObject.h"
#include "Classes/settings/RecordTableViewDataObject.h"
#include "Classes/settings/RemoveBtmToolBar.h"
#include "Classes/settings/SoundSourceTabs.h"
#include "Classes/settings/iPodTableViewDataObject.h"
#include "Platform/audio/AudioPlayer.h"
#include "Platform/base/FileManager.h"
#include "Platform/base/StringUtil.h"
#include "Platform/ui/ActivityOverlay.h"
#include "Platform/ui/BarButtonItem.h"
#include "Platform/ui/NavigationItem.h"

#include <fstream>

namespace {

class SoundListsTest : public SettingsViewFixture {
protected:
  // A tapped sound leaves a preview in the shared player, which would carry on into the next test
  // if it were not stopped here.
  void TearDown() override {
    ShakeSoundPlayer::stopRadioConnectionSoundPlayer();
    SettingsViewFixture::TearDown();
  }
  // The screens write the user's choice into this same dictionary, so the tests read the result
  // back from it. Its alarmUID also ends the name of the alarm's song list,
  // "ipodlistData_alarmDB_5EC0".
  Value alarm = Value::dictionary({{"alarmUID", "alarmDB_5EC0"},
                                   {"alarmSoundMode", "basicMode"},
                                   {"alarmSoundName", "A_13"},
                                   {"alarmIPodSuffle", true}});

  // The screen picks its first tab from the mode stored in the alarm, so a test must set the mode
  // and the name before it calls this.
  Ref<AlarmSetSoundViewController> openSound() {
    auto screen = make<AlarmSetSoundViewController>();
    screen->initWithAlarmDictonary(alarm);
    return pushed(screen);
  }
  static Ref<TableView> table(const Ref<AlarmSetSoundViewController> &s) {
    return s->tabs()->dataTableView();
  }
  // Calls the tab handler directly instead of tapping the tab, then lays the window out so that
  // the new tab's rows are there to be read or tapped.
  void showTab(const Ref<AlarmSetSoundViewController> &s, long tab) {
    s->touchesTabButtons_withTabedBtn(tab, s->tabs()->tabMenuButton());
    window->layoutTree();
  }
  // The texts of a section's rows (the check marked with "*").
  static std::vector<std::string> rows(const Ref<TableView> &t, long section) {
    std::vector<std::string> out;
    for (long r = 0; r < t->numberOfRowsInSection(section); ++r) {
      auto ip = IndexPath::indexPathForRow_inSection(r, section);
      // Scrolls the row to the middle before asking for its cell, so that rows below the visible
      // part can be read too.
      t->scrollToRowAtIndexPath_atScrollPosition_animated(ip, TableViewScrollPosition::Middle, false);
      auto cell = t->cellForRowAtIndexPath(ip);
      std::string text;
      // The kinds of cell keep their title in different labels, so each is tried in turn. A row
      // that fits none gives an empty text, and the mark is added last so that no later cast can
      // overwrite it.
      if (auto c = std::dynamic_pointer_cast<TextBaseCell>(cell))
        text = c->baseTextLabel()->text();
      if (auto c = std::dynamic_pointer_cast<AlarmSetListCell>(cell))
        text = c->baseTextLabel()->text();
      if (auto c = std::dynamic_pointer_cast<OnOffBaseCell>(cell))
        text = c->titleLabel()->text();
      if (auto c = std::dynamic_pointer_cast<CheckMarkTextCell>(cell); c && c->isCheckMarkShown())
        text += "*";
      out.push_back(text);
    }
    return out;
  }
  Ref<BarButtonItem> editButton() { return nav->topViewController()->navigationItem()->rightBarButtonItem(); }
  // Leaves what a finished recording leaves: a file in the folder and an entry with name and file
  // name in the list. "One" becomes recordList_One.caf. The content is a mere stub, enough for
  // listing and deleting but not for playing.
  static void addRecordings(const std::vector<std::string> &names) {
    for (const auto &name : names) {
      std::string file = "recordList_" + name + ".caf";
      FileManager::createDirectory(Sandbox::cachesDirectory() + "/recordList", true);
      std::ofstream(Sandbox::cachesDirectory() + "/recordList/" + file) << "caf";
      DataManager::saveToRecordListFile(Value::array({name, file}));
    }
  }
  static std::vector<std::string> recordingNames() {
    std::vector<std::string> out;
    Value list = DataManager::getRecordListFile();
    // The entry's key is not known beforehand, so entryKey finds it. The value behind it is the
    // pair written by addRecordings, with the name first.
    for (const Value &e : list.arrayRef())
      out.push_back(e.get(RecordTableViewDataObject::entryKey(e)).at(0).stringValue());
    return out;
  }
};

TEST_F(SoundListsTest, BuiltInSoundsFollowTheLanguageAndTheMode) {
  struct Case {
    const char *language;
    bool timer;
    // The loud sounds are section 0 for an alarm and section 1 for the timer. The other section is
    // therefore 1 minus this number, which the checks below use.
    long loudSection;
    size_t loudRows;
    const char *firstLoudKey;
  };
  for (Case c :
       {Case{"en", false, 0, 9, "A_05"}, Case{"ko", false, 0, 13, "A_01"}, Case{"en", true, 1, 9, "A_05"}}) {
    // The language has to be in place before the list object is set up, because it decides which
    // loud sounds are listed.
    Settings::standard().setRegistrationDefault("AppleLanguages", Value::array({c.language}));
    auto t = make<TableView>();
    t->initWithFrame_style(rectMake(0, 0, 320, 416), TableViewStyle::Grouped);
    window->addSubview(t);
    auto list = make<BasicTableViewDataObject>();
    Value d = Value::dictionary({{"alarmSoundName", "A_02"}, {"timerSoundName", "A_02"}});
    if (c.timer)
      list->initTimerWithView_withDataDic(t, d);
    else
      list->initAlarmWithView_withDataDic(t, d);
    EXPECT_EQ(size_t(t->numberOfRowsInSection(c.loudSection)), c.loudRows) << c.language;
    EXPECT_EQ(t->numberOfRowsInSection(1 - c.loudSection), 10);
    // Row 0 shows where the loud sounds start: A_05 in English, A_01 in Korean. Row 9 is the last
    // of the ten in the other section, so its key is B_10 in all three cases.
    EXPECT_EQ(list->soundKeyAtIndexPath(IndexPath::indexPathForRow_inSection(0, c.loudSection)),
              c.firstLoudKey);
    EXPECT_EQ(list->soundKeyAtIndexPath(IndexPath::indexPathForRow_inSection(9, 1 - c.loudSection)), "B_10");
    bool ko = std::string(c.language) == "ko";
    EXPECT_EQ(list->lastIndexPath().isNone(), !ko) << "A_02 is listed only in Korean";
    t->removeFromSuperview();
  }
}

TEST_F(SoundListsTest, TappingABuiltInSoundChoosesItAndEveryTapPreviewsItAfresh) {
  // The alarm starts on a recording that does not exist, so no built-in sound is marked and the
  // first tap is a real change of both name and mode.
  alarm.set("alarmSoundMode", "recordMode");
  alarm.set("alarmSoundName", "R_gone");
  std::string folder = Sandbox::cachesDirectory() + "/data/alarmbasic";
  FileManager::createDirectory(folder, true);
  // The preview needs a file that can be decoded, so a one second tone is placed where the sound
  // A_05 is looked for. That is the key of the first row tapped below.
  ASSERT_TRUE(audiotest::encodeTone(folder + "/A_05.m4a", "aac", 440, 1.0));
  auto screen = openSound();
  // Stands for the Edit button that another tab would have left in the bar. Showing the built-in
  // tab has to take it away.
  nav->topViewController()->navigationItem()->setRightBarButtonItem(make<BarButtonItem>());
  showTab(screen, SoundSourceTabs::kBasicTab);
  EXPECT_FALSE(editButton()) << "the built-in tab kept another tab's Edit button";

  tapRow(table(screen), 0, 0);
  EXPECT_EQ(alarm.get("alarmSoundName").stringValue(), "A_05");
  EXPECT_EQ(alarm.get("alarmSoundMode").stringValue(), "basicMode");
  auto first = ShakeSoundPlayer::heldPlayer();
  ASSERT_TRUE(first) << "no preview";
  // A mode no tab would write. If the second tap stored the choice again, this would turn back
  // into "basicMode", so the test can tell a replay from a new choice.
  alarm.set("alarmSoundMode", "changedElsewhere");
  tapRow(table(screen), 0, 0);
  EXPECT_NE(ShakeSoundPlayer::heldPlayer(), first) << "the marked sound was not played again";
  EXPECT_EQ(alarm.get("alarmSoundMode").stringValue(), "changedElsewhere") << "the marked row stored again";
  EXPECT_EQ(rows(table(screen), 0).front(), LS("SOUND_BASIC_ALARM_LOUD_05_DESCRIPTION") + "*");
}

TEST_F(SoundListsTest, RecordingsAreChosenAndTheirFixedRowCannotBeSwipedAway) {
  addRecordings({"First", "Second"});
  alarm.set("alarmSoundMode", "recordMode");
  auto screen = openSound();
  EXPECT_EQ(screen->currentModeIndex(), SoundSourceTabs::kRecordTab);
  auto t = table(screen);
  // Section 0 holds the fixed recorder row and section 1 the recordings, in the order in which
  // they were added.
  EXPECT_EQ(rows(t, 1), (std::vector<std::string>{"First", "Second"}));
  ASSERT_TRUE(editButton());

  tapRow(t, 1, 1);
  // The alarm keeps the key of the list entry, not the name shown in the row or the file name.
  std::string second = RecordTableViewDataObject::entryKey(DataManager::getRecordListFile().at(1));
  EXPECT_EQ(alarm.get("alarmSoundName").stringValue(), second);
  EXPECT_EQ(rows(t, 1), (std::vector<std::string>{"First", "Second*"}));

  // A swipe across the recorder row offers nothing; across a recording it deletes that one.
  EXPECT_FALSE(t->canSwipeToDeleteRow(IndexPath::indexPathForRow_inSection(0, 0)));
  EXPECT_FALSE(t->userSwipeRow_(IndexPath::indexPathForRow_inSection(0, 0)));
  EXPECT_EQ(recordingNames(), (std::vector<std::string>{"First", "Second"}));
  // The swipe just brings up the confirmation button. The recording is deleted by the tap on that
  // button, and its file has to go along with the list entry.
  ASSERT_TRUE(t->userSwipeRow_(IndexPath::indexPathForRow_inSection(0, 1)));
  auto cell = t->cellForRowAtIndexPath(IndexPath::indexPathForRow_inSection(0, 1));
  ui_test::tap(cell->deleteConfirmationButton());
  EXPECT_EQ(recordingNames(), (std::vector<std::string>{"Second"}));
  EXPECT_FALSE(FileManager::fileExists(Sandbox::cachesDirectory() + "/recordList/recordList_First.caf"));
}

TEST_F(SoundListsTest, TheDeleteAllBarKeepsOneBackgroundPictureAcrossTabChanges) {
  addRecordings({"One"});
  alarm.set("alarmSoundMode", "recordMode");
  auto screen = openSound();
  // The screen opens on the recordings tab and comes back to it twice. A picture added on each
  // visit would pile up in the bar and make the count larger than 1.
  for (long tab : {SoundSourceTabs::kMusicTab, SoundSourceTabs::kRecordTab, SoundSourceTabs::kMusicTab,
                   SoundSourceTabs::kRecordTab})
    showTab(screen, tab);
  int backgrounds = 0;
  for (const auto &v : screen->tabs()->bottomBar()->subviews())
    if (auto picture = cast<ImageView>(v);
        picture && picture->image() && strContains(picture->image()->path(), "bar_grey"))
      ++backgrounds;
  EXPECT_EQ(backgrounds, 1);
}

TEST_F(SoundListsTest, ADeletedChosenRecordingIsChosenNoMoreAndTheOneInItsRowCanBeChosen) {
  addRecordings({"First", "Second", "Third"});
  // Reads the list afresh on each call, so key(0) means the first recording at that moment:
  // "First" here, "Second" after the first deletion and "Third" after the next.
  auto key = [](size_t i) {
    return RecordTableViewDataObject::entryKey(DataManager::getRecordListFile().at(i));
  };
  alarm.set("alarmSoundMode", "recordMode");
  alarm.set("alarmSoundName", key(0));
  auto screen = openSound();
  auto t = table(screen);
  EXPECT_EQ(rows(t, 1), (std::vector<std::string>{"First*", "Second", "Third"}));

  // Swiped away: the alarm no longer names it, and the recording now in its row can be chosen.
  ASSERT_TRUE(t->userSwipeRow_(IndexPath::indexPathForRow_inSection(0, 1)));
  ui_test::tap(
      t->cellForRowAtIndexPath(IndexPath::indexPathForRow_inSection(0, 1))->deleteConfirmationButton());
  // With the chosen recording gone the alarm falls back to the built-in A_13, and name and mode
  // have to change together.
  EXPECT_EQ(alarm.get("alarmSoundName").stringValue(), "A_13");
  EXPECT_EQ(alarm.get("alarmSoundMode").stringValue(), "basicMode");
  EXPECT_EQ(rows(t, 1), (std::vector<std::string>{"Second", "Third"}));
  // "Second" now stands in the row that "First" had. If the deleted row were still remembered as
  // marked, this tap would count as a repeat and store nothing.
  tapRow(t, 0, 1);
  EXPECT_EQ(alarm.get("alarmSoundName").stringValue(), key(0));
  EXPECT_EQ(alarm.get("alarmSoundMode").stringValue(), "recordMode");
  EXPECT_EQ(rows(t, 1), (std::vector<std::string>{"Second*", "Third"}));

  // Deleted in edit mode: the same.
  ui_test::tap(viewWithText(nav->navigationBar(), "Edit"));
  window->layoutTree();
  // In edit mode the recorder row is gone and the recordings move up to section 0. After Done they
  // are back in section 1, where the next tap looks for them.
  auto cell = t->cellForRowAtIndexPath(IndexPath::indexPathForRow_inSection(0, 0));
  ASSERT_TRUE(cell && cell->deleteControl());
  ui_test::tap(cell->deleteControl());
  ui_test::tap(cell->deleteConfirmationButton());
  ui_test::tap(viewWithText(nav->navigationBar(), "Done"));
  window->layoutTree();
  EXPECT_EQ(alarm.get("alarmSoundName").stringValue(), "A_13");
  EXPECT_EQ(rows(t, 1), (std::vector<std::string>{"Third"}));
  tapRow(t, 0, 1);
  EXPECT_EQ(alarm.get("alarmSoundName").stringValue(), key(0));
  EXPECT_EQ(rows(t, 1), (std::vector<std::string>{"Third*"}));
}

TEST_F(SoundListsTest, RecordingsEditModeReordersDeletesAndEndsWithTheLastOne) {
  addRecordings({"One", "Two", "Three"});
  alarm.set("alarmSoundMode", "recordMode");
  auto screen = openSound();
  auto t = table(screen);
  ui_test::tap(viewWithText(nav->navigationBar(), "Edit"));
  window->layoutTree();
  ASSERT_TRUE(t->isEditing());
  EXPECT_FALSE(screen->tabs()->bottomBar()->isHidden());
  // The same recordings are now section 0, since the fixed recorder row is not part of edit mode.
  EXPECT_EQ(rows(t, 0), (std::vector<std::string>{"One", "Two", "Three"}));

  // The delete-all question: its first button keeps every recording.
  ui_test::tap(screen->tabs()->bottomBar()->removeButton());
  ASSERT_TRUE(AlertView::topAlert());
  AlertView::topAlert()->pressButtonAtIndex(0);
  EXPECT_EQ(recordingNames().size(), 3u);

  // The third recording dragged by its grip to the top.
  auto grip = t->cellForRowAtIndexPath(IndexPath::indexPathForRow_inSection(2, 0))->reorderControl();
  ASSERT_TRUE(grip);
  // Dragging row 2 up by 100 points takes it past both others, so "Three" lands on top while "One"
  // and "Two" keep their order below it.
  ui_test::drag(grip, 0, -100);
  EXPECT_EQ(rows(t, 0), (std::vector<std::string>{"Three", "One", "Two"}));
  for (int i = 0; i < 3; ++i) {
    // The top row is deleted three times, so "Three" goes first. That "One" and "Two" remain shows
    // that the drag changed the stored list too: in the old order the first entry was "One".
    auto cell = t->cellForRowAtIndexPath(IndexPath::indexPathForRow_inSection(0, 0));
    ASSERT_TRUE(cell && cell->deleteControl()) << i;
    ui_test::tap(cell->deleteControl());
    ui_test::tap(cell->deleteConfirmationButton());
    if (i == 0) {
      EXPECT_EQ(recordingNames(), (std::vector<std::string>{"One", "Two"}));
    }
  }
  EXPECT_FALSE(t->isEditing()) << "deleting the last recording kept edit mode";
  EXPECT_TRUE(recordingNames().empty());
  EXPECT_FALSE(editButton());
  // With nothing left to list, the recorder row's section is the only one, as on a screen opened
  // without recordings.
  EXPECT_EQ(t->numberOfSections(), 1);
}

TEST_F(SoundListsTest, MusicListChoosesItselfAndPickedSongsJoinOnceBeforeTheSavedOnes) {
  musiclib::installLibrary(home + "/Music");
  // The name is put together from a fixed start and the alarm's alarmUID. It has to match the
  // fixture's dictionary, or the screen would not find the list written on the next line.
  std::string listName = "ipodlistData_alarmDB_5EC0";
  musiclib::writeList(listName, {"Song Two"});
  alarm.set("alarmSoundMode", "mp3Mode");
  // Deliberately not the name of the song list, so that the check after opening can see the screen
  // replace it without a tap.
  alarm.set("alarmSoundName", "A_13");
  auto screen = openSound();
  EXPECT_EQ(alarm.get("alarmSoundName").stringValue(), listName) << "a list with songs is the choice at once";
  auto t = table(screen);
  EXPECT_EQ(rows(t, 1), (std::vector<std::string>{"Song Two"}));
  // Section 0 has the fixed rows, adding songs at row 0 and the shuffle switch at row 1. The songs
  // are section 1.
  EXPECT_EQ(rows(t, 0)[1], LS("ADDALARMSOUND_TABLEVIEW_CELL_SHUFFLE"));

  // The add row opens the picker; what is picked joins the list, and the tab shows it with its
  // Edit button once the picker has gone.
  tapRow(t, 0, 0);
  auto picker = std::dynamic_pointer_cast<MediaPickerController>(nav->visibleViewController());
  ASSERT_TRUE(picker);
  // "Three" is ticked, unticked and ticked again, while "Two" and "One" are ticked once, which
  // leaves three picked songs. "Two" is already in the saved list and must not appear there twice.
  for (const char *title : {"Song Three", "Song Two", "Song One", "Song Three", "Song Three"})
    for (size_t i = 0; i < picker->items().size(); ++i)
      if (picker->items()[i]->title() == title)
        picker->tableView_didSelectRowAtIndexPath(picker->tableView(),
                                                  IndexPath::indexPathForRow_inSection(long(i), 0));
  EXPECT_EQ(picker->pickedItems().size(), 3u) << "a second tap unticks, a third ticks again";
  picker->done();
  // Gives the picker time to close. The screen underneath shows the new songs and its Edit button
  // after that.
  RunLoop::main().advance(1);
  EXPECT_EQ(nav->visibleViewController(), screen) << "the picker stayed";
  EXPECT_TRUE(editButton());
  // The two new songs stand before "Song Two", which was saved earlier, and "Song Two" keeps its
  // single entry.
  EXPECT_EQ(musiclib::readList(listName), (std::vector<std::string>{"Song One", "Song Three", "Song Two"}));
  t = table(screen);
  EXPECT_EQ(rows(t, 1), (std::vector<std::string>{"Song One", "Song Three", "Song Two"}));

  // The shuffle switch.
  auto shuffle = std::dynamic_pointer_cast<AlarmSetSuffleCell>(
      t->cellForRowAtIndexPath(IndexPath::indexPathForRow_inSection(1, 0)));
  ASSERT_TRUE(shuffle);
  ui_test::tap(shuffle->onOffButton());
  // The fixture starts with shuffle on, so one tap has to turn it off in the alarm's dictionary.
  EXPECT_FALSE(alarm.get("alarmIPodSuffle").boolValue());

  // Fixed rows cannot be swiped away; a song can.
  EXPECT_FALSE(t->canSwipeToDeleteRow(IndexPath::indexPathForRow_inSection(1, 0)));
  // Row 1 of the songs is "Song Three", the middle one of the three. The list read back must have
  // lost that one and kept its neighbours in order.
  ASSERT_TRUE(t->userSwipeRow_(IndexPath::indexPathForRow_inSection(1, 1)));
  ui_test::tap(
      t->cellForRowAtIndexPath(IndexPath::indexPathForRow_inSection(1, 1))->deleteConfirmationButton());
  EXPECT_EQ(musiclib::readList(listName), (std::vector<std::string>{"Song One", "Song Two"}));
}

// Opens the screen with a stored choice, shows some tab and goes back. A_13 with "basicMode" is
// the fall-back, expected when the mode's own source is empty, whichever tab was last in view.
TEST_F(SoundListsTest, LeavingFallsBackOnlyWhenTheChosenSourceHasNothingToPlay) {
  struct Case {
    const char *mode;
    bool recordings;
    long shownTab;
    bool fallsBack;
  };
  // A recording mode with recordings keeps its choice even when the radio or the music tab is
  // showing. Without recordings it falls back, and so does the music mode with no songs, although
  // there a recording exists and the built-in tab is in view.
  for (Case c : {Case{"recordMode", true, SoundSourceTabs::kRadioTab, false},
                 Case{"recordMode", true, SoundSourceTabs::kMusicTab, false},
                 Case{"basicMode", false, SoundSourceTabs::kRecordTab, false},
                 Case{"recordMode", false, SoundSourceTabs::kRecordTab, true},
                 Case{"mp3Mode", true, SoundSourceTabs::kBasicTab, true}}) {
    // The recordings outlive a round of the loop, so they are cleared before this round's own are
    // added.
    DataManager::removeAllRecordList();
    if (c.recordings)
      addRecordings({"Mine"});
    alarm.set("alarmSoundMode", c.mode);
    // The built-in case uses B_03 so that A_13 can come from nothing but the fall-back. "chosen"
    // is no entry's key, which shows that a source with recordings is enough to keep the choice.
    alarm.set("alarmSoundName", std::string(c.mode) == "basicMode" ? "B_03" : "chosen");
    auto screen = openSound();
    showTab(screen, c.shownTab);
    tapBack();
    EXPECT_EQ(alarm.get("alarmSoundName").stringValue() == "A_13", c.fallsBack)
        << c.mode << " on tab " << c.shownTab;
    // The mode ends as "basicMode" after a fall-back, and also when it was that from the start,
    // hence the two conditions.
    EXPECT_EQ(alarm.get("alarmSoundMode").stringValue() == "basicMode",
              c.fallsBack || std::string(c.mode) == "basicMode");
  }
}

TEST_F(SoundListsTest, TheRadioTabAlwaysListsItsChannelSources) {
  // No directory in the build; then a directory that does not answer, whose seeding gives none.
  for (const char *directory : {"", "http://127.0.0.1:1"}) {
    SCOPED_TRACE(directory);
    setBuildSetting("DirectoryServerURL", directory);
    // Cleared for each directory, so that the second round does not take the favourites as already
    // set up by the first.
    Settings::standard().set("radioFavoriteInitState", false);
    for (bool timerScreen : {false, true}) {
      Ref<TableView> t;
      // The timer screen is a class of its own and cannot come from openSound, but it has the same
      // tabs, so the checks after this branch serve both.
      if (timerScreen) {
        auto screen = make<TimerSoundViewController>();
        screen->initWithTimerDic(TimerDataManager::createTimerDataDictionary());
        pushed(screen);
        screen->touchesTabButtons_withTabedBtn(SoundSourceTabs::kRadioTab, screen->tabs()->tabMenuButton());
        t = screen->tabs()->dataTableView();
      } else {
        auto screen = openSound();
        showTab(screen, SoundSourceTabs::kRadioTab);
        t = table(screen);
      }
      ASSERT_EQ(t->numberOfSections(), 2);
      EXPECT_EQ(t->numberOfRowsInSection(1), 3) << "at once";
      // Moves past the longest wait for the seeding. The three channel sources were there before
      // it and must still be there after it, with the favourites section empty and the progress
      // overlay gone.
      RunLoop::main().advance(RadioDataManager::kSeedingCutOff + 1);
      EXPECT_FALSE(ActivityOverlay::isShown(nav->navigationBar()->superview()));
      ASSERT_EQ(t->numberOfSections(), 2);
      EXPECT_EQ(t->numberOfRowsInSection(0), 0);
      EXPECT_EQ(t->numberOfRowsInSection(1), 3) << "after the seeding";
      // Takes the screen off without animation, so the next round starts from the same navigation
      // stack.
      nav->popViewControllerAnimated(false);
    }
  }
}

TEST_F(SoundListsTest, ReturningFromTheRecorderListsTheNewRecording) {
  alarm.set("alarmSoundMode", "recordMode");
  auto screen = openSound();
  EXPECT_EQ(table(screen)->numberOfSections(), 1);
  tapRow(table(screen), 0, 0);
  ASSERT_TRUE(std::dynamic_pointer_cast<AlarmSetRecordViewController>(nav->topViewController()));
  // Adds the recording to the store while the recorder is on top, without telling the sound
  // screen. That screen has to read the list again when it comes back.
  addRecordings({"Fresh"});
  nav->popViewControllerAnimated(false);
  window->layoutTree();
  EXPECT_EQ(rows(table(screen), 1), (std::vector<std::string>{"Fresh"}));
}

TEST_F(SoundListsTest, TimerSoundScreenOpensOnItsModeAndSavesTheFileWhenLeft) {
  addRecordings({"Mine"});
  Value timer = TimerDataManager::createTimerDataDictionary();
  timer.set("timerSoundMode", "recordMode");
  auto screen = make<TimerSoundViewController>();
  screen->initWithTimerDic(timer);
  pushed(screen);
  EXPECT_EQ(screen->currentModeIndex(), SoundSourceTabs::kRecordTab);
  // Row 0 of section 1 is the recording "Mine". Since it exists, leaving the screen has no reason
  // to fall back to a built-in sound.
  tapRow(screen->tabs()->dataTableView(), 0, 1);
  EXPECT_EQ(timer.get("timerSoundMode").stringValue(), "recordMode");
  tapBack();
  // Reads the timer's data anew after the screen was left and compares it with the dictionary the
  // screen worked on, so a choice that was kept in memory but not saved would fail here.
  Value saved = TimerDataManager::doMakeTimerDataDic();
  EXPECT_EQ(saved.get("timerSoundName"), timer.get("timerSoundName"));
  EXPECT_EQ(saved.get("timerSoundMode").stringValue(), "recordMode");
}

} // namespace
