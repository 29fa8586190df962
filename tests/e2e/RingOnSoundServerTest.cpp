// A ring on the desktop's sound server, a real one of the test's own: the built-in alarm is heard
// on the sink's monitor even when the sink, and the program's own stream, were muted and turned
// down, and both are as they were after stop; a server killed and started again mid-ring plays the
// ring again; each sink the ring played to gets its own volume back (above 100 % too), a sink it
// moved onto at once at the ring's level; nothing of the ring is heard after stop; every orderly
// end of the program puts the sinks back, and a start after a kill puts back only what the user
// has not set since; the desktop's volume and the main screen's slider move each other. The ring,
// a station's ring, the rest, the only sink gone and back and the stop's tail hold on PulseAudio
// and on PipeWire alike, each moment of a ring heard as the server's own player is heard, and a
// server that stops playing the stream is a failed output.
#include "AudioTestKit.h"
#include "ProgramProcess.h"
#include "RawSocketServer.h"
#include "SandboxFixture.h"
#include "ServiceManagerKit.h"
#include "SoundServerFixture.h"

#include "Classes/alarm/AvRecorder.h"
#include "Classes/alarm/AvSoundPlayer.h"
#include "Classes/alarm/CAlarmOnViewControl_iPhone.h"
#include "Classes/alarm/KZDeepSleepPreventer.h"
#include "Classes/alarm/TimerDataManager.h"
#include "Classes/alarm/TimerManager.h"
#include "Classes/core/LarkwaveAppDelegate.h"
#include "Classes/mainscreen/MainViewController.h"
#include "Platform/audio/AudioInput.h"
#include "Platform/audio/AudioOutput.h"
#include "Platform/audio/SoundServer.h"
#include "Platform/audio/SystemVolume.h"
#include "Platform/base/Log.h"
#include "Platform/base/RunLoop.h"
#include "Platform/base/Settings.h"
#include "Platform/ui/Button.h"
#include "Platform/ui/Slider.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <future>
#include <limits>
#include <mutex>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>

namespace {

class RingOnSoundServerTest : public RingTest {
protected:
  SoundServerFixture server;
  const std::string sink = SoundServerFixture::kSink;

  void SetUp() override {
    RingTest::SetUp();
    ASSERT_TRUE(server.start()) << server.error();
  }
  void TearDown() override {
    AudioOutput::shared().useCaptureDevice();
    server.stop();
    RingTest::TearDown();
  }
  // Launched to the main screen, then playing through the server.
  void startOnServer() {
    start(wall(2026, 12, 15, 6, 59, 55));
    ASSERT_TRUE(AudioOutput::shared().useSoundServer()) << AudioOutput::shared().unavailableReason();
  }
  // Within a bound no machine reaches: the server answers a busy machine late, never not at all.
  static bool until(const std::function<bool()> &pred) { return RunLoop::main().runUntilCondition(pred, 120); }
  // The server takes each volume the program sets a moment later: the sink is read until it
  // shows the one expected (the test clock stands still meanwhile, so the ramp does not move on).
  bool sinkSettlesAt(double volume, double tolerance) {
    return RunLoop::main().runUntilCondition(
        [&] { return std::abs(server.sinkVolume() - volume) < tolerance; }, 60);
  }
  // The clock keeps pace with the server (20 ms steps) until `done`, for `seconds` at most.
  bool inStepUntil(const std::function<bool()> &done, double seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end)
        return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20)), advance(0.02);
    }
    return true;
  }
  // The clock moves on a second at a time while the server plays in real time.
  void play(int seconds) {
    for (int i = 0; i < seconds; ++i) {
      advance(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  // Rings the alarm set for 07:00 and lets its ramp (0.8 in 30 s) end.
  Ref<CAlarmOnViewControl_iPhone> ringToTheEndOfTheRamp(int hour = 7, int minute = 0) {
    advanceTo(wall(2026, 12, 15, hour, minute, 1) + 0.5);
    auto ringing = screen();
    if (ringing && ringing->alarmControl())
      play(32);
    return ringing;
  }
  // Rings the alarm of 07:MM that sounds at 0.8 at once (no ramp).
  Ref<CAlarmOnViewControl_iPhone> ringAtOnce(int minute = 0) {
    addAlarm(7, minute, {{"alarmVolumeCount", Value(0)}});
    advanceTo(wall(2026, 12, 15, 7, minute, 1) + 0.5);
    return screen();
  }
  void stop(const Ref<CAlarmOnViewControl_iPhone> &ringing) {
    press(ringing->alarmOnView()->closeBtn());
    advance(0.5);
  }
  static bool near(double a, double b) { return std::abs(a - b) < 0.002; }
  bool heard(const std::string &on = SoundServerFixture::kSink) const { return server.hearsSound(on); }
  // The levels a sink's monitor records meanwhile, in blocks of `block` seconds, while the clock
  // keeps pace with the server; `during` runs on the main thread 0.3 s into the recording.
  std::vector<double> recordWhile(double seconds, double block, const std::string &on,
                                  const std::function<void()> &during = {}) {
    std::atomic<bool> started{false};
    auto levels =
        std::async(std::launch::async, [&] { return server.recordLevels(seconds, block, on, &started); });
    auto inStep = [&](double forSeconds, const std::function<bool()> &done) {
      auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(forSeconds);
      while (std::chrono::steady_clock::now() < end && !done())
        std::this_thread::sleep_for(std::chrono::milliseconds(20)), advance(0.02);
    };
    auto ready = [&] { return levels.wait_for(std::chrono::seconds(0)) == std::future_status::ready; };
    inStep(20, [&] { return started.load() || ready(); });
    inStep(0.3 - block, ready);
    if (during)
      during();
    inStep(seconds + 20, ready);
    return levels.get();
  }
};

// Every desktop's sound server: PulseAudio, and PipeWire through pipewire-pulse; a test on each is
// named after it.
const auto kEitherServer =
    ::testing::Values(SoundServerFixture::Kind::pulseaudio, SoundServerFixture::Kind::pipewire);
std::string serverName(const ::testing::TestParamInfo<SoundServerFixture::Kind> &info) {
  return SoundServerFixture::kindName(info.param);
}

// PulseAudio started again with flat volumes (a sink's volume is its loudest stream's); PipeWire,
// which has none, as it is. True where the server has them; a server that did not start again
// fails the test with its reason.
bool withFlatVolumesWhereAny(SoundServerFixture &server) {
  if (server.kind() != SoundServerFixture::Kind::pulseaudio)
    return false;
  server.stop();
  server.useFlatVolumes(true);
  if (!server.start())
    ADD_FAILURE() << "the sound server did not start again with flat volumes: " << server.error();
  return true;
}

// The cases every desktop's sound server holds: PulseAudio, and PipeWire through pipewire-pulse.
class RingOnEitherServerTest : public RingOnSoundServerTest,
                               public ::testing::WithParamInterface<SoundServerFixture::Kind> {
protected:
  void SetUp() override {
    server.setKind(GetParam());
    RingOnSoundServerTest::SetUp();
  }
  // Whether each of `seconds` seconds on the sink's monitor is loud, the clock in step.
  std::string loudSeconds(int seconds, double floor = -40) {
    std::string out;
    for (double l : recordWhile(seconds, 1.0, sink))
      out += l > floor ? '+' : '-';
    return out;
  }
};

INSTANTIATE_TEST_SUITE_P(Servers, RingOnEitherServerTest, kEitherServer, serverName);

TEST_P(RingOnEitherServerTest, ABuiltInAlarmIsHeardThroughAMutedQuietSinkWhichStopLeavesAsItWas) {
  startOnServer();
  int stream = server.streamIndex();
  ASSERT_GE(stream, 0);
  ASSERT_TRUE(server.pactl("set-sink-volume " + sink + " 5%"));
  ASSERT_TRUE(server.pactl("set-sink-mute " + sink + " 1"));
  ASSERT_TRUE(server.pactl("set-sink-input-mute " + std::to_string(stream) + " 1"));
  ASSERT_TRUE(until(
      [] { return std::abs(SystemVolume::volume() - 0.05f) < 1e-3 && SoundServer::shared().isMuted(); }));
  EXPECT_TRUE(std::isinf(server.recordLevel(0.3))) << "muted: the monitor hears nothing";

  addAlarm(7, 0); // "A_13", ramped up to 0.8 in 30 s
  advanceTo(wall(2026, 12, 15, 7, 0, 1) + 0.5);
  auto ringing = screen();
  ASSERT_TRUE(ringing && ringing->alarmControl());
  play(10);
  EXPECT_TRUE(sinkSettlesAt(0.8 * 10 / 30, 0.03))
      << "the ramp moves the sink's volume: volume " << server.sinkVolume();
  EXPECT_FALSE(server.sinkMuted());
  EXPECT_FALSE(server.streamMuted());
  ASSERT_TRUE(server.pactl("set-sink-mute " + sink + " 1"));
  EXPECT_TRUE(until([&] { return !server.sinkMuted(); })) << "muted during the ring, it sounds on";
  play(25);
  EXPECT_TRUE(sinkSettlesAt(0.8, 0.002)) << "volume " << server.sinkVolume();
  double level = server.recordLevel(1.0);
  EXPECT_GT(level, -30) << "the ring is heard on the sink";

  press(ringing->alarmOnView()->closeBtn());
  advance(0.5);
  ASSERT_FALSE(screen());
  EXPECT_TRUE(until([&] { return server.sinkMuted() && std::abs(server.sinkVolume() - 0.05) < 0.002; }))
      << "volume " << server.sinkVolume() << (server.sinkMuted() ? " muted" : " not muted");
  EXPECT_TRUE(server.streamMuted()) << "the program's own stream is muted again";
}

// At rest, with an alarm on and its keep-alive playing, the program sends the server nothing: its
// stream is corked and the sink suspends; the ring from rest is heard, and after it the sink rests
// again.
TEST_P(RingOnEitherServerTest, AtRestWithAnAlarmOnTheSinkSuspendsAndTheRingFromRestIsHeard) {
  ASSERT_TRUE(server.suspendWhenIdle());
  startOnServer();
  addAlarm(7, 0);
  app->noSoundTurnOnOff();
  auto keepAlive = app->deepSleepPreventer();
  ASSERT_TRUE(keepAlive && keepAlive->checkIsPlaying()) << "an alarm on holds the keep-alive";
  auto atRest = [&] { return !server.streamPlays() && server.sinkState() == "SUSPENDED"; };
  auto state = [&] {
    return std::string(server.streamPlays() ? "a stream plays" : "no stream plays") + ", sink " +
           server.sinkState();
  };
  // PipeWire's session manager suspends a sink 5 s after its last stream rested.
  auto rested = [&] { return RunLoop::main().runUntilCondition(atRest, 30); };
  EXPECT_TRUE(rested()) << state();
  EXPECT_TRUE(keepAlive->checkIsPlaying()) << "the keep-alive plays on, unheard";

  auto ringing = ringToTheEndOfTheRamp();
  ASSERT_TRUE(ringing && ringing->alarmControl());
  EXPECT_TRUE(server.streamPlays());
  EXPECT_TRUE(heard()) << "the ring from rest is heard on the monitor";

  stop(ringing);
  ASSERT_FALSE(screen());
  EXPECT_TRUE(rested()) << "after the ring: " << state();
  EXPECT_TRUE(keepAlive->checkIsPlaying());
}

TEST_F(RingOnSoundServerTest, AServerKilledMidRingAndStartedAgainHearsTheRingAndTheNextAlarm) {
  startOnServer();
  ASSERT_TRUE(server.pactl("set-sink-volume " + sink + " 20%"));
  ASSERT_TRUE(until([] { return std::abs(SystemVolume::volume() - 0.2f) < 1e-3; }));
  addAlarm(7, 0);
  addAlarm(7, 5);
  auto ringing = ringToTheEndOfTheRamp();
  ASSERT_TRUE(ringing && ringing->alarmControl());
  ASSERT_TRUE(heard());

  uint64_t logFrom = Log::nextSequence();
  server.crash();
  ASSERT_TRUE(until([] { return AudioOutput::shared().device() == AudioOutput::Device::null; }));
  // The server is away for 9 s, so that the output's own waits between tries have grown to 10 s:
  // an output that waited them out would come back seconds after the server, one that takes
  // the socket's appearance comes back at once.
  RunLoop::main().runUntilCondition([] { return false; }, 9);
  ASSERT_TRUE(server.start()) << server.error();
  auto back = std::chrono::steady_clock::now();
  ASSERT_TRUE(until([] { return AudioOutput::shared().device() == AudioOutput::Device::server; }));
  double switched = std::chrono::duration<double>(std::chrono::steady_clock::now() - back).count();
  EXPECT_LE(switched, 6.0) << "back on the server as soon as it answers";
  EXPECT_TRUE(heard()) << "the ring in progress is heard again";
  EXPECT_TRUE(sinkSettlesAt(0.8, 0.002)) << "at the ring's volume: volume " << server.sinkVolume();
  std::vector<std::string> switches;
  for (const std::string &line : Log::since(logFrom))
    if (line.find("the null device plays") != std::string::npos ||
        line.find("output through the sound server") != std::string::npos)
      switches.push_back(line);
  EXPECT_EQ(switches.size(), 2u) << "one line for each switch";

  stop(ringing);
  ASSERT_FALSE(screen());
  EXPECT_TRUE(until([&] { return near(server.sinkVolume(), 0.2) && !server.sinkMuted(); }))
      << "the user's volume on the server come back: " << server.sinkVolume();

  auto next = ringToTheEndOfTheRamp(7, 5);
  ASSERT_TRUE(next && next->alarmControl());
  EXPECT_TRUE(heard()) << "the next alarm is heard on the server";
  stop(next);
}

TEST_F(RingOnSoundServerTest, EachSinkTheRingPlayedToGetsItsOwnVolumeAndMuteBackAbove100PercentToo) {
  ASSERT_TRUE(server.pactl("load-module module-null-sink sink_name=second"));
  ASSERT_TRUE(server.pactl("load-module module-null-sink sink_name=untouched"));
  ASSERT_TRUE(server.pactl("set-sink-volume " + sink + " 150%"));
  ASSERT_TRUE(server.pactl("set-sink-volume second 35%"));
  ASSERT_TRUE(server.pactl("set-sink-mute second 1"));
  ASSERT_TRUE(server.pactl("set-sink-volume untouched 60%"));
  startOnServer();
  addAlarm(7, 0);
  advanceTo(wall(2026, 12, 15, 7, 0, 1) + 0.5);
  auto ringing = screen();
  ASSERT_TRUE(ringing && ringing->alarmControl());
  play(10);
  ASSERT_TRUE(server.pactl("set-default-sink second"));
  ASSERT_TRUE(until([] { return SoundServer::shared().sink().name == "second"; }));
  play(25);
  EXPECT_TRUE(until([&] { return near(server.sinkVolume("second"), 0.8); }))
      << "the ring follows the default sink: " << server.sinkVolume("second");
  EXPECT_FALSE(server.sinkMuted("second"));
  EXPECT_TRUE(heard("second"));

  stop(ringing);
  ASSERT_FALSE(screen());
  EXPECT_TRUE(until([&] {
    return near(server.sinkVolume(sink), 1.5) && near(server.sinkVolume("second"), 0.35);
  })) << "first "
      << server.sinkVolume(sink) << ", second " << server.sinkVolume("second");
  EXPECT_TRUE(server.sinkMuted("second"));
  EXPECT_FALSE(server.sinkMuted(sink));
  EXPECT_TRUE(near(server.sinkVolume("untouched"), 0.6)) << "a sink the ring never played to is left alone";
  EXPECT_FALSE(std::filesystem::exists(SoundServer::journalPath())) << "nothing left to put back";
}

TEST_F(RingOnSoundServerTest, ARingMovedOntoASinkAtNothingIsHeardThereAtOnceAndEachSinkGetsItsOwnBack) {
  ASSERT_TRUE(server.pactl("load-module module-null-sink sink_name=quiet"));
  ASSERT_TRUE(server.pactl("set-sink-volume quiet 0%"));
  startOnServer();
  ASSERT_TRUE(server.pactl("set-sink-volume " + sink + " 50%"));
  ASSERT_TRUE(until([] { return std::abs(SystemVolume::volume() - 0.5f) < 1e-3; }));
  auto ringing = ringAtOnce();
  ASSERT_TRUE(ringing && ringing->alarmControl());
  play(2);
  ASSERT_TRUE(heard());

  std::vector<double> levels;
  ASSERT_TRUE(server.pactl("set-default-sink quiet"));
  levels = recordWhile(2.0, 0.1, "quiet");
  ASSERT_FALSE(levels.empty());
  auto loud = std::find_if(levels.begin(), levels.end(), [](double l) { return l > -30; });
  EXPECT_NE(loud, levels.end()) << "the ring is heard on the sink it moved to within 2 s";
  EXPECT_NEAR(server.sinkVolume("quiet"), 0.8, 0.002) << "at the ring's level, not the sink's 0 %";
  EXPECT_NEAR(SystemVolume::volume(), 0.8, 0.002) << "the ramp reads its own level back";

  stop(ringing);
  ASSERT_FALSE(screen());
  EXPECT_TRUE(until([&] {
    return near(server.sinkVolume(sink), 0.5) && near(server.sinkVolume("quiet"), 0);
  })) << "began on "
      << server.sinkVolume(sink) << ", moved onto " << server.sinkVolume("quiet")
      << ": each its own, the one at nothing not made 45 %";
}

TEST_P(RingOnEitherServerTest, NothingOfTheRingIsHeardAfterStopAtTheVolumePutBack) {
  startOnServer();
  ASSERT_TRUE(server.pactl("set-sink-volume " + sink + " 100%"));
  ASSERT_TRUE(until([] { return std::abs(SystemVolume::volume() - 1.0f) < 1e-3; }));
  addAlarm(7, 0, {{"alarmVolumeLevel", Value(0.3)}, {"alarmVolumeCount", Value(0)}});
  advanceTo(wall(2026, 12, 15, 7, 0, 1) + 0.5);
  auto ringing = screen();
  ASSERT_TRUE(ringing && ringing->alarmControl());
  play(2);
  // The ring's level reaches the sink once the journal has it (a busy disk takes a moment); the
  // clock keeps pace meanwhile, so that the ring sounds on.
  ASSERT_TRUE(inStepUntil([&] { return std::abs(server.sinkVolume() - 0.3) < 0.002; }, 120))
      << "volume " << server.sinkVolume();

  std::vector<double> levels = recordWhile(2.5, 0.02, sink, [&] { stop(ringing); });
  ASSERT_FALSE(screen());
  ASSERT_GT(levels.size(), 100u);
  // 0.02 s to 0.24 s: ringing, before the stop. Its loudest block is the ring's level: a stream
  // starved on a busy machine leaves quieter blocks among them, never louder ones.
  double ringLevel = *std::max_element(levels.begin() + 1, levels.begin() + 12);
  std::ostringstream all;
  for (double l : levels)
    all << " " << std::lround(std::max(-99.0, l));
  ASSERT_TRUE(std::isfinite(ringLevel)) << "the ring is recorded at its 30 %:" << all.str();
  double loudest = *std::max_element(levels.begin(), levels.end());
  EXPECT_LT(loudest, ringLevel + 6) << "the ring at " << ringLevel
                                    << " dBFS; after stop, at the user's 100 %, " << loudest
                                    << " dBFS:" << all.str();
  EXPECT_TRUE(std::all_of(levels.end() - 25, levels.end(), [](double l) { return l < -80; }))
      << "silence after stop";
  EXPECT_TRUE(sinkSettlesAt(1.0, 0.002)) << "volume " << server.sinkVolume();
}

// A filter sink as the default (a remap, or an echo canceller) over a muted device at 20 %: the
// ring is heard on the device, which is unmuted and raised while it lasts (to 100 %, or at the
// ring's level through its filter where it shares the filter's volume, as PulseAudio's echo
// canceller does), and both get their own back after. pipewire-pulse's filters name no device
// (each is its sink and the stream that plays on to the device, of one link group); its echo
// canceller plays on what it gets only while it records (the fixture's microphone).
TEST_P(RingOnEitherServerTest, ARingThroughAFilterSinkIsHeardOnTheDeviceItPlaysIntoWhichGetsItsOwnBack) {
  ASSERT_TRUE(server.pactl("load-module module-null-sink sink_name=device"));
  const bool pipewire = GetParam() == SoundServerFixture::Kind::pipewire;
  const struct {
    const char *module;
    double deviceDuring;
  } filters[] = {
      {"module-remap-sink sink_name=filter master=device", 1.0},
      {"module-echo-cancel sink_name=filter source_name=filter_in sink_master=device aec_method=null",
       pipewire ? 1.0 : 0.8},
  };
  bool started = false;
  int minute = 0;
  for (const auto &f : filters) {
    SCOPED_TRACE(f.module);
    auto module = server.pactl("load-module " + std::string(f.module));
    ASSERT_TRUE(module);
    ASSERT_TRUE(server.pactl("set-default-sink filter"));
    ASSERT_TRUE(server.pactl("set-sink-volume device 20%"));
    ASSERT_TRUE(server.pactl("set-sink-mute device 1"));
    double filterOwn = server.sinkVolume("filter");
    if (!started) {
      startOnServer();
      started = true;
    }
    ASSERT_TRUE(until([] { return SoundServer::shared().sink().name == "filter"; }));
    addAlarm(7, minute); // ramped up to 0.8 in 30 s
    advanceTo(wall(2026, 12, 15, 7, minute, 1) + 0.5);
    auto ringing = screen();
    ASSERT_TRUE(ringing && ringing->alarmControl());
    play(10);
    EXPECT_TRUE(until([&] { return !server.sinkMuted("device"); }));
    ASSERT_TRUE(server.pactl("set-sink-mute device 1"));
    EXPECT_TRUE(until([&] { return !server.sinkMuted("device"); })) << "muted during the ramp, it sounds on";
    play(25);
    EXPECT_TRUE(until([&] { return !server.sinkMuted("device") && near(server.sinkVolume("device"), f.deviceDuring); }))
        << "the device at " << server.sinkVolume("device") << (server.sinkMuted("device") ? ", muted" : "");
    EXPECT_TRUE(until([&] { return near(server.sinkVolume("filter"), 0.8); })) << server.sinkVolume("filter");
    EXPECT_TRUE(heard("device")) << "the ring is heard where the filter plays";

    stop(ringing);
    ASSERT_FALSE(screen());
    EXPECT_TRUE(until([&] { return near(server.sinkVolume("device"), 0.2) && server.sinkMuted("device"); }))
        << "the device at " << server.sinkVolume("device") << (server.sinkMuted("device") ? ", muted" : "");
    EXPECT_TRUE(until([&] { return near(server.sinkVolume("filter"), filterOwn); }))
        << "the filter at " << server.sinkVolume("filter") << ", its own " << filterOwn;
    EXPECT_TRUE(until([] { return !std::filesystem::exists(SoundServer::journalPath()); }));
    ASSERT_TRUE(server.pactl("unload-module " + std::to_string(std::stoi(*module))));
    ASSERT_TRUE(until([] { return SoundServer::shared().sink().name != "filter"; }));
    minute += 2;
  }
}

// Another program plays at 60 % on the sink: the ring is heard at its own level, and that stream
// stays at 60 % through the ring, after it and after the program's stream went. With PulseAudio's
// flat volumes (a sink's volume is its loudest stream's) the ring's level is its own stream's; on
// PipeWire, which has none (WirePlumber keeps each stream's volume apart from its sink's), it is
// the sink's, as anywhere else.
TEST_P(RingOnEitherServerTest,
       WithFlatVolumesOrNoneAnotherProgramsStreamKeepsItsVolumeThroughTheRingAndAfter) {
  const bool flat = withFlatVolumesWhereAny(server);
  ASSERT_TRUE(server.playOther("music", 0.6)) << server.error();
  ASSERT_TRUE(server.pactl("set-sink-mute " + sink + " 1"));
  startOnServer();
  ASSERT_TRUE(until([&] { return server.streamVolume("Larkwave") >= 0; }));
  double sinkBefore = server.sinkVolume(), ownBefore = server.streamVolume("Larkwave");
  // The ring's level (0.8) on its own stream with flat volumes, on the sink without; the stream
  // played at full volume there.
  const double ownDuring = flat ? 0.8 : 1.0, sinkDuring = flat ? std::max(0.8, ownBefore) : 0.8;
  auto ringing = ringAtOnce();
  ASSERT_TRUE(ringing && ringing->alarmControl());
  play(2);
  EXPECT_TRUE(until([&] { return !server.sinkMuted() && near(server.streamVolume("Larkwave"), ownDuring); }))
      << "the ring's own stream at " << server.streamVolume("Larkwave");
  EXPECT_TRUE(until([&] { return !server.sinkMuted() && near(server.sinkVolume(), sinkDuring); }))
      << "the sink at " << server.sinkVolume();
  EXPECT_TRUE(heard());
  EXPECT_NEAR(server.streamVolume("music"), 0.6, 0.002) << "during the ring";

  stop(ringing);
  ASSERT_FALSE(screen());
  EXPECT_TRUE(until([&] { return server.sinkMuted(); })) << "the sink muted again";
  EXPECT_TRUE(until([] { return !std::filesystem::exists(SoundServer::journalPath()); }));
  EXPECT_TRUE(until([&] { return near(server.sinkVolume(), sinkBefore); }))
      << "the sink's volume as before: " << server.sinkVolume() << ", before " << sinkBefore;
  EXPECT_NEAR(server.streamVolume("Larkwave"), ownBefore, 0.002) << "the program's own stream as before";
  EXPECT_NEAR(server.streamVolume("music"), 0.6, 0.002) << "after the ring";
  AudioOutput::shared().useCaptureDevice(); // the program's stream goes
  EXPECT_TRUE(until([&] { return server.streamVolume("Larkwave") < 0; }));
  EXPECT_NEAR(server.streamVolume("music"), 0.6, 0.002) << "after the program's stream went";
}

TEST_F(RingOnSoundServerTest, TheJournalsTemporaryFileAsALinkLeavesWhatItNamesAsItWas) {
  startOnServer();
  std::string outside = makeTempDir("larkwave-outside") + "/theirs.txt";
  std::ofstream(outside) << "not the program's";
  std::filesystem::create_symlink(outside, SoundServer::journalPath() + ".tmp");
  addAlarm(7, 0);
  advanceTo(wall(2026, 12, 15, 7, 0, 1) + 0.5);
  auto ringing = screen();
  ASSERT_TRUE(ringing && ringing->alarmControl());
  EXPECT_TRUE(until([] { return std::filesystem::exists(SoundServer::journalPath()); }))
      << "the journal is written all the same";
  std::stringstream text;
  text << std::ifstream(outside).rdbuf();
  EXPECT_EQ(text.str(), "not the program's");
  EXPECT_FALSE(std::filesystem::is_symlink(SoundServer::journalPath()));
  stop(ringing);
  EXPECT_TRUE(until([] { return !std::filesystem::exists(SoundServer::journalPath()); }));
  std::error_code ec;
  std::filesystem::remove_all(std::filesystem::path(outside).parent_path(), ec);
}

// A station's ring is heard from its first sound to its stop, each second of it, as the
// program's console says: what the server plays is what it says plays.
TEST_P(RingOnEitherServerTest, AStationsRingIsHeardFromItsFirstSoundToItsStop) {
  const std::string mp3 = makeTempDir("larkwave-station") + "/station.mp3";
  ASSERT_TRUE(audiotest::encodeTone(mp3, "libmp3lame", 660, 60.0));
  std::vector<uint8_t> bytes = audiotest::readBytes(mp3);
  const std::string tone(bytes.begin(), bytes.end());
  RawSocketServer station;
  ASSERT_TRUE(station.start([&](RawSocketServer::Connection &conn) {
    if (conn.readHead().empty())
      return;
    conn.write("HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n" + tone);
    conn.waitForClose(90);
  }));
  startOnServer();
  Settings::standard().set("wifiOnly", false);
  addAlarm(7, 0,
           {{"alarmSoundMode", Value("radioMode")},
            {"alarmSoundName", Value(station.url("/live"))},
            {"alarmVolumeCount", Value(0)}});
  advanceTo(wall(2026, 12, 15, 7, 0, 1) + 0.5);
  auto ringing = screen();
  ASSERT_TRUE(ringing && ringing->alarmControl());
  // Its first sound on the monitor (a busy machine connects and decodes later), then ten seconds.
  bool sounded = false;
  for (int i = 0; i < 20 && !sounded; ++i)
    sounded = recordWhile(0.5, 0.5, sink).front() > -40;
  ASSERT_TRUE(sounded) << "the station is heard on the sink";
  EXPECT_EQ(loudSeconds(10), std::string(10, '+')) << "each second of the ring is heard";
  EXPECT_NE(AudioOutput::shared().describe().find("playing"), std::string::npos);
  stop(ringing);
  ASSERT_FALSE(screen());
  station.stop();
}

// The server stops playing the program's stream while the ring sounds (the server itself stands
// still): the console no longer says it plays; within 3 s the stream is made anew, and when the
// new one stands still too the output has failed, the log saying which, and the next output
// plays (SDL to PipeWire directly), or where there is none the built-in sound is rung; the server
// playing again, the ring is heard on it again.
TEST_P(RingOnEitherServerTest, AStreamTheServerStopsPlayingIsMadeAnewThenAFailedOutput) {
  startOnServer();
  auto ringing = ringAtOnce();
  ASSERT_TRUE(ringing && ringing->alarmControl());
  play(2);
  ASSERT_TRUE(heard());
  const uint64_t from = Log::nextSequence();
  ASSERT_EQ(kill(server.pid(), SIGSTOP), 0);
  auto logged = [from](const std::string &text) {
    return RunLoop::main().runUntilCondition([&] { return Log::find(text, from) >= 0; }, 30);
  };
  auto lines = [from] {
    std::string all;
    for (const std::string &line : Log::since(from))
      all += "\n  " + line;
    return all;
  };
  EXPECT_TRUE(logged("played nothing of the program's stream for 3 s: the stream made anew")) << lines();
  EXPECT_EQ(AudioOutput::shared().describe().rfind("silent", 0), 0u) << AudioOutput::shared().describe();
  EXPECT_LT(AudioOutput::shared().lastSoundTime(), Clock::now() - 1.0)
      << "the ring's guard hears nothing of it either";
  EXPECT_TRUE(logged("the null device plays until the next output does, or the sound server plays again")) << lines();
  // The next output: on PipeWire, SDL playing to it directly; on PulseAudio there is none that does
  // not go through the server that stands still.
  if (GetParam() == SoundServerFixture::Kind::pipewire) {
    EXPECT_TRUE(logged("the next output, SDL")) << lines();
    EXPECT_TRUE(logged("output through pipewire")) << lines();
    EXPECT_EQ(AudioOutput::shared().device(), AudioOutput::Device::sdl);
    EXPECT_TRUE(until([] { return AudioOutput::shared().isAudible(); })) << "PipeWire asks SDL for the ring";
  } else {
    EXPECT_TRUE(logged("no next output")) << lines();
    // Nothing left to try but the built-in sound, which waits for an output to come back.
    EXPECT_TRUE(logged("CAlarmOnControl fallback sound A_08: the output plays nowhere")) << lines();
    EXPECT_TRUE(std::isfinite(AudioOutput::shared().playsNowhereSince()));
  }
  kill(server.pid(), SIGCONT);
  EXPECT_TRUE(RunLoop::main().runUntilCondition(
      [] { return AudioOutput::shared().device() == AudioOutput::Device::server; }, 30));
  // The ring's sound plays on it (the built-in sound's player comes through the main loop).
  EXPECT_TRUE(until([] { return AudioOutput::shared().isAudible(); }));
  EXPECT_TRUE(heard()) << "the ring is heard again";
  stop(ringing);
  ASSERT_FALSE(screen());
}

// The sleep timer's sound is heard, fades with the sink's volume (half way, half the volume and
// still heard), is silent at the timer's end, and the sink has the user's volume back.
TEST_P(RingOnEitherServerTest, TheSleepTimersSoundFadesOutOnTheSinkWhichGetsTheUsersVolumeBack) {
  startOnServer();
  installBuiltInSound("B_01", 330);
  ASSERT_TRUE(server.pactl("set-sink-volume " + sink + " 50%"));
  ASSERT_TRUE(until([] { return std::abs(SystemVolume::volume() - 0.5f) < 1e-3; }));
  Ref<TimerManager> timer = TimerManager::sharedTimerManager();
  timer->resetForTesting();
  Value settings = TimerDataManager::createTimerDataDictionary();
  settings.set("timerTimeMin", Value(1));
  settings.set("timerVolumeDecrease", Value(60)); // the whole minute
  TimerDataManager::saveToTimerDataDic(settings);
  timer->startTimerManager();
  play(2);
  const double full = server.recordLevel(1.0);
  EXPECT_GT(full, -40) << "the timer's sound is heard";
  play(28);
  EXPECT_TRUE(sinkSettlesAt(0.25, 0.03)) << "volume " << server.sinkVolume();
  const double half = server.recordLevel(1.0);
  EXPECT_LT(half, full - 10) << "fading: " << full << " dBFS, then " << half;
  EXPECT_GT(half, -80) << "still heard half way";
  play(32);
  EXPECT_FALSE(timer->isTimerManagerState());
  EXPECT_TRUE(std::isinf(server.recordLevel(0.5))) << "silent at the timer's end";
  EXPECT_TRUE(sinkSettlesAt(0.5, 0.002)) << "the user's volume back: " << server.sinkVolume();
  timer->resetForTesting();
}

// A take of the recorder plays back on the sink, each second of it, as the recording screen
// plays it.
TEST_P(RingOnEitherServerTest, ATakeOfTheRecorderPlaysBackOnTheSink) {
  startOnServer();
  AudioInput::useSyntheticTone(500, 0.5);
  auto recorder = make<AvRecorder>();
  recorder->startRecorder();
  ASSERT_TRUE(recorder->audioRecorder());
  // The device's thread takes the input as it plays, in real time.
  ASSERT_TRUE(inStepUntil([&] { return recorder->getCurrentRecordingTime() >= 3.0f; }, 60));
  recorder->stopRecorder();
  ASSERT_TRUE(recorder->recordedSound());
  AudioInput::useSilence();
  auto sound = AvSoundPlayer::sharedAvSoundPlayer();
  sound->recordModeWithFileName_folder(recorder->getNewRecordFileName(), "recordList");
  ASSERT_TRUE(inStepUntil([&] { return server.recordLevel(0.2) > -40; }, 60)) << "the take is heard";
  EXPECT_EQ(loudSeconds(4), "++++") << "each second of it";
  sound->stopAvPlayer();
  recorder->removeToRecordingFile();
}

TEST_P(RingOnEitherServerTest, TheOnlySinkUnloadedMidRingIsHeardAgainAsASinkComes) {
  startOnServer();
  auto ringing = ringAtOnce();
  ASSERT_TRUE(ringing && ringing->alarmControl());
  play(2);
  ASSERT_TRUE(heard());

  ASSERT_TRUE(server.unloadSink());
  ASSERT_TRUE(until([] { return AudioOutput::shared().device() == AudioOutput::Device::null; }));
  // Away for 20 s: by then the tries of the server that answers without a sink are 30 s apart.
  RunLoop::main().runUntilCondition([] { return false; }, 20);
  ASSERT_TRUE(server.loadSink());
  EXPECT_TRUE(RunLoop::main().runUntilCondition(
      [] { return AudioOutput::shared().device() == AudioOutput::Device::server; }, 20))
      << "back on the server as the sink comes, not at the next try";
  EXPECT_TRUE(heard()) << "the ring in progress is heard on the sink come back";
  EXPECT_TRUE(sinkSettlesAt(0.8, 0.002)) << "at the ring's level: volume " << server.sinkVolume();
  stop(ringing);
  ASSERT_FALSE(screen());
}

// Once the ramp has ended without hold, the sink is the user's: lowered, then muted, it stays so.
// With hold the ring's level and sound come back.
TEST_F(RingOnSoundServerTest, WhatTheUserSetsOnTheSinkAfterTheRampStandsUnlessTheVolumeIsHeld) {
  startOnServer();
  const struct {
    const char *ring;
    int ramp;
    bool hold;
  } cases[] = {{"a 30 s ramp", 30, false}, {"at once", 0, false}, {"held", 0, true}};
  int minute = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.ring);
    addAlarm(7, minute, {{"alarmVolumeCount", Value(c.ramp)}, {"alarmVolumeMode", Value(c.hold)}});
    advanceTo(wall(2026, 12, 15, 7, minute, 1) + 0.5);
    auto ringing = screen();
    ASSERT_TRUE(ringing && ringing->alarmControl());
    play(c.ramp + 2);
    ASSERT_TRUE(until([&] { return near(server.sinkVolume(), 0.8) && !server.sinkMuted(); }));
    // The ring's guard on the sink it began on (unmute, the ring's level) follows the journal
    // that names the sink; the user's change comes after it, as a person's would.
    ASSERT_TRUE(until([] { return std::filesystem::exists(SoundServer::journalPath()); }));

    // The program hears each change before the ring goes on (a held ring puts its level back at
    // once, so it may never show the user's).
    ASSERT_TRUE(server.pactl("set-sink-volume " + sink + " 30%"));
    if (!c.hold) {
      ASSERT_TRUE(until([] { return std::abs(SystemVolume::volume() - 0.3f) < 1e-3; }));
    }
    ASSERT_TRUE(server.pactl("set-sink-mute " + sink + " 1"));
    if (!c.hold) {
      ASSERT_TRUE(until([] { return SoundServer::shared().isMuted(); }));
    }
    // 3 s of the ring, its clock in step with the server's.
    for (int i = 0; i < 150; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      advance(0.02);
    }
    if (c.hold) {
      EXPECT_TRUE(until([&] { return near(server.sinkVolume(), 0.8) && !server.sinkMuted(); }))
          << server.sinkVolume() << (server.sinkMuted() ? " muted" : "");
    } else {
      EXPECT_TRUE(near(server.sinkVolume(), 0.3)) << server.sinkVolume();
      EXPECT_TRUE(server.sinkMuted());
    }
    stop(ringing);
    ASSERT_FALSE(screen());
    ASSERT_TRUE(server.pactl(std::string("set-sink-mute ") + sink + " 0"));
    minute += 5;
  }
}

// A disk that does not answer (a sync that hangs): each write of the journal waits until the test
// lets it go. The journal is written to it while it lives; at its end the disk answers again and
// the journal goes back to its file.
class HungDisk : public SoundServer::JournalDisk {
public:
  HungDisk() { SoundServer::shared().useJournalDisk(this); }
  ~HungDisk() override {
    hang(false);
    SoundServer::shared().useJournalDisk(nullptr);
  }
  bool replace(const std::string &text) override {
    std::unique_lock<std::mutex> lock(mutex_);
    ++writes_;
    answered_.wait(lock, [&] { return !hung_; });
    written_ = text;
    return true;
  }
  void hang(bool on) {
    std::lock_guard<std::mutex> lock(mutex_);
    hung_ = on;
    answered_.notify_all();
  }
  int writes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return writes_;
  }
  std::string written() {
    std::lock_guard<std::mutex> lock(mutex_);
    return written_;
  }

private:
  std::mutex mutex_;
  std::condition_variable answered_;
  bool hung_ = true;
  int writes_ = 0;
  std::string written_;
};

TEST_F(RingOnSoundServerTest, ADiskThatDoesNotAnswerNeitherQuietsTheRingNorHoldsUpTheEnd) {
  HungDisk disk;
  startOnServer();
  const struct {
    const char *volume;
    bool muted;
    double after; // the volume put back (nothing as 45 %)
  } sinks[] = {{"50%", true, 0.5}, {"0%", false, 0.45}};
  int minute = 0;
  for (const auto &c : sinks) {
    SCOPED_TRACE(std::string(c.volume) + (c.muted ? " muted" : ""));
    disk.hang(true);
    // A stream of its own each time, as a process has (the end before corks the one it ends).
    ASSERT_TRUE(AudioOutput::shared().useSoundServer());
    ASSERT_TRUE(server.pactl("set-sink-volume " + sink + " " + c.volume));
    ASSERT_TRUE(server.pactl(std::string("set-sink-mute ") + sink + (c.muted ? " 1" : " 0")));
    double before = server.sinkVolume();
    ASSERT_TRUE(until(
        [&] { return near(SystemVolume::volume(), before) && SoundServer::shared().isMuted() == c.muted; }));
    auto ringing = ringAtOnce(minute);
    ASSERT_TRUE(ringing && ringing->alarmControl());
    EXPECT_TRUE(until([&] { return near(server.sinkVolume(), 0.8) && !server.sinkMuted(); }))
        << "the ring's level, the journal unwritten: " << server.sinkVolume()
        << (server.sinkMuted() ? " muted" : "");
    EXPECT_GT(disk.writes(), 0) << "the journal was being written";
    EXPECT_TRUE(heard());

    // The process ends in order: the sinks come back, and the end does not wait for the disk.
    auto ended = std::async(std::launch::async, [] { SoundServer::shared().endAlertBeforeExit(2.0); });
    bool inTime = ended.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    disk.hang(false); // the end, had it waited, goes on now
    ended.wait();
    EXPECT_TRUE(inTime) << "the end waited for the disk";
    EXPECT_TRUE(until([&] { return near(server.sinkVolume(), c.after) && server.sinkMuted() == c.muted; }))
        << server.sinkVolume() << (server.sinkMuted() ? " muted" : "");
    stop(ringing);
    ASSERT_FALSE(screen());
    minute += 5;
  }
}

// A ramp's thirty steps while one write of the journal waits for the disk: once the disk
// answers, the next write names the level the sink shows, however many steps it missed.
TEST_F(RingOnSoundServerTest, AJournalBehindASlowDiskCatchesUpInOneWrite) {
  HungDisk disk;
  startOnServer();
  ASSERT_TRUE(server.pactl("set-sink-volume " + sink + " 30%"));
  ASSERT_TRUE(until([&] { return near(SystemVolume::volume(), 0.3); }));
  addAlarm(7, 0);
  auto ringing = ringToTheEndOfTheRamp();
  ASSERT_TRUE(ringing && ringing->alarmControl());
  ASSERT_TRUE(until([&] { return near(server.sinkVolume(), 0.8); })) << server.sinkVolume();
  int held = disk.writes();
  ASSERT_GT(held, 0) << "a write of the journal waits for the disk";
  disk.hang(false);
  const std::string named =
      " " + std::to_string(std::lround(server.sinkVolume() * 65536)) + " " + sink + "\n";
  EXPECT_TRUE(until([&] { return disk.written().find(named) != std::string::npos; })) << disk.written();
  EXPECT_LE(disk.writes(), held + 1) << "each missed step written in turn";
  stop(ringing);
  ASSERT_FALSE(screen());
}

TEST_F(RingOnSoundServerTest, TheDesktopsVolumeMovesTheMainScreensSliderAndTheSliderMovesIt) {
  startOnServer();
  auto slider = app->mainController()->th01_VolumeControl();
  ASSERT_TRUE(slider);
  ASSERT_TRUE(server.pactl("set-sink-volume " + sink + " 30%"));
  EXPECT_TRUE(until([&] { return std::abs(slider->value() - 0.3) < 1e-3; })) << slider->value();

  slider->setValue(0.6);
  slider->sendActionsForControlEvents(ControlEventValueChanged);
  EXPECT_TRUE(until([&] { return std::abs(server.sinkVolume() - 0.6) < 1e-3; })) << server.sinkVolume();
}

} // namespace

namespace {

// The whole program on the server, ringing in a home of its own.
class RingOnSoundServerProcessTest : public ::testing::Test {
protected:
  SoundServerFixture server;
  ServiceManagerKit manager;
  const std::string sink = SoundServerFixture::kSink;
  std::string home = makeTempDir("larkwave-server-ring");

  void SetUp() override { ASSERT_TRUE(server.start()) << server.error(); }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
  }
  // The desktop's output, the test's server (PULSE_SERVER), instead of the null device.
  std::string command(const std::vector<std::string> &args) const {
    std::string c = ProgramProcess::command(args);
    c.replace(c.find("LARKWAVE_AUDIO=null"), 19, "LARKWAVE_AUDIO=");
    return c;
  }
  // The sink at `volume`, muted; an alarm rings on the program until the sink shows it.
  void ringFrom(ProgramProcess &ringing, const char *volume) {
    ASSERT_TRUE(server.pactl("set-sink-volume " + sink + " " + volume));
    ASSERT_TRUE(server.pactl("set-sink-mute " + sink + " 1"));
    double before = server.sinkVolume();
    ASSERT_TRUE(ringing.start(command(
        {"--home", home, "--clock", "virtual=2026-12-15T06:59:50", "--tz", "Europe/Berlin", "--console"})));
    ringing.write("alarm add 07:00\nadvance 20\n");
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < end &&
           (server.sinkMuted() || std::abs(server.sinkVolume() - before) < 0.002))
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_FALSE(server.sinkMuted()) << ringing.err;
    ASSERT_GT(std::abs(server.sinkVolume() - before), 0.002) << "the ring moves the volume";
    // The advance has ended (the console tells the time after it): the ramp sets nothing more.
    ASSERT_TRUE(ringing.waitFor("T07:00:10", 60)) << ringing.out << ringing.err;
    // The ring waits for its journal a moment at most: on a disk slower than that, a kill before
    // the journal is written leaves the ring's level as if the user had set it. What follows
    // comes once the journal names the level the sink shows (as the last it set or the one before).
    auto journalNamesIt = [&] {
      std::stringstream text;
      text << std::ifstream(home + "/Library/SoundServer.journal").rdbuf();
      std::string raw = std::to_string(std::lround(server.sinkVolume() * 65536));
      return text.str().find(" " + raw + " " + sink + "\n") != std::string::npos ||
             text.str().find(" set " + raw + " ") != std::string::npos;
    };
    // A durable write waits for whatever else the file system has to commit first, which on a
    // machine that builds and tests beside it is no moment.
    auto written = std::chrono::steady_clock::now() + std::chrono::seconds(300);
    bool named = false;
    while (std::chrono::steady_clock::now() < written && !(named = journalNamesIt()))
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::stringstream journal;
    journal << std::ifstream(home + "/Library/SoundServer.journal").rdbuf();
    ASSERT_TRUE(named) << "the sink at " << std::lround(server.sinkVolume() * 65536) << ", the journal:\n"
                       << journal.str() << ringing.err;
  }
};

TEST_F(RingOnSoundServerProcessTest, EveryOrderlyEndMidRingPutsTheSinkBackBeforeTheProcessEnds) {
  const struct {
    const char *end;
    std::function<void(ProgramProcess &)> how;
  } ends[] = {
      {"SIGTERM", [](ProgramProcess &p) { p.signal(SIGTERM); }},
      {"the session's end (SIGTERM, then SIGHUP)",
       [](ProgramProcess &p) {
         p.signal(SIGTERM);
         p.signal(SIGHUP);
       }},
      {"quit (the console's input ends)", [](ProgramProcess &p) { p.closeInput(); }},
  };
  for (const auto &e : ends) {
    SCOPED_TRACE(e.end);
    ProgramProcess ringing;
    ringFrom(ringing, "30%");
    e.how(ringing);
    int status = ringing.wait(30);
    EXPECT_EQ(status, 0) << "an orderly end\n" << ringing.err;
    EXPECT_NEAR(server.sinkVolume(), 0.3, 0.002) << "as the process ends, not at the next start\n"
                                                 << ringing.err;
    EXPECT_TRUE(server.sinkMuted());
    EXPECT_FALSE(std::filesystem::exists(home + "/Library/SoundServer.journal"))
        << "nothing left to put back";
  }
}

// The main thread held in a call that does not return (a write to an output nobody reads, the
// console's answers filling it): a SIGTERM mid-ring still ends the process within its bound, and
// the sink gets its own volume and mute back as it ends.
TEST_F(RingOnSoundServerProcessTest, ASigtermEndsTheProcessAndPutsTheSinkBackWhateverItsMainThreadDoes) {
  ASSERT_TRUE(server.pactl("set-sink-volume " + sink + " 30%"));
  ASSERT_TRUE(server.pactl("set-sink-mute " + sink + " 1"));
  std::string output = home + ".out";
  ASSERT_EQ(::mkfifo(output.c_str(), 0600), 0);
  int unread = ::open(output.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); // never read
  ASSERT_GE(unread, 0);
  ProgramProcess ringing;
  ASSERT_TRUE(ringing.start("exec 3<>" + ProgramProcess::quote(output) + "; " +
                            command({"--home", home, "--clock", "virtual=2026-12-15T06:59:50", "--tz",
                                     "Europe/Berlin", "--console"}) +
                            " >&3"));
  ringing.write("alarm add 07:00\nadvance 20\n");
  auto until = [](const std::function<bool()> &done) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < end && !done())
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return done();
  };
  ASSERT_TRUE(until([&] { return !server.sinkMuted(); })) << ringing.err;
  std::string trees;
  for (int i = 0; i < 2000; ++i)
    trees += "tree\n";
  ringing.write(trees);
  // The output's pipe filled to the last byte (by the test, beside the answers): the answers
  // still to come wait in their write.
  int filler = ::open(output.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(filler, 0);
  char byte = ' ';
  while (::write(filler, &byte, 1) == 1) {
  }
  ASSERT_EQ(errno, EAGAIN);
  ringing.signal(SIGTERM);
  // Within the end's own bound (a main thread that took the signal just before its write has
  // the orderly end's), a few seconds in all when the main thread waits in the write.
  int status = ringing.wait(200);
  EXPECT_TRUE(status == 0 || status == 128 + SIGTERM) << status << "\n" << ringing.err;
  EXPECT_NEAR(server.sinkVolume(), 0.3, 0.002) << ringing.err;
  EXPECT_TRUE(server.sinkMuted());
  ::close(filler);
  ::close(unread);
  ::unlink(output.c_str());
}

// The cases of programs that every desktop's sound server holds.
class RingOnEitherServerProcessTest : public RingOnSoundServerProcessTest,
                                      public ::testing::WithParamInterface<SoundServerFixture::Kind> {
protected:
  void SetUp() override {
    server.setKind(GetParam());
    RingOnSoundServerProcessTest::SetUp();
  }
};

INSTANTIATE_TEST_SUITE_P(Servers, RingOnEitherServerProcessTest, kEitherServer, serverName);

// Two programs, each with its own home, ring on one sink the user left at 40 %, muted: whichever
// ends first (stopped, or killed) leaves the sink to the other, which is heard on at its level, and
// the last one out puts back the user's 40 %, muted.
TEST_P(RingOnEitherServerProcessTest, TwoHomesRingingOnOneSinkLeaveItAsTheUserLeftItWhicheverEndsFirst) {
  const struct {
    const char *what;
    bool firstEndsFirst, killed;
  } cases[] = {
      {"the first stopped, then the second", true, false},
      {"the second stopped, then the first", false, false},
      {"the first killed, then the second stopped", true, true},
  };
  int n = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(server.pactl("set-sink-volume " + sink + " 40%"));
    ASSERT_TRUE(server.pactl("set-sink-mute " + sink + " 1"));
    std::string homes[2] = {home + "/a" + std::to_string(n), home + "/b" + std::to_string(n)};
    ++n;
    ProgramProcess rings[2];
    const char *levels[2] = {"0.8", "0.7"};
    for (int i = 0; i < 2; ++i) {
      ASSERT_TRUE(rings[i].start(command({"--home", homes[i], "--clock", "virtual=2026-12-15T06:59:50", "--tz",
                                          "Europe/Berlin", "--console"})));
      rings[i].write(std::string("alarm add 07:00 alarmVolumeCount=0 alarmVolumeLevel=") + levels[i] +
                     "\nadvance 20\n");
      double level = std::stod(levels[i]);
      auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (std::chrono::steady_clock::now() < end &&
             (server.sinkMuted() || std::abs(server.sinkVolume() - level) > 0.002))
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      ASSERT_FALSE(server.sinkMuted()) << rings[i].err;
      ASSERT_NEAR(server.sinkVolume(), level, 0.002) << "ring " << i << " at its level\n" << rings[i].err;
      ASSERT_TRUE(rings[i].waitFor("T07:00:10", 60)) << rings[i].out << rings[i].err;
    }
    ProgramProcess &first = rings[c.firstEndsFirst ? 0 : 1], &last = rings[c.firstEndsFirst ? 1 : 0];
    if (c.killed) {
      first.signal(SIGKILL);
      ASSERT_EQ(first.wait(10), 128 + SIGKILL);
    } else {
      first.write("tap \"Stop\"\nadvance 1\n");
      ASSERT_TRUE(first.waitFor("held by another ring of the program: left to it", 30)) << first.err;
    }
    // The sink the last one holds: heard, unmuted, at the level set last (the second ring's), once
    // what the first one sent as it ended has come.
    auto held = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < held && (server.sinkMuted() || server.sinkVolume() < 0.7 - 0.002))
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(server.sinkMuted()) << first.err;
    EXPECT_GE(server.sinkVolume(), 0.7 - 0.002) << first.err;
    // Not silent (the built-in sound at 70 % is near -27 dBFS; the first moments of a recording
    // may read empty on a busy machine).
    double loudest = -std::numeric_limits<double>::infinity();
    for (int i = 0; i < 3 && loudest < -50; ++i)
      loudest = std::max(loudest, server.recordLevel(1.0));
    EXPECT_GT(loudest, -50) << "the ring left is heard";

    last.write("tap \"Stop\"\nadvance 1\n");
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < end &&
           !(server.sinkMuted() && std::abs(server.sinkVolume() - 0.4) < 0.002))
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_NEAR(server.sinkVolume(), 0.4, 0.002) << "the user's volume\n" << last.err;
    EXPECT_TRUE(server.sinkMuted()) << "and mute";
    for (ProgramProcess &p : rings)
      p.closeInput();
    for (ProgramProcess &p : rings)
      p.wait(30);
    EXPECT_NEAR(server.sinkVolume(), 0.4, 0.002) << "as the programs end";
    EXPECT_TRUE(server.sinkMuted());
  }
}

// Killed mid-ring (as a crash or a power cut would end it): the next start puts the sink back as
// it was before the ring, unless the user has set it since.
TEST_F(RingOnSoundServerProcessTest, AStartAfterAProgramKilledMidRingPutsBackWhatTheUserHasNotSetSince) {
  const struct {
    const char *meanwhile; // pactl's, after the kill
    double volume;
    bool muted;
    const char *log;
  } cases[] = {
      {nullptr, 0.2, true, ": put back"},
      {"set-sink-volume larkwave_test 70%", 0.7, false, ", set since by the user: left as it is"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.meanwhile ? c.meanwhile : "nothing");
    {
      ProgramProcess ringing;
      ringFrom(ringing, "20%");
      ringing.signal(SIGKILL);
      ASSERT_EQ(ringing.wait(10), 128 + SIGKILL);
    }
    EXPECT_FALSE(server.sinkMuted()) << "the killed program put nothing back";
    if (c.meanwhile) {
      ASSERT_TRUE(server.pactl(c.meanwhile));
    }

    ProgramProcess next;
    ASSERT_TRUE(next.start(command({"--home", home, "--console"})));
    next.closeInput();
    EXPECT_GE(next.wait(30), 0);
    EXPECT_NEAR(server.sinkVolume(), c.volume, 0.002) << next.err;
    EXPECT_EQ(server.sinkMuted(), c.muted);
    EXPECT_NE(next.err.find("a ring that did not end had changed the sink " + sink + c.log),
              std::string::npos)
        << next.err;
  }
}

// Another program plays at 60 % on the sink the user muted (with flat volumes on PulseAudio; PipeWire
// has none): a ringing program that quits, or is killed and started again, leaves that stream at
// 60 % and the sink muted.
TEST_P(RingOnEitherServerProcessTest,
       WithFlatVolumesOrNoneAnotherProgramsStreamKeepsItsVolumeWhenARingingProgramEnds) {
  const bool flat = withFlatVolumesWhereAny(server);
  ASSERT_TRUE(server.playOther("music", 0.6)) << server.error();
  auto until = [](const std::function<bool()> &done) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(300);
    while (std::chrono::steady_clock::now() < end && !done())
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return done();
  };
  const struct {
    const char *end;
    bool killed;
  } ends[] = {{"quit", false}, {"killed, then started again", true}};
  int n = 0;
  for (const auto &e : ends) {
    SCOPED_TRACE(e.end);
    ASSERT_TRUE(server.pactl("set-sink-mute " + sink + " 1"));
    const std::string at = home + "/" + std::to_string(n++);
    {
      ProgramProcess ringing;
      ASSERT_TRUE(ringing.start(command(
          {"--home", at, "--clock", "virtual=2026-12-15T06:59:50", "--tz", "Europe/Berlin", "--console"})));
      ringing.write("alarm add 07:00 alarmVolumeCount=0\nadvance 20\n");
      ASSERT_TRUE(ringing.waitFor("T07:00:10", 60)) << ringing.out << ringing.err;
      // At the ring's level (its own stream's with flat volumes, else the sink's), once the journal
      // names the sink as it shows it, so that a kill leaves what the next start puts back.
      auto ringsAtItsLevel = [&] {
        std::stringstream text;
        text << std::ifstream(at + "/Library/SoundServer.journal").rdbuf();
        std::string shown = std::to_string(std::lround(server.sinkVolume() * 65536));
        return !server.sinkMuted() &&
               std::abs((flat ? server.streamVolume("Larkwave") : server.sinkVolume()) - 0.8) < 0.002 &&
               text.str().find((flat ? "" : " " + shown) + " " + sink + "\n") != std::string::npos;
      };
      ASSERT_TRUE(until(ringsAtItsLevel))
          << "the sink at " << server.sinkVolume() << ", the ring's stream at "
          << server.streamVolume("Larkwave") << "\n"
          << ringing.err;
      EXPECT_NEAR(server.streamVolume("music"), 0.6, 0.002) << "during the ring";
      if (e.killed) {
        ringing.signal(SIGKILL);
        ASSERT_EQ(ringing.wait(10), 128 + SIGKILL);
      } else {
        ringing.closeInput();
        EXPECT_EQ(ringing.wait(30), 0) << ringing.err;
      }
    }
    EXPECT_TRUE(until([&] { return server.streamVolume("Larkwave") < 0; }))
        << "the ring's stream went with it";
    EXPECT_NEAR(server.streamVolume("music"), 0.6, 0.002) << "as the program ended";
    if (e.killed) {
      ProgramProcess next;
      ASSERT_TRUE(next.start(command({"--home", at, "--console"})));
      next.closeInput();
      EXPECT_GE(next.wait(30), 0);
      EXPECT_NE(next.err.find("a ring that did not end had changed the sink " + sink + ": put back"),
                std::string::npos)
          << next.err;
    }
    EXPECT_TRUE(server.sinkMuted()) << "the user's mute";
    EXPECT_NEAR(server.streamVolume("music"), 0.6, 0.002) << "after the ring's end";
  }
}

// Killed mid-ring through a filter sink over a muted device at 20 % (a remap; an echo canceller,
// which on PulseAudio shares the device's volume): the next start puts the device back too.
TEST_P(RingOnEitherServerProcessTest, AStartAfterAProgramKilledMidRingThroughAFilterPutsTheDeviceBack) {
  ASSERT_TRUE(server.pactl("load-module module-null-sink sink_name=device"));
  const char *filters[] = {
      "module-remap-sink sink_name=filter master=device",
      "module-echo-cancel sink_name=filter source_name=filter_in sink_master=device aec_method=null",
  };
  int n = 0;
  for (const char *f : filters) {
    SCOPED_TRACE(f);
    auto module = server.pactl(std::string("load-module ") + f);
    ASSERT_TRUE(module);
    ASSERT_TRUE(server.pactl("set-default-sink filter"));
    ASSERT_TRUE(server.pactl("set-sink-volume device 20%"));
    ASSERT_TRUE(server.pactl("set-sink-mute device 1"));
    double filterOwn = server.sinkVolume("filter");
    std::string at = home + "/" + std::to_string(n++);
    {
      ProgramProcess ringing;
      ASSERT_TRUE(ringing.start(command({"--home", at, "--clock", "virtual=2026-12-15T06:59:50", "--tz",
                                         "Europe/Berlin", "--console"})));
      ringing.write("alarm add 07:00 alarmVolumeCount=0\nadvance 20\n");
      ASSERT_TRUE(ringing.waitFor("T07:00:10", 60)) << ringing.out << ringing.err;
      // Once the journal names the device as the sink shows it (the level the ring left there).
      auto named = [&] {
        std::stringstream text;
        text << std::ifstream(at + "/Library/SoundServer.journal").rdbuf();
        std::string raw = std::to_string(std::lround(server.sinkVolume("device") * 65536));
        return !server.sinkMuted("device") && text.str().find(" " + raw + " device\n") != std::string::npos;
      };
      auto end = std::chrono::steady_clock::now() + std::chrono::seconds(300);
      bool seen = false;
      while (std::chrono::steady_clock::now() < end && !(seen = named()))
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      ASSERT_TRUE(seen) << "the device at " << server.sinkVolume("device") << "\n" << ringing.err;
      ringing.signal(SIGKILL);
      ASSERT_EQ(ringing.wait(10), 128 + SIGKILL);
    }
    EXPECT_FALSE(server.sinkMuted("device")) << "the killed program put nothing back";

    ProgramProcess next;
    ASSERT_TRUE(next.start(command({"--home", at, "--console"})));
    next.closeInput();
    EXPECT_GE(next.wait(30), 0);
    EXPECT_NEAR(server.sinkVolume("device"), 0.2, 0.002) << next.err;
    EXPECT_TRUE(server.sinkMuted("device")) << next.err;
    EXPECT_NEAR(server.sinkVolume("filter"), filterOwn, 0.002) << next.err;
    ASSERT_TRUE(server.pactl("unload-module " + std::to_string(std::stoi(*module))));
  }
}

} // namespace

// Every moment of a ring is heard, from its first sound to its stop, beside another program
// playing the same tone on a sink of its own from the moment the ring's sound begins (the
// server's own player): the ring sounds no later than it (with a ramp, its first step within 3 s),
// and after that no block of it is silent or quieter than the ring's level allows; with a ramp,
// each second is as loud as the one before or louder.
TEST_P(RingOnEitherServerTest, EveryMomentOfARingIsHeardFromItsFirstSoundBesideTheServersOwnPlayer) {
  ASSERT_TRUE(server.pactl("load-module module-null-sink sink_name=peer"));
  const std::string wav = makeTempDir("larkwave-peer") + "/tone.wav";
  audiotest::writeWav(wav, 880, 14, 0.5, 2);
  startOnServer();
  const struct {
    int minute, ramp;
  } cases[] = {{0, 0}, {5, 6}};
  for (const auto &c : cases) {
    SCOPED_TRACE("a ramp of " + std::to_string(c.ramp) + " s");
    addAlarm(7, c.minute, {{"alarmVolumeCount", Value(c.ramp)}});
    advanceTo(wall(2026, 12, 15, 7, c.minute, 0) - 0.5);
    const double seconds = 10, block = 0.1;
    std::atomic<bool> oursIn{false}, peerIn{false};
    auto ours = std::async(std::launch::async, [&] { return server.recordLevels(seconds, block, sink, &oursIn); });
    auto peer =
        std::async(std::launch::async, [&] { return server.recordLevels(seconds, block, "peer", &peerIn); });
    auto done = [&] { return ours.wait_for(std::chrono::seconds(0)) == std::future_status::ready; };
    // The clock stands still until both recordings are in.
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         !(oursIn && peerIn) && !done() && std::chrono::steady_clock::now() < end;)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(oursIn && peerIn);
    const auto recording = std::chrono::steady_clock::now();
    advance(0.5); // the alarm's moment
    ASSERT_TRUE(inStepUntil(
        [] {
          auto names = AudioOutput::shared().sourceNames();
          return std::any_of(names.begin(), names.end(), [](const std::string &n) { return n == "A_13.m4a"; });
        },
        seconds / 2));
    ASSERT_TRUE(server.playFile(wav, "peer"));
    const double begun = std::chrono::duration<double>(std::chrono::steady_clock::now() - recording).count();
    inStepUntil(done, seconds + 20);
    std::vector<double> a = ours.get(), b = peer.get();
    ASSERT_EQ(a.size(), size_t(seconds / block));
    ASSERT_EQ(b.size(), a.size());
    std::ostringstream all;
    for (size_t i = 0; i < a.size(); ++i)
      all << (i % 10 ? " " : "\n  ") << std::lround(std::max(-99.0, a[i])) << "/"
          << std::lround(std::max(-99.0, b[i]));
    // The level of blocks [from, to), as one.
    auto levelOf = [&](size_t from, size_t to) {
      double power = 0;
      for (size_t i = from; i < to; ++i)
        power += std::pow(10.0, a[i] / 10) / double(to - from);
      return 10 * std::log10(power);
    };
    auto first = [](const std::vector<double> &levels) {
      return size_t(std::find_if(levels.begin(), levels.end(), [](double l) { return l > -100; }) -
                    levels.begin());
    };
    const size_t ourFirst = first(a), peerFirst = first(b);
    ASSERT_LT(peerFirst, a.size()) << "the server's own player is heard" << all.str();
    ASSERT_LT(ourFirst, a.size()) << "the ring is heard" << all.str();
    // A stream that plays again after its rest (corked) is heard with the server's own player, as
    // a new stream is, or within a block or two of it on a busy machine, not half a second after.
    EXPECT_LE(ourFirst, peerFirst + (c.ramp ? 30 : 3))
        << "the ring's sound began " << begun << " s into the recording; blocks of 0.1 s, ours/the server's player:"
        << all.str();
    // From its first whole block on, none is silent; without a ramp each is at the ring's level
    // (the loudest), with one each second is no quieter than the second before.
    const double loudest = *std::max_element(a.begin(), a.end());
    bool steady = true;
    for (size_t i = ourFirst + 1; i < a.size(); ++i)
      steady = steady && (c.ramp == 0 ? a[i] > loudest - 4 : a[i] > -100);
    for (size_t s = ourFirst + 1; c.ramp && s + 20 <= a.size(); s += 10)
      steady = steady && levelOf(s + 10, s + 20) > levelOf(s, s + 10) - 1;
    EXPECT_TRUE(steady) << "blocks of 0.1 s, ours/the server's player:" << all.str();
    auto ringing = screen();
    ASSERT_TRUE(ringing);
    stop(ringing);
    ASSERT_FALSE(screen());
  }
}
