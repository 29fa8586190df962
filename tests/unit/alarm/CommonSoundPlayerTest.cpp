/*
 * Drives the shared sound player through rising ramps, falling fades and returns to a saved
 * volume, and reads the system volume after each simulated second. A ramp starts from silence and
 * climbs to its goal; with hold it then keeps forcing the goal until the saved volume is put back.
 * A fade stores the volume it found under "timerDefaultVolume" and gives it back at its end.
 * Player, system volume and settings are shared state, so a test that runs several cases sets the
 * volume anew or ends what it started.
 */
#include "AudioTestKit.h"

#include "Classes/alarm/AvSoundPlayer.h"
#include "Classes/alarm/CommonSoundPlayer.h"
#include "Platform/audio/SystemVolume.h"
#include "Platform/base/Settings.h"

#include <cmath>

#include "Classes/alarm/VolumePlayer.h"

#include <vector>

namespace {

class VolumeRampTest : public SoundTest {
protected:
  Ref<CommonSoundPlayer> player = CommonSoundPlayer::sharedCommonSoundPlayer();

  // The system volume at 0 s (now) and after each of the next `seconds` simulated seconds; a
  // step at second k may run an action first (the user at the volume buttons).
  std::vector<float> trace(int seconds, const std::function<void(int)> &during = nullptr) {
    // The result has one more entry than there are seconds, so t[k] is the volume after second k
    // and t[0] the volume before any tick.
    std::vector<float> out{SystemVolume::volume()};
    for (int k = 1; k <= seconds; ++k) {
      if (during)
        during(k);
      // The action runs before the clock moves, so the tick of second k already sees what the user
      // did, and the value recorded is the one after that tick.
      advance(1.0);
      out.push_back(SystemVolume::volume());
    }
    return out;
  }
};

TEST_F(VolumeRampTest, RampStepsToTheGoalExactlyAndStopsTheSecondAfter) {
  // With goal 0.8 over 30 s, second 15 must read 0.8 * 15 / 30 = 0.4. The reset to 0.5 makes the 0
  // in t[0] the ramp's own doing.
  for (float goal : {0.8f, 1.0f, 0.37f}) {
    SCOPED_TRACE(goal);
    SystemVolume::reset(0.5f);
    player->controlVolume_interval_staticVolumeOn(goal, 30, false);
    std::vector<float> t = trace(29);
    EXPECT_EQ(t[0], 0.0f);
    for (int k = 1; k <= 29; ++k) {
      EXPECT_FLOAT_EQ(t[k], goal * float(k) / 30) << "second " << k;
      EXPECT_LT(t[k], goal) << "second " << k;
    }
    advance(1.0);
    // Compared exactly, unlike the steps before it: rounding in the steps must not leave the
    // volume a hair beside the goal.
    EXPECT_EQ(SystemVolume::volume(), goal) << "the 30th step lands on the goal itself";
    EXPECT_TRUE(player->isRampRunning());
    advance(1.0);
    EXPECT_EQ(SystemVolume::volume(), goal) << "no step beyond the goal";
    EXPECT_FALSE(player->isRampRunning()) << "the tick at 31 s finds the goal and ends the ramp";
    advance(5.0);
    EXPECT_EQ(SystemVolume::volume(), goal);
  }
}

TEST_F(VolumeRampTest, TheOutputFollowsTheRampOfALoopingSound) {
  installBuiltInSound("B_03", 500, 0.5);
  double t0 = now();
  AvSoundPlayer::sharedAvSoundPlayer()->basicModeWithFileName_folder("B_03", "data/alarmbasic");
  player->controlVolume_interval_staticVolumeOn(0.8f, 30, false);
  advance(31.0);
  // The system volume scales the output linearly: 20 log10 of the volume relative to full scale.
  double full = audiotest::sineLevel(0.5);
  // The window from 10.2 to 10.8 s lies between two ticks, so one volume holds throughout: 0.8 *
  // 10 / 30 = 0.267, about 11.5 dB below full. The ninth and eleventh steps are over 0.8 dB away,
  // so a ramp one second early or late fails the 0.6 dB tolerance.
  EXPECT_NEAR(level(t0 + 10.2, t0 + 10.8), full + 20 * std::log10(0.8 * 10 / 30), 0.6);
  EXPECT_NEAR(level(t0 + 30.2, t0 + 30.8), full + 20 * std::log10(0.8), 0.6);
  EXPECT_TRUE(silent(t0 + 0.1, t0 + 0.9)) << "the ramp starts from silence";
}

TEST_F(VolumeRampTest, RampOfNoLengthSetsTheGoalAtOnceOrHoldsItFromTheNextSecond) {
  // Without hold: the goal at once, no timer.
  SystemVolume::reset(0.3f);
  player->controlVolume_interval_staticVolumeOn(0.7f, 0, false);
  EXPECT_EQ(SystemVolume::volume(), 0.7f);
  EXPECT_FALSE(player->isRampRunning());
  EXPECT_EQ(trace(3), (std::vector<float>{0.7f, 0.7f, 0.7f, 0.7f}));

  // With hold: untouched until the first tick, then the goal every second, overruling the user.
  SystemVolume::reset(0.3f);
  player->controlVolume_interval_staticVolumeOn(0.7f, 0, true);
  // The press to 0.1 comes before the third tick, so t[3] shows the volume already forced back to
  // 0.7.
  std::vector<float> t = trace(4, [](int k) {
    if (k == 3)
      SystemVolume::setVolumeFromButtons(0.1f);
  });
  EXPECT_EQ(t, (std::vector<float>{0.3f, 0.7f, 0.7f, 0.7f, 0.7f}));
  EXPECT_TRUE(player->isRampRunning());
  // A held ramp does not end by reaching its goal; putting the saved volume back is what stops its
  // timer here.
  player->changeToOriginalVolume("alarmDefaultVolume");
  EXPECT_FALSE(player->isRampRunning());
}

TEST_F(VolumeRampTest, UserRaisingTheVolumeEndsARampWithoutHold) {
  player->controlVolume_interval_staticVolumeOn(0.8f, 30, false);
  // The user presses the volume-up button right after the fifth step.
  std::vector<float> t = trace(8, [](int k) {
    if (k == 6)
      SystemVolume::setVolumeFromButtons(0.9f);
  });
  for (int k = 0; k <= 5; ++k)
    EXPECT_FLOAT_EQ(t[k], 0.8f * float(k) / 30) << k;
  EXPECT_EQ(t[6], 0.9f);
  EXPECT_EQ(t[7], 0.9f);
  EXPECT_EQ(t[8], 0.9f);
  EXPECT_FALSE(player->isRampRunning());
}

TEST_F(VolumeRampTest, HeldRampOverrulesTheUserAndGivesWayToTheSavedVolume) {
  Settings::standard().set("alarmDefaultVolume", 0.6);
  player->controlVolume_interval_staticVolumeOn(0.5f, 5, true);
  // Steps of 0.1 reach 0.5 at second 5. The presses at 7 and 9 go below and above the goal, as a
  // hold has to correct both ways.
  std::vector<float> t = trace(9, [](int k) {
    if (k == 7)
      SystemVolume::setVolumeFromButtons(0.05f);
    if (k == 9)
      SystemVolume::setVolumeFromButtons(1.0f);
  });
  for (int k = 0; k <= 5; ++k)
    EXPECT_FLOAT_EQ(t[k], 0.5f * float(k) / 5) << k;
  EXPECT_EQ(t[6], 0.5f);
  EXPECT_EQ(t[7], 0.5f) << "turned down, back within a second";
  EXPECT_EQ(t[9], 0.5f) << "turned up, back within a second";
  player->setCustomVolume(0);
  player->changeToOriginalVolume("alarmDefaultVolume");
  EXPECT_EQ(SystemVolume::volume(), 0.6f);
  // Two more seconds at 0.6 prove that no tick of the held ramp is left to force 0.5 again.
  EXPECT_EQ(trace(2), (std::vector<float>{0.6f, 0.6f, 0.6f}));
}

// The starting silence already equals the goal, so the first tick ends the ramp instead of its ten
// seconds running out.
TEST_F(VolumeRampTest, RampToSilenceEndsAtItsFirstTick) {
  player->controlVolume_interval_staticVolumeOn(0.0f, 10, false);
  advance(1.0);
  EXPECT_FALSE(player->isRampRunning());
  EXPECT_EQ(SystemVolume::volume(), 0.0f);
}

TEST_F(VolumeRampTest, SavedVolumeThatIsMissingOrNotAboveZeroReadsAsDefault) {
  const struct {
    Value saved;
    float expected;
  } cases[] = {{Value(), 0.45f}, {Value(0.0), 0.45f}, {Value(-0.2), 0.45f}, {Value(0.25), 0.25f}};
  // A stored 0 or negative volume counts as no choice and gives 0.45, the same as a missing one;
  // 0.25 is used as it is.
  for (auto &c : cases) {
    SCOPED_TRACE(c.saved.description());
    Settings::standard().set("alarmDefaultVolumeEar", c.saved);
    player->changeToOriginalVolume("alarmDefaultVolumeEar");
    EXPECT_EQ(SystemVolume::volume(), c.expected);
  }
}

TEST_F(VolumeRampTest, FadeLowersTheVolumeEachSecondThenPutsTheSavedVolumeBack) {
  SystemVolume::reset(0.35f);
  player->controlDecreaseVolume_interval(0.6f, 60);
  EXPECT_TRUE(player->isDecreasingOn());
  // The volume from before the fade is what gets saved, not the 0.6 the fade starts at; otherwise
  // the user's 0.35 would be lost.
  EXPECT_EQ(Settings::standard().get("timerDefaultVolume"), Value(0.35));
  std::vector<float> t = trace(63);
  EXPECT_EQ(t[0], 0.6f);
  // 0.6 over 60 s falls by 0.01 a second, so second 30 reads 0.3.
  for (int k = 1; k < 60; ++k)
    EXPECT_NEAR(t[k], 0.6 - 0.01 * k, 1e-5) << "second " << k;
  EXPECT_EQ(t[60], 0.0f);
  EXPECT_EQ(t[61], 0.0f);
  EXPECT_EQ(t[62], 0.35f) << "the saved volume is back 2 s after the fade";
  EXPECT_EQ(t[63], 0.35f);
  EXPECT_FALSE(player->isDecreasingOn());
  EXPECT_FALSE(player->isFadeRunning());
}

TEST_F(VolumeRampTest, FadeOfNoLengthOnlySetsTheStartVolume) {
  SystemVolume::reset(0.35f);
  player->controlDecreaseVolume_interval(0.6f, 0);
  EXPECT_FALSE(player->isDecreasingOn());
  EXPECT_FALSE(player->isFadeRunning());
  // With no fade running nothing puts 0.35 back, although it was saved; the volume stays at 0.6.
  EXPECT_EQ(trace(4), (std::vector<float>{0.6f, 0.6f, 0.6f, 0.6f, 0.6f}));
  EXPECT_EQ(Settings::standard().get("timerDefaultVolume"), Value(0.35));
}

TEST_F(VolumeRampTest, FadeOfOneSecondAndItsEarlyEnds) {
  SystemVolume::reset(0.2f);
  player->controlDecreaseVolume_interval(0.6f, 1);
  // The two-second wait before the volume returns does not shrink with the fade: silent at 1 and 2
  // s, 0.2 again at 3 s.
  EXPECT_EQ(trace(3), (std::vector<float>{0.6f, 0.0f, 0.0f, 0.2f}));

  // Stopped: the volume stays where the fade left it until the fade's owner ends it.
  player->controlDecreaseVolume_interval(0.6f, 10);
  advance(2.0);
  player->stopDecreaseVolume();
  float at = SystemVolume::volume();
  advance(5.0);
  EXPECT_EQ(SystemVolume::volume(), at);
  EXPECT_TRUE(player->isDecreasingOn()) << "left as it was";
  EXPECT_TRUE(player->isTimerVolumeLowered());

  // Started again midway, the fade keeps the volume of before the first one, and
  // initTimerVolume gives it back although no fade runs at that moment.
  player->controlDecreaseVolume_interval(SystemVolume::volume(), 5);
  // The second fade starts from the lowered 0.48 (0.6 less two steps of 0.06), yet the saved value
  // must still be 0.2.
  EXPECT_EQ(Settings::standard().get("timerDefaultVolume"), Value(0.2));
  advance(2.0);
  player->stopDecreaseVolume();
  player->initTimerVolume();
  EXPECT_EQ(SystemVolume::volume(), 0.2f);
  EXPECT_FALSE(player->isTimerVolumeLowered());
  player->initTimerVolume(); // nothing lowered: nothing
  EXPECT_EQ(SystemVolume::volume(), 0.2f);
}

TEST_F(VolumeRampTest, ARingKeepsItsRampWhenTheFadeEndsAndPutsBackTheVolumeOfBeforeTheFade) {
  for (bool byInit : {true, false}) {
    SCOPED_TRACE(byInit ? "ended by initTimerVolume" : "ended by its own tick");
    SystemVolume::reset(0.3f);
    player->controlDecreaseVolume_interval(0.6f, 10);
    advance(2.0);
    // The ring saves the faded volume as the one to put back, then ramps from silence.
    Settings::standard().set("alarmDefaultVolume", Value(double(SystemVolume::volume())));
    setRinging(true);
    // The ramp starts while the fade is still unfinished, so both want the same system volume; the
    // ring has to win, with steps of 0.9 / 10 = 0.09.
    player->controlVolume_interval_staticVolumeOn(0.9f, 10, true);
    if (byInit)
      player->initTimerVolume();
    std::vector<float> t = trace(3);
    EXPECT_FALSE(player->isFadeRunning());
    EXPECT_TRUE(player->isRampRunning()) << "the ring's ramp goes on";
    for (int k = 1; k <= 3; ++k)
      EXPECT_NEAR(t[k], 0.09 * k, 1e-5) << "second " << k;
    // The ring had stored the faded 0.48. Ending the fade must correct that entry to 0.3, or the
    // end of the ring would leave the user with the faded volume.
    EXPECT_EQ(Settings::standard().get("alarmDefaultVolume"), Value(0.3)) << "the user's volume";
    player->changeToOriginalVolume("alarmDefaultVolume");
    EXPECT_EQ(SystemVolume::volume(), 0.3f);
    setRinging(false);
  }
}

TEST_F(VolumeRampTest, VolumeIsTheSystemMusicPlayersVolume) {
  auto mp = VolumePlayer::defaultVolumePlayer()->getVolumePlayer();
  ASSERT_TRUE(mp);
  mp->setVolume(0.42f);
  EXPECT_EQ(SystemVolume::volume(), 0.42f);
  VolumePlayer::defaultVolumePlayer()->registVolumeNotification();
  EXPECT_TRUE(mp->isGeneratingPlaybackNotifications());
  VolumePlayer::defaultVolumePlayer()->removeVolumeNotification();
  EXPECT_FALSE(mp->isGeneratingPlaybackNotifications());
}

} // namespace
