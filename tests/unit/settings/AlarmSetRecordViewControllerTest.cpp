// The recorder screen: the button states, the time display while recording and playing, saving
// under a name, and a take that is never left behind or started without the screen.
#include "SettingsTestKit.h"

#include "Classes/alarm/AvRecorder.h"
#include "Classes/alarm/DataManager.h"
#include "Classes/alarm/ShakeSoundPlayer.h"
#include "Classes/settings/AlarmSetRecordViewController.h"
#include "Platform/audio/AudioInput.h"
#include "Platform/audio/AudioOutput.h"
#include "Platform/audio/AudioRecorder.h"
#include "Platform/audio/AudioSession.h"
#include "Platform/base/FileManager.h"
#include "Platform/ui/Keyboard.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <sys/resource.h>

namespace {

class AlarmSetRecordViewControllerTest : public SettingsViewFixture {
protected:
  void SetUp() override {
    // Recording is paced by the output device: the capture device follows the virtual clock.
    setenv("LARKWAVE_AUDIO", "capture", 0);
    SettingsViewFixture::SetUp();
    AudioSession::shared().reset();
    AudioOutput::shared().useCaptureDevice();
    AudioInput::useSyntheticTone(440);
  }
  void TearDown() override {
    ShakeSoundPlayer::stopRadioConnectionSoundPlayer();
    AudioInput::useSilence();
    SettingsViewFixture::TearDown();
  }
  Ref<AlarmSetRecordViewController> open() {
    auto screen = make<AlarmSetRecordViewController>();
    screen->initWithDictionary_withMode(Value::dictionary({{"alarmSoundName", "A_13"}}), 'a');
    return pushed(screen);
  }
  static void tapButton(const Ref<Button> &b, double settle = 0.01) {
    ASSERT_TRUE(b && b->isVisibleOnScreen()) << "the button is not shown";
    ui_test::tap(b);
    RunLoop::main().advance(settle);
  }
  static std::vector<std::string> takes() {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto &e : std::filesystem::directory_iterator(Sandbox::cachesDirectory() + "/recordList", ec))
      if (e.path().extension() == ".caf")
        out.push_back(e.path().filename().string());
    return out;
  }
  static Value entries() { return DataManager::getRecordListFile(); }
  // Record for that long and finish.
  void record(const Ref<AlarmSetRecordViewController> &screen, double seconds) {
    tapButton(screen->startBtn(), AlarmSetRecordViewController::kStartDelay);
    RunLoop::main().advance(seconds);
    tapButton(screen->finishBtn());
  }
};

TEST_F(AlarmSetRecordViewControllerTest, DefaultNameTakesTheSmallestFreeNumber) {
  DataManager::saveToRecordListFile(Value::array({"Recording 1", "a.caf"}));
  DataManager::saveToRecordListFile(Value::array({"Recording 3", "b.caf"}));
  auto screen = open();
  EXPECT_EQ(screen->textField()->placeholder(), "Recording 2");
  EXPECT_EQ(Keyboard::focusedField(), screen->textField());
  EXPECT_EQ(screen->timeLabel()->text(), "00:00");
}

TEST_F(AlarmSetRecordViewControllerTest,
       ATakeIsCountedWhileRecordingAndSavedUnderTheFieldsNameOrThePlaceholder) {
  for (const char *typed : {"", "Rooster"}) {
    auto screen = open();
    std::string expected = *typed ? typed : screen->textField()->placeholder();
    if (*typed)
      Keyboard::insertText(typed);
    tapButton(screen->startBtn());
    EXPECT_TRUE(screen->startBtn()->isHidden());
    EXPECT_TRUE(screen->isStartPending());
    RunLoop::main().advance(AlarmSetRecordViewController::kStartDelay);
    ASSERT_FALSE(screen->strRecordFileName().empty()) << "recording did not start";
    RunLoop::main().advance(75);
    EXPECT_EQ(screen->timeLabel()->text(), "01:15");
    tapButton(screen->finishBtn());
    EXPECT_TRUE(screen->playBtn()->isVisibleOnScreen());
    EXPECT_DOUBLE_EQ(screen->saveBtn()->frame().x(), 10 + screen->playBtn()->frame().width() + 10);

    tapButton(screen->saveBtn(), 1);
    Value list = entries();
    ASSERT_GE(list.count(), 1u);
    Value last = list.at(list.count() - 1);
    Value value = last.get(last.keys().front());
    EXPECT_EQ(value.at(0).stringValue(), expected);
    EXPECT_EQ(value.at(1).stringValue(), screen->strRecordFileName());
    EXPECT_TRUE(
        FileManager::fileExists(Sandbox::cachesDirectory() + "/recordList/" + screen->strRecordFileName()));
    ASSERT_TRUE(AlertView::topAlert());
    EXPECT_EQ(AlertView::topAlert()->title(), LS("ADDALARMSOUNDRECORD_ALERTVIEW_RECORDFILE_SAVED_TITLE"));
    AlertView::topAlert()->pressButtonAtIndex(0);
    EXPECT_EQ(nav->viewControllers().size(), 1u);
  }
}

// Without a microphone only silence comes in: the screen says that nothing was recorded, and
// neither the list nor the recordings folder keeps the take.
TEST_F(AlarmSetRecordViewControllerTest, ATakeOfSilenceIsNotSavedAndTheUserIsTold) {
  AudioInput::useSilence();
  auto screen = open();
  size_t before = entries().count();
  record(screen, 3);
  tapButton(screen->saveBtn(), 1);
  ASSERT_TRUE(AlertView::topAlert());
  EXPECT_EQ(AlertView::topAlert()->title(), LS("ADDALARMSOUNDRECORD_ALERTVIEW_NOTHING_RECORDED_TITLE"));
  EXPECT_EQ(entries().count(), before);
  EXPECT_TRUE(takes().empty());
  AlertView::topAlert()->pressButtonAtIndex(0);
}

TEST_F(AlarmSetRecordViewControllerTest, ATakeTheListCannotHoldIsReportedAndStaysToBeSavedAgainOrLeft) {
  auto screen = open();
  record(screen, 2);
  // The list cannot be written (a folder stands where it goes).
  std::string list = Sandbox::cachesDirectory() + "/recordList/recordListData";
  std::filesystem::create_directories(list + "/blocked");
  tapButton(screen->saveBtn(), 1);
  ASSERT_TRUE(AlertView::topAlert());
  EXPECT_EQ(AlertView::topAlert()->title(), "The recording could not be saved");
  AlertView::topAlert()->pressButtonAtIndex(0);
  EXPECT_EQ(nav->topViewController(), screen) << "the take is still on its screen";
  EXPECT_EQ(takes().size(), 1u);

  // Room again: the same take is saved.
  std::filesystem::remove_all(list);
  tapButton(screen->saveBtn(), 1);
  EXPECT_EQ(AlertView::topAlert()->title(), LS("ADDALARMSOUNDRECORD_ALERTVIEW_RECORDFILE_SAVED_TITLE"));
  AlertView::topAlert()->pressButtonAtIndex(0);
  ASSERT_EQ(entries().count(), 1u);
  EXPECT_EQ(takes().size(), 1u);

  // Left instead after a refused save: the take goes with the screen, nothing is orphaned.
  screen = open();
  record(screen, 2);
  std::filesystem::rename(list, list + ".kept");
  std::filesystem::create_directories(list + "/blocked");
  tapButton(screen->saveBtn(), 1);
  AlertView::topAlert()->pressButtonAtIndex(0);
  tapBack();
  EXPECT_EQ(takes().size(), 1u) << "the refused take was left behind";
}

TEST_F(AlarmSetRecordViewControllerTest, ATakeCutShortByAFileThatCannotGrowIsSavedAsFarAsItGotAndSaysSo) {
  // Files of this process may not grow past 256 KiB (about 1.5 s of a take): the take's writes
  // then fail as on a full disk.
  struct rlimit before {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = before;
  small.rlim_cur = 256 * 1024;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  auto screen = open();
  record(screen, 4);
  setrlimit(RLIMIT_FSIZE, &before);
  std::signal(SIGXFSZ, oldHandler);

  EXPECT_TRUE(screen->recorder()->isTakeCutShort());
  tapButton(screen->saveBtn(), 1);
  ASSERT_TRUE(AlertView::topAlert());
  EXPECT_EQ(AlertView::topAlert()->title(), LS("ADDALARMSOUNDRECORD_ALERTVIEW_RECORDFILE_SAVED_TITLE"));
  EXPECT_EQ(AlertView::topAlert()->message(), LS("ADDALARMSOUNDRECORD_ALERTVIEW_RECORDFILE_CUT_SHORT"));
  AlertView::topAlert()->pressButtonAtIndex(0);
  EXPECT_EQ(entries().count(), 1u);

  // A take that ends as it should says nothing more.
  screen = open();
  record(screen, 1);
  EXPECT_FALSE(screen->recorder()->isTakeCutShort());
  tapButton(screen->saveBtn(), 1);
  EXPECT_EQ(AlertView::topAlert()->message(), "");
  AlertView::topAlert()->pressButtonAtIndex(0);
}

TEST_F(AlarmSetRecordViewControllerTest, PlaybackCountsUpToTheTakesLengthAndPlayAgainRestartsIt) {
  auto screen = open();
  record(screen, 3);
  tapButton(screen->playBtn(), AlarmSetRecordViewController::kPlayDelay + 0.15);
  EXPECT_EQ(screen->timeLabel()->text(), "00:00 / 00:03");
  RunLoop::main().advance(1.5);
  EXPECT_EQ(screen->timeLabel()->text(), "00:01 / 00:03");
  tapButton(screen->playBtn(), AlarmSetRecordViewController::kPlayDelay + 0.15);
  EXPECT_EQ(screen->timeLabel()->text(), "00:00 / 00:03") << "Play again did not start from the beginning";
  RunLoop::main().advance(4);
  EXPECT_EQ(screen->timeLabel()->text(), "00:03");
}

TEST_F(AlarmSetRecordViewControllerTest, LeavingDropsTheTakeAndCancelsAStartStillWaiting) {
  // Back after a take: the file goes, the list stays as it was.
  auto screen = open();
  record(screen, 2);
  ASSERT_EQ(takes().size(), 1u);
  tapBack();
  EXPECT_TRUE(takes().empty());
  EXPECT_EQ(entries().count(), 0u);

  // Back within the start's wait: nothing ever records.
  screen = open();
  tapButton(screen->startBtn(), 0.3);
  tapBack();
  RunLoop::main().advance(2);
  EXPECT_FALSE(screen->recorder()->audioRecorder()) << "a take started after the screen went";
  EXPECT_TRUE(takes().empty());

  // Finish within the start's wait: nothing records either, and there is nothing to save.
  screen = open();
  tapButton(screen->startBtn(), 0.3);
  tapButton(screen->finishBtn(), 2);
  EXPECT_FALSE(screen->recorder()->audioRecorder());
  tapButton(screen->saveBtn(), 1);
  EXPECT_EQ(entries().count(), 0u);
  EXPECT_FALSE(AlertView::topAlert());
}

TEST_F(AlarmSetRecordViewControllerTest, LeavingWhileRecordingStopsAndDropsTheTake) {
  auto screen = open();
  tapButton(screen->startBtn(), AlarmSetRecordViewController::kStartDelay + 1);
  ASSERT_TRUE(screen->recorder()->audioRecorder() && screen->recorder()->audioRecorder()->isRecording());
  tapBack();
  EXPECT_FALSE(screen->recorder()->audioRecorder()->isRecording());
  EXPECT_TRUE(takes().empty());
}

} // namespace
