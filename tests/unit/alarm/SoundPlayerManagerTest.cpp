#include "SoundFixture.h"

#include "Platform/base/PropertyList.h"

#include <bitset>

namespace {

class SoundPlayerManagerTest : public SoundTest {
protected:
  // Stand-ins for the players of the other parts; each plays until stopped.
  bool mp3 = false, radio = false, timerMusic = false;
  void standIn() {
    SoundPeers &p = SoundPeers::shared();
    p.mp3AlarmPlaying = [this] { return mp3; };
    p.stopMp3Alarm = [this] { mp3 = false; };
    p.radioPlaying = [this] { return radio; };
    p.stopRadio = [this] { radio = false; };
    p.timerMusicPlaying = [this] { return timerMusic; };
    p.stopTimerMusic = [this] { timerMusic = false; };
  }
  void writeRecordList(const Value &list) {
    FileManager::createDirectory(Sandbox::cachesDirectory() + "/recordList", false);
    ASSERT_TRUE(writePropertyListFile(Sandbox::cachesDirectory() + "/recordList/recordListData", list));
  }
};

TEST_F(SoundPlayerManagerTest, StopsEveryPlayerThatPlays) {
  installBuiltInSound("A_07", 600);
  standIn();
  auto sound = AvSoundPlayer::sharedAvSoundPlayer();
  // Every combination of the four players, the built-in sound player really sounding.
  for (unsigned mask = 1; mask < 16; ++mask) {
    std::bitset<4> playing(mask);
    SCOPED_TRACE(playing.to_string());
    if (playing[0])
      sound->basicModeWithFileName_folder("A_07", "data/alarmbasic");
    mp3 = playing[1];
    radio = playing[2];
    timerMusic = playing[3];
    EXPECT_TRUE(SoundPlayerManager::checkOtherSoundPlayer());
    SoundPlayerManager::stopOtherSoundPlayer();
    EXPECT_FALSE(sound->checkAvPlayingState());
    EXPECT_FALSE(mp3);
    EXPECT_FALSE(radio);
    EXPECT_FALSE(timerMusic);
    EXPECT_FALSE(SoundPlayerManager::checkOtherSoundPlayer());
    double t0 = now();
    advance(0.5);
    EXPECT_TRUE(silent(t0 + 0.05, t0 + 0.5));
  }
}

TEST_F(SoundPlayerManagerTest, RadioPlayingStopsAClickStillSounding) {
  standIn();
  Settings::standard().set("clickSoundLock", true);
  auto effect = EffectSoundPlayer::sharedEffectSoundPlayer();
  effect->clickSoundPlayer();
  ASSERT_TRUE(effect->avPlayer());
  EXPECT_FALSE(SoundPlayerManager::checkOtherSoundPlayer()) << "a click is no player of its own";
  EXPECT_TRUE(effect->avPlayer()) << "kept while only the click sounds";
  radio = true;
  EXPECT_TRUE(SoundPlayerManager::checkOtherSoundPlayer());
  EXPECT_FALSE(effect->avPlayer());
  EXPECT_EQ(AudioOutput::shared().sourceCount(), 0u);
  SoundPlayerManager::doTimerButtonManager();
  EXPECT_FALSE(radio) << "the sleep timer's start stops the radio";
}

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
  EXPECT_EQ(SoundPlayerManager::getRecordSoundPlayFileName("R_1"), "");
}

TEST_F(SoundPlayerManagerTest, RecordingPathsStayInTheirFolder) {
  EXPECT_EQ(SoundPlayerManager::recordFilePath("recordList_A.caf"),
            Sandbox::cachesDirectory() + "/recordList/recordList_A.caf");
  for (const char *bad : {"", ".", "..", "../settings.plist", "a/b.caf", "/etc/passwd"})
    EXPECT_EQ(SoundPlayerManager::recordFilePath(bad), "") << bad;
}

} // namespace
