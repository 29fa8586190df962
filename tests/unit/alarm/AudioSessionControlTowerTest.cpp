#include "SoundFixture.h"

#include "Classes/alarm/AudioSessionControlTower.h"
#include "Classes/alarm/DeviceObject.h"
#include "Classes/alarm/RemoteControlTower.h"
#include "Platform/base/NotificationCenter.h"
#include "Platform/device/Application.h"

#include <vector>

namespace {

struct Counter : Object {};

class AudioSessionPolicyTest : public SoundTest {
protected:
  Ref<AudioSessionControlTower> tower = AudioSessionControlTower::sharedAudioSessionControlTower();
  AudioSession &session = AudioSession::shared();

  void plug(AudioPort port) {
    session.simulateRouteChange(port);
    RunLoop::main().runPending();
  }
};

TEST_F(AudioSessionPolicyTest, RingingGoesToTheSpeakerOnlyFromHeadphonesWithEarphoneModeOff) {
  // The ringing control's session for each sound mode.
  const struct {
    const char *soundMode;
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
        session.reset();
        Settings::standard().set("howToPlayAlarm", earphoneMode ? "howToAlarm_0" : "howToAlarm_1");
        tower->baseAudioSession();
        plug(port);
        ((*tower).*m.session)();
        bool toSpeaker = port != AudioPort::speaker && !earphoneMode;
        EXPECT_EQ(session.outputPort(), toSpeaker ? AudioPort::speaker : port);
        EXPECT_EQ(session.category(),
                  toSpeaker ? AudioSessionCategory::playAndRecord : AudioSessionCategory::playback);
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
  SystemVolume::setVolumeFromButtons(0.1f);
  installBuiltInSound("A_02", 700, 0.5);
  double t0 = now();
  AvSoundPlayer::sharedAvSoundPlayer()->basicModeWithFileName_folder("A_02", "data/alarmbasic");
  advance(1.0);
  double inEars = level(t0 + 0.2, t0 + 0.9);
  EXPECT_NEAR(inEars, audiotest::sineLevel(0.5) + 20 * std::log10(0.1), 0.6);
  tower->activeSpeakerAudioSession();
  double t1 = now();
  advance(1.0);
  EXPECT_NEAR(level(t1 + 0.2, t1 + 0.9), audiotest::sineLevel(0.5), 0.6)
      << "the speaker stands at full volume";
}

TEST_F(AudioSessionPolicyTest, BaseSessionMixesUnlessRemoteControlModeIsOnAndNotSuspended) {
  const struct {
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
  RemoteControlTower::saveTempStopRemoteControl(false);
}

TEST_F(AudioSessionPolicyTest, VolumeButtonsPostOneVolumeNoticeHoweverOftenTheSessionIsSet) {
  auto observer = make<Counter>();
  std::vector<double> volumes;
  NotificationCenter::defaultCenter().addObserver(
      observer.get(), "volumeChangedNotification",
      [&](const Notification &n) { volumes.push_back(n.userInfo.doubleValue()); });
  for (int i = 0; i < 3; ++i)
    tower->baseAudioSession();
  SystemVolume::setVolumeFromButtons(0.3f);
  RunLoop::main().runPending();
  EXPECT_EQ(volumes, (std::vector<double>{0.3}));
  NotificationCenter::defaultCenter().removeObserver(observer.get());
}

// Stand-ins for the radio, the sleep timer and a music-library alarm, installed until the
// stand-in goes (with every other stand-in made meanwhile).
struct Players {
  ~Players() { SoundPeers::reset(); }
  bool radio = false, timer = false, mp3 = false, radioInterrupted = false;
  int radioStops = 0, timerStops = 0, mp3Pauses = 0, mp3Resumes = 0, watcherStarts = 0;
  double mp3ResumedAt = 0;
  std::string radioURL;
  std::vector<std::string> mmsPlays, streamPlays;
  void install() {
    SoundPeers &p = SoundPeers::shared();
    p.radioInterrupted = [this] { return radioInterrupted; };
    p.setRadioInterrupted = [this](bool on) { radioInterrupted = on; };
    p.radioURL = [this] { return radioURL; };
    p.playRadioMMS = [this](const std::string &u) { mmsPlays.push_back(u); };
    p.playRadioStream = [this](const std::string &u) { streamPlays.push_back(u); };
    p.startAlarmWatcher = [this] { ++watcherStarts; };
    p.radioPlaying = [this] { return radio; };
    p.stopRadio = [this] {
      radio = false;
      ++radioStops;
    };
    p.timerRunning = [this] { return timer; };
    p.stopTimer = [this] {
      timer = false;
      ++timerStops;
    };
    p.alarmSoundType = [this] { return std::string(mp3 ? "mp3Mode" : "basicMode"); };
    p.pauseMp3Alarm = [this] { ++mp3Pauses; };
    p.resumeMp3Alarm = [this] {
      ++mp3Resumes;
      mp3ResumedAt = Clock::now();
    };
  }
};

TEST_F(AudioSessionPolicyTest, PullingTheHeadphonesStopsTheRadioOnlyWhenItPlaysOnItsOwn) {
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
      Players players;
      players.install();
      players.radio = true;
      players.timer = c.timer;
      setRinging(c.ringing);
      tower->baseAudioSession();
      plug(port);
      EXPECT_EQ(players.radioStops, 0) << "plugging in changes nothing";
      plug(AudioPort::speaker);
      EXPECT_EQ(players.radioStops, c.stops ? 1 : 0);
      EXPECT_EQ(players.timerStops, 0);
    }
  }
}

TEST_F(AudioSessionPolicyTest, RemovingTheDockEndsTheSleepTimerAndPausesASongAlarmBriefly) {
  Players players;
  players.install();
  tower->baseAudioSession();

  players.timer = true;
  plug(AudioPort::lineOut);
  plug(AudioPort::speaker);
  EXPECT_EQ(players.timerStops, 1);
  EXPECT_EQ(players.mp3Pauses, 0);

  players.mp3 = true;
  setRinging(true);
  plug(AudioPort::lineOut);
  plug(AudioPort::speaker);
  double pulled = now();
  EXPECT_EQ(players.mp3Pauses, 1);
  EXPECT_EQ(players.mp3Resumes, 0);
  advance(0.3);
  EXPECT_EQ(players.mp3Resumes, 1);
  EXPECT_NEAR(players.mp3ResumedAt - pulled, 0.2, 1e-6);
}

TEST_F(AudioSessionPolicyTest, PluggingADockTakesTheSoundForTwoSeconds) {
  tower->baseAudioSession();
  ASSERT_TRUE(session.mixWithOthers());
  plug(AudioPort::lineOut);
  EXPECT_FALSE(session.mixWithOthers()) << "the application plays alone so that the dock wakes";
  advance(1.9);
  EXPECT_FALSE(session.mixWithOthers());
  advance(0.2);
  EXPECT_TRUE(session.mixWithOthers()) << "back to the base session 2 s later";

  // With remote-control mode on nothing is done.
  Settings::standard().set("remoteMode", true);
  tower->baseAudioSession();
  plug(AudioPort::speaker);
  plug(AudioPort::lineOut);
  advance(3.0);
  EXPECT_FALSE(session.mixWithOthers());
  EXPECT_EQ(session.category(), AudioSessionCategory::playback);
}

TEST_F(AudioSessionPolicyTest, InterruptionStopsTheRadioAndResumesItsAddressAfterwards) {
  launch();
  advance(0.1);
  const struct {
    const char *url;
    bool mms;
  } cases[] = {{"http://127.0.0.1:8000/stream", false}, {"mms://127.0.0.1/live", true}, {"", false}};
  for (auto &c : cases) {
    SCOPED_TRACE(c.url);
    Players players;
    players.install();
    players.radio = true;
    players.radioURL = c.url;
    tower->baseAudioSession();

    session.simulateInterruption(true);
    RunLoop::main().runPending();
    EXPECT_EQ(players.radioStops, 1);
    EXPECT_TRUE(players.radioInterrupted);
    session.simulateInterruption(false);
    RunLoop::main().runPending();
    EXPECT_FALSE(players.radioInterrupted);
    std::vector<std::string> once{c.url}, none;
    EXPECT_EQ(players.mmsPlays, c.mms ? once : none);
    EXPECT_EQ(players.streamPlays, c.mms ? none : once);
    EXPECT_TRUE(session.isActive()) << "the base session is set again";
    EXPECT_EQ(players.watcherStarts, 0) << "in front the watcher runs anyway";
  }

  // In the background, remote-control mode off: the end of an interruption restarts the watcher;
  // during a phone call reported by the main screen the interruption is left alone.
  Application::shared().enterBackground();
  RunLoop::main().runPending();
  for (bool call : {false, true}) {
    SCOPED_TRACE(call ? "during a call" : "no call");
    Players players;
    players.install();
    players.radio = true;
    SoundPeers::shared().callIncoming = [call] { return call; };
    tower->baseAudioSession();
    session.simulateInterruption(true);
    RunLoop::main().runPending();
    session.simulateInterruption(false);
    RunLoop::main().runPending();
    EXPECT_EQ(players.radioStops, call ? 0 : 1);
    EXPECT_EQ(players.watcherStarts, call ? 0 : 1);
  }
}

TEST_F(AudioSessionPolicyTest, RouteNamesOfTheSession) {
  EXPECT_EQ(DeviceObject::getAudioSessionPropertyAudioRoute(), "Speaker");
  EXPECT_TRUE(session.isActive()) << "reading the route makes the session active";
  plug(AudioPort::headset);
  EXPECT_EQ(DeviceObject::getAudioSessionPropertyAudioRoute(), "Headset");
  EXPECT_TRUE(DeviceObject::isHeadphoneOn());
  plug(AudioPort::lineOut);
  EXPECT_FALSE(DeviceObject::isHeadphoneOn());
}

} // namespace
