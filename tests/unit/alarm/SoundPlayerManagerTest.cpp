/*
 * Starts the real sound players in various combinations and checks that a stop or a new sound
 * silences what played before. The fixture holds the shared players, whose state outlives a test,
 * and puts them back afterwards. The sound tests start their sources, move the test clock on with
 * advance() and compare the players' own state with what the audio output gave in a time window.
 * The recording tests need no sound: they look names up in a property list in the caches folder.
 */
#include "AudioTestKit.h"
#include "MusicLibraryKit.h"

#include "Classes/alarm/AvMP3Player.h"
#include "Classes/alarm/AvSoundPlayer.h"
#include "Classes/alarm/EffectSoundPlayer.h"
#include "Classes/alarm/MPMusiciPodPlayer.h"
#include "Classes/alarm/SoundPlayerManager.h"
#include "Classes/radio/RadioPlayer.h"
#include "Platform/base/FileManager.h"
#include "Platform/base/PropertyList.h"
#include "Platform/base/Sandbox.h"
#include "Platform/base/Settings.h"
#include "Platform/media/MusicPlayerController.h"
#include "Platform/net/Reachability.h"
#include "Platform/ui/AlertView.h"

#include <bitset>
#include <fstream>

namespace {

class SoundPlayerManagerTest : public SoundTest {
protected:
  Ref<RadioPlayer> radio = RadioPlayer::sharedRadioPlayer();
  Ref<AvMP3Player> songs = AvMP3Player::defaultAvMP3Player();
  Ref<MPMusiciPodPlayer> timerMusic = MPMusiciPodPlayer::defaultMPMusiciPodPlayer();
  Ref<MusicPlayerController> systemMusic = MusicPlayerController::iPodMusicPlayer();

  // The players are shared objects, so a list left playing would sound on into the next test. They
  // are put back while the base fixture still stands.
  void TearDown() override {
    timerMusic->stopTimerMP3Player();
    songs->resetForTesting();
    systemMusic->resetForTesting();
    SoundTest::TearDown();
  }
  // A failed ASSERT_TRUE returns from this helper alone; the calling test runs on with the failure
  // recorded.
  void writeRecordList(const Value &list) {
    FileManager::createDirectory(Sandbox::cachesDirectory() + "/recordList", false);
    ASSERT_TRUE(writePropertyListFile(Sandbox::cachesDirectory() + "/recordList/recordListData", list));
  }
  // The fixture library with a music list of its first two songs.
  void installSongs() {
    musiclib::installLibrary(home + "/Music");
    musiclib::writeList(kList, {"Song One", "Song Two"});
  }
  static constexpr const char *kList = "ipodlistData_test";
};

TEST_F(SoundPlayerManagerTest, StopsEveryPlayerThatPlays) {
  installBuiltInSound("A_07", 600);
  installSongs();
  auto sound = AvSoundPlayer::sharedAvSoundPlayer();
  // Every combination of the built-in sound player, the music-library alarm player and the
  // sleep timer's list on the system music player, all really sounding, and the radio after its
  // playing event.
  for (unsigned mask = 1; mask < 16; ++mask) {
    // Bit 0 is the built-in sound, 1 the alarm songs, 2 the radio and 3 the timer's list. The
    // trace prints the highest bit first: mask 10 reads "1010", the timer's list with the alarm
    // songs. Mask 0 is left out because a running player is expected below.
    std::bitset<4> playing(mask);
    SCOPED_TRACE(playing.to_string());
    if (playing[0])
      sound->basicModeWithFileName_folder("A_07", "data/alarmbasic");
    if (playing[1])
      songs->prepareToSetDataWithKey_isSuffleOn(kList, false);
    if (playing[2])
      radio->afterRadioPlayingEvents();
    if (playing[3])
      timerMusic->prepareTimerMP3PlayerWithItemKey_withShuffleState(kList, false);
    // The built-in sound opens its file away from the caller, so it needs some time before it
    // plays.
    advance(0.2);
    EXPECT_EQ(songs->isPlaying(), bool(playing[1]));
    EXPECT_EQ(timerMusic->isPlayingiPodPlayer(), bool(playing[3]));
    EXPECT_TRUE(SoundPlayerManager::checkOtherSoundPlayer());
    SoundPlayerManager::stopOtherSoundPlayer();
    EXPECT_FALSE(sound->checkAvPlayingState());
    EXPECT_FALSE(songs->isPlaying());
    EXPECT_FALSE(radio->checkRadioPlayingState());
    EXPECT_FALSE(timerMusic->isPlayingiPodPlayer());
    if (playing[3]) {
      // Stopped by its own player, not merely paused as the user's music would be.
      EXPECT_EQ(systemMusic->playbackState(), MusicPlaybackState::Stopped);
      EXPECT_FALSE(timerMusic->isRegisteredForMediaPlayerNotifications());
    }
    EXPECT_FALSE(SoundPlayerManager::checkOtherSoundPlayer());
    double t0 = now();
    advance(0.5);
    // The states could be right while a source still sounds, so the output is measured too, from
    // 0.05 s after the stop.
    EXPECT_TRUE(silent(t0 + 0.05, t0 + 0.5));
  }
}

// The user's own music on the system music player gives way to every new sound of the
// application: it is paused where it stands, so that it can go on from there.
TEST_F(SoundPlayerManagerTest, TheUsersMusicIsPausedNotStoppedBeforeANewSound) {
  // 600 Hz for the built-in sound against 660 Hz for "Song Two": far enough apart for a tolerance
  // of 5 Hz to tell them from each other.
  installBuiltInSound("A_07", 600);
  installSongs();
  Settings::standard().set("wifiOnly", true); // the station stops at its Wi-Fi alert
  Reachability::setOverride(ReachableViaWWAN);
  const struct {
    const char *what;
    std::function<void()> start;
    double frequency; // what sounds afterwards (0: nothing)
  } cases[] = {
      {"the players are stopped", [] { SoundPlayerManager::stopOtherSoundPlayer(); }, 0},
      {"a built-in sound starts",
       [] { AvSoundPlayer::sharedAvSoundPlayer()->basicModeWithFileName_folder("A_07", "data/alarmbasic"); },
       600},
      {"a station starts",
       [] { RadioPlayer::sharedRadioPlayer()->doPlayWithURL_checkURL("http://127.0.0.1:9/live", ""); }, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    systemMusic->setQueueWithItemCollection(
        MediaItemCollection::collectionWithItems({musiclib::song("Song Two"), musiclib::song("Song One")}));
    systemMusic->play();
    advance(0.5);
    ASSERT_EQ(systemMusic->playbackState(), MusicPlaybackState::Playing);
    EXPECT_NEAR(frequency(now() - 0.3, now()), 660, 5);
    c.start();
    // No time passes between the start and this check, so the pause has to happen within the call
    // itself.
    EXPECT_EQ(systemMusic->playbackState(), MusicPlaybackState::Paused);
    ASSERT_TRUE(systemMusic->nowPlayingItem());
    EXPECT_EQ(systemMusic->nowPlayingItem()->title(), "Song Two") << "paused where it stood";
    double t0 = now();
    advance(0.6);
    if (c.frequency > 0) {
      EXPECT_NEAR(frequency(t0 + 0.1, t0 + 0.6), c.frequency, 5);
    } else {
      EXPECT_TRUE(silent(t0 + 0.05, t0 + 0.6));
    }
    // Clears the way for the next case: the built-in sound ends, the station's alert closes and
    // the paused song is stopped.
    AvSoundPlayer::sharedAvSoundPlayer()->stopAvPlayer();
    AlertView::dismissAllForTesting();
    systemMusic->stop();
  }
}

TEST_F(SoundPlayerManagerTest, RadioPlayingStopsAClickStillSounding) {
  Settings::standard().set("clickSoundLock", true);
  auto effect = EffectSoundPlayer::sharedEffectSoundPlayer();
  effect->clickSoundPlayer();
  ASSERT_TRUE(effect->avPlayer());
  EXPECT_FALSE(SoundPlayerManager::checkOtherSoundPlayer()) << "a click is no player of its own";
  EXPECT_TRUE(effect->avPlayer()) << "kept while only the click sounds";
  // No station is opened here. The event alone puts the radio into its playing state, which is why
  // the source count below can be 0 while a player is reported.
  radio->afterRadioPlayingEvents();
  EXPECT_TRUE(SoundPlayerManager::checkOtherSoundPlayer());
  EXPECT_FALSE(effect->avPlayer());
  EXPECT_EQ(AudioOutput::shared().sourceCount(), 0u);
  SoundPlayerManager::doTimerButtonManager();
  EXPECT_FALSE(radio->checkRadioPlayingState()) << "the sleep timer's start stops the radio";
}

// The list is an array of dictionaries with one key each, holding a title and then a file name.
// One lookup goes from key to file name, the other from file name to title: "R_3" gives
// "recordList_C.caf", and that gives "Song".
TEST_F(SoundPlayerManagerTest, RecordingsAreFoundByKeyAndTheirTitlesByFileName) {
  EXPECT_EQ(SoundPlayerManager::getRecordSoundPlayFileName("R_1"), "") << "no list yet";
  EXPECT_EQ(SoundPlayerManager::getRecordSoundTitleWithKey("recordList_A.caf"), "");
  writeRecordList(Value::array({
      Value::dictionary({{"R_1", Value::array({"Morning", "recordList_A.caf"})}}),
      Value::dictionary({{"R_2", Value::array({"Birds", "recordList_B.caf"})}}),
      Value::dictionary({{"R_3", Value::array({"Song", "recordList_C.caf"})}}),
  }));
  EXPECT_EQ(SoundPlayerManager::getRecordSoundPlayFileName("R_3"), "recordList_C.caf");
  EXPECT_EQ(SoundPlayerManager::getRecordSoundPlayFileName("R_1"), "recordList_A.caf");
  EXPECT_EQ(SoundPlayerManager::getRecordSoundPlayFileName("R_9"), "");
  EXPECT_EQ(SoundPlayerManager::getRecordSoundTitleWithKey("recordList_C.caf"), "Song");
  EXPECT_EQ(SoundPlayerManager::getRecordSoundTitleWithKey("recordList_A.caf"), "Morning");
  EXPECT_EQ(SoundPlayerManager::getRecordSoundTitleWithKey("recordList_Z.caf"), "");

  // A list that is no array reads as no list.
  std::ofstream(Sandbox::cachesDirectory() + "/recordList/recordListData") << "garbage";
  // "R_1" was found a moment ago, so the empty answer also shows that the lookup reads the file
  // again.
  EXPECT_EQ(SoundPlayerManager::getRecordSoundPlayFileName("R_1"), "");
}

TEST_F(SoundPlayerManagerTest, RecordingPathsStayInTheirFolder) {
  EXPECT_EQ(SoundPlayerManager::recordFilePath("recordList_A.caf"),
            Sandbox::cachesDirectory() + "/recordList/recordList_A.caf");
  // The name has to be a plain file name. "a/b.caf" would stay below the folder and is refused all
  // the same, because it holds a separator.
  for (const char *bad : {"", ".", "..", "../settings.plist", "a/b.caf", "/etc/passwd"})
    EXPECT_EQ(SoundPlayerManager::recordFilePath(bad), "") << bad;
}

} // namespace
