#include "AudioTestKit.h"

#include "Classes/alarm/AvSoundPlayer.h"
#include "Classes/alarm/EffectSoundPlayer.h"
#include "Classes/alarm/SoundPlayerManager.h"
#include "Platform/base/FileManager.h"
#include "Platform/base/Sandbox.h"
#include "Platform/base/Settings.h"

#include <fstream>

#include "Classes/radio/RadioPlayer.h"
#include "Platform/base/PropertyList.h"

#include <bitset>

namespace {

class SoundPlayerManagerTest : public SoundTest {
protected:
  Ref<RadioPlayer> radio = RadioPlayer::sharedRadioPlayer();
  void writeRecordList(const Value &list) {
    FileManager::createDirectory(Sandbox::cachesDirectory() + "/recordList", false);
    ASSERT_TRUE(writePropertyListFile(Sandbox::cachesDirectory() + "/recordList/recordListData", list));
  }
};

TEST_F(SoundPlayerManagerTest, StopsEveryPlayerThatPlays) {
  installBuiltInSound("A_07", 600);
  auto sound = AvSoundPlayer::sharedAvSoundPlayer();
  // Every combination of the built-in sound player, really sounding, and the radio after its
  // playing event.
  for (unsigned mask = 1; mask < 4; ++mask) {
    std::bitset<2> playing(mask);
    SCOPED_TRACE(playing.to_string());
    if (playing[0])
      sound->basicModeWithFileName_folder("A_07", "data/alarmbasic");
    if (playing[1])
      radio->afterRadioPlayingEvents();
    EXPECT_TRUE(SoundPlayerManager::checkOtherSoundPlayer());
    SoundPlayerManager::stopOtherSoundPlayer();
    EXPECT_FALSE(sound->checkAvPlayingState());
    EXPECT_FALSE(radio->checkRadioPlayingState());
    EXPECT_FALSE(SoundPlayerManager::checkOtherSoundPlayer());
    double t0 = now();
    advance(0.5);
    EXPECT_TRUE(silent(t0 + 0.05, t0 + 0.5));
  }
}

TEST_F(SoundPlayerManagerTest, RadioPlayingStopsAClickStillSounding) {
  Settings::standard().set("clickSoundLock", true);
  auto effect = EffectSoundPlayer::sharedEffectSoundPlayer();
  effect->clickSoundPlayer();
  ASSERT_TRUE(effect->avPlayer());
  EXPECT_FALSE(SoundPlayerManager::checkOtherSoundPlayer()) << "a click is no player of its own";
  EXPECT_TRUE(effect->avPlayer()) << "kept while only the click sounds";
  radio->afterRadioPlayingEvents();
  EXPECT_TRUE(SoundPlayerManager::checkOtherSoundPlayer());
  EXPECT_FALSE(effect->avPlayer());
  EXPECT_EQ(AudioOutput::shared().sourceCount(), 0u);
  SoundPlayerManager::doTimerButtonManager();
  EXPECT_FALSE(radio->checkRadioPlayingState()) << "the sleep timer's start stops the radio";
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
