/*
 * Exercises how the audio session's category, mixing and output port follow route changes,
 * interruptions, volume buttons and stored settings, and what those events do to the radio, the
 * sleep timer and a ringing alarm. The tests drive a simulated session: a case puts the shared
 * singletons into a state, fires a route change or interruption, runs the main loop's pending work
 * and then reads the session and the players. Because session, radio, timer and settings outlive a
 * single case, the loops reset or rewrite what they touch before the next round. Timed reactions
 * are checked by advancing the test clock to just before and just after the expected moment.
 */
#include "AudioTestKit.h"
#include "MusicLibraryKit.h"

#include "Classes/alarm/AvSoundPlayer.h"
#include "Classes/core/LarkwaveAppDelegate.h"
#include "Platform/audio/SystemVolume.h"
#include "Platform/base/RunLoop.h"
#include "Platform/base/Settings.h"

#include "Classes/alarm/AlarmManager.h"
#include "Classes/alarm/AudioSessionControlTower.h"
#include "Classes/alarm/AvMP3Player.h"
#include "Classes/alarm/DeviceObject.h"
#include "Classes/alarm/RemoteControlTower.h"
#include "Classes/alarm/TimerDataManager.h"
#include "Classes/alarm/TimerManager.h"
#include "Classes/mainscreen/MainViewController.h"
#include "Classes/radio/RadioPlayer.h"
#include "Platform/base/NotificationCenter.h"
#include "Platform/device/Application.h"
#include "RawSocketServer.h"

#include <vector>

namespace {

// Adds nothing to Object; an instance merely gives the notification centre an identity to register
// and later remove.
struct Counter : Object {};

class AudioSessionPolicyTest : public SoundTest {
protected:
  Ref<AudioSessionControlTower> tower = AudioSessionControlTower::sharedAudioSessionControlTower();
  AudioSession &session = AudioSession::shared();
  Ref<TimerManager> timer = TimerManager::sharedTimerManager();

  // The timer and the song player are shared, so a test that ends early on a failed assertion
  // would leave them running for the next one. They are reset before the base fixture's own
  // tear-down.
  void TearDown() override {
    timer->resetForTesting();
    AvMP3Player::defaultAvMP3Player()->resetForTesting();
    SoundTest::TearDown();
  }
  // The sleep timer started with its stored settings changed so.
  void startSleepTimer(std::initializer_list<std::pair<const char *, Value>> changes) {
    // The changes are laid over a complete default dictionary and saved before the start, so a
    // test names just the keys it cares about.
    Value d = TimerDataManager::createTimerDataDictionary();
    for (const auto &[key, value] : changes)
      d.set(key, value);
    TimerDataManager::saveToTimerDataDic(d);
    timer->startTimerManager();
    // A fatal assertion in a helper returns from the helper alone; the calling test goes on even
    // when the timer did not start.
    ASSERT_TRUE(timer->isTimerManagerState());
  }

  // Changes the route and then runs the main loop's pending work, so a caller can check the
  // immediate reactions on its next line. Delayed reactions still need the clock to be advanced.
  void plug(AudioPort port) {
    session.simulateRouteChange(port);
    RunLoop::main().runPending();
  }
};

TEST_F(AudioSessionPolicyTest, RingingGoesToTheSpeakerOnlyFromHeadphonesWithEarphoneModeOff) {
  // The ringing control's session for each sound mode.
  const struct {
    const char *soundMode;
    // A pointer to member lets one loop body call a different session method for each sound mode.
    void (AudioSessionControlTower::*session)();
  } modes[] = {{"basicMode", &AudioSessionControlTower::activeSpeakerAudioSession},
               {"recordMode", &AudioSessionControlTower::activeSpeakerAudioSession},
               {"radioMode", &AudioSessionControlTower::radioActiveSpeakerAudioSession},
               {"mp3Mode", &AudioSessionControlTower::iPodActiveSpeakerAudioSession}};
  for (AudioPort port : {AudioPort::speaker, AudioPort::headphones, AudioPort::headset}) {
    for (bool earphoneMode : {false, true}) {
      for (auto &m : modes) {
        SCOPED_TRACE(std::string(AudioSession::portName(port)) + (earphoneMode ? " earphone mode " : " ") +
                     m.soundMode);
        // All 24 combinations share one session, so the port and category left by the previous one
        // are cleared first.
        session.reset();
        Settings::standard().set("howToPlayAlarm", earphoneMode ? "howToAlarm_0" : "howToAlarm_1");
        tower->baseAudioSession();
        plug(port);
        ((*tower).*m.session)();
        // Headphones with earphone mode off give true: the output must move to the speaker under
        // playAndRecord. Headphones with earphone mode on give false: the sound stays in the ears
        // under playback. With the speaker as the port there is nothing to switch, whatever the
        // setting.
        bool toSpeaker = port != AudioPort::speaker && !earphoneMode;
        EXPECT_EQ(session.outputPort(), toSpeaker ? AudioPort::speaker : port);
        EXPECT_EQ(session.category(),
                  toSpeaker ? AudioSessionCategory::playAndRecord : AudioSessionCategory::playback);
        // The answer must follow the output in use after the switch, not what is plugged in:
        // headphones overridden to the speaker count as off.
        EXPECT_EQ(DeviceObject::isHeadphoneOn(), port != AudioPort::speaker && !toSpeaker);
        if (toSpeaker) {
          EXPECT_TRUE(session.mixWithOthers());
        }
        EXPECT_TRUE(session.isActive());
      }
    }
  }
}

TEST_F(AudioSessionPolicyTest, TheSpeakerSwitchTakesTheSpeakersVolume) {
  // Headphones quiet, speaker loud: a ring through the speaker is heard at the speaker's volume.
  tower->baseAudioSession();
  plug(AudioPort::headphones);
  // Set while the headphones are the route, so the 0.1 must belong to them and leave the speaker's
  // volume untouched.
  SystemVolume::setVolumeFromButtons(0.1f);
  installBuiltInSound("A_02", 700, 0.5);
  double t0 = now();
  AvSoundPlayer::sharedAvSoundPlayer()->basicModeWithFileName_folder("A_02", "data/alarmbasic");
  advance(1.0);
  // The window leaves out the first 0.2 s and the last 0.1 s, keeping the start and the edge of
  // the captured sound out of the measurement.
  double inEars = level(t0 + 0.2, t0 + 0.9);
  // A volume of 0.1 is 20 * log10(0.1) = -20 dB against the sine's own level; after the switch the
  // same sound is expected with no such term, 20 dB louder.
  EXPECT_NEAR(inEars, audiotest::sineLevel(0.5) + 20 * std::log10(0.1), 0.6);
  tower->activeSpeakerAudioSession();
  double t1 = now();
  advance(1.0);
  EXPECT_NEAR(level(t1 + 0.2, t1 + 0.9), audiotest::sineLevel(0.5), 0.6)
      << "the speaker stands at full volume";
}

TEST_F(AudioSessionPolicyTest, BaseSessionMixesUnlessRemoteControlModeIsOnAndNotSuspended) {
  const struct {
    // The last column equals "not remoteMode, or tempStop": of the four combinations, just remote
    // mode on without a suspension refuses to mix.
    bool remoteMode, tempStop, mixes;
  } cases[] = {{false, false, true}, {false, true, true}, {true, false, false}, {true, true, true}};
  for (auto &c : cases) {
    SCOPED_TRACE(std::string("remoteMode ") + (c.remoteMode ? "YES" : "NO") + " tempStop " +
                 (c.tempStop ? "YES" : "NO"));
    Settings::standard().set("remoteMode", c.remoteMode);
    RemoteControlTower::saveTempStopRemoteControl(c.tempStop);
    tower->baseAudioSession();
    EXPECT_EQ(session.mixWithOthers(), c.mixes);
    EXPECT_EQ(session.category(), AudioSessionCategory::playback);
    EXPECT_EQ(session.audioRouteOverride(), AudioRouteOverride::none);
    EXPECT_TRUE(session.isActive());
    tower->tempBaseAudioSession();
    EXPECT_FALSE(session.mixWithOthers()) << "the temporary base never mixes";
  }
  // The last case leaves the suspension on, so it is taken back here.
  RemoteControlTower::saveTempStopRemoteControl(false);
}

TEST_F(AudioSessionPolicyTest, VolumeButtonsPostOneVolumeNoticeHoweverOftenTheSessionIsSet) {
  auto observer = make<Counter>();
  std::vector<double> volumes;
  NotificationCenter::defaultCenter().addObserver(
      observer.get(), "volumeChangedNotification",
      [&](const Notification &n) { volumes.push_back(n.userInfo.doubleValue()); });
  // Repeated set-up must not add a further notice per call: with three calls, one button press
  // still has to yield exactly one entry.
  for (int i = 0; i < 3; ++i)
    tower->baseAudioSession();
  SystemVolume::setVolumeFromButtons(0.3f);
  RunLoop::main().runPending();
  // The vectors compare exactly, so both a second notice and a 0.3f merely widened to double
  // (about 0.3000000119) would fail.
  EXPECT_EQ(volumes, (std::vector<double>{0.3}));
  // The callback holds a reference to the local vector, so it must be gone before the test
  // returns.
  NotificationCenter::defaultCenter().removeObserver(observer.get());
}

// The radio as the listeners find it: it had its playing event, after a play of that address
// (a station that accepts and stays silent) when one is given.
Ref<RadioPlayer> radioPlaying(const std::string &address = "") {
  auto radio = RadioPlayer::sharedRadioPlayer();
  radio->resetForTesting();
  if (RadioPlayer::isMMSAddress(address))
    radio->doMMSPlayStreamer(address);
  else if (!address.empty())
    radio->playStreamer(address);
  // Called by hand because a silent station sends no audio that could bring the playing event
  // about. With an empty address neither play call runs, and this alone puts the radio into its
  // playing state.
  radio->afterRadioPlayingEvents();
  return radio;
}

// A station that accepts the connection and never answers.
struct SilentStation {
  RawSocketServer server;
  SilentStation() {
    // The handler holds the connection open without writing to it. The check is non-fatal because
    // a fatal one cannot be used in a constructor.
    EXPECT_TRUE(server.start([](RawSocketServer::Connection &c) { c.waitForClose(10); }));
  }
  // The radio drops its stream first, while the server still runs; only then is the server
  // stopped.
  ~SilentStation() {
    RadioPlayer::sharedRadioPlayer()->resetForTesting();
    server.stop();
  }
};

TEST_F(AudioSessionPolicyTest, PullingTheHeadphonesStopsTheRadioOnlyWhenItPlaysOnItsOwn) {
  SilentStation station;
  Settings::standard().set("wifiOnly", false);
  const struct {
    const char *what;
    bool timer, ringing, stops;
  } cases[] = {{"radio alone", false, false, true},
               {"radio of the sleep timer", true, false, false},
               {"radio of a ringing alarm", false, true, false}};
  for (AudioPort port : {AudioPort::headphones, AudioPort::headset}) {
    for (auto &c : cases) {
      SCOPED_TRACE(std::string(c.what) + " from " + AudioSession::portName(port));
      session.reset();
      auto radio = radioPlaying();
      if (c.timer) {
        startSleepTimer(
            {{"timerSoundMode", Value("radioMode")}, {"timerSoundName", Value(station.server.url("/live"))}});
        // The timer has just started its own play of the station's address, so the playing event
        // has to be supplied again for that play.
        radio->afterRadioPlayingEvents();
      }
      setRinging(c.ringing);
      tower->baseAudioSession();
      plug(port);
      EXPECT_TRUE(radio->checkRadioPlayingState()) << "plugging in changes nothing";
      // The speaker as the new port is how pulling the plug looks to the session.
      plug(AudioPort::speaker);
      EXPECT_EQ(radio->checkRadioPlayingState(), !c.stops);
      EXPECT_EQ(timer->isTimerManagerState(), c.timer) << "the sleep timer goes on";
      // Both are shared, and a timer left running would turn the following "radio alone" case into
      // a sleep timer's radio.
      timer->resetForTesting();
      radio->resetForTesting();
    }
  }
}

TEST_F(AudioSessionPolicyTest, RemovingTheDockEndsTheSleepTimerAndPausesASongAlarmBriefly) {
  installBuiltInSound("B_01", 330);
  musiclib::installLibrary(home + "/Music");
  musiclib::writeList("ipodlistData_alarm", {"Song One", "Song Two"});
  auto songs = AvMP3Player::defaultAvMP3Player();
  tower->baseAudioSession();

  startSleepTimer({{"timerSoundMode", Value("basicMode")}, {"timerSoundName", Value("B_01")}});
  // Line-out stands for the dock here; going from it to the speaker is the removal.
  plug(AudioPort::lineOut);
  plug(AudioPort::speaker);
  EXPECT_FALSE(timer->isTimerManagerState()) << "the dock taken away ends the sleep timer";
  EXPECT_FALSE(AvSoundPlayer::sharedAvSoundPlayer()->checkAvPlayingState()) << "and its sound";

  // A music-library alarm rings through the dock.
  setRinging(true);
  AlarmManager::sharedAlarmManager()->setAlarmCurrentSoundType("mp3Mode");
  songs->prepareToSetDataWithKey_isSuffleOn("ipodlistData_alarm", false);
  plug(AudioPort::lineOut);
  advance(0.5);
  ASSERT_TRUE(songs->isPlaying());
  plug(AudioPort::speaker);
  double pulled = now();
  EXPECT_FALSE(songs->isPlaying()) << "the song pauses as the dock goes";
  // The looks at 0.15 s and 0.25 s lie on either side of the 0.2 s pause, so a resume that comes
  // too early fails as well as one that never comes.
  advanceTo(pulled + 0.15);
  EXPECT_FALSE(songs->isPlaying());
  advanceTo(pulled + 0.25);
  EXPECT_TRUE(songs->isPlaying()) << "and goes on 0.2 s later";
  auto song = songs->infoNowPlayingMediaItem(songs->currentURL());
  ASSERT_TRUE(song);
  EXPECT_EQ(song->title(), "Song One") << "from where it stood";
  double t0 = now();
  advance(0.5);
  EXPECT_NEAR(frequency(t0, t0 + 0.5), 440, 5);
  songs->stopAvMP3Player();
  setRinging(false);
}

TEST_F(AudioSessionPolicyTest, PluggingADockTakesTheSoundForTwoSeconds) {
  tower->baseAudioSession();
  ASSERT_TRUE(session.mixWithOthers());
  plug(AudioPort::lineOut);
  EXPECT_FALSE(session.mixWithOthers()) << "the application plays alone so that the dock wakes";
  // 1.9 s and then 2.1 s in total enclose the 2 s limit.
  advance(1.9);
  EXPECT_FALSE(session.mixWithOthers());
  advance(0.2);
  EXPECT_TRUE(session.mixWithOthers()) << "back to the base session 2 s later";

  // With remote-control mode on nothing is done.
  Settings::standard().set("remoteMode", true);
  tower->baseAudioSession();
  // The route is still line-out from the first half, so it goes back to the speaker first to make
  // the next plug a real change.
  plug(AudioPort::speaker);
  plug(AudioPort::lineOut);
  advance(3.0);
  EXPECT_FALSE(session.mixWithOthers());
  EXPECT_EQ(session.category(), AudioSessionCategory::playback);
}

TEST_F(AudioSessionPolicyTest, InterruptionStopsTheRadioAndResumesItsAddressAfterwards) {
  launchToMainScreen();
  SilentStation station;
  const struct {
    std::string url;
    bool mms;
  } cases[] = {{station.server.url("/stream"), false},
               {"mms://127.0.0.1:" + std::to_string(station.server.port()) + "/live", true}};
  for (auto &c : cases) {
    SCOPED_TRACE(c.url);
    auto radio = radioPlaying(c.url);
    tower->baseAudioSession();

    session.simulateInterruption(true);
    RunLoop::main().runPending();
    EXPECT_FALSE(radio->checkRadioPlayingState());
    // Both kinds of stream must be gone, whichever was playing; the interruption flag is what
    // marks the radio for resuming.
    EXPECT_FALSE(radio->streamer() || radio->mmsStreamer());
    EXPECT_TRUE(radio->isPlayInterruptionOn());
    session.simulateInterruption(false);
    RunLoop::main().runPending();
    EXPECT_FALSE(radio->isPlayInterruptionOn());
    EXPECT_EQ(radio->strRadioURL(), c.url);
    // The resumed address must return to the player of its kind: the mms case to the mms streamer,
    // the http one to the plain streamer.
    EXPECT_EQ(bool(radio->mmsStreamer()), c.mms);
    EXPECT_EQ(bool(radio->streamer()), !c.mms);
    EXPECT_TRUE(session.isActive()) << "the base session is set again";
    radio->resetForTesting();
  }

  // In the background, remote-control mode off: the end of an interruption restarts the watcher;
  // during a phone call reported by the main screen the interruption is left alone.
  addAlarm(7, 30);
  Application::shared().enterBackground();
  RunLoop::main().runPending();
  for (bool call : {false, true}) {
    SCOPED_TRACE(call ? "during a call" : "no call");
    auto radio = radioPlaying();
    app->mainController()->setIsCallIncoming(call);
    // Stopped beforehand, so that a watcher found checking afterwards can only have been restarted
    // by the interruption's end.
    watcher()->stopAlarmManager();
    tower->baseAudioSession();
    session.simulateInterruption(true);
    RunLoop::main().runPending();
    session.simulateInterruption(false);
    RunLoop::main().runPending();
    // With no call the radio is stopped and the watcher restarted; during a call the radio keeps
    // its playing state and the watcher stays stopped.
    EXPECT_EQ(radio->checkRadioPlayingState(), call);
    EXPECT_EQ(watcher()->isChecking(), !call);
    radio->resetForTesting();
  }
  app->mainController()->setIsCallIncoming(false);
}

TEST_F(AudioSessionPolicyTest, RouteNamesOfTheSession) {
  EXPECT_EQ(DeviceObject::getAudioSessionPropertyAudioRoute(), "Speaker");
  EXPECT_TRUE(session.isActive()) << "reading the route makes the session active";
  plug(AudioPort::headset);
  EXPECT_EQ(DeviceObject::getAudioSessionPropertyAudioRoute(), "Headset");
  EXPECT_TRUE(DeviceObject::isHeadphoneOn());
  // Line-out is an external output too, yet it must not count as headphones.
  plug(AudioPort::lineOut);
  EXPECT_FALSE(DeviceObject::isHeadphoneOn());
}

} // namespace
