#include "AudioTestKit.h"

#include "Platform/audio/SystemVolume.h"
#include "Platform/base/RunLoop.h"

#include <chrono>
#include <cmath>
#include <future>

#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "Platform/audio/AssetPlayer.h"
#include "Platform/audio/AudioFileMetadata.h"
#include "Platform/audio/AudioPlayer.h"
#include "Platform/base/Sandbox.h"

using namespace audiotest;

namespace {

struct FinishRecorder : Object, AudioPlayerDelegate {
  int finished = 0;
  bool success = false;
  double at = 0;
  void audioPlayerDidFinishPlaying_successfully(const Ref<AudioPlayer> &, bool flag) override {
    ++finished;
    success = flag;
    at = Clock::now();
  }
  bool respondsToSelector(const std::string &s) const override {
    return s == "audioPlayerDidFinishPlaying:successfully:";
  }
};

class AudioPlayerTest : public AudioTest {};

struct FileCase {
  const char *name;
  const char *encoder; // null: a WAV written here
  double frequency;
  int channels;
  double tolerance; // dB
};

// A FIFO, a device or a folder in place of a sound file is refused at once: opening it would
// wait for a writer or read without end.
TEST_F(AudioPlayerTest, OnlyRegularFilesAreOpenedAndAFifoNeverBlocks) {
  std::string fifo = file("song.mp3");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string folder = file("folder.m4a");
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  for (const std::string &path : {fifo, std::string("/dev/zero"), folder}) {
    SCOPED_TRACE(path);
    auto opening = std::async(std::launch::async, [path] {
      std::string error;
      bool opened = bool(make<AudioPlayer>()->initWithContentsOfURL("file://" + path, &error));
      // A song of the music library in its place: the asset player's look at it.
      opened =
          opened ||
          make<URLAsset>()->initWithURL_preferPreciseDurationAndTiming("file://" + path, true)->isPlayable();
      return std::make_pair(opened, error);
    });
    if (opening.wait_for(std::chrono::seconds(2)) != std::future_status::ready) {
      // Let the blocked open go before failing.
      int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (writer >= 0)
        ::close(writer);
      FAIL() << "the open blocked";
    }
    auto [opened, error] = opening.get();
    EXPECT_FALSE(opened);
    EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
  }
}

// A sound file whose bytes name other files (a concat list, an HLS list, each naming a pipe,
// a link to a file elsewhere or that file) is read as the one file it is: nothing it names is
// opened, a pipe among them holds up nothing, and the file is refused, by the player and by the
// look at its tags alike.
TEST_F(AudioPlayerTest, AFileNamingOtherFilesIsReadAsTheOneFileItIs) {
  writeWav(file("outside.wav"), 440, 2);
  ASSERT_EQ(::mkfifo(file("pipe").c_str(), 0600), 0);
  ASSERT_EQ(::symlink(file("outside.wav").c_str(), file("link.wav").c_str()), 0);
  const std::pair<const char *, std::string> lists[] = {
      {"pipe.m4a", "ffconcat version 1.0\nfile 'pipe'\n"},
      {"link.wav", "ffconcat version 1.0\nfile 'link.wav'\nfile 'outside.wav'\n"},
      {"hls.mp3", "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2,\nlink.wav\n#EXT-X-ENDLIST\n"},
      {"list.caf", "#EXTM3U\n#EXTINF:2,\n" + file("outside.wav") + "\n"},
  };
  for (const auto &[name, text] : lists) {
    SCOPED_TRACE(text);
    std::string list = file(std::string("list-") + name);
    std::ofstream(list) << text;
    auto opening = std::async(std::launch::async, [list] {
      std::string error;
      bool played = bool(make<AudioPlayer>()->initWithContentsOfURL(list, &error));
      bool read = AudioFileMetadata::read(list, false).has_value();
      return std::make_pair(played, read);
    });
    if (opening.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      int writer = ::open(file("pipe").c_str(), O_WRONLY | O_NONBLOCK);
      if (writer >= 0)
        ::close(writer);
      FAIL() << "a file the list names was opened";
    }
    auto [played, read] = opening.get();
    EXPECT_FALSE(played);
    EXPECT_FALSE(read);
  }
}

// A sound of the home (a recording, a sound the program keeps) is read as the home's files are:
// a link there is refused; elsewhere (a music library, a sound the user picked) it is followed.
TEST_F(AudioPlayerTest, ALinkInTheHomeIsRefusedAndOneElsewhereFollowed) {
  writeWav(file("outside.wav"), 440, 0.5);
  ASSERT_TRUE(Sandbox::setHome(file("home")));
  std::string inHome = Sandbox::cachesDirectory() + "/take.caf";
  ASSERT_EQ(::symlink(file("outside.wav").c_str(), inHome.c_str()), 0);
  ASSERT_EQ(::symlink(file("outside.wav").c_str(), file("song.wav").c_str()), 0);
  std::string error;
  EXPECT_FALSE(make<AudioPlayer>()->initWithContentsOfURL(inHome, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(AudioFileMetadata::read(inHome, false));
  EXPECT_TRUE(make<AudioPlayer>()->initWithContentsOfURL(file("song.wav")));
  EXPECT_TRUE(AudioFileMetadata::read(file("song.wav"), false));
}

TEST_F(AudioPlayerTest, PlaysEachKindOfFileAtItsFrequencyAndLevelThenFinishes) {
  const FileCase cases[] = {
      {"tone.wav", nullptr, 440, 1, 0.05},
      {"tone.mp3", "libmp3lame", 1000, 2, 0.5},
      {"tone.m4a", "aac", 660, 2, 0.5},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = file(c.name);
    if (c.encoder)
      ASSERT_TRUE(encodeTone(path, c.encoder, c.frequency, 1.0, 0.5, c.channels));
    else
      writeWav(path, c.frequency, 1.0, 0.5, c.channels);

    std::string error;
    auto player = make<AudioPlayer>()->initWithContentsOfURL("file://" + path, &error);
    ASSERT_TRUE(player) << error;
    EXPECT_NEAR(player->duration(), 1.0, 0.06);
    auto delegate = make<FinishRecorder>();
    player->setDelegate(delegate);
    double t0 = now();
    ASSERT_TRUE(player->play());
    advance(0.6);
    EXPECT_TRUE(player->isPlaying());
    EXPECT_NEAR(player->currentTime(), 0.6, 0.001);
    EXPECT_NEAR(level(t0 + 0.2, t0 + 0.6), sineLevel(0.5), c.tolerance);
    EXPECT_NEAR(level(t0 + 0.2, t0 + 0.6, 1), sineLevel(0.5), c.tolerance) << "mono plays on both channels";
    EXPECT_NEAR(frequency(t0 + 0.1, t0 + 0.6), c.frequency, 2.0);

    advance(0.9);
    EXPECT_FALSE(player->isPlaying());
    EXPECT_EQ(player->currentTime(), 0.0);
    EXPECT_EQ(level(t0 + 1.1, t0 + 1.5), -INFINITY);
    EXPECT_EQ(delegate->finished, 1);
    EXPECT_TRUE(delegate->success);
    EXPECT_NEAR(delegate->at, t0 + player->duration(), 0.05);
    EXPECT_EQ(AudioOutput::shared().sourceCount(), 0u);
  }
}

TEST_F(AudioPlayerTest, LoopsPastTheEndOfTheFile) {
  writeWav(file("short.wav"), 500, 0.5);
  auto endless = make<AudioPlayer>()->initWithContentsOfURL(file("short.wav"));
  ASSERT_TRUE(endless);
  endless->setNumberOfLoops(-1);
  double t0 = now();
  endless->play();
  advance(5.0);
  EXPECT_TRUE(endless->isPlaying());
  EXPECT_NEAR(level(t0 + 4.5, t0 + 5.0), sineLevel(0.5), 0.05);
  EXPECT_NEAR(level(t0, t0 + 5.0), sineLevel(0.5), 0.05) << "no gap at the loop points";
  EXPECT_NEAR(frequency(t0 + 4.0, t0 + 5.0), 500, 1.0);
  endless->stop();

  // Two loops: three passes of 0.5 s, then silence.
  auto thrice = make<AudioPlayer>()->initWithContentsOfURL(file("short.wav"));
  thrice->setNumberOfLoops(2);
  double t1 = now();
  thrice->play();
  advance(2.0);
  EXPECT_NEAR(level(t1 + 1.0, t1 + 1.5), sineLevel(0.5), 0.05);
  EXPECT_EQ(level(t1 + 1.5, t1 + 2.0), -INFINITY);
}

// A short file plays as it is read and its first whole pass is kept for the passes after it; a
// pass that began part way (after a seek) is not taken for the whole file.
TEST_F(AudioPlayerTest, APassBegunPartWayIsNotKeptAsTheWholeFile) {
  writeWav(file("short.wav"), 500, 0.5);
  auto player = make<AudioPlayer>()->initWithContentsOfURL(file("short.wav"));
  ASSERT_TRUE(player);
  player->setNumberOfLoops(2);
  player->setCurrentTime(0.25);
  double t0 = now();
  player->play();
  advance(1.5);
  // The rest of the first pass (0.25 s), then two whole passes, then silence.
  EXPECT_NEAR(level(t0, t0 + 1.25), sineLevel(0.5), 0.05);
  EXPECT_NEAR(frequency(t0 + 0.75, t0 + 1.25), 500, 1.0);
  EXPECT_EQ(level(t0 + 1.3, t0 + 1.5), -INFINITY);
  EXPECT_NEAR(player->duration(), 0.5, 0.001);
}

TEST_F(AudioPlayerTest, LongFilesStreamAndLoopFromTheirStart) {
  writeWav(file("long.wav"), 300, 31.0); // longer than what is decoded whole
  auto player = make<AudioPlayer>()->initWithContentsOfURL(file("long.wav"));
  ASSERT_TRUE(player);
  EXPECT_NEAR(player->duration(), 31.0, 0.01);
  player->setNumberOfLoops(1);
  player->setCurrentTime(30.5);
  double t0 = now();
  player->play();
  advance(1.0);
  EXPECT_NEAR(player->currentTime(), 0.5, 0.01) << "the second pass began at the start";
  EXPECT_NEAR(level(t0, t0 + 1.0), sineLevel(0.5), 0.05);
  EXPECT_NEAR(frequency(t0 + 0.5, t0 + 1.0), 300, 1.0);
  player->stop();
}

TEST_F(AudioPlayerTest, SystemVolumeAndPlayerVolumeScaleTheLevel) {
  writeWav(file("tone.wav"), 440, 1.0);
  auto player = make<AudioPlayer>()->initWithContentsOfURL(file("tone.wav"));
  player->setNumberOfLoops(-1);
  double t0 = now();
  player->play();
  advance(1.0);
  SystemVolume::setVolume(0.5f);
  advance(1.0);
  double full = level(t0, t0 + 1.0), half = level(t0 + 1.0, t0 + 2.0);
  EXPECT_NEAR(half - full, -6.02, 0.05);

  // The volume belongs to the route: headphones have their own.
  AudioSession::shared().simulateRouteChange(AudioPort::headphones);
  advance(1.0);
  EXPECT_NEAR(level(t0 + 2.0, t0 + 3.0), full, 0.05);

  player->setVolume(0.25f);
  advance(1.0);
  EXPECT_NEAR(level(t0 + 3.0, t0 + 4.0) - full, -12.04, 0.05);
}

TEST_F(AudioPlayerTest, StopSilencesAtOnceAndKeepsThePosition) {
  writeWav(file("tone.wav"), 440, 2.0);
  auto player = make<AudioPlayer>()->initWithContentsOfURL(file("tone.wav"));
  player->play();
  advance(0.3);
  double stopped = now();
  player->stop();
  advance(1.1);
  EXPECT_NEAR(level(stopped - 0.2, stopped), sineLevel(0.5), 0.05);
  EXPECT_EQ(level(stopped, stopped + 1.1), -INFINITY);
  EXPECT_NEAR(player->currentTime(), 0.3, 0.001);
  EXPECT_TRUE(AudioOutput::shared().describe().rfind("silent", 0) == 0);

  player->play();
  advance(0.2);
  EXPECT_NEAR(player->currentTime(), 0.5, 0.001);
  player->stop();
}

TEST_F(AudioPlayerTest, ReleasingAnEndlessPlayerStopsItButAForgottenFinitePlayPlaysOut) {
  writeWav(file("tone.wav"), 440, 0.5);
  {
    auto endless = make<AudioPlayer>()->initWithContentsOfURL(file("tone.wav"));
    endless->setNumberOfLoops(-1);
    endless->play();
    advance(0.2);
  }
  double t0 = now();
  advance(0.3);
  EXPECT_EQ(level(t0, t0 + 0.3), -INFINITY);

  make<AudioPlayer>()->initWithContentsOfURL(file("tone.wav"))->play();
  double t1 = now();
  advance(1.0);
  EXPECT_NEAR(level(t1, t1 + 0.5), sineLevel(0.5), 0.05);
  EXPECT_EQ(level(t1 + 0.5, t1 + 1.0), -INFINITY);
}

TEST_F(AudioPlayerTest, AFileThatCannotBeOpenedGivesNoPlayer) {
  std::ofstream(file("text.wav")) << "this is not a sound";
  std::ofstream(file("empty.m4a"));
  const std::string urls[] = {file("missing.wav"), file("text.wav"), file("empty.m4a"), dir,
                              "http://127.0.0.1:1/tone.mp3"};
  for (const auto &url : urls) {
    SCOPED_TRACE(url);
    std::string error;
    EXPECT_FALSE(make<AudioPlayer>()->initWithContentsOfURL(url, &error));
    EXPECT_FALSE(error.empty());
  }
}

} // namespace
