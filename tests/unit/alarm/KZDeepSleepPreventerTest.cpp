#include "AudioTestKit.h"

#include "Classes/alarm/KZDeepSleepPreventer.h"
#include "Platform/audio/AudioOutput.h"
#include "Platform/audio/AudioPlayer.h"
#include "Platform/audio/AudioSession.h"
#include "Platform/base/RunLoop.h"
#include "Platform/base/Log.h"

#include <algorithm>

namespace {

class KZDeepSleepPreventerTest : public SoundTest {
protected:
  Ref<KZDeepSleepPreventer> start() {
    auto p = make<KZDeepSleepPreventer>();
    p->init();
    return p;
  }
  static size_t silentLoops() {
    auto names = AudioOutput::shared().sourceNames();
    return size_t(std::count(names.begin(), names.end(), "noSound.wav"));
  }
};

TEST_F(KZDeepSleepPreventerTest, PlaysTheSilentLoopAtVolumeZeroUntilCancelledAndReleased) {
  auto p = start();
  auto player = p->sleepAudioPlayer();
  ASSERT_TRUE(player);
  EXPECT_TRUE(p->checkIsPlaying());
  EXPECT_EQ(player->numberOfLoops(), -1);
  EXPECT_EQ(player->volume(), 0.0f);
  EXPECT_EQ(silentLoops(), 1u);
  double t0 = now();
  advance(12); // past the end of the one-second file and two checks
  EXPECT_TRUE(silent(t0, now()));
  EXPECT_EQ(p->sleepAudioPlayer(), player) << "a playing loop is left alone";
  EXPECT_EQ(silentLoops(), 1u);

  Weak<KZDeepSleepPreventer> weak = p;
  p->cancelPreventSleep();
  EXPECT_FALSE(p->preventSleepTimer());
  p.reset();
  EXPECT_TRUE(weak.expired()) << "the cancelled timer no longer holds it";
  EXPECT_EQ(silentLoops(), 0u);
}

TEST_F(KZDeepSleepPreventerTest, AnInterruptionPausesTheLoopAndItsEndPlaysItAgain) {
  auto p = start();
  AudioSession::shared().simulateInterruption(true);
  RunLoop::main().runPending();
  EXPECT_FALSE(p->checkIsPlaying());
  AudioSession::shared().simulateInterruption(false);
  RunLoop::main().runPending();
  EXPECT_TRUE(p->checkIsPlaying());
  EXPECT_EQ(silentLoops(), 1u);
  p->cancelPreventSleep();
}

// Whatever stops the loop, the next check makes it anew: within 5 s, with the one timer it has
// had from the start, and a loop that cannot start yet is tried once per check, not at once.
TEST_F(KZDeepSleepPreventerTest, ALoopThatStoppedOrCannotStartIsMadeAgainWithinFiveSeconds) {
  struct Case {
    const char *what;
    bool interruptedAtStart;
  } cases[] = {{"another player stopped it", false}, {"the session was interrupted from the start", true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Log::clear();
    if (c.interruptedAtStart)
      AudioSession::shared().simulateInterruption(true);
    auto p = start();
    auto timer = p->preventSleepTimer();
    ASSERT_TRUE(timer);
    EXPECT_EQ(timer->timeInterval(), 5.0);
    if (c.interruptedAtStart) {
      EXPECT_FALSE(p->checkIsPlaying());
      advance(21); // four checks while the phone call lasts: none spins, none adds a timer
      EXPECT_FALSE(p->checkIsPlaying());
      EXPECT_EQ(logLines("the silent loop does not play").size(), 1u) << "said once, not at every try";
      AudioSession::shared().simulateInterruption(false);
      RunLoop::main().runPending();
    } else {
      p->sleepAudioPlayer()->stop();
      EXPECT_FALSE(p->checkIsPlaying());
    }
    double stoppedAt = now();
    while (!p->checkIsPlaying() && now() - stoppedAt < 10)
      advance(0.25);
    EXPECT_TRUE(p->checkIsPlaying());
    EXPECT_LE(now() - stoppedAt, 5.0);
    EXPECT_EQ(p->preventSleepTimer(), timer);
    EXPECT_EQ(silentLoops(), 1u);
    p->cancelPreventSleep();
  }
}

} // namespace
