// The desktop's sound server as the output, tried on a real server of the test's own: the system
// volume is the sink's either way, the sink the program plays to is its route, and a server that
// goes away leaves the program on its own.
#include "AudioTestKit.h"
#include "SoundServerFixture.h"

#include "Platform/audio/AudioOutput.h"
#include "Platform/audio/SoundServer.h"
#include "Platform/audio/SystemVolume.h"
#include "Platform/base/RunLoop.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <mutex>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

struct ServerHeard {
  std::vector<Value> routeChanges;
  std::vector<double> volumes;
};

void onServerProperty(void *data, AudioSessionProperty p, const Value &v) {
  auto *h = static_cast<ServerHeard *>(data);
  if (p == AudioSessionProperty::audioRouteChange)
    h->routeChanges.push_back(v);
  else
    h->volumes.push_back(v.doubleValue());
}

class SoundServerTest : public audiotest::AudioTest {
protected:
  SoundServerFixture server;
  ServerHeard heard;

  void SetUp() override {
    AudioTest::SetUp();
    ASSERT_TRUE(server.start()) << server.error();
    ASSERT_TRUE(AudioOutput::shared().useSoundServer()) << AudioOutput::shared().unavailableReason();
    auto &s = AudioSession::shared();
    s.addPropertyListener(AudioSessionProperty::audioRouteChange, onServerProperty, &heard);
    s.addPropertyListener(AudioSessionProperty::currentHardwareOutputVolume, onServerProperty, &heard);
  }
  void TearDown() override {
    AudioOutput::shared().useCaptureDevice();
    server.stop();
    AudioTest::TearDown();
  }
  static bool until(const std::function<bool()> &pred) { return RunLoop::main().runUntilCondition(pred, 10); }
};

TEST_F(SoundServerTest, TheSinksVolumeIsTheSystemVolumeWhoeverSetsIt) {
  EXPECT_EQ(AudioOutput::shared().deviceName(), "server");
  EXPECT_EQ(SystemVolume::outputGain(), 1.0f) << "the server applies the volume, not the mix";

  SystemVolume::setVolume(0.3f);
  EXPECT_FLOAT_EQ(SystemVolume::volume(), 0.3f) << "read back at once, as the volume ramp does";
  EXPECT_TRUE(until([&] { return std::abs(server.sinkVolume() - 0.3) < 0.001; })) << server.sinkVolume();
  RunLoop::main().runPending();
  EXPECT_EQ(heard.volumes, (std::vector<double>{0.3})) << "the program's own change is heard once";

  heard.volumes.clear();
  ASSERT_TRUE(server.pactl(std::string("set-sink-volume ") + SoundServerFixture::kSink + " 45%"));
  EXPECT_TRUE(until([&] { return !heard.volumes.empty(); }));
  EXPECT_NEAR(SystemVolume::volume(), 0.45, 0.001);
  ASSERT_EQ(heard.volumes.size(), 1u);
  EXPECT_NEAR(heard.volumes[0], 0.45, 0.001) << "a change on the desktop reaches the volume listeners";
}

TEST_F(SoundServerTest, AnotherDefaultSinkIsARouteChangeAndItsRemovalAnother) {
  ASSERT_TRUE(server.pactl("load-module module-null-sink sink_name=second"));
  auto headphones = server.pactl("load-module module-null-sink sink_name=phones "
                                 "sink_properties=device.form_factor=headphone");
  ASSERT_TRUE(headphones);
  ASSERT_TRUE(server.pactl("set-sink-volume second 20%"));
  ASSERT_TRUE(server.pactl("set-sink-volume phones 35%"));
  RunLoop::main().runPending();

  const int newDevice = int(AudioRouteChangeReason::newDeviceAvailable);
  const int oldDevice = int(AudioRouteChangeReason::oldDeviceUnavailable);
  const std::string unplug = "unload-module " + std::to_string(std::stoi(*headphones));
  const struct {
    std::string command;
    int reason;
    const char *oldRoute, *newRoute;
    double volume; // the new sink's (the one left after the headphones' is the first or second)
  } steps[] = {{"set-default-sink second", newDevice, "Speaker", "Speaker", 0.2},
               {"set-default-sink phones", newDevice, "Speaker", "Headphone", 0.35},
               {unplug, oldDevice, "Headphone", "Speaker", -1}};
  for (const auto &step : steps) {
    SCOPED_TRACE(step.command);
    heard = {};
    ASSERT_TRUE(server.pactl(step.command));
    ASSERT_TRUE(until([&] { return !heard.routeChanges.empty(); }));
    ASSERT_EQ(heard.routeChanges.size(), 1u);
    const Value &info = heard.routeChanges[0];
    EXPECT_EQ(info[AudioSession::kRouteChangeReasonKey].intValue(), step.reason);
    EXPECT_EQ(info[AudioSession::kRouteChangeOldRouteKey].stringValue(), step.oldRoute);
    EXPECT_EQ(info[AudioSession::kRouteChangeNewRouteKey].stringValue(), step.newRoute);
    EXPECT_NEAR(SystemVolume::volume(), server.sinkVolume(SoundServer::shared().sink().name), 0.001)
        << "the volume is the new sink's";
    if (step.volume >= 0) {
      EXPECT_NEAR(SystemVolume::volume(), step.volume, 0.001);
      EXPECT_TRUE(until([&] { return !heard.volumes.empty(); })) << "and its listeners hear it";
    }
  }
}

TEST_F(SoundServerTest, AServerThatGoesAwayLeavesTheProgramOnItsOwnOutputAndVolume) {
  SystemVolume::setVolume(0.4f);
  server.crash();
  ASSERT_TRUE(until([] { return AudioOutput::shared().device() != AudioOutput::Device::server; }));
  EXPECT_FALSE(SoundServer::shared().isOpen());
  EXPECT_EQ(AudioOutput::shared().device() == AudioOutput::Device::null,
            AudioOutput::shared().unavailableReason().find("sound server") != std::string::npos)
      << "with no output at all, the reason names the server: " << AudioOutput::shared().unavailableReason();
  SystemVolume::setVolume(0.7f);
  EXPECT_FLOAT_EQ(SystemVolume::volume(), 0.7f) << "the program's own volume again";
  EXPECT_FLOAT_EQ(SystemVolume::outputGain(), 0.7f);
}

TEST_F(SoundServerTest, AFadesVolumeGoesToAServerThatComesBackWithoutItsVolumes) {
  const struct {
    bool carried;
    double after; // the sink's volume on the server started again (it keeps none: 100 %)
  } cases[] = {{true, 0.3}, {false, 1.0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.carried ? "a fade" : "no fade");
    SystemVolume::carryVolume(c.carried);
    SystemVolume::setVolume(0.3f);
    ASSERT_TRUE(until([&] { return std::abs(server.sinkVolume() - 0.3) < 0.001; }));
    server.crash();
    ASSERT_TRUE(until([] { return AudioOutput::shared().device() != AudioOutput::Device::server; }));
    ASSERT_TRUE(server.start()) << server.error();
    ASSERT_TRUE(RunLoop::main().runUntilCondition(
        [] { return AudioOutput::shared().device() == AudioOutput::Device::server; }, 15));
    EXPECT_TRUE(until([&] { return std::abs(server.sinkVolume() - c.after) < 0.001; }))
        << server.sinkVolume();
    EXPECT_NEAR(SystemVolume::volume(), c.after, 0.001) << "what the fade reads back and goes on from";
    SystemVolume::carryVolume(false);
  }
}

// Every text the journal is given, as a start after a kill would read it.
class JournalTexts : public SoundServer::JournalDisk {
public:
  bool replace(const std::string &text) override {
    std::lock_guard<std::mutex> lock(mutex_);
    texts_.push_back(text);
    return true;
  }
  std::vector<std::string> texts() {
    std::lock_guard<std::mutex> lock(mutex_);
    return texts_;
  }

private:
  std::mutex mutex_;
  std::vector<std::string> texts_;
};

TEST_F(SoundServerTest, WhileAnAlertsEndHoldsTheSinkSilentTheJournalNamesTheSilenceAsTheAlerts) {
  JournalTexts journal;
  SoundServer::shared().useJournalDisk(&journal);
  struct Restore {
    ~Restore() { SoundServer::shared().useJournalDisk(nullptr); }
  } restore;
  SystemVolume::setVolume(0.5f);
  ASSERT_TRUE(until([&] { return std::abs(server.sinkVolume() - 0.5) < 0.001; }));
  SystemVolume::beginAlert();
  SystemVolume::setVolume(0.8f);
  ASSERT_TRUE(until([&] { return std::abs(server.sinkVolume() - 0.8) < 0.001; }));
  ASSERT_TRUE(SystemVolume::endAlert(0.5f));
  ASSERT_TRUE(until([&] {
    auto texts = journal.texts();
    return std::abs(server.sinkVolume() - 0.5) < 0.001 && !texts.empty() && texts.back().empty();
  })) << "the sink put back, and the journal gone";

  // Until the sink is put back it is silent (nothing of the alert is heard after it): a start
  // after a kill then must know that silence for the alert's, or the sink would stay silent.
  bool silenceNamed = false;
  for (const std::string &text : journal.texts())
    for (const KeptSink &k : SinkJournal::fromText(text))
      silenceNamed = silenceNamed || (k.sink == SoundServerFixture::kSink && k.last == PA_VOLUME_MUTED);
  EXPECT_TRUE(silenceNamed);
}

TEST_F(SoundServerTest, AServerThatHangsWhenTriedAgainNeverHoldsUpTheMainThread) {
  std::vector<std::string> sockets = SoundServer::socketPaths();
  ASSERT_EQ(sockets.size(), 1u);
  server.crash();
  ASSERT_TRUE(until([] { return AudioOutput::shared().device() == AudioOutput::Device::null; }));

  // In the server's place, a socket that takes connections and never answers: each try waits
  // for its deadline.
  std::filesystem::remove(sockets[0]);
  int hung = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(hung, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", sockets[0].c_str());
  ASSERT_EQ(::bind(hung, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(hung, 8), 0);

  // While the tries wait, work posted to the main thread runs at once.
  double longest = 0;
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(4);
  while (std::chrono::steady_clock::now() < end) {
    std::atomic<bool> ran{false};
    auto posted = std::chrono::steady_clock::now();
    std::thread([&ran] { RunLoop::main().post([&ran] { ran = true; }); }).join();
    RunLoop::main().runUntilCondition([&] { return ran.load(); }, 10);
    longest =
        std::max(longest, std::chrono::duration<double>(std::chrono::steady_clock::now() - posted).count());
  }
  // A try on the main thread would hold it for the try's deadline (5 s); a busy machine holds a
  // post for well under half of that.
  EXPECT_LT(longest, 2.5) << "the main thread waited " << longest << " s";
  EXPECT_EQ(AudioOutput::shared().device(), AudioOutput::Device::null);

  ::close(hung);
  std::filesystem::remove(sockets[0]);
  ASSERT_TRUE(server.start()) << server.error();
  EXPECT_TRUE(RunLoop::main().runUntilCondition(
      [] { return AudioOutput::shared().device() == AudioOutput::Device::server; }, 15))
      << "and the server that answers again is taken";
}

// The next output's stand-in: it opens at once and plays whatever it is given (the test does not
// pull it).
class NextOutput : public AudioDevice {
public:
  const char *name() const override { return "next"; }
  bool open(const Format &, AudioDeviceListener &, std::string &) override {
    isOpen = true;
    return true;
  }
  void close() override { isOpen = false; }
  SystemOutput *systemOutput() override { return nullptr; }
  std::atomic<bool> isOpen{false};
};

class HeardLevel : public AudioSource {
public:
  void renderAudio(float *out, size_t frames) override { std::fill(out, out + 2 * frames, 0.5f); }
  std::string audioSourceName() const override { return "level"; }
};

// A server that answers but plays nothing of the stream (its sink suspended) hands the ring to the
// next output, which stays while the server, tried again, answers and still plays nothing; once it
// plays the stream again it is taken back.
TEST_F(SoundServerTest, AfterAStallTheServerIsTakenBackOnlyOnceItPlaysAgainNotWhenItAnswers) {
  AudioOutput &out = AudioOutput::shared();
  SoundServer &sound = SoundServer::shared();
  NextOutput next;
  out.useNextOutput(&next);
  auto level = std::make_shared<HeardLevel>();
  out.addSource(level);
  struct Restore {
    std::shared_ptr<HeardLevel> level;
    ~Restore() {
      AudioOutput::shared().removeSource(level.get());
      AudioOutput::shared().useCaptureDevice();
      AudioOutput::shared().useNextOutput(nullptr);
    }
  } restore{level};
  ASSERT_TRUE(until([&] { return sound.playsStream(); }));

  const std::string sink = SoundServerFixture::kSink;
  ASSERT_TRUE(server.pactl("suspend-sink " + sink + " 1"));
  ASSERT_TRUE(RunLoop::main().runUntilCondition([&] { return out.device() == AudioOutput::Device::given; }, 30))
      << "the next output plays after the stall; now " << out.deviceName();
  EXPECT_TRUE(next.isOpen);

  // Tried again, the server answers: its new stream stands still, and the next output stays.
  bool left = false;
  EXPECT_TRUE(RunLoop::main().runUntilCondition(
      [&] {
        left = left || out.device() != AudioOutput::Device::given;
        return sound.isOpen() && sound.standsStill();
      },
      30));
  EXPECT_FALSE(left) << "the output went back to a server that plays nothing";
  EXPECT_EQ(out.device(), AudioOutput::Device::given);

  ASSERT_TRUE(server.pactl("suspend-sink " + sink + " 0"));
  EXPECT_TRUE(RunLoop::main().runUntilCondition([&] { return out.device() == AudioOutput::Device::server; }, 60))
      << "the server that plays again is taken back; now " << out.deviceName();
  EXPECT_FALSE(next.isOpen);
  EXPECT_TRUE(until([&] { return sound.playsStream(); }));
}

} // namespace
