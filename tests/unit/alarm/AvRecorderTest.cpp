/*
 * Records two takes from a synthetic tone on the test clock, then checks the files byte by byte,
 * plays one back and deletes the other. The recorder keeps the name of its latest take, so each
 * name is collected right after its stop; the later deletion acts on that remembered name.
 */
#include "AudioTestKit.h"

#include "Classes/alarm/AvSoundPlayer.h"
#include "Classes/alarm/SoundPlayerManager.h"
#include "Platform/audio/AudioInput.h"
#include "Platform/audio/SystemVolume.h"
#include "Platform/base/FileManager.h"
#include "TextPattern.h"

#include "Classes/alarm/AvRecorder.h"

#include <cstring>

namespace {

// Reads four bytes, most significant first; the caller must ensure that at + 3 lies inside the
// vector. The casts come before the shifts so that a high first byte does not land in the sign bit
// of an int.
uint32_t be32(const std::vector<uint8_t> &b, size_t at) {
  return (uint32_t(b[at]) << 24) | (uint32_t(b[at + 1]) << 16) | (uint32_t(b[at + 2]) << 8) | b[at + 3];
}

double be64double(const std::vector<uint8_t> &b, size_t at) {
  uint64_t v = (uint64_t(be32(b, at)) << 32) | be32(b, at + 4);
  double d;
  // Copies the bit pattern; a plain conversion would turn the integer's value into a double
  // instead.
  std::memcpy(&d, &v, sizeof d);
  return d;
}

class AvRecorderTest : public SoundTest {};

TEST_F(AvRecorderTest, TwoTakesGiveTwoFilesOfTheRecordingFormatAndDeletingOneRemovesIt) {
  AudioInput::useSyntheticTone(500, 0.5);
  auto recorder = make<AvRecorder>();
  EXPECT_EQ(recorder->getNewRecordFileName(), "") << "nothing recorded yet";
  EXPECT_EQ(recorder->getCurrentRecordingTime(), 0.0f);

  std::vector<std::string> names;
  for (double seconds : {2.0, 1.0}) {
    recorder->startRecorder();
    EXPECT_EQ(AudioSession::shared().category(), AudioSessionCategory::playAndRecord);
    ASSERT_TRUE(recorder->audioRecorder());
    advance(seconds);
    EXPECT_NEAR(recorder->getCurrentRecordingTime(), seconds, 0.03);
    recorder->stopRecorder();
    names.push_back(recorder->getNewRecordFileName());
  }
  ASSERT_EQ(names.size(), 2u);
  EXPECT_NE(names[0], names[1]);
  EXPECT_EQ(recorder->getNewRecordFileName(), names[1]);
  const TextPattern pattern("recordList_[0-9A-Fa-f]{32}\\.caf");
  for (size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_TRUE(pattern.matches(names[i]));
    auto bytes = audiotest::readBytes(SoundPlayerManager::recordFilePath(names[i]));
    // The samples start at byte 68: 8 of file header, 12 + 32 for the description chunk, 12 of
    // data chunk header and 4 of edit count. The check is fatal because the reads below index
    // without bounds checks.
    ASSERT_GE(bytes.size(), 68u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "caff");
    EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 12), "desc");
    EXPECT_EQ(be64double(bytes, 20), 44100.0);
    EXPECT_EQ(std::string(bytes.begin() + 28, bytes.begin() + 32), "lpcm");
    EXPECT_EQ(be32(bytes, 32), 2u) << "integer samples, little-endian (the file's own flag)";
    EXPECT_EQ(be32(bytes, 36), 4u) << "bytes per frame";
    EXPECT_EQ(be32(bytes, 40), 1u) << "frames per packet";
    EXPECT_EQ(be32(bytes, 44), 2u) << "channels";
    EXPECT_EQ(be32(bytes, 48), 16u) << "bits per channel";
    double seconds = i == 0 ? 2.0 : 1.0;
    // A frame is 4 bytes, so the 2 s take should hold about 44100 * 4 * 2 = 352800 bytes of
    // samples.
    EXPECT_NEAR(double(bytes.size() - 68) / (44100 * 4), seconds, 0.03);
  }

  // A take plays back as an alarm sound: what the input heard.
  auto sound = AvSoundPlayer::sharedAvSoundPlayer();
  // With the input silenced, the 500 Hz measured below has to come from the file.
  AudioInput::useSilence();
  sound->recordModeWithFileName_folder(names[0], "recordList");
  double t0 = now();
  advance(1.0);
  EXPECT_EQ(sound->strSoundMode(), "recordMode");
  EXPECT_NEAR(frequency(t0 + 0.1, t0 + 1.0), 500, 5);
  sound->stopAvPlayer();

  // Leaving without saving removes the last take's file only.
  recorder->removeToRecordingFile();
  EXPECT_FALSE(FileManager::fileExists(SoundPlayerManager::recordFilePath(names[1])));
  EXPECT_TRUE(FileManager::fileExists(SoundPlayerManager::recordFilePath(names[0])));
}

} // namespace
