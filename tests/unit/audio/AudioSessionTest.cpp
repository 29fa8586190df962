/*
 * Puts the shared audio session through simulated route changes, volume changes and interruptions
 * and checks what listeners, players and queues make of them; a last test covers system sounds.
 * The session's listeners are plain functions that get the address of the fixture's Heard and
 * append to its lists. Notices are collected by acting first, then calling runPending() on the
 * main run loop, then reading the lists. Category, port and interruption state carry over from one
 * step of a test to the next, so the order of the steps matters.
 */
#include "AudioTestKit.h"

#include "Platform/audio/SystemVolume.h"
#include "Platform/base/RunLoop.h"

#include <cmath>

#include "Platform/audio/AudioPlayer.h"
#include "Platform/audio/AudioQueue.h"
#include "Platform/audio/SystemSound.h"

using namespace audiotest;

namespace {

struct Heard {
  std::vector<Value> routeChanges;
  std::vector<Value> volumes;
  std::vector<AudioInterruptionState> interruptions;
};

// Files anything other than a route change as a volume, which holds because listen() registers
// just those two properties. A third one would need a branch of its own.
void onProperty(void *data, AudioSessionProperty p, const Value &v) {
  auto *h = static_cast<Heard *>(data);
  (p == AudioSessionProperty::audioRouteChange ? h->routeChanges : h->volumes).push_back(v);
}

void onInterruption(void *data, AudioInterruptionState s) {
  static_cast<Heard *>(data)->interruptions.push_back(s);
}

class AudioSessionTest : public AudioTest {
protected:
  Heard heard;
  void listen() {
    auto &s = AudioSession::shared();
    s.addPropertyListener(AudioSessionProperty::audioRouteChange, onProperty, &heard);
    s.addPropertyListener(AudioSessionProperty::currentHardwareOutputVolume, onProperty, &heard);
  }
};

TEST_F(AudioSessionTest, RouteChangesReachTheListenerOnceWithReasonAndRoutes) {
  auto &s = AudioSession::shared();
  listen();
  listen(); // the same listener again is ignored
  s.setCategory(AudioSessionCategory::playback);
  EXPECT_EQ(s.currentRoute(), "Speaker");

  struct Step {
    const char *port;
    int reason;
    const char *oldRoute, *newRoute;
  };
  // The rows form a chain: each old route is the new route of the row before, so they cannot be
  // reordered freely. Reason 1 goes with plugging something in, 2 with going back to the speaker.
  const Step steps[] = {{"headphones", 1, "Speaker", "Headphone"},
                        {"lineout", 1, "Headphone", "LineOut"},
                        {"speaker", 2, "LineOut", "Speaker"},
                        {"headset", 1, "Speaker", "Headset"}};
  for (const auto &st : steps) {
    SCOPED_TRACE(st.port);
    heard.routeChanges.clear();
    ASSERT_TRUE(s.simulateRouteChange(std::string(st.port)));
    EXPECT_TRUE(heard.routeChanges.empty()) << "listeners are called on the main run loop";
    RunLoop::main().runPending();
    ASSERT_EQ(heard.routeChanges.size(), 1u);
    const Value &info = heard.routeChanges[0];
    EXPECT_EQ(info[AudioSession::kRouteChangeReasonKey].intValue(), st.reason);
    EXPECT_EQ(info[AudioSession::kRouteChangeOldRouteKey].stringValue(), st.oldRoute);
    EXPECT_EQ(info[AudioSession::kRouteChangeNewRouteKey].stringValue(), st.newRoute);
  }
  heard.routeChanges.clear();
  // The last step left the headset plugged in, so this changes nothing; the unknown name after it
  // is refused, and neither gives a notice.
  s.simulateRouteChange(AudioPort::headset);
  EXPECT_FALSE(s.simulateRouteChange(std::string("bluetooth")));
  RunLoop::main().runPending();
  EXPECT_TRUE(heard.routeChanges.empty()) << "the same port again is no change";
}

TEST_F(AudioSessionTest, SpeakerOverrideNeedsPlayAndRecordAndEndsWithTheCategory) {
  auto &s = AudioSession::shared();
  s.simulateRouteChange(AudioPort::headphones);
  s.setCategory(AudioSessionCategory::playback);
  // Delivers the notices of the set-up before listen(), so that the first one heard is the
  // category change below.
  RunLoop::main().runPending();
  listen();
  EXPECT_EQ(s.overrideAudioRoute(AudioRouteOverride::speaker), AudioStatus::unsupportedProperty);

  s.setCategory(AudioSessionCategory::playAndRecord);
  EXPECT_EQ(s.currentRoute(), "HeadphonesAndMicrophone");
  EXPECT_EQ(s.overrideAudioRoute(AudioRouteOverride::speaker), AudioStatus::ok);
  EXPECT_EQ(s.currentRoute(), "SpeakerAndMicrophone");
  EXPECT_EQ(s.outputPort(), AudioPort::speaker);
  // Leaving playAndRecord also drops the override, in a single notice: three are heard, one for
  // each of the two category changes since listen() and one for the override. The refused override
  // gave none.
  s.setCategory(AudioSessionCategory::playback);
  EXPECT_EQ(s.currentRoute(), "Headphone");
  EXPECT_EQ(s.audioRouteOverride(), AudioRouteOverride::none);
  RunLoop::main().runPending();
  ASSERT_EQ(heard.routeChanges.size(), 3u);
  EXPECT_EQ(heard.routeChanges[0][AudioSession::kRouteChangeReasonKey].intValue(), 3);
  EXPECT_EQ(heard.routeChanges[1][AudioSession::kRouteChangeReasonKey].intValue(), 4);
  EXPECT_EQ(heard.routeChanges[1][AudioSession::kRouteChangeNewRouteKey].stringValue(),
            "SpeakerAndMicrophone");
}

TEST_F(AudioSessionTest, VolumeChangesAreHeardByTheHardwareVolumeListener) {
  listen();
  SystemVolume::setVolume(0.3f);
  SystemVolume::setVolume(0.3f); // no change, no notice
  SystemVolume::setVolumeFromButtons(0.8f);
  RunLoop::main().runPending();
  ASSERT_EQ(heard.volumes.size(), 2u);
  // The text must be the short decimal: 0.3f simply widened to double is about 0.3000000119, which
  // could print with stray digits. The two notices also keep their own values instead of both
  // showing the latest.
  EXPECT_EQ(heard.volumes[0].description(), "0.3");
  EXPECT_EQ(heard.volumes[1].description(), "0.8");
  EXPECT_FLOAT_EQ(AudioSession::shared().currentHardwareOutputVolume(), 0.8f);

  // Plugging headphones brings their volume (still 1.0) into force, with its notice.
  heard.volumes.clear();
  AudioSession::shared().simulateRouteChange(AudioPort::headphones);
  RunLoop::main().runPending();
  ASSERT_EQ(heard.volumes.size(), 1u);
  EXPECT_EQ(heard.volumes[0].doubleValue(), 1.0);
  EXPECT_FLOAT_EQ(SystemVolume::volumeForPort(AudioPort::speaker), 0.8f);
}

// Keeps the calls as text in one list, so their order, number and flags are compared at once.
// respondsToSelector has to name both methods overridden here.
struct InterruptedDelegate : Object, AudioPlayerDelegate {
  std::vector<std::string> calls;
  void audioPlayerBeginInterruption(const Ref<AudioPlayer> &) override { calls.push_back("begin"); }
  void audioPlayerEndInterruption_withFlags(const Ref<AudioPlayer> &, unsigned flags) override {
    calls.push_back("end " + std::to_string(flags));
  }
  bool respondsToSelector(const std::string &s) const override {
    return s == "audioPlayerBeginInterruption:" || s == "audioPlayerEndInterruption:withFlags:";
  }
};

TEST_F(AudioSessionTest, AnInterruptionPausesPlayersAndQueuesAndTellsEveryListener) {
  auto &s = AudioSession::shared();
  EXPECT_EQ(s.initialize(onInterruption, &heard), AudioStatus::ok);
  // The second initialize() is refused, so the listener is registered once and hears one begin and
  // one end.
  EXPECT_EQ(s.initialize(onInterruption, &heard), AudioStatus::alreadyInitialized);
  s.setActive(true);
  writeWav(file("tone.wav"), 440, 1.0);
  auto player = make<AudioPlayer>()->initWithContentsOfURL(file("tone.wav"));
  auto delegate = make<InterruptedDelegate>();
  player->setDelegate(delegate);
  // A negative count loops without end, so the 1 s file cannot end by itself during the test.
  player->setNumberOfLoops(-1);
  player->play();
  // Gets no buffers and so adds no sound; it is here for what start() answers during and after the
  // interruption.
  auto queue = AudioQueue::newOutput(AudioFormat::pcm16(44100, 2), [](AudioQueue &, AudioQueueBuffer *) {});
  ASSERT_TRUE(queue);
  queue->start();
  advance(0.5);

  s.simulateInterruption(true);
  s.simulateInterruption(true); // already interrupted
  EXPECT_FALSE(player->isPlaying());
  EXPECT_FALSE(s.isActive());
  EXPECT_FALSE(player->play());
  EXPECT_EQ(queue->start(), AudioStatus::cannotStart);
  double t0 = now();
  advance(0.5);
  EXPECT_EQ(level(t0, t0 + 0.5), -INFINITY);

  s.simulateInterruption(false);
  RunLoop::main().runPending();
  EXPECT_EQ(heard.interruptions, (std::vector<AudioInterruptionState>{AudioInterruptionState::begin,
                                                                      AudioInterruptionState::end}));
  EXPECT_EQ(delegate->calls, (std::vector<std::string>{"begin", "end 1"}));
  // Checks that starting is allowed again, not whether the player had resumed by itself.
  EXPECT_TRUE(player->play());
  EXPECT_EQ(queue->start(), AudioStatus::ok);
}

TEST_F(AudioSessionTest, SystemSoundsVibrateOrPlayTheirFile) {
  // The count is static and would include vibrations from earlier tests.
  SystemSound::resetVibrationCount();
  double t0 = now();
  SystemSound::play(SystemSound::kVibrate);
  advance(1.0);
  SystemSound::play(SystemSound::kVibrate);
  EXPECT_EQ(SystemSound::vibrationCount(), 2);
  // Compared exactly, so vibrations must be stamped with the same clock as now(), which
  // advance(1.0) moves on by one second.
  EXPECT_EQ(SystemSound::vibrationTimes(), (std::vector<double>{t0, t0 + 1.0}));

  writeWav(file("click.wav"), 2000, 0.1);
  EXPECT_EQ(SystemSound::createWithURL(file("nothing.wav")), 0u);
  SystemSoundID click = SystemSound::createWithURL(file("click.wav"));
  ASSERT_NE(click, 0u);
  double t1 = now();
  SystemSound::play(click);
  advance(0.5);
  EXPECT_NEAR(level(t1, t1 + 0.1), sineLevel(0.5), 0.1);
  // The sound plays once: 0.1 s of tone, then silence for the remaining 0.4 s.
  EXPECT_EQ(level(t1 + 0.1, t1 + 0.5), -INFINITY);
  EXPECT_EQ(SystemSound::vibrationCount(), 2);
  SystemSound::dispose(click);
}

} // namespace
