// A ring on the desktop's sound server, a real one of the test's own: the built-in alarm is heard
// on the sink's monitor even when the sink, and the program's own stream, were muted and turned
// down, and both are as they were after stop; the desktop's volume and the main screen's slider
// move each other.
#include "AudioTestKit.h"
#include "SoundServerFixture.h"

#include "Classes/alarm/CAlarmOnViewControl_iPhone.h"
#include "Classes/core/LarkwaveAppDelegate.h"
#include "Classes/mainscreen/MainViewController.h"
#include "Platform/audio/AudioOutput.h"
#include "Platform/audio/SoundServer.h"
#include "Platform/audio/SystemVolume.h"
#include "Platform/base/RunLoop.h"
#include "Platform/ui/Button.h"
#include "Platform/ui/Slider.h"

#include <chrono>
#include <cmath>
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
