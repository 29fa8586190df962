// The stream player against a real Icecast server fed with tones.
#include "AudioTestKit.h"
#include "IcecastFixture.h"

#include "Classes/radio/AudioStreamer.h"
#include "Platform/audio/AudioOutput.h"
#include "Platform/base/RunLoop.h"

#include <cmath>

namespace {

class IcecastStream : public StreamerFixture {
protected:
  void SetUp() override {
    StreamerFixture::SetUp();
    ASSERT_TRUE(IcecastFixture::shared().start()) << IcecastFixture::shared().error();
  }
};

TEST_F(IcecastStream, Mp3StationPlaysItsToneAndItsTitles) {
  auto &ice = IcecastFixture::shared();
  ASSERT_TRUE(ice.setTitle("/tone.mp3", "First Artist - First Song"));
  auto s = make<AudioStreamer>();
  s->initWithURL(ice.url("/tone.mp3"));
  auto rec = make<StreamerRecorder>();
  rec->observe(s);
  s->start();
  ASSERT_TRUE(runUntil([&] { return rec->sawState(AudioStreamerPlaying); }, 60))
      << testing::PrintToString(rec->states());
  double t0 = Clock::now();
  // The title set before this listener came is among the titles it hears.
  EXPECT_TRUE(runUntil(
      [&] {
        for (auto &t : rec->titles())
          if (t && t->find("StreamTitle='First Artist - First Song';") != std::string::npos)
            return true;
        return false;
      },
      60))
      << testing::PrintToString(rec->titles());
  ASSERT_TRUE(ice.setTitle("/tone.mp3", "Second Artist - Second Song"));
  ASSERT_TRUE(runUntil(
      [&] {
        for (auto &t : rec->titles())
          if (t && t->find("Second Song") != std::string::npos)
            return true;
        return false;
      },
      60));
  // A second more of the station, measured once the capture device has rendered all of it.
  double t1 = Clock::now() + 1.0;
  ASSERT_TRUE(runUntil([&] { return AudioOutput::shared().capturedUntil() >= t1; }, 60));
  EXPECT_NEAR(AudioOutput::shared().dominantFrequency(t0 + 0.2, t1), IcecastFixture::kMP3Frequency, 15);
  EXPECT_GT(AudioOutput::shared().levelDBFS(t0 + 0.2, t1), -40);
  EXPECT_EQ(s->audioFormat().formatID, AudioFormatID::mpegLayer3);
  EXPECT_TRUE(rec->statesOnMainThread());
  stopAndWait(s);
  EXPECT_EQ(s->stopReason(), AudioStreamerStoppedByUser);
  // The state notices hop to the main thread after the state itself changed.
  runUntil([&] { return !rec->states().empty() && rec->states().back() == AudioStreamerInitialized; }, 60);
  std::vector<int> st = rec->states();
  ASSERT_GE(st.size(), 4u);
  EXPECT_EQ(std::vector<int>(st.begin(), st.begin() + 4),
            (std::vector<int>{AudioStreamerStartingThread, AudioStreamerWaitingForData,
                              AudioStreamerWaitingForQueueToStart, AudioStreamerPlaying}));
  EXPECT_EQ(st.back(), AudioStreamerInitialized);
}

TEST_F(IcecastStream, AacStationPlaysItsTone) {
  auto &ice = IcecastFixture::shared();
  auto s = make<AudioStreamer>();
  s->initWithURL(ice.url("/tone.aac"));
  auto rec = make<StreamerRecorder>();
  rec->observe(s);
  s->start();
  ASSERT_TRUE(runUntil([&] { return rec->sawState(AudioStreamerPlaying); }, 60))
      << testing::PrintToString(rec->states());
  double t0 = Clock::now();
  double t1 = t0 + 1.5;
  ASSERT_TRUE(runUntil([&] { return AudioOutput::shared().capturedUntil() >= t1; }, 60));
  EXPECT_NEAR(AudioOutput::shared().dominantFrequency(t0 + 0.2, t1), IcecastFixture::kAACFrequency, 15);
  EXPECT_EQ(s->audioFormat().formatID, AudioFormatID::aac);
  stopAndWait(s);
}

} // namespace
