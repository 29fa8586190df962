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
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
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
  // How often SDL's playback thread of this process ("SDLAudioP<device>") has waited for the
  // sound server: it turns once a buffer, asking for the mix or playing silence while paused, so
  // its turns are the chances the device had to ask.
  static long deviceTurns() {
    long turns = 0;
    for (const auto &task : std::filesystem::directory_iterator("/proc/self/task")) {
      std::ifstream comm(task.path() / "comm");
      std::string name;
      if (!std::getline(comm, name) || name.rfind("SDLAudioP", 0) != 0)
        continue;
      std::ifstream status(task.path() / "status");
      for (std::string line; std::getline(status, line);)
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
          turns += std::stol(line.substr(24));
    }
    return turns;
  }
  // Waits until the device's thread has turned kTurns times more (at most a minute).
  static constexpr long kTurns = 25;
  static bool deviceTurned() {
    long from = deviceTurns();
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (deviceTurns() < from + kTurns) {
      if (std::chrono::steady_clock::now() > end)
        return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }
  // Whether the device stops asking for the mix (after the half second it plays on): its thread
  // turns kTurns times without asking.
  static bool comesToRest(const Counted &source) {
    for (int i = 0; i < 20; ++i) {
      int before = source.renders.load();
      if (!deviceTurned())
        return false;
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
  ASSERT_TRUE(deviceTurned()) << "SDL's thread plays";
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
