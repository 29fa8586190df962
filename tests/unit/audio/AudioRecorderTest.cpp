/*
 * Records a synthetic 500 Hz tone and checks the take by the bytes of its CAF file, its playback,
 * the meters, the delegate's notice and the moment it appears under its name. The fixture sets the
 * input and a category that permits recording; a test then makes a recorder, moves time with
 * advance() and ends the take by stop() or a set duration. The flush belongs to the shared
 * FileWriter and the delegate may be told later, so several tests run the main run loop, or wait
 * on it, before looking at the result.
 */
#include "AudioTestKit.h"

#include "Platform/audio/SystemVolume.h"
#include "Platform/base/RunLoop.h"

#include "Platform/audio/AudioInput.h"
#include "Platform/audio/AudioPlayer.h"
#include "Platform/audio/AudioRecorder.h"
#include "Platform/base/FileWriter.h"
#include "WriterStallKit.h"

#include <bit>
#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace audiotest;

namespace {

// Reads n bytes, at most 8, as a big-endian number, the order CAF headers use: 00 00 AC 44 gives
// 172 * 256 + 68 = 44100. Reading past the end throws, through at().
uint64_t be(const std::vector<uint8_t> &b, size_t at, int n) {
  uint64_t v = 0;
  for (int i = 0; i < n; ++i)
    v = (v << 8) | b.at(at + size_t(i));
  return v;
}

struct FinishedDelegate : Object, AudioRecorderDelegate {
  int finished = 0;
  bool ok = false;
  void audioRecorderDidFinishRecording_successfully(const Ref<AudioRecorder> &, bool flag) override {
    ++finished;
    ok = flag;
  }
  bool respondsToSelector(const std::string &s) const override {
    return s == "audioRecorderDidFinishRecording:successfully:";
  }
};

class AudioRecorderTest : public AudioTest {
protected:
  void SetUp() override {
    AudioTest::SetUp();
    AudioInput::useSyntheticTone(500, 0.5);
    AudioSession::shared().setCategory(AudioSessionCategory::playAndRecord);
  }
  // The input source is static state that would outlast the test, so the tone is taken away before
  // the base is torn down.
  void TearDown() override {
    AudioInput::useSilence();
    AudioTest::TearDown();
  }
};

TEST_F(AudioRecorderTest, WritesACafOfTheGivenFormatAndLengthThatPlaysBack) {
  std::string path = file("take.caf");
  std::string error;
  auto recorder =
      make<AudioRecorder>()->initWithURL_settings_error("file://" + path, AudioRecorderSettings{}, &error);
  ASSERT_TRUE(recorder) << error;
  auto delegate = make<FinishedDelegate>();
  recorder->setDelegate(delegate);
  ASSERT_TRUE(recorder->prepareToRecord());
  ASSERT_TRUE(recorder->record());
  advance(1.5);
  EXPECT_NEAR(recorder->currentTime(), 1.5, 1e-6);
  recorder->pause();
  advance(1.0); // paused: nothing recorded
  // After pause(), record() goes on with the same take: 1.5 s and 0.5 s make the two seconds
  // checked below, and the paused second adds nothing to the file.
  recorder->record();
  advance(0.5);
  recorder->stop();
  EXPECT_EQ(recorder->currentTime(), 0.0);
  RunLoop::main().runPending();
  EXPECT_EQ(delegate->finished, 1);
  EXPECT_TRUE(delegate->ok);

  std::vector<uint8_t> b = readBytes(path);
  // The header takes 68 bytes: 8 for the file header, 12 for the header of the desc chunk, 32 for
  // its body, 12 for the header of the data chunk and 4 for the edit count. ASSERT ends the test
  // here because the reads below need those bytes.
  ASSERT_GE(b.size(), 68u);
  EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "caff");
  EXPECT_EQ(be(b, 4, 2), 1u); // version
  EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 12), "desc");
  EXPECT_EQ(be(b, 12, 8), 32u);
  // The sample rate is stored as a big-endian 64-bit float, so its bits are gathered as an integer
  // and then reinterpreted, not converted.
  EXPECT_EQ(std::bit_cast<double>(be(b, 20, 8)), 44100.0);
  EXPECT_EQ(std::string(b.begin() + 28, b.begin() + 32), "lpcm");
  EXPECT_EQ(be(b, 32, 4), 2u);  // little-endian integers
  EXPECT_EQ(be(b, 36, 4), 4u);  // bytes per packet
  EXPECT_EQ(be(b, 40, 4), 1u);  // frames per packet
  EXPECT_EQ(be(b, 44, 4), 2u);  // channels
  EXPECT_EQ(be(b, 48, 4), 16u); // bits
  EXPECT_EQ(std::string(b.begin() + 52, b.begin() + 56), "data");
  const uint64_t audioBytes = 2 * 44100 * 4; // two seconds recorded
  // The chunk size includes the 4-byte edit count: 4 + 352800 = 352804, while the whole file has
  // 68 + 352800 = 352868 bytes.
  EXPECT_EQ(be(b, 56, 8), 4 + audioBytes);
  EXPECT_EQ(b.size(), 68 + audioBytes);
  int peak = 0;
  // Goes through the samples of both channels, low byte first. The cast to int16_t restores the
  // sign, and widening to int before abs leaves room for 32768. Half of full scale is 32768 / 2 =
  // 16384.
  for (size_t i = 68; i + 1 < b.size(); i += 2)
    peak = std::max(peak, std::abs(int(int16_t(b[i] | (b[i + 1] << 8)))));
  EXPECT_NEAR(peak, 16384, 2);

  // The file plays back as what was recorded.
  auto player = make<AudioPlayer>()->initWithContentsOfURL(path);
  ASSERT_TRUE(player);
  EXPECT_NEAR(player->duration(), 2.0, 1e-6);
  double t0 = now();
  player->play();
  advance(1.0);
  EXPECT_NEAR(level(t0, t0 + 1.0), sineLevel(0.5), 0.01);
  EXPECT_NEAR(frequency(t0, t0 + 1.0), 500, 0.5);
  player->stop();
}

TEST_F(AudioRecorderTest, MetersTheInputPerChannel) {
  auto recorder = make<AudioRecorder>()->initWithURL_settings_error(file("m.caf"), AudioRecorderSettings{});
  recorder->setMeteringEnabled(true);
  recorder->record();
  advance(0.5);
  // The readings are those of the latest updateMeters(), so it is called again below once the
  // input has changed.
  recorder->updateMeters();
  for (unsigned ch : {0u, 1u}) {
    EXPECT_NEAR(recorder->averagePowerForChannel(ch), sineLevel(0.5), 0.05);
    EXPECT_NEAR(recorder->peakPowerForChannel(ch), -6.02, 0.05);
  }
  AudioInput::useSilence();
  advance(0.5);
  recorder->updateMeters();
  // -160 is the floor reported for silence, and also for a channel the recorder does not have.
  EXPECT_EQ(recorder->averagePowerForChannel(0), -160.0f);
  EXPECT_EQ(recorder->peakPowerForChannel(1), -160.0f);
  EXPECT_EQ(recorder->averagePowerForChannel(2), -160.0f) << "no third channel";
  recorder->stop();
}

TEST_F(AudioRecorderTest, RecordsOnlyInARecordingCategoryAndStopsAfterADuration) {
  auto recorder = make<AudioRecorder>()->initWithURL_settings_error(file("d.caf"), AudioRecorderSettings{});
  AudioSession::shared().setCategory(AudioSessionCategory::playback);
  // A refused start leaves the recorder usable: the same object records below once the category
  // allows it.
  EXPECT_FALSE(recorder->record());
  AudioSession::shared().setCategory(AudioSessionCategory::record);
  auto delegate = make<FinishedDelegate>();
  recorder->setDelegate(delegate);
  ASSERT_TRUE(recorder->recordForDuration(1.0));
  advance(2.0);
  EXPECT_FALSE(recorder->isRecording());
  EXPECT_EQ(delegate->finished, 1);
  EXPECT_EQ(readBytes(file("d.caf")).size(), 68u + 44100 * 4);
  EXPECT_TRUE(recorder->deleteRecording());
  EXPECT_FALSE(std::filesystem::exists(file("d.caf")));
}

TEST_F(AudioRecorderTest, RefusesSettingsItCannotWriteAndFoldersThatDoNotExist) {
  AudioRecorderSettings compressed;
  compressed.formatID = AudioFormatID::aac;
  AudioRecorderSettings threeChannels;
  threeChannels.numberOfChannels = 3;
  AudioRecorderSettings odd;
  odd.bitDepth = 12;
  for (const auto &s : {compressed, threeChannels, odd}) {
    std::string error;
    EXPECT_FALSE(make<AudioRecorder>()->initWithURL_settings_error(file("x.caf"), s, &error));
    EXPECT_FALSE(error.empty());
  }
  EXPECT_FALSE(
      make<AudioRecorder>()->initWithURL_settings_error(file("no/such/folder.caf"), AudioRecorderSettings{}));
}

} // namespace

// A link in the take's place (to a file elsewhere) is replaced by the take when it ends; the
// file it named is left as it was, and the take shows under its name only once whole.
TEST_F(AudioRecorderTest, ATakeReplacesALinkAtItsNameAndNeverWritesThroughIt) {
  std::string theirs = file("theirs.bin");
  { std::ofstream(theirs, std::ios::binary) << "theirs"; }
  std::string path = file("linked.caf");
  ASSERT_EQ(::symlink(theirs.c_str(), path.c_str()), 0);
  auto recorder = make<AudioRecorder>()->initWithURL_settings_error(path, AudioRecorderSettings{});
  ASSERT_TRUE(recorder);
  auto delegate = make<FinishedDelegate>();
  recorder->setDelegate(delegate);
  ASSERT_TRUE(recorder->recordForDuration(1.0));
  // symlink_status looks at the link itself; status would follow it and report the regular file
  // behind it.
  EXPECT_EQ(std::filesystem::symlink_status(path).type(), std::filesystem::file_type::symlink)
      << "the take is not under its name before it ends";
  advance(2.0);
  EXPECT_FALSE(recorder->isRecording());
  // Told once the writer has put it in place.
  ASSERT_TRUE(RunLoop::main().runUntilCondition([&] { return delegate->finished == 1; }, 300));
  EXPECT_TRUE(delegate->ok);
  EXPECT_EQ(std::filesystem::symlink_status(path).type(), std::filesystem::file_type::regular);
  EXPECT_EQ(readBytes(path).size(), 68u + 44100 * 4);
  auto kept = readBytes(theirs);
  EXPECT_EQ(std::string(kept.begin(), kept.end()), "theirs");
}

// The take's flush is the file writer's: while its thread is held, a new take is under its name
// at once (there is nothing older to lose) and the delegate hears of it; one over an older file
// is put in place, and told of, only once the writer has flushed it.
TEST_F(AudioRecorderTest, ATakeIsFlushedToTheDiskOnTheWritersThread) {
  struct Case {
    const char *name;
    bool replaces;
  } cases[] = {{"a new take", false}, {"a take over an older file", true}};
  const size_t take = 68u + 44100 * 4;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = file(c.replaces ? "over.caf" : "new.caf");
    if (c.replaces)
      std::ofstream(path, std::ios::binary) << "older";
    auto recorder = make<AudioRecorder>()->initWithURL_settings_error(path, AudioRecorderSettings{});
    ASSERT_TRUE(recorder);
    auto delegate = make<FinishedDelegate>();
    recorder->setDelegate(delegate);
    ASSERT_TRUE(recorder->record());
    advance(1.0);
    {
      WriterStall stall;
      // Held before stop(), so that the writer cannot finish the flush ahead of the checks; the
      // waits after this block rely on the hold ending with it.
      stall.hold(path + ".held");
      recorder->stop();
      EXPECT_TRUE(FileWriter::shared().isPending(path)) << "flushed on the stopping thread";
      RunLoop::main().runPending();
      EXPECT_EQ(delegate->finished, c.replaces ? 0 : 1);
      // Over an older file its five bytes are still there, while a new take already shows its full
      // 68 + 176400 = 176468 bytes.
      EXPECT_EQ(readBytes(path).size(), c.replaces ? 5u : take);
    }
    ASSERT_TRUE(RunLoop::main().runUntilCondition([&] { return delegate->finished == 1; }, 300));
    EXPECT_TRUE(delegate->ok);
    // For a new take the delegate was told before the flush, so its notice does not prove the
    // write done; this waits for the writer itself.
    ASSERT_TRUE(FileWriter::shared().waitUntilWritten(300));
    EXPECT_EQ(readBytes(path).size(), take);
  }
}
