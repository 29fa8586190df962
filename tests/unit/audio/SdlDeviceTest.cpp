// SDL's output (the desktop's sound without the program's own sound server stream), played through
// SDL's PulseAudio driver to a real server of the test's own: it asks for no mix while nothing is
// to be heard, and a sound to be heard plays again at once.
#include "AudioTestKit.h"
#include "SoundServerFixture.h"

#include "Platform/audio/AudioOutput.h"
#include "Platform/base/RunLoop.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

namespace {

// A source that counts how often the device asks for the mix.
class Counted : public AudioSource {
public:
  explicit Counted(bool heard) : heard_(heard) {}
  void renderAudio(float *out, size_t frames) override {
    ++renders;
    if (heard_)
      std::fill(out, out + 2 * frames, 0.5f);
  }
  std::string audioSourceName() const override { return heard_ ? "level" : "keep-alive"; }
  bool isHeard() const override { return heard_; }
  std::atomic<int> renders{0};

private:
  bool heard_;
};

class SdlDeviceTest : public audiotest::AudioTest {
protected:
  SoundServerFixture server;
  void SetUp() override {
    AudioTest::SetUp();
    ASSERT_TRUE(server.start()) << server.error();
    ::setenv("SDL_AUDIODRIVER", "pulseaudio", 1);
  }
  void TearDown() override {
    AudioOutput::shared().useCaptureDevice();
    ::unsetenv("SDL_AUDIODRIVER");
    server.stop();
    AudioTest::TearDown();
  }
  static void sleep(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }
  // Whether the device stops asking for the mix (within a few seconds).
  static bool comesToRest(const Counted &source) {
    for (int i = 0; i < 20; ++i) {
      int before = source.renders.load();
      sleep(0.3);
      if (source.renders.load() == before)
        return true;
    }
    return false;
  }
  static bool asksAgain(const Counted &source) {
    int before = source.renders.load();
    return RunLoop::main().runUntilCondition([&] { return source.renders.load() > before; }, 30);
  }
};

TEST_F(SdlDeviceTest, WhileNothingIsToBeHeardItAsksForNoMixAndASoundPlaysAgainAtOnce) {
  AudioOutput &out = AudioOutput::shared();
  auto keepAlive = std::make_shared<Counted>(false);
  out.addSource(keepAlive);
  ASSERT_TRUE(out.useSDL()) << out.unavailableReason();
  sleep(0.3);
  EXPECT_EQ(keepAlive->renders.load(), 0) << "opened with nothing to be heard: at rest";

  auto sound = std::make_shared<Counted>(true);
  out.addSource(sound);
  EXPECT_TRUE(asksAgain(*keepAlive)) << "a sound wakes it";
  EXPECT_TRUE(server.hearsSound()) << "and is heard";

  out.removeSource(sound.get());
  EXPECT_TRUE(comesToRest(*keepAlive)) << "it rests once nothing is heard";
  out.addSource(sound);
  EXPECT_TRUE(asksAgain(*sound)) << "a sound after the rest plays again";
  EXPECT_TRUE(server.hearsSound());

  // A sound let go by its owner leaves it at rest too.
  sound.reset();
  EXPECT_TRUE(comesToRest(*keepAlive));
  out.removeSource(keepAlive.get());
}

} // namespace
