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

#include <cstdlib>
#include <filesystem>

namespace {

class RecorderTest : public SettingsViewFixture {
protected:
  // The environment variable is set before the base fixture starts, and its last argument 0 keeps
  // a value that is already there. The audio singletons are put in a known state afterwards, with
  // a 440 Hz tone as input so that takes are not silent.
  void SetUp() override {
    // Recording is paced by the output device: the capture device follows the virtual clock.
    setenv("LARKWAVE_AUDIO", "capture", 0);
    SettingsViewFixture::SetUp();
    AudioSession::shared().reset();
    AudioOutput::shared().useCaptureDevice();
    AudioInput::useSyntheticTone(440);
  }
  // The sound player and the audio input are shared and outlive a test, so playback is stopped and
  // the input silenced before the base fixture takes the rest down.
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
  // Taps and then moves the clock on by the settle time. The ASSERT leaves just this helper, not
  // the calling test, so a hidden button is reported and the test goes on without the tap.
  static void tapButton(const Ref<Button> &b, double settle = 0.01) {
    ASSERT_TRUE(b && b->isVisibleOnScreen()) << "the button is not shown";
    ui_test::tap(b);
    RunLoop::main().advance(settle);
  }
  // Lists the .caf files in the recordings folder. The error code overload gives an empty range
  // when the folder does not exist, so a missing folder counts as no takes instead of throwing.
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
    // The start delay is spent before the seconds are counted, so a call with 3 leaves a take of
    // about 3 seconds.
    tapButton(screen->startBtn(), AlarmSetRecordViewController::kStartDelay);
    RunLoop::main().advance(seconds);
    tapButton(screen->finishBtn());
  }
};

TEST_F(RecorderTest, DefaultNameTakesTheSmallestFreeNumber) {
  DataManager::saveToRecordListFile(Value::array({"Recording 1", "a.caf"}));
  DataManager::saveToRecordListFile(Value::array({"Recording 3", "b.caf"}));
  auto screen = open();
  // 1 and 3 are taken, so the gap at 2 is used rather than the next number after the highest,
  // which would be 4.
  EXPECT_EQ(screen->textField()->placeholder(), "Recording 2");
  EXPECT_EQ(Keyboard::focusedField(), screen->textField());
  EXPECT_EQ(screen->timeLabel()->text(), "00:00");
}

TEST_F(RecorderTest, ATakeIsCountedWhileRecordingAndSavedUnderTheFieldsNameOrThePlaceholder) {
  // The first pass leaves the field empty and expects the placeholder as the name, the second
  // types one. The first recording stays in the list, which is why the newest entry is read below.
  for (const char *typed : {"", "Rooster"}) {
    auto screen = open();
    std::string expected = *typed ? typed : screen->textField()->placeholder();
    if (*typed)
      Keyboard::insertText(typed);
    // The default settle time of 0.01 is shorter than the start delay, so the checks below see the
    // start button already hidden while the recording is still pending.
    tapButton(screen->startBtn());
    EXPECT_TRUE(screen->startBtn()->isHidden());
    EXPECT_TRUE(screen->isStartPending());
    RunLoop::main().advance(AlarmSetRecordViewController::kStartDelay);
    ASSERT_FALSE(screen->strRecordFileName().empty()) << "recording did not start";
    RunLoop::main().advance(75);
    // 75 seconds counted from the end of the start delay are 1 minute and 15 seconds.
    EXPECT_EQ(screen->timeLabel()->text(), "01:15");
    tapButton(screen->finishBtn());
    EXPECT_TRUE(screen->playBtn()->isVisibleOnScreen());
    EXPECT_DOUBLE_EQ(screen->saveBtn()->frame().x(), 10 + screen->playBtn()->frame().width() + 10);

    tapButton(screen->saveBtn(), 1);
    Value list = entries();
    ASSERT_GE(list.count(), 1u);
    // A new recording goes to the end of the list. Its entry is a dictionary whose first key leads
    // to an array with the name at 0 and the file name at 1.
    Value last = list.at(list.count() - 1);
    Value value = last.get(last.keys().front());
    EXPECT_EQ(value.at(0).stringValue(), expected);
    EXPECT_EQ(value.at(1).stringValue(), screen->strRecordFileName());
    EXPECT_TRUE(
        FileManager::fileExists(Sandbox::cachesDirectory() + "/recordList/" + screen->strRecordFileName()));
    ASSERT_TRUE(AlertView::topAlert());
    EXPECT_EQ(AlertView::topAlert()->title(), LS("ADDALARMSOUNDRECORD_ALERTVIEW_RECORDFILE_SAVED_TITLE"));
    AlertView::topAlert()->pressButtonAtIndex(0);
    // Closing the saved message also takes the recorder off the stack, which lets the next pass
    // open a fresh screen.
    EXPECT_EQ(nav->viewControllers().size(), 1u);
  }
}

// Without a microphone only silence comes in: the screen says that nothing was recorded, and
// neither the list nor the recordings folder keeps the take.
TEST_F(RecorderTest, ATakeOfSilenceIsNotSavedAndTheUserIsTold) {
  // Replaces the tone that SetUp chose, and has to come before the take is recorded.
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

TEST_F(RecorderTest, PlaybackCountsUpToTheTakesLengthAndPlayAgainRestartsIt) {
  auto screen = open();
  record(screen, 3);
  // The extra 0.15 lands just inside playback, so the display has both times but still shows
  // second 0. Another 1.5 gives 1.65, shown as "00:01".
  tapButton(screen->playBtn(), AlarmSetRecordViewController::kPlayDelay + 0.15);
  EXPECT_EQ(screen->timeLabel()->text(), "00:00 / 00:03");
  RunLoop::main().advance(1.5);
  EXPECT_EQ(screen->timeLabel()->text(), "00:01 / 00:03");
  tapButton(screen->playBtn(), AlarmSetRecordViewController::kPlayDelay + 0.15);
  EXPECT_EQ(screen->timeLabel()->text(), "00:00 / 00:03") << "Play again did not start from the beginning";
  RunLoop::main().advance(4);
  // 4.15 seconds after the restart the 3 second take has ended, and the display falls back to the
  // length alone.
  EXPECT_EQ(screen->timeLabel()->text(), "00:03");
}

TEST_F(RecorderTest, LeavingDropsTheTakeAndCancelsAStartStillWaiting) {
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
  // The tap used 0.3 of the start delay. Two more seconds run past the rest of it, so a start that
  // had not been cancelled would show up as a recorder or a file.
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

TEST_F(RecorderTest, LeavingWhileRecordingStopsAndDropsTheTake) {
  auto screen = open();
  // One second past the start delay, so the take is running when the screen is left. The test
  // above leaves before that point.
  tapButton(screen->startBtn(), AlarmSetRecordViewController::kStartDelay + 1);
  ASSERT_TRUE(screen->recorder()->audioRecorder() && screen->recorder()->audioRecorder()->isRecording());
  tapBack();
  // The recorder can still be asked because this test holds the screen after it has left the
  // stack. It must have stopped, not merely gone out of sight.
  EXPECT_FALSE(screen->recorder()->audioRecorder()->isRecording());
  EXPECT_TRUE(takes().empty());
}

} // namespace
