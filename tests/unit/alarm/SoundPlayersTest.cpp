/*
 * Plays the application's sounds and judges them by the level and frequency of the audio output as
 * well as by the players' state. The built-in sound player opens its file in the background, so a
 * test starts a sound, moves the clock on with advance() and then measures. What follows a start
 * depends on setRinging(): outside a ring the titles are shown and a failure stays silent, while
 * in a ring a notice is posted and a failure falls back to "A_08" and then to a tone. The helper
 * structs record these notices and titles for comparison with the start time.
 */
#include "AudioTestKit.h"

#include "Classes/alarm/AvSoundPlayer.h"
#include "Classes/alarm/EffectSoundPlayer.h"
#include "Classes/alarm/ShakeSoundPlayer.h"
#include "Classes/alarm/SoundPlayerManager.h"
#include "Classes/core/DebugControlTower.h"
#include "Platform/audio/SystemVolume.h"
#include "Platform/base/FileManager.h"
#include "Platform/base/RunLoop.h"
#include "Platform/base/Sandbox.h"
#include "Platform/base/Settings.h"

#include "Classes/alarm/RowDataGenerator.h"
#include "Classes/radio/PlayerDelegate.h"
#include "Platform/base/Bundle.h"
#include "Platform/base/NotificationCenter.h"
#include "Platform/media/NowPlayingInfoCenter.h"

#include <fstream>
#include <vector>

namespace {

// Carries no data; it gives a registration an identity by which it can be removed again.
struct Observer : Object {};

// Times of the notices of one name.
struct NoticeTimes {
  Ref<Observer> observer = make<Observer>();
  std::vector<double> times;
  // Runs while the notice is being delivered, so a test can look at the player at that very
  // moment.
  std::function<void()> onNotice;
  explicit NoticeTimes(const char *name) {
    // The callback holds this, so the struct must stay where it is until its destructor has
    // removed the observer.
    NotificationCenter::defaultCenter().addObserver(observer.get(), name, [this](const Notification &) {
      times.push_back(Clock::now());
      if (onNotice)
        onNotice();
    });
  }
  ~NoticeTimes() { NotificationCenter::defaultCenter().removeObserver(observer.get()); }
};

// The system's now-playing information that the player sets for remote-control mode, cleared
// when the test begins.
struct NowPlaying {
  // Clearing leaves a nil value, so shown().isNil() later means that no title was set in between.
  // The destructor clears again to keep titles out of the next test.
  void install() { NowPlayingInfoCenter::defaultCenter().setNowPlayingInfo(Value()); }
  Value shown() const { return NowPlayingInfoCenter::defaultCenter().nowPlayingInfo(); }
  ~NowPlaying() { install(); }
};

// The title bar of the main screen, as the players see it.
struct StreamTitles : PlayerDelegate {
  // The clock time is kept with the title because the delay after the start is checked too.
  std::vector<std::pair<double, std::optional<std::string>>> channelTitles, songTitles;
  int stops = 0;
  void playerInfoWithChannelTitle(const std::optional<std::string> &t) override {
    channelTitles.push_back({Clock::now(), t});
  }
  void playerInfoWithSongTitle(const std::optional<std::string> &t) override {
    songTitles.push_back({Clock::now(), t});
  }
  void playInputText(const std::string &) override {}
  void playerInfoStopEvent() override { ++stops; }
};

class SoundPlayersTest : public SoundTest {
protected:
  Ref<AvSoundPlayer> sound = AvSoundPlayer::sharedAvSoundPlayer();

  // The tone has an amplitude of 0.5, which is why levels are compared with sineLevel(0.5).
  std::string writeWav(const std::string &name, double freq, double seconds) {
    std::string path = Sandbox::tmpDirectory() + "/" + name;
    audiotest::writeWav(path, freq, seconds, 0.5, 1);
    return path;
  }
};

TEST_F(SoundPlayersTest, BuiltInSoundLoopsUntilStopped) {
  installBuiltInSound("B_05", 660, 0.5);
  double t0 = now();
  sound->basicModeWithFileName_folder("B_05", "data/alarmbasic");
  // Mode and file extension are set within the call, before any time has passed for the file to
  // open.
  EXPECT_EQ(sound->strSoundMode(), "basicMode");
  EXPECT_EQ(sound->prefixName(), "m4a");
  advance(3.0);
  EXPECT_TRUE(sound->checkAvPlayingState());
  // Six times the file's length later the level is still up.
  EXPECT_NEAR(level(t0 + 2.0, t0 + 2.9), audiotest::sineLevel(0.5), 0.6);
  EXPECT_NEAR(frequency(t0 + 2.0, t0 + 2.9), 660, 5);
  sound->stopAvPlayer();
  double t1 = now();
  advance(1.0);
  EXPECT_FALSE(sound->checkAvPlayingState());
  EXPECT_TRUE(silent(t1 + 0.05, t1 + 1.0));
}

TEST_F(SoundPlayersTest, BuiltInSoundIsLookedUpInTheCachesThenInDocuments) {
  std::string bundled = Bundle::resourcePath() + "/data/alarmbasic/A_11.m4a";
  // Guards the premise of the next check: with a bundled "A_11" the key would not be "found
  // nowhere".
  ASSERT_FALSE(FileManager::fileExists(bundled));
  EXPECT_EQ(AvSoundPlayer::basicSoundPath("A_11", "data/alarmbasic"),
            Sandbox::documentsDirectory() + "/data/alarmbasic/A_11.m4a")
      << "found nowhere: the Documents path";
  std::string cached = installBuiltInSound("A_11", 500);
  EXPECT_EQ(AvSoundPlayer::basicSoundPath("A_11", "data/alarmbasic"), cached);
  // A key with a path in it gives an empty path, unlike an unknown key, which gives the Documents
  // path.
  EXPECT_EQ(AvSoundPlayer::basicSoundPath("../A_11", "data/alarmbasic"), "")
      << "a key names a file, not a path";
}

TEST_F(SoundPlayersTest, OutsideARingTheTitlesFollowHalfASecondLater) {
  installBuiltInSound("B_02", 440);
  NoticeTimes notices("alarmSoundPlayNotification");
  NowPlaying nowPlaying;
  nowPlaying.install();
  Settings::standard().set("remoteMode", true);
  auto bar = std::make_shared<StreamTitles>();
  sound->setAvPlayerDelegate(bar); // as the title bar registers itself

  double t0 = now();
  sound->basicModeWithFileName_folder("B_02", "data/alarmbasic");
  // The two steps close in on the delay of 0.5 s: nothing at 0.49 s, both titles at 0.51 s.
  advance(0.49);
  EXPECT_TRUE(bar->channelTitles.empty());
  EXPECT_TRUE(nowPlaying.shown().isNil());
  advance(0.02);
  std::string title = RowDataGenerator::getBasicSoundTextWithKey("B_02").stringValue();
  EXPECT_FALSE(title.empty());
  ASSERT_EQ(bar->channelTitles.size(), 1u);
  ASSERT_EQ(bar->songTitles.size(), 1u);
  EXPECT_NEAR(bar->channelTitles[0].first - t0, 0.5, 1e-6);
  EXPECT_EQ(bar->channelTitles[0].second, title);
  EXPECT_EQ(bar->songTitles[0].second, title);
  Value shown = nowPlaying.shown();
  EXPECT_EQ(shown.get("title").stringValue(), title);
  // The artist field repeats the title of a built-in sound.
  EXPECT_EQ(shown.get("artist").stringValue(), title);
  EXPECT_TRUE(notices.times.empty()) << "no ring, no alarm-sound notice";
  sound->stopAvPlayer();
  EXPECT_EQ(bar->stops, 1) << "outside a ring a stop reaches the title bar";

  // During a ring the bar hears neither titles nor the stop.
  setRinging(true);
  sound->basicModeWithFileName_folder("B_02", "data/alarmbasic");
  advance(1.0);
  sound->stopAvPlayer();
  EXPECT_EQ(bar->channelTitles.size(), 1u);
  EXPECT_EQ(bar->stops, 1);
  // The player is shared and outlives this test, so the bar is taken off it again.
  sound->setAvPlayerDelegate({});
}

TEST_F(SoundPlayersTest, DuringARingTheNoticeFollowsTheSoundAndTheRingLogGainsOneLine) {
  installBuiltInSound("A_06", 880);
  // The test fills in the log's fields by hand, as no alarm runs here. "7:00 AM" and the slash
  // after it are the 8 characters compared at the end.
  auto log = DebugControlTower::sharedDebugControlTower();
  log->setIsSnoozeModeOn(false);
  log->setParamAlarmOnMode();
  log->setParamAlarmCurrentDate(now());
  log->setParamAlarmDate("7:00 AM");
  log->setParamAlarmType("basicMode");
  setRinging(true);
  NoticeTimes notices("alarmSoundPlayNotification");
  NowPlaying nowPlaying;
  nowPlaying.install();
  Settings::standard().set("remoteMode", true);

  bool soundingAtNotice = false;
  // Checked at delivery, because by the end of the test the sound plays in any case and the order
  // could no longer be seen.
  notices.onNotice = [&] {
    auto player = sound->avPlayer();
    soundingAtNotice = player && player->isPlaying() && AudioOutput::shared().containsSource(player.get());
  };
  double t0 = now();
  sound->basicModeWithFileName_folder("A_06", "data/alarmbasic");
  advance(1.0);
  ASSERT_EQ(notices.times.size(), 1u);
  // The ring's notice comes after 0.01 s, long before the 0.5 s at which titles would appear
  // outside a ring.
  EXPECT_NEAR(notices.times[0] - t0, 0.01, 1e-6);
  EXPECT_TRUE(soundingAtNotice) << "the sound plays before the notice";
  EXPECT_NEAR(level(t0 + 0.1, t0 + 1.0), audiotest::sineLevel(0.5), 0.6);
  EXPECT_TRUE(nowPlaying.shown().isNil()) << "no titles during a ring";
  auto text = FileManager::readData(DebugControlTower::logPath());
  ASSERT_TRUE(text);
  std::string line(text->begin(), text->end());
  // The entry is not closed by a line break, so a log with one entry contains none.
  EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 0);
  EXPECT_EQ(line.substr(0, 8), "7:00 AM/");
  EXPECT_NE(line.find("/Default/"), std::string::npos);
}

TEST_F(SoundPlayersTest, FileThatCannotBeOpenedPlaysNothingAndAnnouncesNothing) {
  std::string folder = Sandbox::cachesDirectory() + "/data/alarmbasic";
  FileManager::createDirectory(folder, true);
  // This file exists but holds plain text, so it cannot be opened as a sound; "A_09" has no file
  // at all. Both failures must end alike.
  std::ofstream(folder + "/A_04.m4a") << "not a sound at all";
  NoticeTimes notices("alarmSoundPlayNotification");
  NowPlaying nowPlaying;
  nowPlaying.install();
  Settings::standard().set("remoteMode", true);
  for (const char *key : {"A_04", "A_09"}) { // broken, missing
    SCOPED_TRACE(key);
    double t0 = now();
    sound->basicModeWithFileName_folder(key, "data/alarmbasic");
    // One second is twice the title delay of 0.5 s, so a title set in spite of the failure would
    // be seen.
    advance(1.0);
    EXPECT_FALSE(sound->checkAvPlayingState());
    EXPECT_TRUE(silent(t0, t0 + 1.0));
  }
  EXPECT_TRUE(notices.times.empty());
  EXPECT_TRUE(nowPlaying.shown().isNil()) << "a sound that does not play has no title to show";
}

TEST_F(SoundPlayersTest, RingWhoseSoundFailsFallsBackToA08) {
  installBuiltInSound("A_08", 440);
  setRinging(true);
  NoticeTimes notices("alarmSoundPlayNotification");
  double t0 = now();
  sound->basicModeWithFileName_folder("A_03", "data/alarmbasic"); // not installed
  advance(1.0);
  // The player takes over the name of the fallback, so fileName() tells what really sounds and not
  // what was asked for.
  EXPECT_EQ(sound->fileName(), "A_08");
  EXPECT_TRUE(sound->checkAvPlayingState());
  EXPECT_FALSE(sound->isPlayingFallbackTone());
  EXPECT_NEAR(frequency(t0 + 0.2, t0 + 1.0), 440, 5);
  ASSERT_EQ(notices.times.size(), 1u) << "announced once, when A_08 sounds";
  // Twice the 0.01 s of a ring whose own file opens, since the notice waits for "A_08" to start
  // after "A_03" has failed.
  EXPECT_NEAR(notices.times[0] - t0, 0.02, 1e-6);

  // A recording whose file is gone falls back the same way.
  sound->stopAvPlayer();
  sound->recordModeWithFileName_folder("recordList_0123.caf", "recordList");
  advance(1.0);
  EXPECT_EQ(sound->fileName(), "A_08");
  EXPECT_TRUE(sound->checkAvPlayingState());
  // One notice from each of the two starts; the failed files add none.
  EXPECT_EQ(notices.times.size(), 2u);
}

// The file opens on a thread of its own: the call returns before it, and a stop or a new sound
// that comes first drops what it opens.
TEST_F(SoundPlayersTest, AStopOrANewSoundBeforeTheFileOpenedDropsTheLateFile) {
  installBuiltInSound("B_03", 440);
  installBuiltInSound("B_04", 660);
  setRinging(true);
  NoticeTimes notices("alarmSoundPlayNotification");
  sound->basicModeWithFileName_folder("B_03", "data/alarmbasic");
  EXPECT_TRUE(sound->isOpeningSound());
  EXPECT_FALSE(sound->avPlayer()) << "the file is not opened by the caller";
  SoundPlayerManager::stopOtherSoundPlayer(); // the ring's Stop
  // The stop ends the opening state at once, without waiting for the background thread.
  EXPECT_FALSE(sound->isOpeningSound());
  ASSERT_TRUE(RunLoop::main().takeExpectedPosts());
  double t0 = now();
  advance(1.0);
  EXPECT_FALSE(sound->checkAvPlayingState());
  EXPECT_EQ(sound->fileName(), "B_03") << "no fallback after a stop";
  EXPECT_TRUE(silent(t0, t0 + 1.0));
  EXPECT_TRUE(notices.times.empty());

  sound->basicModeWithFileName_folder("B_03", "data/alarmbasic");
  // This start overtakes the one before it, whose file is not open yet. 440 Hz against 660 Hz
  // tells which sound came through, and a second notice would betray that both were taken.
  sound->basicModeWithFileName_folder("B_04", "data/alarmbasic");
  double t1 = now();
  advance(1.0);
  EXPECT_EQ(sound->fileName(), "B_04");
  EXPECT_TRUE(sound->checkAvPlayingState());
  EXPECT_NEAR(frequency(t1 + 0.1, t1 + 1.0), 660, 5) << "only the later sound plays";
  EXPECT_EQ(notices.times.size(), 1u);
  sound->stopAvPlayer();
}

TEST_F(SoundPlayersTest, RingWithoutAnyPlayableSoundStillSoundsATone) {
  setRinging(true);
  NoticeTimes notices("alarmSoundPlayNotification");
  double t0 = now();
  // Two failures in a row lead here: first "B_07", then the fallback "A_08". The tone is what
  // remains when there is no file to play.
  sound->basicModeWithFileName_folder("B_07", "data/alarmbasic"); // neither B_07 nor A_08 exists
  advance(2.0);
  EXPECT_TRUE(sound->isPlayingFallbackTone());
  EXPECT_TRUE(sound->checkAvPlayingState());
  EXPECT_GT(level(t0 + 0.5, t0 + 2.0), -14.0);
  EXPECT_NEAR(frequency(t0 + 0.1, t0 + 0.4), 880, 5);
  EXPECT_EQ(notices.times.size(), 1u);
  // The tone counts as a playing sound, so the ordinary stop reaches it like any other.
  EXPECT_TRUE(SoundPlayerManager::checkOtherSoundPlayer());
  SoundPlayerManager::stopOtherSoundPlayer();
  double t1 = now();
  advance(1.0);
  EXPECT_FALSE(sound->checkAvPlayingState());
  EXPECT_TRUE(silent(t1 + 0.05, t1 + 1.0));

  // Outside a ring a missing file stays silent.
  setRinging(false);
  sound->basicModeWithFileName_folder("B_07", "data/alarmbasic");
  advance(1.0);
  EXPECT_FALSE(sound->checkAvPlayingState());
}

TEST_F(SoundPlayersTest, InterruptionPausesTheSoundAndItPlaysOnAfterwards) {
  installBuiltInSound("B_01", 550);
  sound->basicModeWithFileName_folder("B_01", "data/alarmbasic");
  advance(0.5);
  AudioSession::shared().simulateInterruption(true);
  // Runs what is waiting on the main loop before the clock is read, so the silence is measured
  // from the point where the interruption has been dealt with.
  RunLoop::main().runPending();
  double t0 = now();
  advance(1.0);
  EXPECT_TRUE(silent(t0 + 0.05, t0 + 1.0));
  AudioSession::shared().simulateInterruption(false);
  RunLoop::main().runPending();
  double t1 = now();
  advance(1.0);
  EXPECT_NEAR(level(t1 + 0.1, t1 + 1.0), audiotest::sineLevel(0.5), 0.6);
}

TEST_F(SoundPlayersTest, ClickSoundsOnlyWhenTheClickSoundIsOn) {
  const struct {
    // Nil is the setting that was never made; it counts as off, like false.
    Value setting;
    bool clicks;
  } cases[] = {{Value(), false}, {Value(false), false}, {Value(true), true}};
  auto effect = EffectSoundPlayer::sharedEffectSoundPlayer();
  for (auto &c : cases) {
    SCOPED_TRACE(c.setting.description());
    Settings::standard().set("clickSoundLock", c.setting);
    double t0 = now();
    effect->clickSoundPlayer();
    advance(0.5);
    EXPECT_EQ(!silent(t0, t0 + 0.1), c.clicks);
    EXPECT_TRUE(silent(t0 + 0.1, t0 + 0.5)) << "a click is short and plays once";
    // The connecting sound follows the same switch.
    double t1 = now();
    ShakeSoundPlayer::radioConnectionSoundPlayer();
    advance(3.0);
    // The file lasts 1.4 s at most, so sound between 2.0 and 3.0 s can only come from a repeat.
    EXPECT_EQ(!silent(t1 + 2.0, t1 + 3.0), c.clicks) << "the connecting sound loops";
    // Both players are stopped here so that this case's sounds do not run into the silence checked
    // in the next.
    ShakeSoundPlayer::stopRadioConnectionSoundPlayer();
    effect->stopEffectPlayer();
  }
}

TEST_F(SoundPlayersTest, PreviewStopsTheConnectingSound) {
  Settings::standard().set("clickSoundLock", true);
  ShakeSoundPlayer::radioConnectionSoundPlayer();
  advance(1.0);
  EXPECT_GT(ShakeSoundPlayer::getTotalTime(), 1.0f);
  std::string preview = writeWav("preview.wav", 1500, 1.0);
  ShakeSoundPlayer::preSoundPlayer(preview);
  double t0 = now();
  advance(0.5);
  EXPECT_NEAR(frequency(t0 + 0.05, t0 + 0.5), 1500, 5);
  // The tolerance is 0.1 instead of the 0.6 used for built-in sounds: a connecting sound left
  // under the preview would shift the level.
  EXPECT_NEAR(level(t0 + 0.05, t0 + 0.5), audiotest::sineLevel(0.5), 0.1)
      << "the preview alone, at full volume";
  EXPECT_EQ(AudioOutput::shared().sourceCount(), 1u);
  EXPECT_NEAR(ShakeSoundPlayer::getTotalTime(), 1.0, 1e-3);
  EXPECT_NEAR(ShakeSoundPlayer::getCurrentPlayTime(), 0.5, 0.01);
  advance(1.0);
  // The file is 1.0 s long and started at t0, so the window opens 0.05 s after its end.
  EXPECT_TRUE(silent(t0 + 1.05, t0 + 1.5)) << "played once";
  // The preview took the place of the connecting sound, so the same stop ends it. Afterwards the
  // getters answer with 0 and null, and callers need not ask first whether a player is held.
  ShakeSoundPlayer::stopRadioConnectionSoundPlayer();
  EXPECT_EQ(ShakeSoundPlayer::getTotalTime(), 0.0f);
  EXPECT_EQ(ShakeSoundPlayer::getCurrentPlayTime(), 0.0f);
  EXPECT_EQ(ShakeSoundPlayer::getSoundPlayer(), nullptr);
}

TEST_F(SoundPlayersTest, ShakeEffectPlaysBesideTheHeldPlayerWhateverTheClickSetting) {
  Settings::standard().set("clickSoundLock", false);
  std::string preview = writeWav("long.wav", 300, 5.0);
  ShakeSoundPlayer::preSoundPlayer(preview);
  double t0 = now();
  // The effect must sound on a player of its own; on the held one it would cut the preview off.
  ShakeSoundPlayer::soundPlayerShakeSoundEffect();
  advance(1.0);
  // The effect's file lasts 0.6 s at most and the preview 5 s, so after one second a single source
  // is left.
  EXPECT_EQ(AudioOutput::shared().sourceNames().size(), 1u) << "the shake effect has ended";
  auto held = ShakeSoundPlayer::heldPlayer();
  ASSERT_TRUE(held);
  EXPECT_TRUE(held->isPlaying()) << "the preview goes on";
  EXPECT_GT(level(t0, t0 + 0.3), level(t0 + 0.5, t0 + 1.0)) << "the shake effect sounded over the preview";
}

TEST_F(SoundPlayersTest, BundleSoundsAreThereAndPlay) {
  // Other tests here lean on these limits: the click has to be over within 0.1 s, and the
  // connecting sound must end before 2.0 s for its loop to be noticed.
  const struct {
    const char *name;
    double minSeconds, maxSeconds;
  } files[] = {{"noSound.wav", 0.9, 1.1},
               {"data/effect/click.aiff", 0.01, 0.1},
               {"data/effect/shake.mp3", 0.2, 0.6},
               {"data/effect/radio_connection_sound.mp3", 1.0, 1.4}};
  for (auto &f : files) {
    SCOPED_TRACE(f.name);
    auto player = make<AudioPlayer>()->initWithContentsOfURL(Bundle::resourcePath() + "/" + f.name);
    // A file that cannot be opened gives a null player, which the lines below would dereference.
    ASSERT_TRUE(player);
    EXPECT_GE(player->duration(), f.minSeconds);
    EXPECT_LE(player->duration(), f.maxSeconds);
  }
  EXPECT_EQ(Bundle::pathForResource("noSound", "wav"), Bundle::resourcePath() + "/noSound.wav");
  // Playing silence differs from playing nothing: the player runs, yet the output stays silent.
  auto silence = make<AudioPlayer>()->initWithContentsOfURL(Bundle::pathForResource("noSound", "wav"));
  double t0 = now();
  silence->play();
  advance(0.5);
  EXPECT_TRUE(silent(t0, t0 + 0.5));
  silence->stop();
}

} // namespace
