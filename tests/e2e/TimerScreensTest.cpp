// The sleep-timer tab and its sound, duration and fade-out screens over the main screen of a
// launched application, with the timer running where it matters.
#include "SettingsTestKit.h"
#include "SleepTimerTestKit.h"

#include "Classes/alarm/RowDataGenerator.h"
#include "Classes/alarm/ShakeSoundPlayer.h"
#include "Classes/alarm/TimerSetTimeViewController.h"
#include "Classes/alarm/TimerSoundViewController.h"
#include "Classes/alarm/TimerViewController.h"
#include "Classes/settings/AlarmSetSelectViewController.h"
#include "Classes/settings/SoundSourceTabs.h"
#include "Platform/audio/SystemVolume.h"
#include "Platform/device/Device.h"
#include "Platform/ui/DatePicker.h"
#include "Platform/ui/Slider.h"

namespace {

class TimerScreensTest : public SettingsOver<SleepTimerTest> {
protected:
  void open(std::initializer_list<std::pair<const char *, Value>> changes = {}) {
    startApp();
    Value d = TimerDataManager::createTimerDataDictionary();
    for (const auto &[key, value] : changes)
      d.set(key, value);
    TimerDataManager::saveToTimerDataDic(d);
    openSettingsTabs(1);
  }
  Ref<TimerViewController> tab() { return tabRoot<TimerViewController>(1); }
  std::string valueOfRow(long row) {
    auto cell = std::dynamic_pointer_cast<TimerMainCell>(
        tab()->dataTableView()->cellForRowAtIndexPath(IndexPath::indexPathForRow_inSection(row, 0)));
    return cell ? cell->rightTextLabel()->text() : "(no row)";
  }
  void tapRow(long row) {
    auto cell = tab()->dataTableView()->cellForRowAtIndexPath(IndexPath::indexPathForRow_inSection(row, 0));
    ASSERT_TRUE(cell);
    ui_test::tap(cell);
    advance(1);
  }
  void tapBack() { tapText("Back"); }
};

TEST_F(TimerScreensTest, TimeLeftCountsDownWhileTheTimerRunsAndTheButtonFollowsIt) {
  open({{"timerTimeHour", 1}, {"timerTimeMin", 0}});
  auto screen = tab();
  EXPECT_EQ(screen->leftTimeLabel()->text(), TimerDataManager::getLeftTime_min_sec(1, 0, 0));
  ui_test::tap(screen->startEndButton());
  double started = Clock::now();
  EXPECT_TRUE(timer->isTimerManagerState());
  EXPECT_TRUE(screen->startEndButton()->isSelected());
  EXPECT_EQ(screen->startEndButton()->currentTitle(),
            LS("SLEEPTIMER_TABLEVIEW_CELL_DEFAULT_STOPBUTTON_TITLE"));
  advanceTo(started + 10);
  EXPECT_EQ(screen->leftTimeLabel()->text(), TimerDataManager::getLeftTime_min_sec(0, 59, 51));

  // Stopped elsewhere: the notification brings the button and the label back.
  timer->stopTimerManager();
  advance(2);
  EXPECT_FALSE(screen->startEndButton()->isSelected());
  EXPECT_EQ(screen->startEndButton()->currentTitle(),
            LS("SLEEPTIMER_TABLEVIEW_CELL_DEFAULT_STARTBUTTON_TITLE"));
  EXPECT_EQ(screen->leftTimeLabel()->text(), TimerDataManager::getLeftTime_min_sec(1, 0, 0));
  EXPECT_FALSE(screen->leftTimeChecker()->isValid());
}

TEST_F(TimerScreensTest, FadeRowSaysFullWhileTheFadeCoversTheRunningTimer) {
  open({{"timerTimeHour", 0}, {"timerTimeMin", 5}, {"timerVolumeDecrease", 600}});
  std::string stopped = RowDataGenerator::getTimerDataWithKey(Value(600)).stringValue();
  EXPECT_EQ(valueOfRow(TimerViewController::kFadeRow), stopped);
  ui_test::tap(tab()->startEndButton());
  EXPECT_EQ(valueOfRow(TimerViewController::kFadeRow), LS("SLEEPTIMER_DECREASEVOLUME_CELL_INDEX0_FULL"));
  ui_test::tap(tab()->startEndButton());
  tab()->dataReload();
  EXPECT_EQ(valueOfRow(TimerViewController::kFadeRow), stopped);
}

TEST_F(TimerScreensTest, AnotherSoundChosenWhileTheTimerRunsPlaysWhenTheTabReappears) {
  open();
  installBuiltInSound("B_01", 330, 0.5);
  installBuiltInSound("B_02", 550, 0.5);
  ui_test::tap(tab()->startEndButton());
  advance(2);
  tapRow(TimerViewController::kSoundRow);
  auto sound = topAs<TimerSoundViewController>();
  ASSERT_TRUE(sound);
  EXPECT_FALSE(outer->isNavigationBarHidden());
  EXPECT_EQ(sound->currentModeIndex(), SoundSourceTabs::kBasicTab);
  auto list = sound->tabs()->dataTableView();
  ui_test::tap(list->cellForRowAtIndexPath(IndexPath::indexPathForRow_inSection(1, 0)));
  advance(0.5);
  // The choice is not previewed over the timer's sound.
  EXPECT_FALSE(ShakeSoundPlayer::heldPlayer() && ShakeSoundPlayer::heldPlayer()->isPlaying()) << "a preview";
  EXPECT_NEAR(frequency(Clock::now() - 0.4, Clock::now()), 330, 30) << "only the timer's sound";
  advance(0.5);
  EXPECT_EQ(timer->timerDic().get("timerSoundName").stringValue(), "B_01")
      << "the choice played before the tab showed";
  tapBack();
  EXPECT_EQ(top(), outer->viewControllers().front());
  EXPECT_TRUE(outer->isNavigationBarHidden());
  EXPECT_EQ(timer->timerDic().get("timerSoundName").stringValue(), "B_02");
  EXPECT_EQ(TimerDataManager::doMakeTimerDataDic().get("timerSoundName").stringValue(), "B_02");
  advance(0.5);
  EXPECT_NEAR(frequency(Clock::now() - 0.4, Clock::now()), 550, 30)
      << "the running timer did not switch its sound";

  // Without a running timer a choice is previewed as ever.
  ui_test::tap(tab()->startEndButton());
  advance(1);
  tapRow(TimerViewController::kSoundRow);
  list = topAs<TimerSoundViewController>()->tabs()->dataTableView();
  ui_test::tap(list->cellForRowAtIndexPath(IndexPath::indexPathForRow_inSection(0, 0)));
  advance(0.2);
  EXPECT_TRUE(ShakeSoundPlayer::heldPlayer() && ShakeSoundPlayer::heldPlayer()->isPlaying());
}

TEST_F(TimerScreensTest, TheNoticeBoardIsCentredAndShowsWholeAboveTheTabBar) {
  open();
  auto table = tab()->dataTableView();
  auto board = tab()->textFootView();
  ASSERT_TRUE(board);
  window()->layoutTree();
  Rect bar = tab()->tabBarController()->tabBar()->convertRect_toView(
      tab()->tabBarController()->tabBar()->bounds(), nullptr);
  Rect shown = board->convertRect_toView(board->bounds(), nullptr);
  EXPECT_NEAR(shown.midX(), 160, 0.5);
  EXPECT_LE(shown.maxY(), bar.y());
}

TEST_F(TimerScreensTest, HardwareVolumeButtonsMoveTheVolumeSlider) {
  open();
  SystemVolume::setVolumeFromButtons(0.3f);
  advance(0.5);
  auto cell = std::dynamic_pointer_cast<TimerSliderCell>(tab()->dataTableView()->cellForRowAtIndexPath(
      IndexPath::indexPathForRow_inSection(TimerViewController::kVolumeRow, 0)));
  ASSERT_TRUE(cell);
  EXPECT_NEAR(cell->slider()->value(), 0.3, 1e-6);
}

TEST_F(TimerScreensTest, DurationPickerShowsTheStoredDurationInEveryZoneAndHandsANewOneToTheRunningTimer) {
  open({{"timerTimeHour", 1}, {"timerTimeMin", 45}});
  for (const char *zone : {"Europe/Berlin", "Asia/Kolkata", "Australia/Adelaide", "Asia/Kathmandu"}) {
    Device::current().setTimeZone(zone);
    tapRow(TimerViewController::kDurationRow);
    auto duration = topAs<TimerSetTimeViewController>();
    ASSERT_TRUE(duration) << zone;
    EXPECT_DOUBLE_EQ(duration->datePicker()->countDownDuration(), 6300) << zone;
    EXPECT_EQ(duration->timeLabel()->text(), "01 : 45") << zone;
    tapBack();
  }
  Device::current().setTimeZone("Europe/Berlin");

  ui_test::tap(tab()->startEndButton());
  advance(30);
  tapRow(TimerViewController::kDurationRow);
  auto duration = topAs<TimerSetTimeViewController>();
  duration->datePicker()->setCountDownDurationByUser_(20 * 60);
  EXPECT_EQ(duration->timeLabel()->text(), "00 : 20");
  tapBack();
  Value saved = TimerDataManager::doMakeTimerDataDic();
  EXPECT_EQ(saved.get("timerTimeHour").intValue(), 0);
  EXPECT_EQ(saved.get("timerTimeMin").intValue(), 20);
  EXPECT_EQ(timer->getLimitedTime(), 1200u);
  EXPECT_LE(timer->getCurrentTime(), 2u) << "the running timer did not start its count again";
}

TEST_F(TimerScreensTest, FadeChoiceIsSavedAndHandedToTheTimerOnlyByItsBackButton) {
  open({{"timerVolumeDecrease", 60}});
  ui_test::tap(tab()->startEndButton());
  tapRow(TimerViewController::kFadeRow);
  auto fade = topAs<AlarmSetSelectViewController>();
  ASSERT_TRUE(fade);
  EXPECT_FALSE(outer->isNavigationBarHidden());
  auto choice = fade->dataTableView()->cellForRowAtIndexPath(IndexPath::indexPathForRow_inSection(2, 0));
  ASSERT_TRUE(choice);
  ui_test::tap(choice);
  advance(1);
  EXPECT_EQ(TimerDataManager::doMakeTimerDataDic().get("timerVolumeDecrease").intValue(), 60)
      << "saved before back";
  tapBack();
  EXPECT_EQ(TimerDataManager::doMakeTimerDataDic().get("timerVolumeDecrease").intValue(), 180);
  EXPECT_EQ(timer->decreaseTime(), 180u);

  // Left another way, nothing is written.
  tapRow(TimerViewController::kFadeRow);
  fade = topAs<AlarmSetSelectViewController>();
  ASSERT_TRUE(fade);
  auto row = fade->dataTableView()->cellForRowAtIndexPath(IndexPath::indexPathForRow_inSection(3, 0));
  ASSERT_TRUE(row);
  ui_test::tap(row);
  outer->popViewControllerAnimated(false);
  advance(1);
  EXPECT_EQ(TimerDataManager::doMakeTimerDataDic().get("timerVolumeDecrease").intValue(), 180);
}

} // namespace
