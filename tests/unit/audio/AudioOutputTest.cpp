#include "AudioTestKit.h"

#include "Platform/audio/AudioDevice.h"
#include "Platform/audio/AudioOutput.h"
#include "Platform/audio/SystemVolume.h"
#include "Platform/base/RunLoop.h"

#include <algorithm>
#include <memory>

using namespace audiotest;

namespace {

// A desktop device's stand-in: it renders when the test pulls, and carries the system's volume
// and route (as the sound server does) when asked to.
class StandInDevice : public AudioDevice, public SystemOutput {
public:
  explicit StandInDevice(bool carriesVolume) : carriesVolume_(carriesVolume) {}
  const char *name() const override { return "stand-in"; }
  bool open(const Format &format, AudioDeviceListener &listener, std::string &why) override {
    if (refuse) {
      why = "refused";
      return false;
    }
    format_ = format;
    listener_ = &listener;
    isOpen = true;
    listener.audioDeviceDidOpen(route);
    return true;
  }
  void close() override { isOpen = false; }
  SystemOutput *systemOutput() override { return carriesVolume_ ? this : nullptr; }
  float volume() const override { return sinkVolume; }
  void setVolume(float v) override { sinkVolume = v; }
  void setSpeakerOverride(bool on) override { overrides.push_back(on); }
  std::string describe() const override { return "sink: the stand-in's"; }

  // One sample of what the output renders for it now.
  float pull() {
    float out[2 * 64];
    format_.render(format_.data, out, 64);
    return out[2 * 63];
  }
  AudioDeviceListener &listener() { return *listener_; }
  // What the output tells it: whether anything is to be heard.
  bool toBeHeard() const { return format_.heard && format_.heard->load(); }

  bool refuse = false;
  bool isOpen = false;
  AudioPort route = AudioPort::speaker;
  float sinkVolume = 1.0f;
  std::vector<bool> overrides;

private:
  bool carriesVolume_;
  Format format_{};
  AudioDeviceListener *listener_ = nullptr;
};

class SteadyLevel : public AudioSource {
public:
  void renderAudio(float *out, size_t frames) override { std::fill(out, out + 2 * frames, 0.5f); }
  std::string audioSourceName() const override { return "level"; }
};

// A silent keep-alive's kind of source: it plays, but no one is to hear it.
class Unheard : public SteadyLevel {
public:
  bool isHeard() const override { return false; }
};

void onOutputVolume(void *data, AudioSessionProperty p, const Value &v) {
  if (p == AudioSessionProperty::currentHardwareOutputVolume)
    static_cast<std::vector<double> *>(data)->push_back(v.doubleValue());
}

class AudioOutputTest : public AudioTest {
protected:
  // The devices outlive the output's use of them, which ends in TearDown.
  StandInDevice device{true}, ownVolumeDevice{false}, refusing{false};
  std::shared_ptr<SteadyLevel> level = std::make_shared<SteadyLevel>();
  std::vector<double> volumesHeard;
  void SetUp() override {
    AudioTest::SetUp();
    AudioSession::shared().addPropertyListener(AudioSessionProperty::currentHardwareOutputVolume, onOutputVolume,
                                               &volumesHeard);
    AudioOutput::shared().addSource(level);
  }
  void TearDown() override {
    AudioOutput::shared().removeSource(level.get());
    AudioOutput::shared().useCaptureDevice();
    AudioTest::TearDown();
  }
  std::vector<double> heard() {
    RunLoop::main().runPending();
    return std::exchange(volumesHeard, {});
  }
};

TEST_F(AudioOutputTest, ADeviceThatCarriesTheSystemVolumeAndRouteGetsThemFromTheSessionThroughTheOutput) {
  AudioOutput &out = AudioOutput::shared();
  AudioSession &session = AudioSession::shared();
  device.route = AudioPort::headphones;
  device.sinkVolume = 0.4f;
  ASSERT_TRUE(out.useDevice(device));
  EXPECT_EQ(out.deviceName(), "stand-in");
  EXPECT_EQ(session.currentRoute(), "Headphone") << "its opening tells the session its route";
  EXPECT_EQ(heard(), std::vector<double>{0.4}) << "its volume is the system's now";

  SystemVolume::setVolume(0.6f);
  EXPECT_FLOAT_EQ(device.sinkVolume, 0.6f);
  EXPECT_FLOAT_EQ(SystemVolume::volume(), 0.6f);
  EXPECT_FLOAT_EQ(device.pull(), 0.5f) << "the device applies its volume, not the mix";

  session.setCategory(AudioSessionCategory::playAndRecord);
  ASSERT_EQ(session.overrideAudioRoute(AudioRouteOverride::speaker), AudioStatus::ok);
  ASSERT_FALSE(device.overrides.empty());
  EXPECT_TRUE(device.overrides.back());

  heard();
  device.listener().audioDeviceVolumeDidChange(0.2f);
  device.listener().audioDeviceRouteDidChange(AudioPort::lineOut, AudioRouteChangeReason::newDeviceAvailable, false);
  EXPECT_EQ(heard(), std::vector<double>{0.2});
  EXPECT_EQ(session.currentRoute(), "LineOut");
  EXPECT_NE(out.describe().find("device: stand-in\nsink: the stand-in's"), std::string::npos) << out.describe();

  // It fails: the null device plays on at the program's own volume of the route, which is heard.
  SystemVolume::reset(0.7f);
  device.listener().audioDeviceDidFail("the stand-in went away");
  EXPECT_FALSE(device.isOpen);
  EXPECT_EQ(out.device(), AudioOutput::Device::null);
  EXPECT_EQ(heard(), std::vector<double>{0.7});
  EXPECT_FLOAT_EQ(SystemVolume::outputGain(), 0.7f);
}

// A device rests (the sound server's stream corks) while nothing is to be heard: a source no one
// hears keeps it at rest, one that is heard wakes it, and it rests again when the last heard one
// is removed or let go by its owner.
TEST_F(AudioOutputTest, TheDeviceHearsWhetherASourceIsToBeHeardAndASilentOneIsNot) {
  AudioOutput &out = AudioOutput::shared();
  out.removeSource(level.get());
  ASSERT_TRUE(out.useDevice(device));
  auto silent = std::make_shared<Unheard>();
  out.addSource(silent);
  EXPECT_FALSE(device.toBeHeard()) << "a silent source alone";
  out.addSource(level);
  EXPECT_TRUE(device.toBeHeard());
  out.removeSource(level.get());
  EXPECT_FALSE(device.toBeHeard()) << "removed";
  auto forgotten = std::make_shared<SteadyLevel>();
  out.addSource(forgotten);
  EXPECT_TRUE(device.toBeHeard());
  forgotten.reset();
  device.pull();
  EXPECT_FALSE(device.toBeHeard()) << "let go by its owner: the next mix drops it";
  EXPECT_EQ(out.sourceCount(), 1u) << "the silent one plays on";
  out.removeSource(silent.get());
}

TEST_F(AudioOutputTest, ADeviceWithoutAVolumeOfItsOwnPlaysTheMixScaledByTheRoutesOwnVolume) {
  AudioOutput &out = AudioOutput::shared();
  ASSERT_TRUE(out.useDevice(ownVolumeDevice));
  SystemVolume::setVolume(0.5f);
  EXPECT_FLOAT_EQ(ownVolumeDevice.pull(), 0.25f);
  AudioSession::shared().simulateRouteChange(AudioPort::headphones);
  EXPECT_FLOAT_EQ(ownVolumeDevice.pull(), 0.5f) << "the headphones' own volume";
  EXPECT_FLOAT_EQ(SystemVolume::volumeForPort(AudioPort::speaker), 0.5f);

  refusing.refuse = true;
  EXPECT_FALSE(out.useDevice(refusing));
  EXPECT_FALSE(ownVolumeDevice.isOpen) << "the one before was closed";
  EXPECT_EQ(out.device(), AudioOutput::Device::null);
  EXPECT_EQ(out.unavailableReason(), "stand-in: refused");
}

} // namespace
