// Headset and dock buttons reach the application's window as remote-control events: by subtype,
// while an alarm rings, while the radio plays, while the sleep timer plays and in silence.
#include "MainScreenUseKit.h"

#include "Classes/alarm/AvSoundPlayer.h"
#include "Classes/core/LarkwaveAppDelegate.h"
#include "Classes/mainscreen/MotionWindow.h"
#include "Platform/device/Application.h"

#include <functional>

namespace {

class MotionWindowTest : public MainScreenUseTest {};

TEST_F(MotionWindowTest, EventsBySubtypeReachTheRadioTheTimerAndNeverTheRing) {
  startScreen();
  chooseStation();
  auto window = app->motionWindow();
  ASSERT_TRUE(window);
  // Registering also makes the window first responder; the end of the test shows that after
  // unregistering an event is no longer taken.
  window->registRemoteEvent();
  EXPECT_TRUE(window->isFirstResponder());
  auto radio = RadioPlayer::sharedRadioPlayer();
  auto timer = TimerManager::sharedTimerManager();
  auto timerSounds = [] { return AvSoundPlayer::sharedAvSoundPlayer()->checkAvPlayingState(); };

  // What is going on when the event arrives. The values index names below, so both must keep the
  // same order.
  enum class Now { Ringing, Radio, Timer, Silence };
  enum class Then { Unchanged, Stopped, RadioStarts };
  struct Case {
    Now now;
    RemoteControlSubtype event;
    Then then;
  };
  using S = RemoteControlSubtype;
  // TogglePlayPause acts as Pause while the radio or the timer plays and as Play in silence. While
  // an alarm rings no event listed here changes anything.
  const Case cases[] = {
      {Now::Ringing, S::Play, Then::Unchanged},    {Now::Ringing, S::Pause, Then::Unchanged},
      {Now::Ringing, S::Stop, Then::Unchanged},    {Now::Ringing, S::TogglePlayPause, Then::Unchanged},
      {Now::Radio, S::Play, Then::Unchanged},      {Now::Radio, S::Pause, Then::Stopped},
      {Now::Radio, S::Stop, Then::Stopped},        {Now::Radio, S::TogglePlayPause, Then::Stopped},
      {Now::Radio, S::NextTrack, Then::Unchanged}, {Now::Timer, S::Play, Then::Unchanged},
      {Now::Timer, S::Pause, Then::Stopped},       {Now::Timer, S::TogglePlayPause, Then::Stopped},
      {Now::Silence, S::Play, Then::RadioStarts},  {Now::Silence, S::TogglePlayPause, Then::RadioStarts},
      {Now::Silence, S::Stop, Then::Unchanged},    {Now::Silence, S::PreviousTrack, Then::Unchanged},
  };
  const char *names[] = {"ringing", "radio", "timer", "silence"};
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(names[int(c.now)]) + ", event " + std::to_string(int(c.event)));
    if (c.now == Now::Radio && !radio->checkRadioPlayingState())
      playStation();
    // A ringing row runs the timer as well, so there is a sound that Pause or Stop could end;
    // without it "unchanged" would prove little.
    if (c.now == Now::Ringing || c.now == Now::Timer) {
      timer->startTimerManager();
      RunLoop::main().takeExpectedPosts(); // the timer's sound plays once its file is open
    }
    setRinging(c.now == Now::Ringing);
    // Counted after the set-up, so the request made by playStation is not taken for one caused by
    // the event.
    size_t requests = stationRequests();

    EXPECT_TRUE(Application::shared().sendRemoteControlEvent(c.event));
    // Work the event leaves on the main run loop has to run before the state is read.
    RunLoop::main().runPending();

    switch (c.then) {
    case Then::Unchanged:
      // The expected state follows from the row: the radio plays only in a Radio row, the timer
      // and its sound only in a Ringing or Timer row.
      EXPECT_EQ(radio->checkRadioPlayingState(), c.now == Now::Radio);
      EXPECT_EQ(timer->isTimerManagerState(), c.now == Now::Ringing || c.now == Now::Timer);
      EXPECT_EQ(timerSounds(), c.now == Now::Ringing || c.now == Now::Timer);
      EXPECT_EQ(stationRequests(), requests) << "no station started";
      break;
    case Then::Stopped:
      EXPECT_FALSE(radio->checkRadioPlayingState());
      EXPECT_FALSE(timer->isTimerManagerState());
      EXPECT_FALSE(timerSounds());
      break;
    case Then::RadioStarts:
      // Nothing names a station here: the radio takes up the one chosen at the start of the test.
      EXPECT_EQ(radio->startRadioURL(), stationURL()) << "the last station";
      EXPECT_TRUE(radioPlays());
      radio->stopRadioPlayStreamer();
      break;
    }
    // Each row has to leave silence behind for the next one, whatever its event did.
    if (c.now != Now::Radio || c.then != Then::Unchanged)
      radio->stopRadioPlayStreamer();
    // Still running after the Ringing rows and after Play in a Timer row; the other Timer rows
    // have stopped it already.
    if (timer->isTimerManagerState())
      timer->stopTimerManager();
    setRinging(false);
    radio->resetForTesting();
  }
  // Without remote-control events switched on the window hears none.
  window->unRegistRemoteEvent();
  EXPECT_FALSE(Application::shared().sendRemoteControlEvent(S::Play));
}

} // namespace
