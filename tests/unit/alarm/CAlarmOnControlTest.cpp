// An alarm rings end to end: the watcher shows the ringing screen over the main screen, the
// sound starts a second later and its volume ramps up, vibration pulses, and snooze and stop
// end the ring as the user expects.
#include "AccelerometerKit.h"
#include "AudioTestKit.h"

#include "Classes/alarm/AlarmData.h"
#include "Classes/alarm/AlarmManager.h"
#include "Classes/alarm/CAlarmOnViewControl_iPhone.h"
#include "Classes/alarm/FlashLight.h"
#include "Classes/core/LarkwaveAppDelegate.h"
#include "Classes/mainscreen/MainViewController.h"
#include "Platform/base/RunLoop.h"
#include "Platform/base/Settings.h"
#include "Platform/device/Device.h"
#include "Platform/device/LocalNotification.h"
#include "Platform/device/LocalNotificationCenter.h"
#include "Platform/device/Torch.h"
#include "Platform/ui/Button.h"

#include "Classes/alarm/AvSoundPlayer.h"
#include "Platform/audio/SystemSound.h"

namespace {

struct RingCase {
  bool vibrate;
  int expectedPulsesIn10s;
};

} // namespace

class RingRoadTest : public RingTest, public ::testing::WithParamInterface<RingCase> {};

TEST_P(RingRoadTest, AlarmRingsRampsVibratesAndStopRestoresEverything) {
  const RingCase param = GetParam();
  start(wall(2026, 12, 15, 6, 59, 50));
  std::string uid = addAlarm(7, 0,
                             {{"alarmVolumeLevel", Value(0.8)},
                              {"alarmVolumeCount", Value(30)},
                              {"alarmVibrate", Value(param.vibrate)}});
  advanceTo(wall(2026, 12, 15, 6, 59, 59) + 0.5);
  ASSERT_FALSE(screen());

  // 07:00:00: the ringing screen lies over the main screen with its clock and buttons, silent.
  advanceTo(wall(2026, 12, 15, 7, 0, 0) + 0.05);
  auto ringing = screen();
  ASSERT_TRUE(ringing) << "no ringing screen at 07:00:00";
  EXPECT_EQ(ringing->superview(), app->mainController()->view());
  EXPECT_TRUE(Settings::standard().get("globelNowAlarmState").boolValue());
  EXPECT_FLOAT_EQ(volume(), 0.0f) << "the volume is zeroed before the sound starts";
  ASSERT_TRUE(ringing->alarmOnView()) << "a black screen until the sound starts";
  EXPECT_EQ(ringing->alarmOnView()->superview(), ringing);
  EXPECT_TRUE(ringing->alarmOnView()->clockView() && !ringing->alarmOnView()->clockView()->isHidden());
  EXPECT_FALSE(ringing->alarmControl());

  // 07:00:01: the control and the sound.
  const double t1 = wall(2026, 12, 15, 7, 0, 1);
  advanceTo(t1 + 0.05);
  ASSERT_TRUE(ringing->alarmOnView());
  ASSERT_TRUE(ringing->alarmControl());
  auto sound = AvSoundPlayer::sharedAvSoundPlayer();
  EXPECT_EQ(sound->fileName(), "A_13");
  EXPECT_TRUE(sound->checkAvPlayingState());
  EXPECT_TRUE(ringing->alarmControl()->isSoundHeard());

  // The ramp: up by 0.8 / 30 each second, 0.8 from 07:00:31 on.
  std::vector<float> levels;
  for (int s = 2; s <= 40; ++s) {
    advanceTo(t1 + (s - 1) + 0.5);
    levels.push_back(volume());
  }
  for (size_t i = 1; i < 30; ++i)
    EXPECT_GT(levels[i], levels[i - 1]) << "second " << i + 2;
  EXPECT_NEAR(levels[0], 0.8f / 30, 1e-3);
  for (size_t i = 29; i < levels.size(); ++i)
    EXPECT_NEAR(levels[i], 0.8f, 1e-4) << "at 07:00:" << i + 2;
  EXPECT_NEAR(frequency(t1 + 2.1, t1 + 3.0), 880, 5) << "the capture hears the alarm's sound";
  EXPECT_FALSE(silent(t1 + 10, t1 + 11));

  // Vibration pulses once a second from 07:00:02 (or never).
  int pulses = 0;
  for (double at : SystemSound::vibrationTimes())
    if (at >= t1 && at < t1 + 10.5)
      ++pulses;
  EXPECT_EQ(pulses, param.expectedPulsesIn10s);
  auto times = SystemSound::vibrationTimes();
  for (size_t i = 1; i < times.size(); ++i)
    EXPECT_NEAR(times[i] - times[i - 1], 1.0, 1e-6);

  // Stop: the buttons slide away and 0.35 s later the ring is over.
  press(ringing->alarmOnView()->closeBtn());
  EXPECT_TRUE(ringing->alarmOnView()->closeBtn()->isHidden());
  EXPECT_EQ(ringing->backgroundColor().a, 0) << "the main screen shows through, not a black screen";
  advance(0.2);
  EXPECT_TRUE(sound->checkAvPlayingState()) << "the ring ends 0.35 s after the press";
  advance(0.2);
  EXPECT_FALSE(sound->checkAvPlayingState());
  EXPECT_FALSE(screen());
  EXPECT_FALSE(ringing->superview());
  EXPECT_FALSE(Settings::standard().get("globelNowAlarmState").boolValue());
  EXPECT_FLOAT_EQ(volume(), 0.5f) << "the volume from before the ring";
  EXPECT_FALSE(row("Alarm", uid)->valueForKey("alarmState").boolValue()) << "a one-shot alarm goes off";
  int before = SystemSound::vibrationCount();
  advance(3);
  EXPECT_EQ(SystemSound::vibrationCount(), before) << "vibration ends with the ring";
  EXPECT_TRUE(silent(Clock::now() - 2, Clock::now()));
}

INSTANTIATE_TEST_SUITE_P(Vibration, RingRoadTest, ::testing::Values(RingCase{true, 10}, RingCase{false, 0}),
                         [](const auto &info) { return info.param.vibrate ? "On" : "Off"; });

// Stop pressed before the sound's set-up (a second after the screen shows) ends the ring as any
// Stop does: no sound follows, the ring's state is off, the volume is the user's again and a
// one-shot alarm is switched off; also when the buttons are still sliding away at the set-up's
// moment.
class StopBeforeTheSoundTest : public RingTest, public ::testing::WithParamInterface<double> {};

TEST_P(StopBeforeTheSoundTest, EndsTheRingAndItsState) {
  const double pressAt = GetParam();
  start(wall(2026, 12, 15, 6, 59, 50));
  std::string uid = addAlarm(7, 0);
  advanceTo(wall(2026, 12, 15, 7, 0, 0) + pressAt);
  auto ringing = screen();
  ASSERT_TRUE(ringing);
  ASSERT_FALSE(ringing->alarmControl());
  ASSERT_TRUE(Settings::standard().get("globelNowAlarmState").boolValue());
  press(ringing->alarmOnView()->closeBtn());
  advance(0.4);
  EXPECT_FALSE(screen());
  advanceTo(wall(2026, 12, 15, 7, 0, 3));
  EXPECT_FALSE(AvSoundPlayer::sharedAvSoundPlayer()->checkAvPlayingState());
  EXPECT_FALSE(Settings::standard().get("globelNowAlarmState").boolValue());
  EXPECT_FLOAT_EQ(volume(), 0.5f);
  EXPECT_FALSE(row("Alarm", uid)->valueForKey("alarmState").boolValue());
  EXPECT_TRUE(silent(Clock::now() - 2, Clock::now()));
}

// Just after the screen shows, and late enough that the set-up's moment falls while the buttons
// slide away.
INSTANTIATE_TEST_SUITE_P(PressedAt, StopBeforeTheSoundTest, ::testing::Values(0.05, 0.8),
                         [](const auto &info) { return info.param < 0.5 ? "AtOnce" : "JustBeforeTheSound"; });

// Another ring takes the screen while the first's Stop slides its buttons away (as a delivered
// notification rings its alarm): the first ring ends as its Stop ends it, once, its one-shot
// alarm off; the second rings from its own set-up, and its Stop gives the user's volume back.
// Stop pressed before the first's sound, and once it sounds.
class ReplacedWhileStoppingTest : public RingTest, public ::testing::WithParamInterface<double> {};

TEST_P(ReplacedWhileStoppingTest, TheFirstEndsAndTheSecondRingsAndEnds) {
  start(wall(2026, 12, 15, 6, 59, 50));
  std::string first = addAlarm(7, 0), second = addAlarm(8, 0, {{"alarmSoundName", Value("A_08")}});
  advanceTo(wall(2026, 12, 15, 7, 0, 0) + GetParam());
  auto ringing = screen();
  ASSERT_TRUE(ringing);
  press(ringing->alarmOnView()->closeBtn());
  ASSERT_TRUE(ringing->isClosing());
  auto watcher = AlarmManager::sharedAlarmManager();
  watcher->setAlarmUid(second);
  watcher->setCurrentAlarmUID(second);
  watcher->beforeRingAlarmSetting();
  watcher->doMoveToRootNavController();
  watcher->doShowAlarmOnView();
  EXPECT_FALSE(ringing->superview()) << "the first screen goes at once";
  EXPECT_FALSE(row("Alarm", first)->valueForKey("alarmState").boolValue()) << "its one-shot goes off";

  advance(1.05);
  auto next = screen();
  ASSERT_TRUE(next);
  ASSERT_NE(next, ringing);
  EXPECT_TRUE(Settings::standard().get("globelNowAlarmState").boolValue());
  advance(1.0);
  ASSERT_TRUE(next->alarmControl());
  auto sound = AvSoundPlayer::sharedAvSoundPlayer();
  EXPECT_TRUE(sound->checkAvPlayingState());
  EXPECT_EQ(sound->fileName(), "A_08");
  advance(2);
  EXPECT_TRUE(sound->checkAvPlayingState()) << "nothing of the first ring's end stops the second";
  EXPECT_NEAR(frequency(Clock::now() - 1, Clock::now()), 440, 5);

  press(next->alarmOnView()->closeBtn());
  advance(0.5);
  EXPECT_FALSE(screen());
  EXPECT_FALSE(sound->checkAvPlayingState());
  EXPECT_FALSE(Settings::standard().get("globelNowAlarmState").boolValue());
  EXPECT_FLOAT_EQ(volume(), 0.5f) << "the volume from before the first ring";
  EXPECT_FALSE(row("Alarm", second)->valueForKey("alarmState").boolValue());
}

INSTANTIATE_TEST_SUITE_P(StopPressed, ReplacedWhileStoppingTest, ::testing::Values(0.05, 1.5),
                         [](const auto &info) { return info.param < 1 ? "BeforeTheSound" : "WhileItSounds"; });

TEST_F(RingTest, ARepeatingAlarmStaysOnAndTheWatcherArmsItsNextRing) {
  start(wall(2026, 12, 15, 6, 59, 55)); // a Tuesday
  std::string uid = addAlarm(7, 0, {{"alarmRepeat", Value("3,4")}});
  advanceTo(wall(2026, 12, 15, 7, 0, 1) + 0.5);
  auto ringing = screen();
  ASSERT_TRUE(ringing && ringing->alarmOnView());
  press(ringing->alarmOnView()->closeBtn());
  advance(1.5);
  EXPECT_TRUE(row("Alarm", uid)->valueForKey("alarmState").boolValue());
  auto watcher = AlarmManager::sharedAlarmManager();
  EXPECT_TRUE(watcher->isChecking());
  ASSERT_TRUE(watcher->armedMoment());
  EXPECT_EQ(clockText(*watcher->armedMoment()), "2026-12-16 07:00:00 Wed");
}

TEST_F(RingTest, SnoozeWritesItsRowAndNotificationAndTheSnoozeRingsFromItsRow) {
  start(wall(2026, 12, 15, 23, 54, 50));
  std::string uid = addAlarm(23, 55, {{"alarmSnooze", Value(600.0)}});
  advanceTo(wall(2026, 12, 15, 23, 55, 1) + 0.5);
  auto ringing = screen();
  ASSERT_TRUE(ringing && ringing->alarmOnView());
  auto snoozeButton = ringing->alarmOnView()->snoozeBtn();
  EXPECT_EQ(ringing->alarmOnView()->snoozeLabel()->text(), "Snooze 10 min");

  advanceTo(wall(2026, 12, 15, 23, 55, 20));
  press(snoozeButton);
  const std::string snoozeUid = "snooze_" + uid;
  auto snooze = row("Snooze", snoozeUid);
  ASSERT_TRUE(snooze);
  EXPECT_EQ(snooze->valueForKey("timeHour").intValue(), 0);
  EXPECT_EQ(snooze->valueForKey("timeMin").intValue(), 5);
  EXPECT_EQ(snooze->valueForKey("timeSec").intValue(), 20);
  EXPECT_EQ(snooze->valueForKey("repeat").stringValue(), "0");
  EXPECT_EQ(snooze->valueForKey("timeAMPM").stringValue(), "PM");
  std::vector<std::string> fires;
  for (const auto &e : LocalNotificationCenter::shared().scheduledEntries())
    if (e.notification->userInfoText("AlarmKey").rfind(snoozeUid, 0) == 0)
      fires.push_back(clockText(e.nextFireDate));
  EXPECT_EQ(fires, std::vector<std::string>{"2026-12-16 00:05:21 Wed"});

  advance(0.5);
  EXPECT_FALSE(screen());
  EXPECT_FALSE(row("Alarm", uid)->valueForKey("alarmState").boolValue());
  ASSERT_TRUE(row("Snooze", snoozeUid)) << "the snooze waits for its time";

  // The snooze rings at 00:05:20 from its row, and stopping it deletes the row.
  advanceTo(wall(2026, 12, 16, 0, 5, 19) + 0.5);
  EXPECT_FALSE(screen());
  // The watcher ticks on the second it restarted at; its first tick at or after 00:05:20 rings.
  advanceTo(wall(2026, 12, 16, 0, 5, 21));
  auto snoozeRing = screen();
  ASSERT_TRUE(snoozeRing) << "no snooze ring at 00:05:20";
  EXPECT_FALSE(logLines("ring " + snoozeUid + " due 2026-12-16T00:05:20+01:00").empty());
  EXPECT_EQ(snoozeRing->alarmMode(), 1);
  EXPECT_EQ(snoozeRing->alarmData()->uid.stringValue(), snoozeUid);
  advance(1.0);
  EXPECT_EQ(AvSoundPlayer::sharedAvSoundPlayer()->fileName(), "A_13");
  press(snoozeRing->alarmOnView()->closeBtn());
  advance(0.5);
  EXPECT_FALSE(row("Snooze", snoozeUid));
  EXPECT_FALSE(Settings::standard().get("globelNowAlarmState").boolValue());
  EXPECT_FLOAT_EQ(volume(), 0.5f);
}

TEST_F(RingTest, ShakeGoalThreeCountsDownAndUncoversStop) {
  start(wall(2026, 12, 15, 6, 59, 55));
  addAlarm(7, 0, {{"alarmShakeCount", Value(3)}});
  advanceTo(wall(2026, 12, 15, 7, 0, 1) + 0.5);
  auto ringing = screen();
  ASSERT_TRUE(ringing && ringing->alarmOnView());
  auto content = ringing->alarmOnView();
  auto bottom = content->shakeBottomBtn();
  ASSERT_TRUE(bottom && content->shakeTopBtn());
  EXPECT_EQ(bottom->currentTitle(), "3 shakes to go");
  EXPECT_FALSE(bottom->isHidden());

  Accelerometer &sensor = Accelerometer::sharedAccelerometer();
  sensor.shake();
  sensor.shake();
  EXPECT_EQ(bottom->currentTitle(), "1 shakes to go");
  EXPECT_FALSE(bottom->isHidden());
  sensor.shake();
  EXPECT_TRUE(bottom->isHidden());
  EXPECT_TRUE(content->shakeTopBtn()->isHidden());
  EXPECT_EQ(ringing->alarmControl()->shakeCount(), 3u);

  // Uncovered, stop ends the ring.
  press(content->closeBtn());
  advance(0.5);
  EXPECT_FALSE(screen());
  EXPECT_FALSE(AvSoundPlayer::sharedAvSoundPlayer()->checkAvPlayingState());
}

// A machine with an accelerometer of its own (a convertible's): its readings above 1.5 g are the
// shakes, gravity alone is none, and the screen asks for a shake of the device.
TEST_F(RingTest, TheMachinesAccelerometerCountsReadingsAboveOneAndAHalfG) {
  FakeAccelerometer sensor(home + "/iio");
  start(wall(2026, 12, 15, 6, 59, 55));
  addAlarm(7, 0, {{"alarmShakeCount", Value(3)}});
  advanceTo(wall(2026, 12, 15, 7, 0, 1) + 0.5);
  auto ringing = screen();
  ASSERT_TRUE(ringing && ringing->alarmControl());
  auto content = ringing->alarmOnView();
  EXPECT_EQ(content->shakeTopLabel()->text(), "Shake your device to stop the alarm");
  EXPECT_DOUBLE_EQ(Accelerometer::sharedAccelerometer().updateInterval(), 0.25);

  // At rest, tilted: 1.2 g at the most on any axis, for a second of readings.
  sensor.set(0.5, 0.3, -1.2);
  long before = Accelerometer::sharedAccelerometer().readingsDelivered();
  ASSERT_TRUE(
      waitFor([&] { return Accelerometer::sharedAccelerometer().readingsDelivered() >= before + 4; }));
  EXPECT_EQ(ringing->alarmControl()->shakeCount(), 0u);

  // Shaken: 1.8 g on y, a shake each reading until the goal.
  sensor.set(0.2, -1.8, -1.0);
  ASSERT_TRUE(waitFor([&] { return ringing->alarmControl()->shakeCount() >= 3; }));
  EXPECT_TRUE(content->shakeBottomBtn()->isHidden());
}

TEST_F(RingTest, TheTorchStrobesOnlyWhenTheSensorIsCoveredAtTheStart) {
  for (bool coveredAtStart : {true, false}) {
    SCOPED_TRACE(coveredAtStart ? "covered at the start" : "covered later");
    start(wall(2026, 12, 15, 6, 59, 55));
    Torch::shared().resetForTesting();
    Device::current().setProximityMonitoringEnabled(true);
    Device::current().setProximityCovered(coveredAtStart);
    addAlarm(7, 0);
    advanceTo(wall(2026, 12, 15, 7, 0, 1) + 0.5);
    if (!coveredAtStart)
      Device::current().setProximityCovered(true);
    ASSERT_TRUE(screen() && screen()->alarmControl());
    std::vector<bool> states;
    for (int i = 0; i < 6; ++i) {
      advance(0.1);
      states.push_back(Torch::shared().isOn());
    }
    if (coveredAtStart) {
      EXPECT_TRUE(FlashLight::current());
      for (size_t i = 1; i < states.size(); ++i)
        EXPECT_NE(states[i], states[i - 1]) << "the torch toggles every 0.1 s";
    } else {
      EXPECT_FALSE(FlashLight::current());
      EXPECT_EQ(states, std::vector<bool>(6, false));
    }
    press(screen()->alarmOnView()->closeBtn());
    advance(0.5);
    EXPECT_FALSE(FlashLight::current());
    EXPECT_FALSE(Torch::shared().isOn());
    Device::current().setProximityCovered(false);
    AlarmManager::sharedAlarmManager()->resetForTesting();
  }
}

// The silence guard's rule at one look: a source without samples gives way at once to "A_08";
// quiet samples only after long digital silence, a music list first moving on to its next song;
// "A_08" itself silent gives way to the tone; an output that plays nowhere gives the next output
// its chance, then "A_08", which waits for an output to come back.
TEST(SilenceGuardRule, NoSamplesQuietSamplesAndTheFallbackEachHaveTheirLimit) {
  using V = CAlarmOnControl::SilenceVerdict;
  struct Case {
    const char *name;
    double sinceSamples, sinceSound, sinceSong;
    bool musicList, fallback;
    V verdict;
    double nowhereFor; // the output playing nowhere that long
  } cases[] = {
      {"playing and heard", 0, 0, 0, false, false, V::keep, 0},
      {"no samples yet, under the limit", 1.5, 1.5, 1.5, false, false, V::keep, 0},
      {"no samples for 2 s (a station that stalls or ends)", 2, 2, 2, false, false, V::fallback, 0},
      {"no samples for 2 s in a music list", 2, 2, 2, true, false, V::fallback, 0},
      {"quiet samples for 3 s (a quiet opening)", 0, 3, 3, false, false, V::keep, 0},
      {"quiet samples for 6 s (a pause in a piece)", 0, 6, 20, true, false, V::keep, 0},
      {"quiet samples for 14 s (a recording)", 0, 14.5, 14.5, false, false, V::keep, 0},
      {"quiet samples for 15 s (a recording of nothing)", 0, 15, 15, false, false, V::fallback, 0},
      {"a list's song silent for 10 s", 0, 10, 10, true, false, V::nextSong, 0},
      {"a list's next song, silent for 4 s of its own", 0, 14, 4, true, false, V::keep, 0},
      {"a list silent for 15 s over two songs", 0, 15, 5, true, false, V::fallback, 0},
      {"one song's list silent for 10 s", 0, 10, 10, false, false, V::keep, 0},
      {"the fallback heard", 0, 0.5, 0.5, false, true, V::keep, 0},
      {"the fallback silent for 2 s", 0, 2, 2, false, true, V::fallback, 0},
      {"no output for 1.5 s (the next output on its way)", 0, 4.5, 4.5, false, false, V::keep, 1.5},
      {"no output for 2 s", 0, 5, 5, false, false, V::fallback, 2},
      {"no output for 1 s and no samples for 2 s", 2, 4, 4, false, false, V::fallback, 1},
      {"no output for 2 s in a music list", 0, 5, 5, true, false, V::fallback, 2},
      {"no output for 10 s, the fallback rung", 0, 10, 10, false, true, V::keep, 10},
  };
  for (const auto &c : cases) {
    CAlarmOnControl::SilenceState s;
    s.sinceSamples = c.sinceSamples;
    s.sinceSound = c.sinceSound;
    s.sinceSong = c.sinceSong;
    s.musicList = c.musicList;
    s.fallback = c.fallback;
    s.nowhereFor = c.nowhereFor;
    EXPECT_EQ(CAlarmOnControl::silenceVerdict(s), c.verdict) << c.name;
  }
}
