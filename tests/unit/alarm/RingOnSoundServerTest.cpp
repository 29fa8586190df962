// A ring on the desktop's sound server, a real one of the test's own: the built-in alarm is heard
// on the sink's monitor even when the sink, and the program's own stream, were muted and turned
// down, and both are as they were after stop; a server killed and started again mid-ring plays the
// ring again; each sink the ring played to gets its own volume back (above 100 % too); the
// desktop's volume and the main screen's slider move each other.
#include "AudioTestKit.h"
#include "ProgramProcess.h"
#include "SandboxFixture.h"
#include "ServiceManagerKit.h"
#include "SoundServerFixture.h"

#include "Classes/alarm/CAlarmOnViewControl_iPhone.h"
#include "Classes/alarm/KZDeepSleepPreventer.h"
#include "Classes/core/LarkwaveAppDelegate.h"
#include "Classes/mainscreen/MainViewController.h"
#include "Platform/audio/AudioOutput.h"
#include "Platform/audio/SoundServer.h"
#include "Platform/audio/SystemVolume.h"
#include "Platform/base/Log.h"
#include "Platform/base/RunLoop.h"
#include "Platform/ui/Button.h"
#include "Platform/ui/Slider.h"

#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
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
  static bool until(const std::function<bool()> &pred) { return RunLoop::main().runUntilCondition(pred, 10); }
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
  void stop(const Ref<CAlarmOnViewControl_iPhone> &ringing) {
    press(ringing->alarmOnView()->closeBtn());
    advance(0.5);
  }
  static bool near(double a, double b) { return std::abs(a - b) < 0.002; }
  bool heard(const std::string &on = SoundServerFixture::kSink) const { return server.hearsSound(on); }
};

TEST_F(RingOnSoundServerTest, ABuiltInAlarmIsHeardThroughAMutedQuietSinkWhichStopLeavesAsItWas) {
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
  EXPECT_NEAR(server.sinkVolume(), 0.8 * 10 / 30, 0.03) << "the ramp moves the sink's volume";
  EXPECT_FALSE(server.sinkMuted());
  EXPECT_FALSE(server.streamMuted());
  ASSERT_TRUE(server.pactl("set-sink-mute " + sink + " 1"));
  EXPECT_TRUE(until([&] { return !server.sinkMuted(); })) << "muted during the ring, it sounds on";
  play(25);
  EXPECT_NEAR(server.sinkVolume(), 0.8, 0.002);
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
TEST_F(RingOnSoundServerTest, AtRestWithAnAlarmOnTheSinkSuspendsAndTheRingFromRestIsHeard) {
  ASSERT_TRUE(server.pactl("load-module module-suspend-on-idle timeout=1"));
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
  EXPECT_TRUE(until(atRest)) << state();
  EXPECT_TRUE(keepAlive->checkIsPlaying()) << "the keep-alive plays on, unheard";

  auto ringing = ringToTheEndOfTheRamp();
  ASSERT_TRUE(ringing && ringing->alarmControl());
  EXPECT_TRUE(server.streamPlays());
  EXPECT_TRUE(heard()) << "the ring from rest is heard on the monitor";

  stop(ringing);
  ASSERT_FALSE(screen());
  EXPECT_TRUE(until(atRest)) << "after the ring: " << state();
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
  RunLoop::main().runUntilCondition([] { return false; }, 5); // the server is away for 5 s
  ASSERT_TRUE(server.start()) << server.error();
  auto back = std::chrono::steady_clock::now();
  ASSERT_TRUE(until([] { return AudioOutput::shared().device() == AudioOutput::Device::server; }));
  double switched = std::chrono::duration<double>(std::chrono::steady_clock::now() - back).count();
  EXPECT_LE(switched, 2.0) << "back on the server as soon as it answers";
  EXPECT_TRUE(heard()) << "the ring in progress is heard again";
  EXPECT_NEAR(server.sinkVolume(), 0.8, 0.002) << "at the ring's volume";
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
  EXPECT_NEAR(server.sinkVolume("second"), 0.8, 0.002) << "the ring follows the default sink";
  EXPECT_FALSE(server.sinkMuted("second"));
  EXPECT_TRUE(heard("second"));

  stop(ringing);
  ASSERT_FALSE(screen());
  EXPECT_TRUE(until([&] { return near(server.sinkVolume(sink), 1.5) && near(server.sinkVolume("second"), 0.35); }))
      << "first " << server.sinkVolume(sink) << ", second " << server.sinkVolume("second");
  EXPECT_TRUE(server.sinkMuted("second"));
  EXPECT_FALSE(server.sinkMuted(sink));
  EXPECT_TRUE(near(server.sinkVolume("untouched"), 0.6)) << "a sink the ring never played to is left alone";
  EXPECT_FALSE(std::filesystem::exists(SoundServer::journalPath())) << "nothing left to put back";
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

// The whole program on the server, killed mid-ring (as a crash or a power cut would end it): the
// next start puts the sink back as it was before the ring.
TEST(RingOnSoundServerProcessTest, AStartAfterAProgramKilledMidRingPutsTheSinkBack) {
  SoundServerFixture server;
  ASSERT_TRUE(server.start()) << server.error();
  const std::string sink = SoundServerFixture::kSink;
  ASSERT_TRUE(server.pactl("set-sink-volume " + sink + " 20%"));
  ASSERT_TRUE(server.pactl("set-sink-mute " + sink + " 1"));
  ServiceManagerKit manager;
  std::string home = makeTempDir("larkwave-killed-ring");
  auto onServer = [](std::string command) {
    // The desktop's output, the test's server (PULSE_SERVER), instead of the null device.
    command.replace(command.find("LARKWAVE_AUDIO=null"), 19, "LARKWAVE_AUDIO=");
    return command;
  };
  {
    ProgramProcess ringing;
    ASSERT_TRUE(ringing.start(onServer(ProgramProcess::command(
        {"--home", home, "--clock", "virtual=2026-12-15T06:59:50", "--tz", "Europe/Berlin", "--console"}))));
    ringing.write("alarm add 07:00\nadvance 20\n");
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < end && (server.sinkMuted() || std::abs(server.sinkVolume() - 0.2) < 0.002))
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_FALSE(server.sinkMuted()) << ringing.err;
    ASSERT_GT(std::abs(server.sinkVolume() - 0.2), 0.002) << "the ring moves the volume";
    ringing.signal(SIGKILL);
    ASSERT_EQ(ringing.wait(10), 128 + SIGKILL);
  }
  EXPECT_FALSE(server.sinkMuted()) << "the killed program put nothing back";

  ProgramProcess next;
  ASSERT_TRUE(next.start(onServer(ProgramProcess::command({"--home", home, "--console"}))));
  next.closeInput();
  EXPECT_GE(next.wait(30), 0);
  EXPECT_NEAR(server.sinkVolume(), 0.2, 0.002) << next.err;
  EXPECT_TRUE(server.sinkMuted());
  EXPECT_NE(next.err.find("a ring that did not end had changed the sinks " + sink), std::string::npos) << next.err;
  std::error_code ec;
  std::filesystem::remove_all(home, ec);
}

} // namespace
